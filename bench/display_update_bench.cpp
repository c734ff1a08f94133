// Screen updates through DisplayBuffer::ApplyUpdate, against memcpy of the image bytes measured
// in the same run: key images of UI-like content (flat areas with lines of text, and flat areas
// alone) and of noise; deltas with about a tenth of the pixels changed (a UI change with text, the
// same with irregular anti-aliased text, a flat recolouring, and the UI change's areas filled with
// noise) and deltas that are all
// literals; and whole-screen motion (every unit changes, in pairs), decoded on one thread and
// split over the session's decode threads. Also counts what an update allocates.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/display_bench_support.h"
#include "display/display_buffer.h"
#include "session/decode_workers.h"

namespace kestrin {
namespace {

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{240, 320}, {480, 640}, {800, 480}, {1080, 1920}, {1440, 3040}};

std::string Label(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }
bool Large(Size s) { return s.w * s.h >= 1080 * 1920; }

// Encodes units with runs where values repeat and literals elsewhere, as an agent would.
std::vector<std::uint8_t> Encode(const std::vector<std::uint16_t>& units) {
  std::vector<std::uint8_t> out;
  std::size_t litStart = 0, litCount = 0;
  auto flush = [&] {
    while (litCount > 0) {
      const std::size_t n = litCount < 127 ? litCount : 127;
      out.push_back(std::uint8_t(n));
      for (std::size_t k = 0; k < n; ++k) {
        out.push_back(std::uint8_t(units[litStart + k]));
        out.push_back(std::uint8_t(units[litStart + k] >> 8));
      }
      litStart += n;
      litCount -= n;
    }
  };
  for (std::size_t i = 0; i < units.size();) {
    std::size_t n = 1;
    while (i + n < units.size() && n < 129 && units[i + n] == units[i]) ++n;
    if (n >= 2) {
      flush();
      out.insert(out.end(), {std::uint8_t(0x80 | (n - 2)), std::uint8_t(units[i]), std::uint8_t(units[i] >> 8)});
      litStart = i + n;
    } else {
      if (litCount == 0) litStart = i;
      ++litCount;
    }
    i += n;
  }
  flush();
  return out;
}

// A handset screen: a title bar, flat panels, a few text-like lines.
std::vector<std::uint16_t> UiScreen(Size s) {
  std::vector<std::uint16_t> img(std::size_t(s.w) * s.h, 0xFFFF);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      std::uint16_t& p = img[std::size_t(y) * s.w + x];
      if (y < s.h / 12) p = 0x001F;
      else if ((y / 40) % 4 == 1) p = 0xC618;
      else if ((y % 40) < 8 && (x % 9) < 5 && x < s.w * 3 / 4) p = 0x0000;  // "text"
    }
  return img;
}

// Large flat areas only: the title bar and panels without the text.
std::vector<std::uint16_t> FlatScreen(Size s) {
  std::vector<std::uint16_t> img(std::size_t(s.w) * s.h, 0xFFFF);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      std::uint16_t& p = img[std::size_t(y) * s.w + x];
      if (y < s.h / 12) p = 0x001F;
      else if ((y / 40) % 4 == 1) p = 0xC618;
      else if (x < 8 || x >= s.w - 8) p = 0x8410;  // frame
    }
  return img;
}

// Noise that still fits one payload: 127 literals and one pair in every 129 units (2 bytes a
// unit). The last unit is left out when it would need a record of its own.
std::vector<std::uint8_t> NoisePayload(std::size_t units, std::mt19937& rng) {
  std::vector<std::uint8_t> out;
  if (units % 129 == 1) --units;
  for (std::size_t i = 0; i < units;) {
    const std::size_t left = units - i;
    if (left >= 129) {
      out.push_back(127);
      for (int k = 0; k < 127; ++k) out.push_back(std::uint8_t(rng())), out.push_back(std::uint8_t(rng()));
      out.insert(out.end(), {0x80, std::uint8_t(rng()), std::uint8_t(rng())});
      i += 129;
    } else {
      const std::size_t n = left - 2;  // literals, then a pair: 2 bytes a unit again
      if (n > 0) {
        out.push_back(std::uint8_t(n));
        for (std::size_t k = 0; k < n; ++k) out.push_back(std::uint8_t(rng())), out.push_back(std::uint8_t(rng()));
      }
      out.insert(out.end(), {0x80, std::uint8_t(rng()), std::uint8_t(rng())});
      i += left;
    }
  }
  return out;
}

// A delta changing about a tenth of the screen, as a handset UI changes: a panel redrawn in
// another colour (one XOR value), a line of text typed (glyph strokes XOR 0xFFFF), a clock whose
// digits change (anti-aliased: literals). All over an otherwise zero image.
std::vector<std::uint16_t> TypicalDelta(Size s, std::mt19937& rng) {
  std::vector<std::uint16_t> d(std::size_t(s.w) * s.h, 0);
  auto at = [&](int x, int y) -> std::uint16_t& { return d[std::size_t(y) * s.w + x]; };
  for (int y = s.h * 2 / 3; y < s.h * 2 / 3 + s.h / 10; ++y)  // panel: 6 %
    for (int x = s.w / 5; x < s.w * 4 / 5; ++x) at(x, y) = 0x39E7;
  for (int y = s.h / 2; y < s.h / 2 + s.h / 30; ++y)  // text line: 2.3 %
    for (int x = s.w / 10; x < s.w * 8 / 10; ++x)
      if ((x + y / 3) % 7 < 2) at(x, y) = 0xFFFF;  // strokes two pixels wide
  for (int y = 0; y < s.h / 12; ++y)  // clock: 1.7 %
    for (int x = s.w * 3 / 4; x < s.w * 3 / 4 + s.w / 5; ++x) at(x, y) = std::uint16_t(rng() | 1);
  return d;
}

// The typical delta with its text line drawn as text is: strokes 1 to 3 pixels wide with gaps of 1
// to 6, in runs that differ from row to row, and half the stroke edges anti-aliased (a literal of
// its own value). The regular strokes of TypicalDelta repeat every 7 pixels in every row, which a
// processor's branch predictor learns over repeated updates; this shows what that is worth.
std::vector<std::uint16_t> TextDelta(Size s, std::mt19937& rng) {
  std::vector<std::uint16_t> d = TypicalDelta(s, rng);
  for (int y = s.h / 2; y < s.h / 2 + s.h / 30; ++y) {
    std::uint16_t* row = &d[std::size_t(y) * s.w];
    for (int x = s.w / 10; x < s.w * 8 / 10; ++x) row[x] = 0;
    for (int x = s.w / 10 + int(rng() % 6); x < s.w * 8 / 10;) {
      const int width = 1 + int(rng() % 3);
      if (rng() % 2) row[x - 1] = std::uint16_t(0x4208 * (1 + rng() % 3));  // a grey edge
      for (int k = 0; k < width && x < s.w * 8 / 10; ++k) row[x++] = 0xFFFF;
      x += 1 + int(rng() % 6);
    }
  }
  return d;
}

// A tenth of the screen changed as flat areas: the panel and a second one recoloured.
std::vector<std::uint16_t> FlatDelta(Size s) {
  std::vector<std::uint16_t> d(std::size_t(s.w) * s.h, 0);
  for (int y = s.h * 2 / 3; y < s.h * 2 / 3 + s.h / 10; ++y)
    for (int x = s.w / 5; x < s.w * 4 / 5; ++x) d[std::size_t(y) * s.w + x] = 0x39E7;
  for (int y = s.h / 4; y < s.h / 4 + s.h / 25; ++y)
    for (int x = 0; x < s.w; ++x) d[std::size_t(y) * s.w + x] = 0xF800;
  return d;
}

// The same areas filled with noise: the worst a tenth of the screen can cost.
std::vector<std::uint16_t> NoisyDelta(Size s, std::mt19937& rng) {
  std::vector<std::uint16_t> d = TypicalDelta(s, rng);
  for (std::uint16_t& u : d)
    if (u) u = std::uint16_t(rng() | 1);
  return d;
}

// Every unit changed, in pairs of equal units: moving video (1.5 bytes a unit).
std::vector<std::uint16_t> MotionDelta(Size s, std::mt19937& rng) {
  std::vector<std::uint16_t> d(std::size_t(s.w) * s.h);
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = i % 2 ? d[i - 1] : std::uint16_t(rng() | 1);
  return d;
}

// The session's decode threads, shared by the split cases.
DecodeWorkers& Workers() {
  static DecodeWorkers workers;
  workers.Start();
  return workers;
}

void BM_MemcpyImage(benchmark::State& state, Size s) { bench::MemcpyBaseline(state, std::size_t(s.w) * s.h * 2); }

// Applies `payload` again and again. A delta applied twice restores the image, so the work of
// every round is the same.
void BM_Apply(benchmark::State& state, Size s, std::uint16_t sequence, std::vector<std::uint8_t> payload, bool split) {
  DisplayBuffer d;
  // The split cases split whatever their size, to show what a split costs or saves there.
  if (split) d.SetRunner(&Workers(), 1);
  if (!d.Open(s.w, s.h, 16) || payload.size() > std::size_t(d.imageBytes())) {
    state.SkipWithError("payload does not fit");
    return;
  }
  std::memcpy(d.receiveBuffer(), payload.data(), payload.size());
  if (d.ApplyUpdate(sequence, std::uint32_t(payload.size())) != UpdateResult::Applied) {
    state.SkipWithError("payload refused");
    return;
  }
  // Allocations are counted over updates of their own, outside the timed loop (the benchmark
  // library allocates for itself as the loop starts).
  const std::uint64_t before = bench::g_allocations.load();
  for (int i = 0; i < 64; ++i) d.ApplyUpdate(std::uint16_t(sequence == 0 ? 0 : 2 + i), std::uint32_t(payload.size()));
  const std::uint64_t allocations = bench::g_allocations.load() - before;
  std::uint16_t seq = sequence;
  for (auto _ : state) {
    d.ApplyUpdate(seq, std::uint32_t(payload.size()));
    if (seq != 0) seq = std::uint16_t(seq == 65535 ? 1 : seq + 1);
    benchmark::DoNotOptimize(d.pixels());
    benchmark::ClobberMemory();
  }
  state.counters["payload_bytes"] = double(payload.size());
  state.counters["allocs_per_update"] = double(allocations) / 64;
}

void Register() {
  for (Size s : kSizes) {
    std::mt19937 rng(std::uint32_t(s.w * 7919 + s.h));
    const std::size_t units = std::size_t(s.w) * s.h;
    const std::string size = Label(s), copy = "memcpy_image/" + size;
    benchmark::RegisterBenchmark(copy.c_str(), BM_MemcpyImage, s);
    struct Case {
      const char* name;
      std::uint16_t sequence;
      std::vector<std::uint8_t> payload;
      double target;
      bool split = false;
    } cases[] = {
        {"key_ui", 0, Encode(UiScreen(s)), Large(s) ? 1.25 : 2.5},
        {"key_flat", 0, Encode(FlatScreen(s)), Large(s) ? 1.25 : 2.5},
        {"key_noise", 0, NoisePayload(units, rng), Large(s) ? 1.25 : 2.5},
        {"delta_typical", 1, Encode(TypicalDelta(s, rng)), Large(s) ? 0.1 : 0.3},
        {"delta_flat", 1, Encode(FlatDelta(s)), Large(s) ? 0.1 : 0.3},
        {"delta_typical_text", 1, Encode(TextDelta(s, rng)), 0},
        {"delta_typical_noisy", 1, Encode(NoisyDelta(s, rng)), 0},
        {"delta_literal", 1, NoisePayload(units, rng), Large(s) ? 1.0 : 2.0},
        {"delta_motion", 1, Encode(MotionDelta(s, rng)), 0},
        {"delta_motion_split", 1, Encode(MotionDelta(s, rng)), 0, true},
        {"delta_literal_split", 1, NoisePayload(units, rng), 0, true},
        {"delta_typical_split", 1, Encode(TypicalDelta(s, rng)), 0, true},
    };
    for (Case& c : cases) {
      const std::string name = std::string(c.name) + "/" + size;
      benchmark::RegisterBenchmark(name.c_str(), BM_Apply, s, c.sequence, c.payload, c.split);
      bench::Comparisons().push_back({name, copy, c.target});
    }
  }
}

}  // namespace
}  // namespace kestrin

int main(int argc, char** argv) {
  kestrin::Register();
  return kestrin::bench::RunWithRatios(argc, argv);
}

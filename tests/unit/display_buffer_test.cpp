#include "display/display_buffer.h"

#include "display/display_update.h"
#include "display/split_delta.h"
#include "session/decode_workers.h"
#include "tests/unit/backwards_runner.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

namespace kestrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t U32At(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t U16At(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

std::uint16_t Unit(const DisplayBuffer& d, std::size_t i) { return U16At(d.pixels() + 2 * i); }
std::uint16_t DeltaUnit(const DisplayBuffer& d, std::size_t i) { return U16At(d.deltaBuffer() + 2 * i); }

// A payload larger than the image does not fit the receive block; it is offered by length alone.
UpdateResult Apply(DisplayBuffer& d, std::uint16_t sequence, const Bytes& payload) {
  if (!payload.empty() && payload.size() <= std::size_t(d.imageBytes())) std::memcpy(d.receiveBuffer(), payload.data(), payload.size());
  return d.ApplyUpdate(sequence, std::uint32_t(payload.size()));
}

// A payload of literal records carrying `units`, 127 at most per record.
Bytes Literals(const std::vector<std::uint16_t>& units) {
  Bytes out;
  for (std::size_t i = 0; i < units.size();) {
    const std::size_t n = std::min<std::size_t>(127, units.size() - i);
    out.push_back(std::uint8_t(n));
    for (std::size_t k = 0; k < n; ++k, ++i) {
      out.push_back(std::uint8_t(units[i]));
      out.push_back(std::uint8_t(units[i] >> 8));
    }
  }
  return out;
}

// Runs where a value repeats, literals elsewhere.
Bytes Encode(const std::vector<std::uint16_t>& units) {
  Bytes out;
  std::vector<std::uint16_t> pending;
  auto flush = [&] {
    if (!pending.empty()) {
      const Bytes lit = Literals(pending);
      out.insert(out.end(), lit.begin(), lit.end());
      pending.clear();
    }
  };
  for (std::size_t i = 0; i < units.size();) {
    std::size_t n = 1;
    while (i + n < units.size() && units[i + n] == units[i] && n < 129) ++n;
    if (n >= 2) {
      flush();
      out.insert(out.end(), {std::uint8_t(0x80 | (n - 2)), std::uint8_t(units[i]), std::uint8_t(units[i] >> 8)});
    } else {
      pending.push_back(units[i]);
    }
    i += n;
  }
  flush();
  return out;
}

bool AllZero(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

TEST(DisplayBufferOpen, SixteenBitsGetsBitFieldHeaderAndZeroBlocks) {
  DisplayBuffer d;
  ASSERT_TRUE(d.Open(240, 320, 16));
  EXPECT_EQ(153600, d.imageBytes());
  const std::uint8_t* h = d.header();
  EXPECT_EQ(40u, U32At(h));
  EXPECT_EQ(240u, U32At(h + 4));
  EXPECT_EQ(320u, U32At(h + 8));
  EXPECT_EQ(1, U16At(h + 12));
  EXPECT_EQ(16, U16At(h + 14));
  EXPECT_EQ(3u, U32At(h + 16));
  for (int off : {20, 24, 28, 32, 36}) EXPECT_EQ(0u, U32At(h + off)) << off;
  EXPECT_EQ(0xF800u, U32At(h + 40));
  EXPECT_EQ(0x07E0u, U32At(h + 44));
  EXPECT_EQ(0x001Fu, U32At(h + 48));
  EXPECT_TRUE(AllZero(d.pixels(), 153600));
  EXPECT_TRUE(AllZero(d.receiveBuffer(), 153600));
  EXPECT_TRUE(AllZero(d.deltaBuffer(), 153600));
  EXPECT_EQ(nullptr, d.scaledBuffer());
}

TEST(DisplayBufferOpen, OtherDepthsGetPlainHeader) {
  DisplayBuffer d;
  ASSERT_TRUE(d.Open(240, 320, 16));
  ASSERT_TRUE(d.Open(240, 320, 24));  // reopening rebuilds the header from scratch
  EXPECT_EQ(230400, d.imageBytes());
  EXPECT_EQ(24, U16At(d.header() + 14));
  EXPECT_EQ(0u, U32At(d.header() + 16));
  EXPECT_EQ(0u, U32At(d.header() + 40));
  EXPECT_EQ(0u, U32At(d.header() + 44));
  ASSERT_TRUE(d.Open(241, 3, 8));
  EXPECT_EQ(723, d.imageBytes());
  EXPECT_EQ(241u, d.RowBytes());
}

TEST(DisplayBufferOpen, RefusesSizesThatAreNotPositiveOrTooLarge) {
  struct Row {
    const char* name;
    std::int32_t w, h, bpp;
  } rows[] = {
      {"zero width", 0, 320, 16},
      {"negative width", -240, 320, 16},
      {"zero height", 240, 0, 16},
      {"negative height", 240, -320, 16},
      {"zero depth", 240, 320, 0},
      {"negative depth", 240, 320, -16},
      {"depth past 32", 240, 320, 64},
      {"depth not whole bytes", 241, 3, 12},
      {"one bit per pixel", 240, 320, 1},
      {"side past the cap", DisplayBuffer::kMaxSide + 1, 1, 16},
      {"image past the cap", 8192, 8192, 32},
      {"product overflows 32 bits", INT_MAX, INT_MAX, 32},
  };
  for (const Row& r : rows) {
    DisplayBuffer d;
    ASSERT_TRUE(d.Open(240, 320, 16));
    EXPECT_FALSE(d.Open(r.w, r.h, r.bpp)) << r.name;
    EXPECT_FALSE(d.IsOpen()) << r.name;
    EXPECT_EQ(nullptr, d.pixels()) << r.name;
    EXPECT_EQ(UpdateResult::NotOpen, d.ApplyUpdate(0, 0)) << r.name;
  }
}

TEST(DisplayBufferOpen, CloseReleasesBlocksKeepsSizeAndHeader) {
  DisplayBuffer d;
  d.Close();  // closing a closed buffer does nothing
  ASSERT_TRUE(d.Open(240, 320, 16));
  ASSERT_NE(nullptr, d.EnsureScaledBuffer(0));
  d.Close();
  d.Close();
  EXPECT_FALSE(d.IsOpen());
  EXPECT_EQ(nullptr, d.pixels());
  EXPECT_EQ(nullptr, d.receiveBuffer());
  EXPECT_EQ(nullptr, d.deltaBuffer());
  EXPECT_EQ(nullptr, d.scaledBuffer());
  EXPECT_EQ(240, d.width());
  EXPECT_EQ(320, d.height());
  EXPECT_EQ(240u, U32At(d.header() + 4));
  EXPECT_EQ(0xF800u, U32At(d.header() + 40));
}

TEST(DisplayBufferOpen, ReopenWithNewSizeIsBlack) {
  DisplayBuffer d;
  ASSERT_TRUE(d.Open(240, 320, 16));
  ASSERT_EQ(UpdateResult::Applied, Apply(d, 0, {0xFF, 0xFF, 0xFF}));
  d.Close();
  ASSERT_TRUE(d.Open(320, 240, 16));
  EXPECT_EQ(153600, d.imageBytes());
  EXPECT_EQ(320u, U32At(d.header() + 4));
  EXPECT_EQ(240u, U32At(d.header() + 8));
  EXPECT_TRUE(AllZero(d.pixels(), 153600));
}

TEST(Rgb565, ChannelsShiftWithoutReplication) {
  EXPECT_EQ(248, Red8(0xFFFF));
  EXPECT_EQ(252, Green8(0xFFFF));
  EXPECT_EQ(248, Blue8(0xFFFF));
  EXPECT_EQ(0xFFFF, PackRgb565(255, 255, 255));
  EXPECT_EQ(0, PackRgb565(7, 3, 7));
  EXPECT_EQ(0xF800, PackRgb565(248, 0, 0));
  EXPECT_EQ(0x07E0, PackRgb565(0, 252, 0));
  EXPECT_EQ(0x001F, PackRgb565(0, 0, 248));
  for (std::uint32_t p = 0; p <= 0xFFFF; ++p)
    ASSERT_EQ(p, PackRgb565(Red8(std::uint16_t(p)), Green8(std::uint16_t(p)), Blue8(std::uint16_t(p)))) << p;
}

TEST(ScreenRuns, DecodesEachRecordKind) {
  std::vector<std::uint16_t> lit127(127);
  for (int i = 0; i < 127; ++i) lit127[std::size_t(i)] = std::uint16_t(0x100 + i);
  struct Row {
    const char* name;
    Bytes payload;
    std::vector<std::uint16_t> want;
  } rows[] = {
      {"run of five blue", {0x83, 0x1F, 0x00}, std::vector<std::uint16_t>(5, 0x001F)},
      {"two literals", {0x02, 0x00, 0xF8, 0xE0, 0x07}, {0xF800, 0x07E0}},
      {"0x80 writes twice", {0x80, 0x34, 0x12}, {0x1234, 0x1234}},
      {"0xFF writes 129 times", {0xFF, 0xCD, 0xAB}, std::vector<std::uint16_t>(129, 0xABCD)},
      {"0x7F takes 127 literals", Literals(lit127), lit127},
      {"0x00 writes nothing", {0x00, 0x81, 0x01, 0x00, 0x00}, {1, 1, 1}},
      {"empty payload", {}, {}},
  };
  for (const Row& r : rows) {
    std::vector<std::uint8_t> target(2 * 200, 0xEE);
    const std::uint32_t n =
        DecodeScreenRuns(r.payload.data(), std::uint32_t(r.payload.size()), target.data(), 2 * 200);
    ASSERT_EQ(2 * r.want.size(), n) << r.name;
    for (std::size_t i = 0; i < r.want.size(); ++i) EXPECT_EQ(r.want[i], U16At(&target[2 * i])) << r.name << " " << i;
    EXPECT_EQ(0xEE, target[n]) << r.name;
    const ScreenRunsScan scan = ScanScreenRuns(r.payload.data(), std::uint32_t(r.payload.size()));
    EXPECT_TRUE(scan.complete) << r.name;
    EXPECT_EQ(r.want.size(), scan.units) << r.name;
  }
}

TEST(ScreenRuns, StopsAtTheEndOfPayloadOrTarget) {
  struct Row {
    const char* name;
    Bytes payload;
    std::uint32_t targetBytes;
    std::uint32_t wantBytes;
    bool complete;
  } rows[] = {
      {"run without its value", {0x80, 0x01, 0x00, 0x85, 0x01}, 64, 4, false},
      {"run control byte alone", {0x80}, 64, 0, false},
      {"literal short of values", {0x01, 0x05, 0x00, 0x03, 0x01, 0x00, 0x02, 0x00}, 64, 2, false},
      {"literal with an odd byte", {0x01, 0x05}, 64, 0, false},
      {"run past the target", {0x81, 0x01, 0x00, 0x83, 0x02, 0x00}, 14, 6, true},
      {"literal past the target", {0x02, 1, 0, 2, 0, 0x03, 1, 0, 2, 0, 3, 0}, 8, 4, true},
      {"odd target size", {0x80, 0x01, 0x00}, 3, 0, true},
      {"exact fit", {0x80, 0x01, 0x00, 0x01, 0x09, 0x00}, 6, 6, true},
  };
  for (const Row& r : rows) {
    // The target sits in a larger block whose tail must stay untouched.
    std::vector<std::uint8_t> block(r.targetBytes + 16, 0xEE);
    const std::uint32_t n =
        DecodeScreenRuns(r.payload.data(), std::uint32_t(r.payload.size()), block.data(), r.targetBytes);
    EXPECT_EQ(r.wantBytes, n) << r.name;
    for (std::size_t i = n; i < block.size(); ++i) ASSERT_EQ(0xEE, block[i]) << r.name << " byte " << i;
    EXPECT_EQ(r.complete, ScanScreenRuns(r.payload.data(), std::uint32_t(r.payload.size())).complete) << r.name;
  }
}

TEST(ScreenRuns, ReturnsTwiceTheUnits) {
  const Bytes payload = {0x81, 0x34, 0x12};
  std::uint8_t target[6] = {};
  EXPECT_EQ(6u, DecodeScreenRuns(payload.data(), 3, target, sizeof target));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0x1234, U16At(target + 2 * i));
}

class DisplayBufferUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(d.Open(16, 8, 16));  // 128 units: four chunks of deltaBuffer's bookkeeping
    std::vector<std::uint16_t> start(128);
    for (int i = 0; i < 128; ++i) start[std::size_t(i)] = std::uint16_t((i / 2) * 257 + 3);
    ASSERT_EQ(UpdateResult::Applied, Apply(d, 0, Encode(start)));
    before.assign(d.pixels(), d.pixels() + d.imageBytes());
  }
  DisplayBuffer d;
  Bytes before;
};

TEST_F(DisplayBufferUpdate, KeyImageWritesOnlyWhatItDecodes) {
  ASSERT_EQ(UpdateResult::Applied, Apply(d, 0, {0x83, 0x1F, 0x00}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0x001F, Unit(d, std::size_t(i)));
  EXPECT_EQ(0, std::memcmp(d.pixels() + 10, before.data() + 10, before.size() - 10));
  EXPECT_TRUE(AllZero(d.deltaBuffer(), std::size_t(d.imageBytes())));
}

TEST_F(DisplayBufferUpdate, ZeroDeltaLeavesImageAndSameDeltaTwiceRestoresIt) {
  ASSERT_EQ(UpdateResult::Applied, Apply(d, 1, {0xFE, 0, 0}));
  EXPECT_EQ(0, std::memcmp(d.pixels(), before.data(), before.size()));
  const Bytes delta = {0x85, 0x0F, 0xF0, 0x03, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xF0, 0x00, 0x00};
  ASSERT_EQ(UpdateResult::Applied, Apply(d, 2, delta));
  EXPECT_EQ(std::uint16_t(before[0] | before[1] << 8) ^ 0xF00F, Unit(d, 0));
  EXPECT_EQ(U16At(&before[2 * 9]) ^ 0xFFFF, Unit(d, 9));
  EXPECT_EQ(U16At(&before[2 * 10]), Unit(d, 10));
  ASSERT_EQ(UpdateResult::Applied, Apply(d, 3, delta));
  EXPECT_EQ(0, std::memcmp(d.pixels(), before.data(), before.size()));
}

TEST_F(DisplayBufferUpdate, UnitsAShortDeltaMissesTakeThePreviousDelta) {
  std::vector<std::uint16_t> a(128), b(40);
  for (int i = 0; i < 128; ++i) a[std::size_t(i)] = std::uint16_t(0x1111 * (i / 2 % 7 + 1));
  for (int i = 0; i < 40; ++i) b[std::size_t(i)] = std::uint16_t(0x0101 * i);
  ASSERT_EQ(UpdateResult::Applied, Apply(d, 1, Encode(a)));
  ASSERT_EQ(UpdateResult::Applied, Apply(d, 2, Literals(b)));
  for (std::size_t i = 0; i < 128; ++i) {
    const std::uint16_t second = i < 40 ? b[i] : a[i];
    EXPECT_EQ(second, DeltaUnit(d, i)) << i;
    EXPECT_EQ(std::uint16_t(U16At(&before[2 * i]) ^ a[i] ^ second), Unit(d, i)) << i;
  }
}

// The plain reading of the update rule: decode the whole records that fit, then for a delta XOR
// the whole image with deltaBuffer. Returns false when it stopped at a bad record.
struct ReferenceScreen {
  std::vector<std::uint16_t> pixels, delta;
  explicit ReferenceScreen(std::size_t units) : pixels(units), delta(units) {}
  bool Apply(std::uint16_t seq, const Bytes& payload) {
    std::vector<std::uint16_t>& target = seq == 0 ? pixels : delta;
    std::size_t out = 0;
    bool whole = true;
    for (std::size_t pos = 0; pos < payload.size();) {
      const std::uint8_t c = payload[pos];
      const std::size_t n = (c & 0x80) ? (c & 0x7F) + 2u : c, need = (c & 0x80) ? 3 : 1 + 2u * c;
      if (need > payload.size() - pos || n > target.size() - out) {
        whole = false;
        break;
      }
      for (std::size_t k = 0; k < n; ++k)
        target[out++] = U16At(&payload[pos + 1 + ((c & 0x80) ? 0 : 2 * k)]);
      pos += need;
    }
    if (seq != 0)
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] ^= delta[i];
    return whole;
  }
};

// Random payloads of zero runs, value runs and literals that cover all, part or none of the image,
// so that the shortcuts of the delta pass meet every mix of old and new delta content.
Bytes RandomPayload(std::mt19937& rng, std::size_t units) {
  Bytes out;
  const std::size_t target = std::uniform_int_distribution<std::size_t>(0, units)(rng);
  std::size_t written = 0;
  while (written < target) {
    const std::size_t room = target - written;
    const int kind = int(rng() % 5);
    if (kind == 4 && room >= 129) {
      // Stretches of whole zero runs, as an unchanged screen area comes.
      for (std::size_t k = 1 + rng() % 40; k > 0 && target - written >= 129; --k) {
        out.insert(out.end(), {0xFF, 0, 0});
        written += 129;
      }
    } else if (kind <= 1 && room >= 2) {
      const std::size_t n = std::min<std::size_t>(room, 2 + rng() % 128);
      const std::uint16_t v = kind == 0 ? 0 : std::uint16_t(rng());
      out.insert(out.end(), {std::uint8_t(0x80 | (n - 2)), std::uint8_t(v), std::uint8_t(v >> 8)});
      written += n;
    } else {
      const std::size_t n = std::min<std::size_t>(room, rng() % 128);
      out.push_back(std::uint8_t(n));
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint16_t v = rng() % 3 == 0 ? 0 : std::uint16_t(rng());
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
      }
      written += n;
    }
  }
  return out;
}

TEST(DisplayBufferDelta, MatchesThePlainRuleOverRandomUpdates) {
  std::mt19937 rng(1234);
  for (auto [w, h] : {std::pair{97, 13}, std::pair{64, 64}, std::pair{5, 3}, std::pair{320, 41}}) {
    DisplayBuffer d;
    ASSERT_TRUE(d.Open(w, h, 16));
    const std::size_t units = std::size_t(d.imageBytes()) / 2;
    ReferenceScreen ref(units);
    for (int step = 0; step < 300; ++step) {
      const std::uint16_t seq = rng() % 10 == 0 ? 0 : std::uint16_t(1 + step);
      Bytes payload = RandomPayload(rng, units);
      if (rng() % 8 == 0 && !payload.empty()) payload.resize(rng() % payload.size());  // may cut a record
      if (rng() % 8 == 0) payload.insert(payload.end(), {0xFF, 0x01, 0x00});  // may pass the end
      const std::vector<std::uint16_t> before = ref.pixels;
      if (payload.size() > std::size_t(d.imageBytes())) {
        // Longer than any payload the image accepts: refused, nothing changes.
        ASSERT_EQ(UpdateResult::Dropped, Apply(d, seq, payload));
      } else {
        const bool whole = ref.Apply(seq, payload);
        ASSERT_EQ(whole ? UpdateResult::Applied : UpdateResult::Truncated, Apply(d, seq, payload))
            << w << "x" << h << " step " << step;
      }
      ASSERT_EQ(0, std::memcmp(d.pixels(), ref.pixels.data(), 2 * units)) << w << "x" << h << " step " << step;
      ASSERT_EQ(0, std::memcmp(d.deltaBuffer(), ref.delta.data(), 2 * units)) << w << "x" << h << " step " << step;
      // Every pixel that changed lies in the reported area (memory row r is screen row h - 1 - r).
      const ChangedArea& area = d.LastChange();
      for (std::size_t i = 0; i < units; ++i) {
        if (before[i] == ref.pixels[i]) continue;
        const int x = int(i % w), y = h - 1 - int(i / w);
        bool inside = false;
        for (int k = 0; k < area.count; ++k)
          inside |= x >= area.rects[k].left && x < area.rects[k].right && y >= area.rects[k].top && y < area.rects[k].bottom;
        ASSERT_TRUE(inside) << w << "x" << h << " step " << step << " pixel " << x << "," << y;
      }
    }
  }
}

// ApplyUpdate runs the AVX2 passes where the processor has them; both sets of passes must leave
// exactly the same blocks behind.
TEST(DisplayBufferDelta, BothInstructionSetsGiveTheSameBlocks) {
  if (BestScalerPath() != ScalerPath::Avx2) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 rng(99);
  for (std::uint32_t units : {1u, 7u, 100u, 4000u, 12345u}) {
    struct Blocks {
      std::vector<std::uint16_t> pixels, delta;
      std::vector<std::uint64_t> dirty;
      ChangeBands changes;
      UpdateTarget Target() {
        changes = ChangeBands{};
        changes.rowUnits = 37;
        return {pixels.data(), delta.data(), dirty.data(), std::uint32_t(pixels.size()), &changes};
      }
    };
    const std::size_t words = (units + kChunkUnits - 1) / kChunkUnits / 64 + 1;
    Blocks base{std::vector<std::uint16_t>(units), std::vector<std::uint16_t>(units),
                std::vector<std::uint64_t>(words), ChangeBands{}};
    Blocks wide = base;
    for (int step = 0; step < 200; ++step) {
      Bytes payload = RandomPayload(rng, units);
      if (rng() % 8 == 0 && !payload.empty()) payload.resize(rng() % payload.size());
      const bool key = rng() % 6 == 0;
      const auto* p = payload.data();
      const auto n = std::uint32_t(payload.size());
      const bool a = key ? update::ApplyKey(base.Target(), p, n) : update::ApplyDelta(base.Target(), p, n);
      const bool b = key ? update_avx2::ApplyKey(wide.Target(), p, n) : update_avx2::ApplyDelta(wide.Target(), p, n);
      ASSERT_EQ(a, b) << units << " step " << step;
      ASSERT_TRUE(base.pixels == wide.pixels) << units << " step " << step;
      ASSERT_TRUE(base.delta == wide.delta) << units << " step " << step;
      ASSERT_TRUE(base.dirty == wide.dirty) << units << " step " << step;
      ASSERT_EQ(base.changes.count, wide.changes.count) << units << " step " << step;
      ASSERT_EQ(0, std::memcmp(base.changes.bands, wide.changes.bands, sizeof base.changes.bands[0] * base.changes.count))
          << units << " step " << step;
    }
  }
}

TEST(DisplayBufferDelta, MalformedPayloadIsAppliedUpToTheBadRecord) {
  struct Row {
    const char* name;
    Bytes payload;
  } rows[] = {
      {"decodes one unit past the image", {0x81, 0x05, 0x00, 0xFD, 0x06, 0x00}},
      {"literal record past the image", [] {
         Bytes b = {0xC0, 0x01, 0x00};  // 66 units, then 15 literals for the 14 left
         const Bytes lit = Literals(std::vector<std::uint16_t>(15, 7));
         b.insert(b.end(), lit.begin(), lit.end());
         return b;
       }()},
      {"ends inside a run", {0x81, 0x02, 0x00, 0x81, 0x02}},
      {"ends inside a literal", {0x02, 0x02, 0x00, 0x03, 0x00, 0x03}},
      {"zero runs past the image", {0x81, 0x09, 0x00, 0xFF, 0, 0}},
  };
  for (const Row& r : rows)
    for (std::uint16_t seq : {0, 2}) {
      DisplayBuffer d;
      ASSERT_TRUE(d.Open(10, 8, 16));  // 80 units
      ReferenceScreen ref(80);
      // Content in pixels and deltaBuffer first, so that a wrong write would show.
      const Bytes start = {0xCE, 0x11, 0x11};
      ASSERT_EQ(UpdateResult::Applied, Apply(d, 1, start));
      ref.Apply(1, start);
      EXPECT_FALSE(ref.Apply(seq, r.payload)) << r.name;
      EXPECT_EQ(UpdateResult::Truncated, Apply(d, seq, r.payload)) << r.name << " seq " << seq;
      EXPECT_EQ(0, std::memcmp(d.pixels(), ref.pixels.data(), 160)) << r.name << " seq " << seq;
      EXPECT_EQ(0, std::memcmp(d.deltaBuffer(), ref.delta.data(), 160)) << r.name << " seq " << seq;
    }
  DisplayBuffer d;
  ASSERT_TRUE(d.Open(10, 8, 16));
  EXPECT_EQ(UpdateResult::Dropped, d.ApplyUpdate(0, std::uint32_t(d.imageBytes()) + 1));
}

// Far from the ends of the payload and the image, records go without their own checks; the
// checks must start in time near either end, whatever the records' sizes. Each row is tried at
// many lengths, so that the last unchecked record lands on every place near the end.
TEST(DisplayBufferDelta, RecordsNearEitherEndAreChecked) {
  struct Row {
    const char* name;
    int w, h;
    // The payload of step k.
    Bytes (*make)(std::size_t k);
  } rows[] = {
      {"whole literals of 127 to the payload's end", 160, 120,
       [](std::size_t k) {
         Bytes b;
         for (std::size_t i = 0; i < k; ++i) {
           const Bytes l = Literals(std::vector<std::uint16_t>(127, std::uint16_t(0x0101 * i + 1)));
           b.insert(b.end(), l.begin(), l.end());
         }
         return b;
       }},
      {"literals of 127, the last cut by a byte", 160, 120,
       [](std::size_t k) {
         Bytes b;
         for (std::size_t i = 0; i <= k; ++i) {
           const Bytes l = Literals(std::vector<std::uint16_t>(127, std::uint16_t(0x0101 * i + 1)));
           b.insert(b.end(), l.begin(), l.end());
         }
         b.pop_back();
         return b;
       }},
      {"runs up to 2k units before the image's end, then one of 129 and more bytes", 129, 12,
       [](std::size_t k) {
         Bytes b;
         std::size_t left = 129 * 12 - 2 * k;
         for (std::uint8_t v = 1; left > 0; ++v) {
           std::size_t n = left < 129 ? left : 129;
           if (left - n == 1) --n;
           if (n == 1)
             b.insert(b.end(), {0x01, v, 0x00});
           else
             b.insert(b.end(), {std::uint8_t(0x80 | (n - 2)), v, 0x00});
           left -= n;
         }
         b.insert(b.end(), {0xFF, 0x03, 0x00});
         b.insert(b.end(), 600, 0x00);  // empty literals: bytes enough to go unchecked
         return b;
       }},
      {"short records to the image's last unit, then one more", 37, 11,
       [](std::size_t k) {
         Bytes b;
         std::size_t units = 0;
         for (std::size_t i = 0; units + 3 <= 37 * 11; ++i, units += 3) {
           b.insert(b.end(), {0x80, 0x00, 0x00});                        // a gap of 2
           b.insert(b.end(), {0x01, std::uint8_t(i), std::uint8_t(7)});  // a stroke of 1
         }
         for (; units < 37 * 11; ++units) b.insert(b.end(), {0x01, 0x05, 0x00});
         if (k % 2) b.insert(b.end(), {0x01, 0x09, 0x00});
         b.resize(b.size() - 3 * (k / 2 % 40));
         return b;
       }},
      {"long records among short ones", 97, 13,
       [](std::size_t k) {
         Bytes b;
         for (std::size_t i = 0; b.size() < 40 * k + 3; ++i) {
           const std::uint8_t v = std::uint8_t(i * 37 + k);
           if (i % 7 == 3)
             b.insert(b.end(), {std::uint8_t(0x80 | (i % 128)), v, 0x01});
           else if (i % 11 == 5) {
             const Bytes l = Literals(std::vector<std::uint16_t>(100 + i % 28, v));
             b.insert(b.end(), l.begin(), l.end());
           } else {
             b.insert(b.end(), {0x81, 0x00, 0x00, 0x02, v, 0x00, 0x00, v});
           }
         }
         return b;
       }},
  };
  for (const Row& r : rows) {
    DisplayBuffer d;
    ASSERT_TRUE(d.Open(r.w, r.h, 16));
    const std::size_t units = std::size_t(r.w) * r.h;
    ReferenceScreen ref(units);
    for (std::size_t k = 0; k < 80; ++k) {
      const Bytes payload = r.make(k);
      if (payload.size() > std::size_t(d.imageBytes())) break;
      const bool whole = ref.Apply(std::uint16_t(1 + k), payload);
      ASSERT_EQ(whole ? UpdateResult::Applied : UpdateResult::Truncated, Apply(d, std::uint16_t(1 + k), payload))
          << r.name << ", step " << k;
      ASSERT_EQ(0, std::memcmp(d.pixels(), ref.pixels.data(), 2 * units)) << r.name << ", step " << k;
      ASSERT_EQ(0, std::memcmp(d.deltaBuffer(), ref.delta.data(), 2 * units)) << r.name << ", step " << k;
    }
  }
}

// The area is what the changes reach, not the whole screen: rectangles changed on a still
// screen come back as themselves (rows apart) or as the band that holds them (rows close).
TEST(DisplayBufferDelta, ReportsTheRectanglesItChanged) {
  struct Row {
    const char* name;
    std::vector<PixelRect> changed;
    std::vector<PixelRect> want;
  } rows[] = {
      {"one square", {{30, 40, 62, 72}}, {{30, 40, 62, 72}}},
      {"two far apart", {{0, 0, 10, 5}, {100, 90, 120, 110}}, {{0, 0, 10, 5}, {100, 90, 120, 110}}},
      {"two close: one band", {{5, 10, 20, 20}, {50, 25, 60, 30}}, {{5, 10, 60, 30}}},
      {"whole width", {{0, 50, 160, 51}}, {{0, 50, 160, 51}}},
      {"right edge then left edge", {{150, 20, 160, 21}, {0, 21, 4, 22}}, {{0, 20, 160, 22}}},
      {"strokes of one row", {{10, 20, 12, 21}, {20, 20, 22, 21}, {30, 20, 34, 21}}, {{10, 20, 34, 21}}},
      {"a gap over a row's end", {{150, 20, 155, 21}, {2, 21, 4, 22}}, {{2, 20, 155, 22}}},
  };
  const int w = 160, h = 120;
  for (const Row& r : rows) {
    DisplayBuffer d;
    ASSERT_TRUE(d.Open(w, h, 16));
    std::vector<std::uint16_t> delta(std::size_t(w) * h, 0);
    for (const PixelRect& c : r.changed)
      for (int y = c.top; y < c.bottom; ++y)
        for (int x = c.left; x < c.right; ++x) delta[std::size_t(h - 1 - y) * w + x] = std::uint16_t(x * 31 + y);
    ASSERT_EQ(UpdateResult::Applied, Apply(d, 7, Encode(delta))) << r.name;
    const ChangedArea& area = d.LastChange();
    ASSERT_EQ(int(r.want.size()), area.count) << r.name;
    // Bands come bottom-up, in the order of the rows in memory.
    for (int k = 0; k < area.count; ++k) {
      const PixelRect& got = area.rects[area.count - 1 - k];
      EXPECT_EQ(r.want[std::size_t(k)].left, got.left) << r.name << " " << k;
      EXPECT_EQ(r.want[std::size_t(k)].top, got.top) << r.name << " " << k;
      EXPECT_EQ(r.want[std::size_t(k)].right, got.right) << r.name << " " << k;
      EXPECT_EQ(r.want[std::size_t(k)].bottom, got.bottom) << r.name << " " << k;
    }
    // The same delta again changes the same pixels back; a zero delta changes none; a key image all.
    ASSERT_EQ(UpdateResult::Applied, Apply(d, 8, Encode(delta))) << r.name;
    EXPECT_EQ(area.count, d.LastChange().count) << r.name;
    ASSERT_EQ(UpdateResult::Applied, Apply(d, 9, Encode(std::vector<std::uint16_t>(delta.size(), 0)))) << r.name;
    EXPECT_TRUE(d.LastChange().Empty()) << r.name;
    ASSERT_EQ(UpdateResult::Applied, Apply(d, 0, {0x81, 1, 0})) << r.name;
    ASSERT_EQ(1, d.LastChange().count) << r.name;
    EXPECT_EQ(w, d.LastChange().rects[0].right);
    EXPECT_EQ(h, d.LastChange().rects[0].bottom);
  }
}

TEST(ChangedAreas, AFullSetMergesWhereItGrowsLeast) {
  ChangedArea a;
  a.Add(PixelRect{0, 0, 10, 10});
  a.Add(PixelRect{2, 2, 5, 5});  // inside the first: nothing new
  EXPECT_EQ(1, a.count);
  a.Add(PixelRect{100, 0, 110, 10});
  a.Add(PixelRect{0, 100, 10, 110});
  a.Add(PixelRect{100, 100, 110, 110});
  a.Add(PixelRect{3, 3, 3, 9});  // empty
  EXPECT_EQ(4, a.count);
  a.Add(PixelRect{100, 112, 110, 120});  // joins the nearest, below it
  ASSERT_EQ(4, a.count);
  EXPECT_EQ(120, a.rects[3].bottom);
  EXPECT_EQ(100, a.rects[3].top);
  const PixelRect b = a.Bounds();
  EXPECT_EQ(0, b.left);
  EXPECT_EQ(120, b.bottom);
  EXPECT_EQ(110, b.right);
}

TEST(DisplayBufferDelta, OddImageBytesLeaveTheLastByteAlone) {
  DisplayBuffer d;
  ASSERT_TRUE(d.Open(3, 1, 8));  // 3 bytes: one whole unit
  EXPECT_EQ(UpdateResult::Truncated, Apply(d, 0, {0x80, 1, 2}));
  EXPECT_EQ(0, d.pixels()[0]);
  ASSERT_EQ(UpdateResult::Applied, Apply(d, 5, {0x01, 0x34, 0x12}));
  EXPECT_EQ(0x1234, Unit(d, 0));
  EXPECT_EQ(0, d.pixels()[2]);
}

// The split decode of large deltas.

// Run records whose every byte has bit 7 set: read from any byte, the payload is a chain of
// 3-byte runs, so walks that start on different bytes modulo 3 never meet.
Bytes NeverMeeting(std::mt19937& rng, std::size_t units) {
  Bytes out;
  for (std::size_t left = units; left >= 2;) {
    const std::size_t n = std::min<std::size_t>(left == 130 ? 128 : left, 2 + rng() % 128);
    out.insert(out.end(), {std::uint8_t(0x80 | (n - 2)), std::uint8_t(0x80 | rng()), std::uint8_t(0x80 | rng())});
    left -= n;
  }
  return out;
}

// Records that fill the image exactly (pairs of units up to `pairs`, long runs after), then a
// record that passes its end and `garbage` random bytes that must not be applied.
Bytes FillThenPass(std::mt19937& rng, std::size_t units, std::size_t pairs, std::size_t garbage) {
  std::vector<std::uint16_t> u(units);
  for (std::size_t i = 0; i < units; ++i) u[i] = i < pairs ? std::uint16_t(rng() | 1) : std::uint16_t(1 + i / 129 * 7);
  for (std::size_t i = 1; i < pairs; i += 2) u[i] = u[i - 1];
  Bytes out = Encode(u);
  out.insert(out.end(), {0x81, 0x01, 0x00});
  for (std::size_t i = 0; i < garbage; ++i) out.push_back(std::uint8_t(rng()));
  return out;
}

// Every kind of payload, through the split at several part counts and two runners, gives the
// serial rule's blocks and result, and reports every pixel it changed. With threads, each payload
// is written to the receive block while the update before it is still being applied.
TEST(DisplayBufferSplitDelta, MatchesThePlainRuleAtEveryPartCount) {
  const int w = 200, h = 50;  // 10000 units: five words of chunk bits, met mid-word by ranges
  const std::size_t units = std::size_t(w) * h;
  struct Case {
    const char* name;
    Bytes (*make)(std::mt19937&, std::size_t);
  } cases[] = {
      {"random", [](std::mt19937& rng, std::size_t u) { return RandomPayload(rng, u); }},
      {"random, cut anywhere",
       [](std::mt19937& rng, std::size_t u) {
         Bytes b = RandomPayload(rng, u);
         if (!b.empty()) b.resize(rng() % b.size());
         return b;
       }},
      {"walks never meet", [](std::mt19937& rng, std::size_t u) { return NeverMeeting(rng, u); }},
      {"walks never meet, cut in a record",
       [](std::mt19937& rng, std::size_t u) {
         Bytes b = NeverMeeting(rng, u);
         b.resize(b.size() - 1 - rng() % 2);
         return b;
       }},
      {"passes the end in the first range", [](std::mt19937& rng, std::size_t u) { return FillThenPass(rng, u, 0, 4000); }},
      {"passes the end in a middle range", [](std::mt19937& rng, std::size_t u) { return FillThenPass(rng, u, u / 2, 7600); }},
      {"passes the end in the last range", [](std::mt19937& rng, std::size_t u) { return FillThenPass(rng, u, u, 20); }},
      {"pairs over the whole image",
       [](std::mt19937& rng, std::size_t u) {
         std::vector<std::uint16_t> d(u);
         for (std::size_t i = 0; i < u; ++i) d[i] = i % 2 ? d[i - 1] : std::uint16_t(rng());
         return Encode(d);
       }},
      {"a few bytes",
       [](std::mt19937& rng, std::size_t) {
         Bytes b = {0x00, 0x81, 0x05, 0x00, 0x02, 0x01, 0x00, 0x02, 0x00, 0xFF, 0, 0};
         b.resize(rng() % (b.size() + 1));
         return b;
       }},
  };
  for (unsigned parts : {2u, 3u, 5u, 8u, 16u})
    for (bool threads : {false, true}) {
      DecodeWorkers workers;
      BackwardsRunner backwards(parts);
      ParallelRunner* runner = &backwards;
      if (threads) {
        workers.Start(parts);
        runner = &workers;
      }
      DisplayBuffer d;
      d.SetRunner(runner, 1, 1);
      ASSERT_TRUE(d.Open(w, h, 16));
      ReferenceScreen ref(units);
      std::mt19937 rng(parts * 31 + threads);
      // What the update in flight must leave behind.
      struct Expected {
        std::string where;
        UpdateResult result;
        std::vector<std::uint16_t> before, pixels, delta;
      } expected;
      bool inFlight = false;
      const auto check = [&] {
        const Expected& e = expected;
        ASSERT_EQ(e.result, d.FinishUpdate()) << e.where;
        ASSERT_EQ(0, std::memcmp(d.pixels(), e.pixels.data(), 2 * units)) << e.where;
        ASSERT_EQ(0, std::memcmp(d.deltaBuffer(), e.delta.data(), 2 * units)) << e.where;
        const ChangedArea& area = d.LastChange();
        for (std::size_t i = 0; i < units; ++i) {
          if (e.before[i] == e.pixels[i]) continue;
          const int x = int(i % w), y = h - 1 - int(i / w);
          bool inside = false;
          for (int k = 0; k < area.count; ++k)
            inside |= x >= area.rects[k].left && x < area.rects[k].right && y >= area.rects[k].top &&
                      y < area.rects[k].bottom;
          ASSERT_TRUE(inside) << e.where << " pixel " << x << "," << y;
        }
      };
      for (int round = 0; round < 6; ++round)
        for (const Case& c : cases) {
          const Bytes payload = c.make(rng, units);
          const std::string where = std::string(c.name) + ", " + std::to_string(parts) + " parts" +
                                    (threads ? " on threads" : "") + ", round " + std::to_string(round);
          ASSERT_LE(payload.size(), std::size_t(d.imageBytes())) << where;
          if (!payload.empty()) std::memcpy(d.receiveBuffer(), payload.data(), payload.size());
          if (inFlight) check();
          expected.where = where;
          expected.before = ref.pixels;
          expected.result = ref.Apply(std::uint16_t(1 + round), payload) ? UpdateResult::Applied : UpdateResult::Truncated;
          expected.pixels = ref.pixels;
          expected.delta = ref.delta;
          d.BeginUpdate(std::uint16_t(1 + round), std::uint32_t(payload.size()));
          inFlight = true;
        }
      check();
    }
}

// Helpers that sleep between updates wake for the next, and stopping joins them; a runner of one
// thread runs the part on the caller. The task thread survives a stop and a start.
TEST(DecodeWorkers, RunsEveryPartOnceAndStops) {
  struct Counts {
    std::atomic<int> calls[8];
  };
  for (unsigned threads : {1u, 2u, 8u}) {
    DecodeWorkers workers;
    workers.Start(threads);
    ASSERT_EQ(threads, workers.Threads());
    Counts counts{};
    for (int round = 0; round < 200; ++round) {
      const unsigned parts = 1 + unsigned(round) % threads;
      // Half the jobs say another follows (the helpers stay awake for it), half let them sleep.
      workers.Run([](void* c, unsigned i) { static_cast<Counts*>(c)->calls[i]++; }, &counts, parts, round % 2 == 0);
    }
    int total = 0;
    for (auto& c : counts.calls) total += c.load();
    int want = 0;
    for (int round = 0; round < 200; ++round) want += 1 + round % int(threads);
    EXPECT_EQ(want, total) << threads;
    workers.Stop();
    EXPECT_EQ(1u, workers.Threads());
    // Started again (a session after a session), the task thread runs each task once.
    workers.Start(threads);
    int tasks = 0;
    for (int i = 0; i < 3; ++i) {
      if (workers.Begin([](void* c) { ++*static_cast<int*>(c); }, &tasks)) workers.Wait();
      else ++tasks;
    }
    EXPECT_EQ(3, tasks) << threads;
  }
}

}  // namespace
}  // namespace kestrin

// What the decode threads cost and save under Wine, for one update at a time with the threads
// asleep between updates (as in a stream of 60 a second): each payload applied on the session
// thread alone (the baseline), split over the decode threads, and handed whole to the task
// thread, in the same run. Prints the wall time of each apply; bench/decode_split.py, which runs
// this program, adds the processor time of the whole process and of the wine server from /proc.
//
//   decode_split_win.exe GAP_MS ROUNDS CASE MODE     MODE 0 serial, 1 split, 2 task thread
//
// The program says "go" and "done" around the timed rounds and waits for a line on its input
// after each, so that the driver reads /proc at those moments.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/display_buffer.h"
#include "session/decode_workers.h"

namespace {

using kestrin::DecodeWorkers;
using kestrin::DisplayBuffer;

constexpr int kWidth = 1440, kHeight = 3040;

// Runs where units repeat, literals elsewhere, as an agent encodes.
std::vector<std::uint8_t> Encode(const std::vector<std::uint16_t>& units) {
  std::vector<std::uint8_t> out;
  std::size_t litStart = 0, litCount = 0;
  auto flush = [&] {
    while (litCount > 0) {
      const std::size_t n = std::min<std::size_t>(litCount, 127);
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

// "squareN": a square of side N whose diagonal stripes move by a pixel (a quarter of its pixels
// change), as handsim's animation; "motionP": the first P % of the screen changed in pairs of
// equal units (moving video).
std::vector<std::uint8_t> Payload(const std::string& name) {
  std::vector<std::uint16_t> d(std::size_t(kWidth) * kHeight, 0);
  if (name.rfind("square", 0) == 0) {
    const int side = std::atoi(name.c_str() + 6);
    const int x0 = kWidth - side - 4, y0 = kHeight - side - 100;
    for (int y = std::max(y0, 0); y < y0 + side; ++y)
      for (int x = std::max(x0, 0); x < x0 + side; ++x)
        if ((x + y) % 4 == 3) d[std::size_t(y) * kWidth + x] = 0x1234;
  } else if (name.rfind("motion", 0) == 0) {
    std::mt19937 rng(5);
    const std::size_t n = d.size() * std::size_t(std::atoi(name.c_str() + 6)) / 100;
    for (std::size_t i = 0; i < n; ++i) d[i] = i % 2 ? d[i - 1] : std::uint16_t(rng() | 1);
  }
  return Encode(d);
}

double NowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1e3 / double(f.QuadPart);
}

void Handshake(const char* what) {
  std::printf("%s\n", what);
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: decode_split_win GAP_MS ROUNDS CASE MODE\n");
    return 2;
  }
  const int gapMs = std::atoi(argv[1]), rounds = std::max(1, std::atoi(argv[2]));
  const std::string name = argv[3];
  const int mode = std::atoi(argv[4]);
  const std::vector<std::uint8_t> payload = Payload(name);
  const auto length = std::uint32_t(payload.size());

  DecodeWorkers workers;
  workers.Start();
  DisplayBuffer d;
  // The work areas of both are sized at Open; then mode 1 splits whatever the size, and mode 2
  // hands every update whole to the task thread.
  if (mode != 0) d.SetRunner(&workers, 1, 1);
  if (!d.Open(kWidth, kHeight, 16)) return 1;
  if (mode == 2) d.SetRunner(&workers, 0xFFFFFFFFu, 1);
  std::memcpy(d.receiveBuffer(), payload.data(), payload.size());
  d.ApplyUpdate(1, length);

  std::vector<double> walls;
  Handshake("go");
  for (int i = 0; i < rounds; ++i) {
    if (gapMs) Sleep(DWORD(gapMs));
    const auto sequence = std::uint16_t(2 + i % 60000);
    double t0, t1;
    if (mode == 2) {
      std::memcpy(d.receiveBuffer(), payload.data(), payload.size());  // the blocks take turns
      t0 = NowMs();
      d.BeginUpdate(sequence, length);
      d.FinishUpdate();
      t1 = NowMs();
    } else {
      t0 = NowMs();
      d.ApplyUpdate(sequence, length);
      t1 = NowMs();
    }
    walls.push_back((t1 - t0) * 1e3);
  }
  Handshake("done");
  std::sort(walls.begin(), walls.end());
  static const char* const kModes[] = {"serial", "split", "task"};
  std::printf("%-10s %8u bytes  %-6s  wall median %8.1f us  p90 %8.1f us\n", name.c_str(), length, kModes[mode % 3],
              walls[walls.size() / 2], walls[walls.size() * 9 / 10]);
  return 0;
}

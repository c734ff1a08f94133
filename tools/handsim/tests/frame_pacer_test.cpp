#include "tools/handsim/frame_pacer.h"

#include <gtest/gtest.h>

#include <random>

namespace kestrin::handsim {
namespace {

// A sender loop as handsim's: it wakes up to a few milliseconds late (whole-millisecond waits,
// a busy machine) and each frame takes a while to render and send. Over ten seconds it sends N a
// second, not fewer.
TEST(FramePacer, SendsTheRateAskedForWhateverEachFrameCosts) {
  struct Row {
    int fps;
    int workUs;       // rendering and sending one frame
    int lateUsMax;    // how late a wait may end
  } rows[] = {{60, 0, 0}, {60, 3000, 1000}, {60, 9000, 2500}, {30, 20000, 999}, {144, 1500, 999}};
  for (const Row& r : rows) {
    std::mt19937 rng(r.fps * 7 + r.workUs);
    FramePacer pacer(1000000u / std::uint64_t(r.fps));
    std::uint64_t now = 1000, frames = 0;
    const std::uint64_t end = now + 10'000'000;
    while (now < end) {
      if (pacer.Due(now)) {
        pacer.Sent(now);
        ++frames;
        now += std::uint64_t(r.workUs);
        continue;
      }
      // Waits are whole milliseconds, rounded up, and may end late.
      now += (pacer.WaitUs(now) + 999) / 1000 * 1000 + (r.lateUsMax ? rng() % std::uint64_t(r.lateUsMax) : 0);
    }
    EXPECT_GE(frames, std::uint64_t(r.fps) * 10 - 1) << r.fps << " fps, " << r.workUs << " us a frame";
    EXPECT_LE(frames, std::uint64_t(r.fps) * 10 + 1) << r.fps << " fps, " << r.workUs << " us a frame";
  }
}

TEST(FramePacer, AfterAPauseNoBurst) {
  FramePacer pacer(10'000);
  ASSERT_TRUE(pacer.Due(0));
  pacer.Sent(0);
  EXPECT_FALSE(pacer.Due(9'999));
  EXPECT_EQ(1u, pacer.WaitUs(9'999));
  // The screen was still for a second: the next frame goes at once, the one after a period later.
  ASSERT_TRUE(pacer.Due(1'000'000));
  pacer.Sent(1'000'000);
  EXPECT_FALSE(pacer.Due(1'000'001));
  EXPECT_TRUE(pacer.Due(1'010'000));
  // No limit: always due.
  FramePacer free(0);
  free.Sent(5);
  EXPECT_TRUE(free.Due(5));
}

}  // namespace
}  // namespace kestrin::handsim

#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "platform/wake_signal.h"

namespace kestrin::plat {
namespace {

TEST(Thread, AnExceptionEndsTheThreadThroughItsBoundaryAndIsReported) {
  std::string reported;
  Thread t;
  ASSERT_TRUE(t.Start([] { throw std::runtime_error("receive buffer gone"); },
                      [&](std::string_view what) { reported = what; }));
  ASSERT_TRUE(t.Join());
  EXPECT_EQ("receive buffer gone", reported);
  EXPECT_TRUE(t.Done().IsSet());
  EXPECT_FALSE(t.Running());
}

TEST(Thread, OneStartUntilJoinedAndNoJoinFromItself) {
  ManualResetEvent release;
  std::atomic<bool> selfJoin{true};
  Thread t;
  ASSERT_TRUE(t.Start([&] {
    selfJoin = t.Join(0);
    release.Wait();
  }));
  EXPECT_FALSE(t.Start([] {})) << "a second start while the first runs";
  release.Set();
  ASSERT_TRUE(t.Join());
  EXPECT_FALSE(selfJoin);
  EXPECT_TRUE(t.Start([] {}));
  EXPECT_TRUE(t.Join());
  EXPECT_TRUE(t.Join()) << "joining a joined thread is a no-op";
}

// The join through the caller's pump: the pump runs while the thread still runs (here it is what
// lets the thread end), not once the body has returned, and the bound is one for the whole join.
TEST(Thread, JoinThroughAPumpRunsItWhileTheThreadRunsAndKeepsItsBound) {
  ManualResetEvent release;
  Thread t;
  ASSERT_TRUE(t.Start([&] { release.Wait(); }));
  int pumps = 0;
  EXPECT_FALSE(t.Join(30, {})) << "held past the bound";
  EXPECT_TRUE(t.Running());
  EXPECT_TRUE(t.Join(0xFFFFFFFFu, [&] {
    ++pumps;
    release.Set();
  }));
  EXPECT_LE(1, pumps);
  EXPECT_FALSE(t.Running());

  ASSERT_TRUE(t.Start([] {}));
  ASSERT_TRUE(t.Done().Wait());
  pumps = 0;
  EXPECT_TRUE(t.Join(0xFFFFFFFFu, [&] { ++pumps; }));
  EXPECT_EQ(0, pumps) << "nothing is handled for a thread that has already returned";
  EXPECT_TRUE(t.Join(0xFFFFFFFFu, [&] { ++pumps; })) << "nor for one already joined";
  EXPECT_EQ(0, pumps);
}

}  // namespace
}  // namespace kestrin::plat

namespace kestrin::plat {
namespace {

// A signal given before the wait is kept for it (none is lost when the sleeper is late), and
// one Wait takes one signal: two threads that hand a turn back and forth through a pair of
// signals, thousands of times, never both wait.
TEST(WakeSignal, KeepsASignalForTheNextWaitAndHandsTurnsBackAndForth) {
  WakeSignal early;
  early.Signal();
  early.Wait();  // returns: the signal was kept

  WakeSignal ping, pong;
  constexpr int kTurns = 5000;
  std::atomic<int> turns{0};
  Thread other;
  ASSERT_TRUE(other.Start([&] {
    for (int i = 0; i < kTurns; ++i) {
      ping.Wait();
      turns.fetch_add(1);
      pong.Signal();
    }
  }));
  for (int i = 0; i < kTurns; ++i) {
    ping.Signal();
    pong.Wait();
    EXPECT_EQ(i + 1, turns.load());
  }
  EXPECT_TRUE(other.Join());
}

}  // namespace
}  // namespace kestrin::plat

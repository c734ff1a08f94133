#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "platform/wake_signal.h"
#include "platform/worker.h"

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

TEST(Thread, JoinKeepsDispatchingSoAWorkerInsideASendToTheJoinerFinishes) {
  constexpr std::uint32_t kAsk = 0x0400 + 7;
  std::atomic<int> answered{0};
  MessageWindow window([&](const QueuedMessage& m) -> std::intptr_t {
    if (m.msg == kAsk) ++answered;
    return 42;
  });
  std::intptr_t answer = 0;
  Thread t;
  ASSERT_TRUE(t.Start([&] { answer = SendWindowMessage(window.handle(), kAsk, 0, 0); }));
  ASSERT_TRUE(t.Join());  // without dispatching, the send and the join would wait on each other
  EXPECT_EQ(42, answer);
  EXPECT_EQ(1, answered);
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

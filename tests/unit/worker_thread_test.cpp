#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/worker.h"
#include "transfer/copy_progress_sink.h"
#include "transfer/worker_thread.h"

namespace kestrin {
namespace {

constexpr std::uint32_t kTestMessage = 0x0400 + 5;

// A message-only window that records what it receives.
struct Recorder {
  std::vector<plat::QueuedMessage> got;
  plat::MessageWindow window{[this](const plat::QueuedMessage& m) -> std::intptr_t {
    got.push_back(m);
    return 0;
  }};

  // Dispatches the calling thread's messages until one with msg arrives (at most ~5 s).
  bool PumpUntil(std::uint32_t msg) {
    for (int i = 0; i < 500; ++i) {
      for (const auto& m : got)
        if (m.msg == msg) return true;
      if (!plat::WaitQueuedMessage(10)) continue;
      plat::QueuedMessage m;
      while (plat::PeekQueuedMessage(&m)) plat::DispatchQueuedMessage(m);
    }
    return false;
  }
};

class LambdaWorker : public WorkerThread {
 public:
  explicit LambdaWorker(std::function<std::uint32_t(LambdaWorker&)> run) : run_(std::move(run)) {}
  ~LambdaWorker() override {
    if (destroyed) *destroyed = true;
  }
  std::uint32_t Run() override { return run_(*this); }
  void OnStop() override { ++stops; }

  std::atomic<int> stops{0};
  std::atomic<bool>* destroyed = nullptr;

 private:
  std::function<std::uint32_t(LambdaWorker&)> run_;
};

TEST(WorkerThread, RunResultAndThreadIdReachTheNotifyWindow) {
  Recorder r;
  LambdaWorker w([](LambdaWorker&) { return 7u; });
  w.notifyWindow = r.window.handle();
  ASSERT_TRUE(w.Start());
  ASSERT_TRUE(r.PumpUntil(WM_THREAD_ENDED));
  EXPECT_EQ(2048u, r.got.back().msg);
  EXPECT_EQ(7u, r.got.back().wParam);
  EXPECT_EQ(static_cast<std::intptr_t>(w.threadId.load()), r.got.back().lParam);
  EXPECT_NE(0u, w.threadId.load());
  w.Stop();
  EXPECT_EQ(0, w.stops) << "Stop after the end does not call OnStop";
  EXPECT_FALSE(w.running);
}

TEST(WorkerThread, StopWithPumpingDispatchesTheCallersMessages) {
  // The worker ends only after the calling thread has handled its message: without pumping
  // this would never finish.
  plat::ManualResetEvent handled;
  Recorder r;
  plat::MessageWindow window([&](const plat::QueuedMessage& m) -> std::intptr_t {
    if (m.msg == kTestMessage) handled.Set();
    return 0;
  });
  plat::ManualResetEvent running;
  LambdaWorker w([&](LambdaWorker& self) {
    running.Set();
    self.stopEvent.Wait();
    plat::PostWindowMessage(window.handle(), kTestMessage, 0, 0);
    handled.Wait();
    return 0u;
  });
  ASSERT_TRUE(w.Start());
  running.Wait();
  while (!w.running) std::this_thread::yield();
  w.Stop();
  EXPECT_TRUE(handled.IsSet());
  EXPECT_TRUE(w.stopRequested);
  EXPECT_EQ(1, w.stops);
}

// A worker that blocks on a socket until its OnStop wakes it (here: the peer sends a byte): Stop
// never terminates a thread, it waits for Run to come back.
class SocketWaiter : public WorkerThread {
 public:
  SocketWaiter(net::SocketHandle waitOn, net::SocketHandle peer) : waitOn_(waitOn), peer_(peer) {}
  std::uint32_t Run() override {
    waiting.Set();
    while (!stopRequested) net::WaitReadable(waitOn_, -1);
    returned = true;
    return 0;
  }
  void OnStop() override { net::Send(peer_, "x", 1); }

  plat::ManualResetEvent waiting;
  std::atomic<bool> returned{false};

 private:
  net::SocketHandle waitOn_, peer_;
};

TEST(WorkerThread, StopEndsABlockedThreadThroughOnStopAndWaitsForRunToReturn) {
  ASSERT_TRUE(net::Startup());
  {
    net::Socket listener(net::CreateTcp());
    ASSERT_TRUE(net::Bind(listener.get(), {net::kLoopback, 0}));
    ASSERT_TRUE(net::Listen(listener.get()));
    net::Endpoint at;
    ASSERT_TRUE(net::LocalAddress(listener.get(), &at));
    net::Socket a(net::CreateTcp());
    ASSERT_TRUE(net::Connect(a.get(), {net::kLoopback, at.port}));
    net::Socket b(net::Accept(listener.get(), nullptr));
    ASSERT_TRUE(b.valid());
    SocketWaiter w(a.get(), b.get());
    ASSERT_TRUE(w.Start());
    w.waiting.Wait();
    while (!w.running) std::this_thread::yield();
    w.Stop();
    EXPECT_TRUE(w.returned) << "Stop returned before Run did";
    EXPECT_EQ(plat::ThreadWait::Ended, plat::WaitOsThread(w.thread, 0));
  }
  net::Cleanup();
}

std::vector<std::u16string> g_reported;
void RecordFatal(std::u16string_view text, std::u16string_view title) {
  g_reported.emplace_back(text);
  g_reported.emplace_back(title);
}

TEST(WorkerThread, EscapedExceptionShowsTheFatalBoxAndPostsNothing) {
  g_reported.clear();
  SetWorkerFatalErrorReport(&RecordFatal);
  Recorder r;
  LambdaWorker w([](LambdaWorker&) -> std::uint32_t { throw std::runtime_error("boom"); });
  w.notifyWindow = r.window.handle();
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(plat::ThreadWait::Ended, plat::WaitOsThread(w.thread, 5000));
  SetWorkerFatalErrorReport(nullptr);
  ASSERT_EQ(2u, g_reported.size());
  EXPECT_EQ(u"Thread termainated abnormally by an exception", g_reported[0]);
  EXPECT_EQ(u"Fatal", g_reported[1]);
  plat::QueuedMessage m;
  while (plat::PeekQueuedMessage(&m)) plat::DispatchQueuedMessage(m);
  for (const auto& m : r.got) EXPECT_NE(WM_THREAD_ENDED, m.msg);
}

TEST(WorkerThread, ExitUnwindsRunAndPostsZeroes) {
  Recorder r;
  std::atomic<bool> unwound{false};
  struct Guard {
    std::atomic<bool>* flag;
    ~Guard() { *flag = true; }
  };
  LambdaWorker w([&](LambdaWorker& self) -> std::uint32_t {
    Guard g{&unwound};
    self.Exit(5);
    ADD_FAILURE() << "Exit returned";
    return 9;
  });
  w.notifyWindow = r.window.handle();
  ASSERT_TRUE(w.Start());
  ASSERT_TRUE(r.PumpUntil(WM_THREAD_ENDED));
  EXPECT_EQ(0u, r.got.back().wParam);
  EXPECT_EQ(0, r.got.back().lParam);
  ASSERT_EQ(plat::ThreadWait::Ended, plat::WaitOsThread(w.thread, 5000));
  EXPECT_TRUE(unwound);
  EXPECT_FALSE(w.running);
  w.Exit(1);  // from another thread: ignored
}

TEST(WorkerThread, AutoDeleteObjectFreesItselfWhenItsThreadEnds) {
  std::atomic<bool> destroyed{false};
  auto* w = new LambdaWorker([](LambdaWorker&) { return 0u; });
  w->autoDelete = true;
  w->destroyed = &destroyed;
  ASSERT_TRUE(w->Start());
  for (int i = 0; i < 5000 && !destroyed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(destroyed);
}

TEST(WorkerThread, PostToThreadReachesTheWorkersQueue) {
  plat::ManualResetEvent ready;
  plat::QueuedMessage got;
  LambdaWorker w([&](LambdaWorker&) {
    plat::EnsureMessageQueue();
    ready.Set();
    if (plat::WaitQueuedMessage(5000)) plat::PeekQueuedMessage(&got);
    return 0u;
  });
  EXPECT_FALSE(w.PostToThread(kTestMessage, 1, 2)) << "no thread yet";
  EXPECT_FALSE(w.PostToWindow(kTestMessage, 1, 2)) << "no window";
  ASSERT_TRUE(w.Start());
  EXPECT_FALSE(w.Start()) << "already started";
  ready.Wait();
  EXPECT_TRUE(w.PostToThread(kTestMessage, 1, 2));
  ASSERT_EQ(plat::ThreadWait::Ended, plat::WaitOsThread(w.thread, 5000));
  EXPECT_EQ(kTestMessage, got.msg);
  EXPECT_EQ(1u, got.wParam);
  EXPECT_EQ(2, got.lParam);
  EXPECT_EQ(nullptr, got.window);
}

}  // namespace
}  // namespace kestrin

namespace kestrin {
namespace {

TEST(WindowMessages, ProgressReportsAreSentAndAnsweredOnTheWindowsThread) {
  // The copier's thread blocks on each report until the window's thread has answered it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  const std::uint32_t self = plat::CurrentOsThreadId();
  bool onWindowThread = true;
  plat::MessageWindow window([&](const plat::QueuedMessage& m) -> std::intptr_t {
    if (m.msg != WM_COPY_PROGRESS) return 0;
    onWindowThread &= plat::CurrentOsThreadId() == self;
    seen.emplace_back(m.wParam, static_cast<std::uint64_t>(m.lParam));
    return seen.size() >= 2 ? 1 : 0;  // the second report is answered "stop"
  });
  std::vector<long> answers;
  LambdaWorker copier([&](LambdaWorker&) {
    WindowCopyProgressSink sink(window.handle());
    answers.push_back(sink.SendCopyProgress(1460, 5'000'000'000ull));
    answers.push_back(sink.SendCopyProgress(2920, 5'000'000'000ull));
    answers.push_back(WindowCopyProgressSink(nullptr).SendCopyProgress(1, 2));
    return 0u;
  });
  ASSERT_TRUE(copier.Start());
  EXPECT_NE(plat::ThreadWait::TimedOut, plat::WaitOsThreadPumping(copier.thread, 5000));
  EXPECT_EQ((std::vector<long>{0, 1, 0}), answers);
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(2920u, seen[1].first);
  EXPECT_EQ(5'000'000'000ull, seen[1].second) << "sizes past 4 GiB pass whole";
  EXPECT_TRUE(onWindowThread);
}

}  // namespace
}  // namespace kestrin

// A join on a thread with windows: the worker may be inside a message sent to the joining thread,
// or wait for one it posted there, so the join has to keep handling the joiner's messages.
#include "platform/thread.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

namespace kestrin::plat {
namespace {

constexpr UINT kAsk = WM_APP + 7;
constexpr UINT kNote = WM_APP + 8;

// A message-only window of the test's thread that answers kAsk with 42 and counts what it gets.
class Answerer {
 public:
  Answerer() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Answerer::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KestrinThreadTestWindow";
    RegisterClassW(&wc);  // a second registration fails harmlessly
    hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           wc.hInstance, this);
  }
  ~Answerer() { DestroyWindow(hwnd); }

  HWND hwnd = nullptr;
  std::atomic<int> asks{0}, notes{0};
  std::atomic<int> insidePump{0};  // set by a test's pump while it runs
  std::atomic<int> asksInPump{0};
  ManualResetEvent noted;

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_NCCREATE) {
      SetWindowLongPtrW(h, GWLP_USERDATA,
                        LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
    }
    auto* self = reinterpret_cast<Answerer*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && msg == kAsk) {
      ++self->asks;
      if (self->insidePump) ++self->asksInPump;
      return 42;
    }
    if (self && msg == kNote) {
      ++self->notes;
      self->noted.Set();
      return 0;
    }
    return DefWindowProcW(h, msg, w, l);
  }
};

TEST(ThreadJoin, KeepsDispatchingSoAWorkerInsideASendToTheJoinerFinishes) {
  Answerer window;
  ASSERT_TRUE(window.hwnd);
  std::atomic<LRESULT> answer{0};
  Thread t;
  ASSERT_TRUE(t.Start([&] { answer = SendMessageW(window.hwnd, kAsk, 0, 0); }));
  ASSERT_TRUE(t.Join());  // without dispatching, the send and the join would wait on each other
  EXPECT_EQ(42, answer);
  EXPECT_EQ(1, window.asks);
}

// Through the caller's pump: the sent message is answered inside that pump, and a message posted
// once the join waits wakes it, so a worker that waits for its posted note to be handled ends.
TEST(ThreadJoin, ThroughAPumpHandsTheJoinersMessagesToThatPump) {
  Answerer window;
  ASSERT_TRUE(window.hwnd);
  std::atomic<LRESULT> answer{0};
  Thread t;
  ASSERT_TRUE(t.Start([&] {
    answer = SendMessageW(window.hwnd, kAsk, 0, 0);
    PostMessageW(window.hwnd, kNote, 0, 0);
    window.noted.Wait();
  }));
  int pumps = 0;
  EXPECT_TRUE(t.Join(10000, [&] {
    ++pumps;
    ++window.insidePump;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    --window.insidePump;
  }));
  EXPECT_EQ(42, answer);
  EXPECT_EQ(1, window.asksInPump) << "the sent message was answered by the pump";
  EXPECT_EQ(1, window.notes);
  EXPECT_LE(1, pumps);
}

}  // namespace
}  // namespace kestrin::plat

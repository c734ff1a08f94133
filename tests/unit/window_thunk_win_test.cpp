// The window thunk: the object bound at WM_NCCREATE gets the messages; a handler that throws ends
// that message, the failure is told (once while it repeats), and the window goes on.
#include "app/window_thunk_win.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kestrin::win {
namespace {

// WM_APP is 0x8000, so kThrowRuntime appears as 0x8001 and kThrowAlloc as 0x8002 in the report
// texts below.
constexpr UINT kThrowRuntime = WM_APP + 1;
constexpr UINT kThrowAlloc = WM_APP + 2;
constexpr UINT kCount = WM_APP + 3;

// Keeps a copy of each failure. The tests declare it before the Thrower that reports to it, so it
// is destroyed after it.
struct Recorder final : FailureSink {
  void ReportFailure(const Failure& f) override { reports.push_back(f); }
  std::vector<Failure> reports;
};

class Thrower {
 public:
  // The sink is set before any window exists, because WM_CREATE can already throw.
  explicit Thrower(FailureSink& sink, bool failCreate = false) : failCreate_(failCreate) { boundary_.SetSink(sink); }
  HWND hwnd = nullptr;
  int counted = 0;
  int paints = 0;

 private:
  friend struct ::kestrin::win::WindowAccess;
  // HandleMessage passes hwnd to DefWindowProcW, and messages arrive before CreateWindowExW has
  // returned the handle, so it has to be stored from inside the creation.
  void BindWindow(HWND h) { hwnd = h; }
  WindowBoundary& Boundary() { return boundary_; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
      case WM_CREATE:
        if (failCreate_) throw std::runtime_error("no picture");
        return 0;
      case WM_PAINT:
        // Counted before the throw, so the count shows deliveries although no paint finishes.
        ++paints;
        throw std::bad_alloc();
      case kThrowRuntime: throw std::runtime_error("the skin has no background");
      case kThrowAlloc: throw std::bad_alloc();
      case kCount: return ++counted;
      default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
  }

  WindowBoundary boundary_{u"the test window"};
  bool failCreate_;
};

const wchar_t* ClassName() {
  // The static registers the class once for the process and later calls reuse the result;
  // registering the same name again would fail.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &WindowThunk<Thrower>;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KestrinThunkTest";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return L"KestrinThunkTest";
}

// A message-only window: the unit tests run without a display.
HWND Make(Thrower& t) {
  // The object travels as the creation parameter, which WM_NCCREATE carries in its CREATESTRUCT.
  return CreateWindowExW(0, ClassName(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), &t);
}

TEST(WindowThunk, AThrowingHandlerEndsItsMessageIsToldAndTheWindowGoesOn) {
  Recorder rec;
  Thrower t(rec);
  HWND w = Make(t);
  ASSERT_TRUE(w);
  EXPECT_EQ(t.hwnd, w);

  EXPECT_EQ(SendMessageW(w, kThrowRuntime, 0, 0), 0);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].what, u"Kestrin could not finish an action in the test window.");
  EXPECT_EQ(rec.reports[0].why, u"the skin has no background (window message 0x8001).");
  EXPECT_FALSE(rec.reports[0].todo.empty());

  // The window goes on.
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(SendMessageW(w, kCount, 0, 0), 1);

  // The same failure again at once is not told again; another one is.
  SendMessageW(w, kThrowRuntime, 0, 0);
  EXPECT_EQ(rec.reports.size(), 1u);
  SendMessageW(w, kThrowAlloc, 0, 0);
  ASSERT_EQ(rec.reports.size(), 2u);
  EXPECT_EQ(rec.reports[1].why, u"There was not enough memory (window message 0x8002).");
  EXPECT_EQ(SendMessageW(w, kCount, 0, 0), 2);
  // Destroying the window sends it further messages, so this has to happen while t is alive.
  DestroyWindow(w);
}

TEST(WindowThunk, APaintThatThrowsAnswersAndIsToldOnce) {
  Recorder rec;
  Thrower t(rec);
  HWND w = Make(t);
  ASSERT_TRUE(w);
  // Sent directly, so the handler runs each time without an invalid region.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SendMessageW(w, WM_PAINT, 0, 0), 0);
  EXPECT_EQ(t.paints, 3);
  ASSERT_EQ(rec.reports.size(), 1u) << "a paint that throws at every update is told once";
  EXPECT_EQ(rec.reports[0].why, u"There was not enough memory (window message 0x000F).");
  DestroyWindow(w);
}

// Zero from WM_CREATE means go on, so a throw there needs another answer than the 0 seen for the
// other messages. CreateWindowExW then returns null, which leaves no window to destroy.
TEST(WindowThunk, ACreationThatThrowsFailsTheCreationAndIsTold) {
  Recorder rec;
  Thrower t(rec, /*failCreate=*/true);
  EXPECT_EQ(Make(t), nullptr);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].why, u"no picture (window message 0x0001).");
}

}  // namespace
}  // namespace kestrin::win

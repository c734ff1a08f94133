// FailureNotice: the failure sink of the Win32 program. A small notice window at the bottom right
// of the work area shows what failed, why and what to do, one block per report, the newest last.
// It never takes the focus and stays until the user clicks it (or its close mark) or until
// kFailureNoticeMinMs have passed since the last report while the pointer is not over it.
//
// How the program uses it:
//   FailureNotice notice(instance);          built once on the UI thread, before the frame
//   FailureSink& failures = notice;          handed to whatever can fail on outside ground
//   failures.ReportFailure({what, why, todo});   from any thread
// A report from another thread is queued and posted to the UI thread's message window; the
// reporting thread never waits for the UI thread.
//
// For tests from another process: the window class is "KestrinFailureNotice" and the window text
// is the reports shown, each as FailureText, joined by "\r\n".
#pragma once

#include <windows.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_handles.h"
#include "app/window_thunk_win.h"
#include "session/failure_sink.h"

namespace kestrin {

class FailureNotice final : public FailureSink {
 public:
  static constexpr wchar_t kClassName[] = L"KestrinFailureNotice";
  static constexpr std::size_t kMaxShown = 4;  // older reports scroll out of the window

  explicit FailureNotice(HINSTANCE instance);
  ~FailureNotice() override;
  FailureNotice(const FailureNotice&) = delete;
  FailureNotice& operator=(const FailureNotice&) = delete;

  void ReportFailure(const Failure& failure) override;

  // The last report made, shown or already dismissed (the frame's "no handset" panel shows it).
  std::optional<Failure> LastFailure() const;
  // Hides the notice at once; the reports are forgotten, LastFailure stays.
  void Dismiss();
  HWND Window() const { return hwnd_; }

 private:
  // The message-only window that reports from other threads reach.
  class QueueWindow {
   public:
    explicit QueueWindow(FailureNotice& notice) : notice_(notice) {}

   private:
    friend struct win::WindowAccess;
    void BindWindow(HWND hwnd) { hwnd_ = hwnd; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    win::WindowBoundary& Boundary() { return notice_.boundary_; }
    FailureNotice& notice_;
    HWND hwnd_ = nullptr;
  };

  friend struct win::WindowAccess;
  void BindWindow(HWND hwnd) { hwnd_ = hwnd; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // A failure of the notice's own handlers is told by the notice (once while it repeats).
  win::WindowBoundary& Boundary() { return boundary_; }
  void TakeQueued();
  void Show(const Failure& failure);
  void Layout();
  void OnPaint();
  void EnsureFonts();
  int Dpi() const;

  HINSTANCE instance_;
  win::WindowBoundary boundary_{u"the failure notice"};
  QueueWindow queue_{*this};
  DWORD uiThread_;
  HWND queueWindow_ = nullptr;  // message-only: reports from other threads arrive here
  HWND hwnd_ = nullptr;
  win::Font bold_;
  win::Font normal_;
  std::deque<Failure> shown_;
  std::vector<RECT> blocks_;  // each shown report's text rectangle, in client pixels
  RECT closeMark_{};
  bool tracking_ = false;
  bool hovered_ = false;

  mutable std::mutex mutex_;  // guards queued_ and last_
  std::vector<Failure> queued_;
  std::optional<Failure> last_;
};

}  // namespace kestrin

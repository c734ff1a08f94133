// The copy-progress window "Copy to mobile device": a modeless dialog with a Cancel button over
// a drawn area that shows the current file, where it comes from and goes to, and two bars.
//
// The view owns the object for its whole life and creates the window once per drop, before the
// copy thread starts. The copy thread sets the file count and the current file directly between
// reports, and sends the reports (WM_COPY_PROGRESS) and the close (WM_COMMAND IDOK); the window
// answers each report on the UI thread with 0 (go on) or -1 (stop, once Cancel was pressed).
// What is drawn comes from the core's CopyProgressPicture. A report whose picture would be the one
// already drawn is answered on the copy thread from the window's cancel state (ProgressSendFilter)
// instead of crossing to the UI thread, so the window never holds the copy back; every report that
// changes the picture is sent and drawn.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>

#include "app/window_thunk_win.h"
#include "transfer/copy_progress_math.h"
#include "transfer/drop_copy.h"

namespace kestrin {

class CopyProgressDialog final : public CopyProgressWindow {
 public:
  CopyProgressDialog() = default;
  ~CopyProgressDialog() override;
  CopyProgressDialog(const CopyProgressDialog&) = delete;
  CopyProgressDialog& operator=(const CopyProgressDialog&) = delete;

  // UI thread: creates and shows the dialog owned by parent's top-level window; not cancelled.
  bool Create(HWND parent, HINSTANCE instance);
  HWND Window() const { return hwnd_.load(); }
  const CopyProgressState& State() const { return state_; }
  // Where a failure of the window's handlers is told.
  void SetFailureSink(FailureSink& failures) { boundary_.SetSink(failures); }

  // CopyProgressWindow, from the copy thread.
  void SetFileCount(std::uint32_t n) override {
    state_.SetFileCount(n);
    filter_.NewTexts();
  }
  void SetCurrentFile(std::uint32_t index, std::u16string_view name, std::u16string_view from,
                      std::u16string_view to) override {
    state_.SetCurrentFile(index, name, from, to);
    filter_.NewTexts();
  }
  // WM_COPY_PROGRESS and its answer; 0 when there is no window.
  long SendCopyProgress(std::uint64_t done, std::uint64_t total) override;
  // WM_COMMAND IDOK: the window is destroyed.
  void Close() override;
  // UI thread: called when Cancel is pressed, besides the stop answered to the next report.
  void SetCancelHandler(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }

 private:
  friend struct win::WindowAccess;
  void BindWindow(HWND hwnd) { hwnd_ = hwnd; }
  INT_PTR HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  win::WindowBoundary& Boundary() { return boundary_; }
  void FitToPicture();
  void Centre();
  LRESULT OnCopyProgress(std::uint64_t done, std::uint64_t total);
  void Paint(const CopyProgressPicture& picture);

  win::WindowBoundary boundary_{u"the copy window"};
  CopyProgressState state_;
  ProgressSendFilter filter_;
  std::atomic<HWND> hwnd_{nullptr};
  std::optional<CopyProgressPicture> drawn_;  // what the window shows now
  std::function<void()> onCancel_;
};

}  // namespace kestrin

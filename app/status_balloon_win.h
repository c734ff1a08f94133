// StatusBalloon: the status sink of the Win32 program. One balloon-shaped pop-up near the
// notification area shows the latest status text for a limited time, its stem pointing at the
// anchor. It never takes the focus; it closes by itself when its time is up, and at once when the
// user presses a mouse button (client or non-client area) or a key in any window of the program's
// UI thread, or when the program loses the activation to another application.
//
// How the frame uses it (UI thread only):
//   StatusBalloon balloon(instance);                       built once, at program start
//   balloon.SetAnchor(FindNotifyAreaAnchor(w, h));         once the tray icon exists
//   StatusSink& status = balloon;  status.ShowStatus(u"Connecting...");   2000 ms
//   status.ShowStatus(text, kStatusLongMs);                4000 ms
// A new text while the balloon is up replaces the text and restarts the time-out.
//
// For tests from another process: the pop-up's window class is kClassName and its window text is
// the status text on display, so FindWindow + GetWindowText read what the user sees.
#pragma once

#include <windows.h>

#include "platform/win_handles.h"

#include <cstdint>
#include <string>

#include "app/balloon_layout.h"
#include "app/window_thunk_win.h"
#include "session/status_sink.h"

namespace kestrin {

// Where the status balloon points: the notification area, which the frame finds once its tray
// icon exists.
class StatusAnchor {
 public:
  virtual ~StatusAnchor() = default;
  virtual void SetAnchor(POINT anchor) = 0;
};

class StatusBalloon final : public StatusSink, public StatusAnchor {
 public:
  static constexpr wchar_t kClassName[] = L"KestrinStatusBalloon";

  explicit StatusBalloon(HINSTANCE instance);
  ~StatusBalloon() override;
  StatusBalloon(const StatusBalloon&) = delete;
  StatusBalloon& operator=(const StatusBalloon&) = delete;

  using StatusSink::ShowStatus;
  // Shows text for ms milliseconds. If the window cannot be created, nothing happens.
  void ShowStatus(const std::u16string& text, std::uint32_t ms) override;
  // The screen point the stem's tip touches (until set: 30 pixels in from the screen's
  // bottom-right corner). A balloon on screen moves there at once.
  void SetAnchor(POINT anchor) override;
  // Hides the balloon at once and destroys its window; nothing when none is shown.
  void Close();

  // Where a failure of the balloon's handlers is told.
  void SetFailureSink(FailureSink& failures) { boundary_.SetSink(failures); }

  HWND Window() const { return hwnd_; }
  bool IsShown() const { return hwnd_ != nullptr; }
  const std::u16string& Text() const { return text_; }

 private:
  friend struct win::WindowAccess;
  void BindWindow(HWND hwnd) { hwnd_ = hwnd; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  win::WindowBoundary& Boundary() { return boundary_; }
  static StatusBalloon* OnThisThread();
  static LRESULT CALLBACK InputHook(int code, WPARAM wParam, LPARAM lParam);
  void OnPaint();
  void OnTimer(UINT_PTR id);
  bool CreateBalloonWindow(bool fade);
  void EnsureFont(UINT dpi);
  void ApplyLayout();

  HINSTANCE instance_;
  win::WindowBoundary boundary_{u"the status balloon"};
  HWND hwnd_ = nullptr;
  // A hidden window the balloon is owned by: an owned window gets no taskbar button, whatever
  // the shell makes of its tool-window style. Made with the first balloon.
  HWND owner_ = nullptr;
  win::Font font_;  // Arial 9 pt at fontDpi_, made at the first ShowStatus
  UINT fontDpi_ = 0;
  win::Hook hook_;
  win::Region shape_;  // a copy of the window's region, for painting the border
  POINT anchor_{};
  std::u16string text_;
  int measuredWidth_ = 0;  // the text's measured width, which the paint breaks lines in
  balloon::Layout layout_{};
  bool haveShape_ = false;
  DWORD fadeStart_ = 0;
};

}  // namespace kestrin

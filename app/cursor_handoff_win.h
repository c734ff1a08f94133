// The frame's cursor hand-off: the Win32 side of CursorHandoff and HandoffMessages
// (input/cursor_handoff.h). It owns the cover window, places the pointer, and carries the hook
// messages into the frame: zoom, the display-state message, the foreground, the view's pointer
// and key handling, Copy, Paste and Cut, and the tray's tip while the pointer is on the handset.
//
// The frame makes one in WM_CREATE and calls it from its message filter (after the accelerators),
// its handlers of WM_HOOK_KEY .. WM_HOOK_MOVE, SessionRunning, SessionClosed, the "Mouse Cursor To"
// commands and WM_ADJUST_WINDOW_SIZE. All on the UI thread.
#pragma once

#include <windows.h>

#include <memory>

namespace kestrin {

class CMainFrame;
class IInputHookService;

class FrameCursorHandoff {
 public:
  // hooks must outlive this object.
  FrameCursorHandoff(CMainFrame& frame, IInputHookService& hooks);
  ~FrameCursorHandoff();
  FrameCursorHandoff(const FrameCursorHandoff&) = delete;
  FrameCursorHandoff& operator=(const FrameCursorHandoff&) = delete;

  // The message filter: while a side is chosen, WM_APP + 0x12 .. 0x17 are sent to the frame and
  // consumed.
  bool PreTranslateMessage(MSG* msg);
  // WM_HOOK_KEY, WM_HOOK_BUTTON, WM_HOOK_WHEEL, WM_HOOK_MOVE at the frame.
  void OnHookMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnSessionRunning(int width, int height, int side);
  void OnSessionClosed();
  void OnSideCommand(int side);
  // The handset's screen size now (0 x 0 without a session).
  void OnScreenSize(int width, int height);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrin

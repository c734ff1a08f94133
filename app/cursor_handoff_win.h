// The frame's cursor hand-off: the Win32 side of CursorHandoff and HandoffMessages
// (input/cursor_handoff.h). It owns the cover window, places the pointer, and carries the hook
// messages into the frame: zoom, the display-state message, the foreground, the view's pointer
// and key handling, Copy, Paste and Cut, and the tray's tip while the pointer is on the handset.
//
// The frame makes one with itself and calls it from its message filter (after the accelerators),
// its handlers of WM_HOOK_KEY .. WM_HOOK_MOVE, SessionRunning, SessionClosed, the "Mouse Cursor To"
// commands and WM_ADJUST_WINDOW_SIZE. All on the UI thread.
#pragma once

#include <windows.h>

#include <memory>

namespace kestrin {

class AppSettings;
class FailureSink;
class InputHookService;
class RemoteView;
class TrayIcon;
class UiWaitPump;

// What the hand-off asks of the frame it works for, beyond the services it is given.
class HandoffFrameHost {
 public:
  virtual ~HandoffFrameHost() = default;
  virtual HWND FrameWindow() const = 0;
  virtual bool FrameHidden() const = 0;
  // The settings' Zoom changed: the menus' and toolbar's marks follow it.
  virtual void ZoomSettingChanged() = 0;
  // The zoom to go back to when the pointer leaves the handset.
  virtual int SavedZoom() const = 0;
  virtual void SetSavedZoom(int zoom) = 0;
  // Runs a frame command (Copy, Paste, Cut) as the menu would.
  virtual void RunCommand(unsigned id) = 0;
};

class FrameCursorHandoff {
 public:
  struct Services {
    HandoffFrameHost& frame;
    RemoteView& view;
    AppSettings& settings;
    UiWaitPump& wait;
    TrayIcon& tray;
    FailureSink& failures;  // what the cover window's handlers fail at
    InputHookService& hooks;
  };
  // Every service must outlive this object.
  explicit FrameCursorHandoff(Services services);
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

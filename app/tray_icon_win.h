// TrayIcon: the program's icon in the taskbar's notification area, its tip, and the tray menu.
//
// How the frame uses it (all on the UI thread):
//   WM_CREATE:        tray_.LoadIcons(instance, dpi);
//                     tray_.SetMenuSource([this] { return IsConnected(); }, checksFromUiMap);
//                     if (!tray_.CreateIdle(hwnd)) { "Failed to create tray icon" ...; return -1; }
//                     balloon.SetAnchor(FindNotifyAreaAnchor(screenWidth, screenHeight));
//   WM_TRAY_NOTIFY:   tray_.OnNotify(wParam, lParam);        (ignores other icon ids)
//   WM_TIMER:         if (tray_.OnTimer(id)) return 0;       (timer TRAY_CLICK_TIMER, 600 ms)
//   SessionOpened:    tray_.ShowConnected();
//   SessionRunning:   tray_.SetTip(summary);
//   SessionClosed:    tray_.ShowIdle();                       (idle icon, tip "Not Connected")
//   TaskbarCreated:   if (msg == TrayIcon::TaskbarCreatedMessage()) tray_.OnTaskbarCreated();
//   destruction:      the destructor removes the icon.
// The tray menu is owned by the frame (TrackPopupMenu's owner), so WM_INITMENUPOPUP reaches the
// frame and its UI map sets the check marks; the chosen item arrives as WM_COMMAND. A double click
// sends the frame WM_COMMAND with the default item, ID_OPEN.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "app/tray_menu.h"
#include "platform/win_handles.h"

namespace kestrin {

class TrayIcon {
 public:
  TrayIcon() = default;
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Loads the idle (207) and connected (208) icons at 16x16, falling back to the resources'
  // default size. False when either is missing.
  // At the notification area's small-icon size for dpi (the system's DPI: the taskbar's).
  bool LoadIcons(HINSTANCE instance, UINT dpi);
  int IconSize() const { return iconSize_; }
  HICON IdleIcon() const { return idle_.get(); }
  HICON ConnectedIcon() const { return connected_.get(); }

  // Adds the icon with its callback message, icon and tip; true when the shell accepted it.
  bool Create(HWND owner, UINT id, const std::u16string& tip, HICON icon, UINT callbackMessage);
  // Create(owner, TRAY_ICON_ID, "Not Connected", idle icon, WM_TRAY_NOTIFY).
  bool CreateIdle(HWND owner);
  // Change the icon or the tip of the added icon; false (and nothing happens) before Create.
  // The tip is cut to what the shell shows (127 characters, 63 for a shell before version 5).
  bool SetIcon(HICON icon);
  bool SetTip(const std::u16string& tip);
  const std::u16string& Tip() const { return tip_; }
  void ShowConnected() { SetIcon(connected_.get()); }
  void ShowIdle();
  // While a recording runs: the icon carries a red mark and the tip is `text` ("Recording 0:12");
  // empty text shows the icon and tip set otherwise again.
  void ShowRecording(const std::u16string& text);
  bool RecordingShown() const { return !recordingTip_.empty(); }
  // Deletes the icon if added.
  void Remove();
  bool IsAdded() const { return added_; }
  bool IsOwnId(WPARAM id) const { return id == id_; }

  // What the tray menu is built from: whether a session is connected (asked at each opening) and,
  // optionally, the check state of its items.
  void SetMenuSource(std::function<bool()> connected, TrayCheckSource checks = {});

  // WM_TRAY_NOTIFY. Left press: remember the point and start the 600 ms timer on the owner.
  // Right release: the menu at once. Double click: the default item. Other ids are ignored.
  void OnNotify(WPARAM wParam, LPARAM lParam);
  // WM_TIMER on the owner; true when timerId is the tray's click timer (then it was handled).
  bool OnTimer(UINT_PTR timerId);
  // The taskbar was re-created (explorer restarted): add the icon again with its current state.
  void OnTaskbarCreated();
  static UINT TaskbarCreatedMessage();

  // Acts on a click with menu: WM_RBUTTONUP shows it at the last click point, owned by the frame;
  // WM_LBUTTONDBLCLK sends the frame defaultCommand (the menu model's DefaultCommand; 0: none).
  void TrackMenu(HMENU menu, unsigned defaultCommand, UINT mouseMessage);
  POINT LastClickPoint() const { return lastClick_; }
  bool ClickPending() const { return click_.Pending(); }

  // The shell's major version (shell32's DllGetVersion, asked once; 4 when unavailable) and the
  // notify-icon record size that goes with it for this build's architecture.
  static unsigned ShellMajorVersion();
  static DWORD RecordSize(unsigned shellMajorVersion);

 private:
  NOTIFYICONDATAW Record(UINT flags) const;
  void OpenMenu(UINT mouseMessage);

  HWND owner_ = nullptr;
  UINT id_ = 0;
  UINT callback_ = 0;
  HICON icon_ = nullptr;  // the icon shown (one of ours or the caller's)
  std::u16string tip_;
  std::u16string recordingTip_;  // while recording: shown in place of tip_
  win::Icon marked_;             // icon_ with the recording's red mark
  HICON markedFrom_ = nullptr;   // the icon marked_ was made from
  bool added_ = false;
  POINT lastClick_{};
  TrayClick click_;
  std::function<bool()> connected_fn_;
  TrayCheckSource checks_;
  win::Icon idle_;
  int iconSize_ = 16;
  win::Icon connected_;
};

// A pop-up menu with the items (and sub-menus); the default item is set.
win::Menu CreateTrayPopupMenu(const std::vector<TrayMenuItem>& items);

// The status balloon's anchor: from the notification area's rectangle when the taskbar has one
// ("Shell_TrayWnd" with a direct child "TrayNotifyWnd"), else 30 pixels in from the screen's
// bottom-right corner. screenWidth and screenHeight are the frame's screen size.
POINT FindNotifyAreaAnchor(int screenWidth, int screenHeight);

}  // namespace kestrin

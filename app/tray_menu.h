// The notification-area icon's rules that need no window: which items the tray menu holds for
// the current session state, how mouse events on the icon become menu actions (the single-click
// timer), the tip text limits and the notify-icon record version for a shell version.
//
// The shell side (app/tray_icon_win.cpp) turns a TrayMenuItem list into a pop-up menu and acts on
// the TrayClick answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrin {

struct TrayMenuItem {
  unsigned id = 0;            // command id; 0 for a separator or a sub-menu
  std::u16string text;        // empty for a separator
  bool isDefault = false;     // drawn bold; run by a double click on the icon
  std::optional<bool> checked;  // set when the item shows a check state
  std::vector<TrayMenuItem> subMenu;

  bool IsSeparator() const { return text.empty(); }
  bool IsSubMenu() const { return !subMenu.empty(); }
};

// For a command id: its check state, or nothing when the item shows none.
using TrayCheckSource = std::function<std::optional<bool>(unsigned commandId)>;

// The tray menu, built anew for each use. "&Connect", "&Connect IP..." and "Reset Password" are
// offered only without a connected session, "&Disconnect" only with one. The first item,
// "&Open Kestrin", is the default. With a check source, the items it knows get their check state
// (the frame's UI map sets the same marks again when the menu opens).
std::vector<TrayMenuItem> BuildTrayMenu(bool connected, const TrayCheckSource& checks = {});

// The default item's command id (the first item marked default, searched depth first), or 0.
unsigned DefaultCommand(const std::vector<TrayMenuItem>& menu);

// Mouse messages the icon reports (the low word of the callback's lParam).
inline constexpr unsigned kTrayLeftButtonDown = 0x0201;    // WM_LBUTTONDOWN
inline constexpr unsigned kTrayLeftButtonDblClk = 0x0203;  // WM_LBUTTONDBLCLK
inline constexpr unsigned kTrayRightButtonUp = 0x0205;     // WM_RBUTTONUP
inline constexpr unsigned kTrayClickTimerMs = 600;

// The click logic of the icon. A left press only arms the timer: a single click opens the menu
// when the timer fires, while a double click within that time runs the default item instead and
// no menu follows. A right release opens the menu at once.
class TrayClick {
 public:
  enum class Action {
    None,         // nothing to do
    StartTimer,   // (re)start the single-click timer with kTrayClickTimerMs; take the click point
    ShowMenu,     // take the click point (for a mouse message), then show the menu there
    RunDefault,   // take the click point, then run the menu's default command
  };

  Action OnMouse(unsigned mouseMessage);
  // The timer fired. The caller stops it in every case; ShowMenu when a single click is waiting.
  Action OnTimer();
  bool Pending() const { return pending_; }

 private:
  bool pending_ = false;
};

inline constexpr std::size_t kTrayTipMax = 127;        // characters, without the terminator
inline constexpr std::size_t kTrayTipMaxOldShell = 63; // shells before major version 5

// The tip as the shell gets it: cut to 127 characters, or 63 for a shell before version 5.
// A surrogate pair is never split by the cut.
std::u16string TrayTipText(const std::u16string& tip, unsigned shellMajorVersion);

// Which layout of the notify-icon record a shell takes: 1 below major version 5, 2 for 5,
// 3 for 6 and later. The shell side maps it to the record size of the build's architecture.
int NotifyRecordVersion(unsigned shellMajorVersion);

}  // namespace kestrin

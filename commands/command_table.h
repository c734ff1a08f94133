// The one table of the frame's commands: the main menu, context menu and tray menu trees, the
// accelerator keys, the toolbar layout and each command's row (description, tooltip, the
// handset key it presses). The shell builds every menu, the accelerator table, the toolbar and
// its tooltips from here at run time; the resources hold none of them. A menu item's key text
// after its tab ("\tCtrl+9") is made from the accelerator table, so the two cannot drift. What
// the frame does for each id is app/frame_commands.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

struct MenuNode {
  enum Kind : std::uint8_t { kItem, kSeparator, kPopup };
  // When the node is part of the menu (the tray menu's connection items depend on the session).
  enum When : std::uint8_t { kAlways, kWhenDisconnected, kWhenConnected };
  Kind kind = kItem;
  unsigned id = 0;              // items only
  std::u16string text;          // items and pop-ups; an item's key text follows a tab
  std::vector<MenuNode> children;  // pop-ups only
  When when = kAlways;
};

// The main menu (resource menu 128): its top-level pop-ups in order.
const std::vector<MenuNode>& MainMenu();
// The view's context menu, built on the fly at each right click.
const std::vector<MenuNode>& ContextMenu();
// The tray menu, before the session state picks its connection items; its first item is the
// default item.
const std::vector<MenuNode>& TrayMenu();
// The product name: the frame's window class and the single-instance mutex.
inline constexpr char16_t kProductName[] = u"Kestrin";

// Accelerator modifiers.
enum : std::uint8_t { kAccelCtrl = 1, kAccelShift = 2 };

struct Accelerator {
  std::uint16_t virtualKey;  // Win32 virtual-key code
  std::uint8_t modifiers;
  unsigned commandId;
};
std::span<const Accelerator> Accelerators();

// Toolbar buttons in order; 0 marks a separator. Button i (separators not counted) uses image i
// of the toolbar bitmap.
std::span<const unsigned> ToolbarLayout();

// The key text a menu shows for an accelerator: "Ctrl+", "Shift+" and the key's name ("Ctrl+9",
// "Shift+Delete", "F5").
std::u16string KeyText(std::uint16_t virtualKey, std::uint8_t modifiers);
// The key text a menu shows for a command, empty when it has none: its first accelerator; for a
// Key command without one, the function key that presses the same handset key from the view
// (the handset key codes are the desktop's function-key codes, and the view passes F1-F4 and
// F6-F9 through as key presses).
std::u16string ShortcutText(unsigned commandId);

struct CommandRow {
  unsigned id;
  std::u16string_view description;  // first line of the command's string resource
  std::u16string_view tooltip;      // second line
  std::uint8_t hardwareKey = 0;     // the handset key a Key command presses, else 0
};
// Every command that has a string, one row each.
std::span<const CommandRow> Commands();

// The tooltip of a command as the toolbar shows it: the part of its string after the first
// newline, at most 79 characters. Empty when the command has no string.
std::u16string TooltipFromString(std::u16string_view resourceString);
// The command's full string resource text ("description\ntooltip"), empty when unknown.
std::u16string CommandString(unsigned commandId);

// The hardware key a Key command presses (0 when the id is no Key command).
std::uint8_t HardwareKeyFor(unsigned commandId);

}  // namespace kestrin

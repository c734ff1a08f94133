// The one table of the frame's commands: the main menu and context menu trees, the accelerator
// keys, the toolbar layout and each command's description and tooltip. The resources
// (res/kestrin.rc) carry the same menu, accelerators and strings for the platform; a unit test
// holds the two in step. The shell builds the context menu, the toolbar and its tooltips from here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kestrin {

struct MenuNode {
  enum Kind : std::uint8_t { kItem, kSeparator, kPopup };
  Kind kind = kItem;
  unsigned id = 0;              // items only
  std::u16string_view text;     // items and pop-ups
  std::vector<MenuNode> children;  // pop-ups only
};

// The main menu (resource menu 128): its top-level pop-ups in order.
const std::vector<MenuNode>& MainMenu();
// The view's context menu, built on the fly at each right click.
const std::vector<MenuNode>& ContextMenu();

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

struct CommandText {
  unsigned id;
  std::u16string_view description;  // first line of the command's string resource
  std::u16string_view tooltip;      // second line
};
std::span<const CommandText> CommandTexts();

// The tooltip of a command as the toolbar shows it: the part of its string after the first
// newline, at most 79 characters. Empty when the command has no string.
std::u16string TooltipFromString(std::u16string_view resourceString);
// The command's full string resource text ("description\ntooltip"), empty when unknown.
std::u16string CommandString(unsigned commandId);

// The hardware key a Key command presses (0 when the id is no Key command).
std::uint8_t HardwareKeyFor(unsigned commandId);

}  // namespace kestrin

// What a skin button does when the left mouse button is released over it: press a handset key,
// run a program or file on the desktop or on the handset, load another skin, or drive the frame.
// Written against SkinCommandTarget so that the rules run without a window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "skin/skin.h"

namespace kestrin {

// What skin commands act on; the frame implements it.
class SkinCommandTarget {
 public:
  virtual ~SkinCommandTarget() = default;
  // One key press (down, then up) with a desktop virtual-key code; never called with a code
  // whose low 16 bits are zero.
  virtual void PressKey(std::uint32_t key) = 0;
  // A frame command by its id (commands/command_ids.h).
  virtual void RunFrameCommand(int id) = 0;
  // Load the skin file name, relative to the program's folder, and show it. The name never
  // leaves the folder (IsNameInsideFolder).
  virtual bool LoadSkin(const std::u16string& name) = 0;
  virtual void ShowContextMenuAtCursor() = 0;
  virtual void CloseFrame() = 0;  // hides to the tray
  virtual void MaximizeFrame() = 0;  // enters full screen
  virtual void MinimizeFrame() = 0;
  virtual void RestoreFrame() = 0;
  virtual bool IsFullScreen() const = 0;
  // The program's own folder, without a trailing separator.
  virtual std::u16string ProgramFolder() const = 0;
  // Run the file at path through the shell with a normal window and no arguments; failures are
  // not reported. path always lies inside ProgramFolder().
  virtual void RunOnDesktop(const std::u16string& path) = 0;
  virtual bool IsConnected() const = 0;
  // Ask the handset to run text (CMD_RUN).
  virtual void SendRunCommand(const std::u16string& text) = 0;
};

// Whether name, joined to a folder, stays inside it: not empty, not absolute, no drive letter or
// other colon, no ".." step (nor a step of dots and spaces that the platform reads as one).
bool IsNameInsideFolder(std::u16string_view name);

// The key a "Key:" command presses, from the text after the prefix: "0x" (lower-case x) and
// hexadecimal digits, or else the code of the first character; 0 for an empty text.
std::uint32_t SkinKeyCode(std::u16string_view keyText);

// Runs one command string.
void RunSkinCommand(std::u16string_view command, SkinCommandTarget& target);

// Runs a button: a RUN action runs its command on the desktop or the handset, anything else goes
// to RunSkinCommand.
void RunButton(const SkinButton& button, SkinCommandTarget& target);

}  // namespace kestrin

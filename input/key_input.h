// Key and character forwarding in the two KeyInput modes, and the committed text of a desktop
// input method.
//
// Mode 0 (key mode): every key press and release goes as a key, with its key data; the numeric
// keypad's digits go as the main keyboard's digits. Characters are not sent.
// Mode 1 (character mode): a key that makes a character on the desktop layout sends nothing, its
// character follows as WM_CHAR; keys that make none, Tab, Enter, and every key while Ctrl is held
// go as keys. Characters from 32 up and Backspace (8) are sent; other control characters are not.
// A system key's release goes as a key release with value 0 in both modes; its press is not sent.
#pragma once

#include <cstdint>

#include "input/handset_sender.h"

namespace kestrin {

inline constexpr int kKeyInputKeys = 0;
inline constexpr int kKeyInputCharacters = 1;

// The desktop keyboard as the character mode reads it when a key message is handled.
class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;
  // Ctrl held at this moment (the asynchronous state, not the message's).
  virtual bool CtrlHeld() = 0;
  // The key translated with the current layout and keyboard state into at most one UTF-16 unit:
  // 1 with *unit set, 0 for no character, a negative number for a dead key.
  virtual int Translate(std::uint32_t vk, std::uint32_t keyData, char16_t* unit) = 0;
};

// WM_KEYDOWN (down) or WM_KEYUP with virtual-key code vk and key data keyData. keyInput is the
// KeyInput setting: 1 is character mode, anything else key mode.
void ForwardKey(HandsetSender& out, int keyInput, bool down, std::uint32_t vk, std::uint32_t keyData,
                KeyboardLayout& layout);
// WM_SYSKEYUP: WM_KEYUP with the code and value 0.
void ForwardSysKeyUp(HandsetSender& out, std::uint32_t vk);
// WM_CHAR with code unit c and key data keyData.
void ForwardChar(HandsetSender& out, int keyInput, std::uint32_t c, std::uint32_t keyData);
// An input method's result string (the first `count` units of `units`, count may be 0): its first
// unit as WM_CHAR with value 0, in both modes. Only the first unit goes.
void ForwardImeResult(HandsetSender& out, const char16_t* units, std::size_t count);

// Numeric keypad 0..9 (0x60..0x69) as the digit keys '0'..'9'; other codes unchanged.
std::uint32_t KeypadAsDigit(std::uint32_t vk);

}  // namespace kestrin

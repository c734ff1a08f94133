#include "input/key_input.h"

#include "session/wire.h"

namespace kestrin {
namespace {

constexpr std::uint32_t kVkTab = 0x09;
constexpr std::uint32_t kVkReturn = 0x0D;

void SendKey(HandsetSender& out, bool down, std::uint32_t vk, std::uint32_t keyData) {
  out.Send(down ? wire::kKeyDown : wire::kKeyUp, std::uint16_t(vk), keyData);
}

}  // namespace

std::uint32_t KeypadAsDigit(std::uint32_t vk) { return vk >= 0x60 && vk <= 0x69 ? vk - 0x30 : vk; }

void ForwardKey(HandsetSender& out, int keyInput, bool down, std::uint32_t vk, std::uint32_t keyData,
                KeyboardLayout& layout) {
  if (keyInput != kKeyInputCharacters) {
    SendKey(out, down, KeypadAsDigit(vk), keyData);
    return;
  }
  if (layout.CtrlHeld()) {
    SendKey(out, down, vk, keyData);
    return;
  }
  char16_t unit = 0;
  int made = layout.Translate(vk, keyData, &unit);
  if (made <= 0 || vk == kVkTab || vk == kVkReturn) SendKey(out, down, vk, keyData);
  // Otherwise the character follows as WM_CHAR.
}

void ForwardSysKeyUp(HandsetSender& out, std::uint32_t vk) { out.Send(wire::kKeyUp, std::uint16_t(vk), 0); }

void ForwardChar(HandsetSender& out, int keyInput, std::uint32_t c, std::uint32_t keyData) {
  if (keyInput != kKeyInputCharacters) return;
  if (c >= 32 || c == 8) out.Send(wire::kChar, std::uint16_t(c), keyData);
}

void ForwardImeResult(HandsetSender& out, const char16_t* units, std::size_t count) {
  if (count >= 1) out.Send(wire::kChar, std::uint16_t(units[0]), 0);
}

}  // namespace kestrin

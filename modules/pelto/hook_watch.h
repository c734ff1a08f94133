// The window-free rules of pelto's hooks: which key codes it reports, and when a hook counts as
// removed by the system.
#pragma once

#include <cstdint>

namespace pelto {

// The hook's messages to the UI thread (WM_APP is 0x8000).
inline constexpr std::uint32_t kWmHookKey = 0x8000 + 0x12;     // wParam vk, lParam bit 31: released
inline constexpr std::uint32_t kWmHookButton = 0x8000 + 0x13;  // wParam message, lParam y << 16 | x
inline constexpr std::uint32_t kWmHookWheel = 0x8000 + 0x14;   // wParam delta << 16
inline constexpr std::uint32_t kWmHookMove = 0x8000 + 0x15;    // wParam x, lParam y

inline constexpr int kModeOff = 0;
inline constexpr int kModeDesktop = 1;  // the pointer is on the desktop: motion only
inline constexpr int kModeHandset = 2;  // on the handset: everything, kept from other windows

// The low-level keyboard hook sees the left and right modifier keys; windows and the handset
// know the plain ones (VK_SHIFT 0x10, VK_CONTROL 0x11, VK_MENU 0x12).
constexpr std::uint32_t ReportedKey(std::uint32_t vk) {
  vk &= 0xFF;
  if (vk == 0xA0 || vk == 0xA1) return 0x10;
  if (vk == 0xA2 || vk == 0xA3) return 0x11;
  if (vk == 0xA4 || vk == 0xA5) return 0x12;
  return vk;
}

// The system removes a low-level hook that did not answer in time, and says nothing. The watch
// compares the time of the last input the system saw with the last event a hook of ours saw: input
// newer by more than the margin on two checks in a row (a pending hook call is over by the second)
// means the hooks are gone. Tick counts wrap at 2^32.
inline constexpr std::uint32_t kRemovedMarginMs = 250;

constexpr bool InputUnseen(std::uint32_t lastInputTick, std::uint32_t lastHookTick) {
  return std::int32_t(lastInputTick - lastHookTick) > std::int32_t(kRemovedMarginMs);
}

class HookWatch {
 public:
  // One periodic check; true when the hooks are to be installed again.
  bool Check(std::uint32_t lastInputTick, std::uint32_t lastHookTick) {
    if (!InputUnseen(lastInputTick, lastHookTick)) {
      unseen_ = 0;
      return false;
    }
    if (++unseen_ < 2) return false;
    unseen_ = 0;
    return true;
  }

 private:
  int unseen_ = 0;
};

}  // namespace pelto

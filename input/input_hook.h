// The desktop-wide input hook the cursor hand-off drives: the module pelto, loaded at run time.
//
// The module reports desktop input as messages posted to the UI thread given at load time:
// WM_HOOK_KEY, WM_HOOK_BUTTON, WM_HOOK_WHEEL, WM_HOOK_MOVE (WM_APP + 0x12 to 0x15). Its modes: 0
// reports nothing; 1 (the pointer is on the desktop) reports motion; 2 (the pointer is on the
// handset) reports keys, buttons, the wheel and motion, and keeps all but the motion from other
// windows.
#pragma once

#include <cstdint>
#include <memory>

namespace kestrin {

inline constexpr std::uint32_t kWmHookKey = 0x8000 + 0x12;
inline constexpr std::uint32_t kWmHookButton = 0x8000 + 0x13;
inline constexpr std::uint32_t kWmHookWheel = 0x8000 + 0x14;
inline constexpr std::uint32_t kWmHookMove = 0x8000 + 0x15;
// The range the hand-off's message filter takes while a side is chosen; the last two have no
// handler.
inline constexpr std::uint32_t kWmHookFirst = kWmHookKey;
inline constexpr std::uint32_t kWmHookLast = 0x8000 + 0x17;

inline constexpr int kHookModeOff = 0;
inline constexpr int kHookModeDesktop = 1;
inline constexpr int kHookModeHandset = 2;

// The loaded module. Destroying it calls the module's cleanup and unloads it.
class InputHook {
 public:
  virtual ~InputHook() = default;
  // setZone(x, y, width, height, 1).
  virtual void SetZone(int x, int y, int width, int height) = 0;
  virtual void SetMode(int mode) = 0;
};

// Loads the module: init(uiThread), then uninstall() and install(). Never returns null: where
// the module cannot be loaded the hook does nothing, and no message ever arrives.
class InputHookService {
 public:
  virtual ~InputHookService() = default;
  virtual std::unique_ptr<InputHook> Load(std::uint32_t uiThread) = 0;
};

}  // namespace kestrin

// Pointer forwarding: view positions mapped through the zoom onto handset pixels, the left and
// right buttons, the motion throttle, the wheel, and the Smartphone's soft-key strips.
//
// A view position is the pointer message's two signed 16-bit numbers. The handset position is
// position * 100 / zoom, rounded to the nearest integer with halves away from zero; it is neither
// clamped to the screen nor rotated (the handset rotates). It travels as 16-bit two's complement:
// x in param, y in the low 16 bits of value (the high 16 bits zero).
#pragma once

#include <cstdint>
#include <functional>

#include "input/handset_sender.h"

namespace kestrin {

// Key-state flags of a pointer message (the platform's MK_ values).
inline constexpr std::uint32_t kPointerLeftButton = 0x0001;

struct HandsetPoint {
  std::uint16_t param = 0;  // x
  std::uint32_t value = 0;  // y
  friend bool operator==(const HandsetPoint&, const HandsetPoint&) = default;
};

// n * 100 / zoom rounded to nearest, halves away from zero. zoom <= 0 counts as 100.
std::int32_t ViewToHandset(std::int32_t n, int zoom);
// n * zoom / 100 rounded the same way (the zoomed screen's sizes).
std::int32_t HandsetToView(std::int32_t n, int zoom);
HandsetPoint MapPointer(std::int16_t x, std::int16_t y, int zoom);

// The soft-key strip under a left-button release at view (x, y) on a Smartphone screen of
// width x height handset pixels: 0x70 Soft1, 0x71 Soft2 (bottom strip, left and right half), 0x7B
// Home, 0x72 Talk, 0x73 End, 0x1B Back (top strip, in quarters), or 0 for none.
std::uint16_t StripKeyAt(std::int32_t x, std::int32_t y, int width, int height, int zoom);

// The throttle's record of the last motion sent: one for the whole program (its owner is the
// program's entry), never reset between sessions.
struct MotionThrottle {
  std::int32_t lastX = 0;  // view position, not handset position
  std::int32_t lastY = 0;
  std::uint32_t lastTime = 0;  // millisecond tick count when that motion was sent
};

// Where the screen is shown in the view when that is not simply at the zoom from the view's
// top-left (a screen drawn whole into a skin's smaller hole, or centred in a larger one): its
// left and top and its drawn size in view pixels. width 0: the plain zoom.
struct ShownScreen {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// What the pointer rules need to know of the moment: read at each message.
struct PointerContext {
  int zoom = 100;
  bool smartphone = false;
  int screenWidth = 0;
  int screenHeight = 0;
  ShownScreen shown;
};

// The handset point under view (x, y): through the zoom, or, with a shown screen, the handset
// pixel under the view pixel's centre, floor(((x - left) + 1/2) * screenWidth / width) (rows the
// same way), so that the shown screen's last pixel reaches the handset's last.
HandsetPoint MapPointer(std::int16_t x, std::int16_t y, const PointerContext& c);

class PointerInput {
 public:
  // ticks: the millisecond tick count (wrapping at 2^32).
  PointerInput(HandsetSender& out, MotionThrottle& throttle, std::function<std::uint32_t()> ticks);

  // WM_LBUTTONDOWN and WM_LBUTTONDBLCLK.
  void OnLeftDown(std::int16_t x, std::int16_t y, const PointerContext& c);
  void OnLeftUp(std::int16_t x, std::int16_t y, const PointerContext& c);
  void OnRightDown(std::int16_t x, std::int16_t y, const PointerContext& c);
  // keyFlags: the message's button and modifier flags.
  void OnMove(std::uint32_t keyFlags, std::int16_t x, std::int16_t y, const PointerContext& c);
  // delta: the high 16 bits of the wheel message's first argument (120 per notch away).
  void OnWheel(std::uint16_t delta);

  // Set by a left press or double click in the view, cleared only by a left release there.
  bool LeftDown() const { return leftDown_; }

 private:
  void SendAt(std::uint16_t type, std::int16_t x, std::int16_t y, const PointerContext& c);

  HandsetSender& out_;
  MotionThrottle& throttle_;
  std::function<std::uint32_t()> ticks_;
  bool leftDown_ = false;
};

}  // namespace kestrin

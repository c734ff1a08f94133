#include "input/pointer_input.h"

#include <cstdlib>

#include "session/wire.h"

namespace kestrin {
namespace {

// num / den rounded to nearest, halves away from zero; den > 0.
std::int32_t RoundDiv(std::int64_t num, std::int64_t den) {
  std::int64_t mag = (2 * (num < 0 ? -num : num) + den) / (2 * den);
  return std::int32_t(num < 0 ? -mag : mag);
}

int EffectiveZoom(int zoom) { return zoom > 0 ? zoom : 100; }

struct Rect {
  std::int32_t left, top, right, bottom;
  bool Contains(std::int32_t x, std::int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

}  // namespace

std::int32_t ViewToHandset(std::int32_t n, int zoom) { return RoundDiv(std::int64_t(n) * 100, EffectiveZoom(zoom)); }

std::int32_t HandsetToView(std::int32_t n, int zoom) { return RoundDiv(std::int64_t(n) * EffectiveZoom(zoom), 100); }

HandsetPoint MapPointer(std::int16_t x, std::int16_t y, int zoom) {
  return {std::uint16_t(ViewToHandset(x, zoom) & 0xFFFF), std::uint32_t(ViewToHandset(y, zoom) & 0xFFFF)};
}

namespace {

bool HasShownScreen(const PointerContext& c) {
  return c.shown.width > 0 && c.shown.height > 0 && c.screenWidth > 0 && c.screenHeight > 0;
}

// floor((2n + 1) * s / (2d)) for any sign of n.
std::int32_t UnderCentre(std::int32_t n, std::int32_t s, std::int32_t d) {
  const std::int64_t num = (2 * std::int64_t(n) + 1) * s, den = 2 * std::int64_t(d);
  const std::int64_t q = num / den;
  return std::int32_t((num % den != 0 && num < 0) ? q - 1 : q);
}

std::int32_t ShownX(std::int16_t x, const PointerContext& c) {
  return UnderCentre(x - c.shown.left, c.screenWidth, c.shown.width);
}
std::int32_t ShownY(std::int16_t y, const PointerContext& c) {
  return UnderCentre(y - c.shown.top, c.screenHeight, c.shown.height);
}

}  // namespace

HandsetPoint MapPointer(std::int16_t x, std::int16_t y, const PointerContext& c) {
  if (!HasShownScreen(c)) return MapPointer(x, y, c.zoom);
  return {std::uint16_t(ShownX(x, c) & 0xFFFF), std::uint32_t(ShownY(y, c) & 0xFFFF)};
}

std::uint16_t StripKeyAt(std::int32_t x, std::int32_t y, int width, int height, int zoom) {
  const std::int32_t w = std::uint16_t(HandsetToView(width, zoom));
  const std::int32_t h = std::uint16_t(HandsetToView(height, zoom));
  const std::int32_t s = std::uint16_t(HandsetToView(26, zoom));
  const std::int32_t half = w / 2, quarter = w / 4;
  struct Zone {
    Rect r;
    std::uint16_t code;
  };
  // Tested in this order; left and top edges belong to a zone, right and bottom edges do not.
  const Zone zones[] = {
      {{0, h - s, half, h}, 0x70},                   // Soft1
      {{half, h - s, w, h}, 0x71},                   // Soft2
      {{0, 0, quarter, s}, 0x7B},                    // Home
      {{quarter, 0, half, s}, 0x72},                 // Talk
      {{half, 0, half + quarter, s}, 0x73},          // End
      {{w - quarter, 0, w, s}, 0x1B},                // Back
  };
  for (const Zone& z : zones)
    if (z.r.Contains(x, y)) return z.code;
  return 0;
}

PointerInput::PointerInput(HandsetSender& out, MotionThrottle& throttle, std::function<std::uint32_t()> ticks)
    : out_(out), throttle_(throttle), ticks_(std::move(ticks)) {}

void PointerInput::SendAt(std::uint16_t type, std::int16_t x, std::int16_t y, const PointerContext& c) {
  HandsetPoint p = MapPointer(x, y, c);
  out_.Send(type, p.param, p.value);
}

void PointerInput::OnLeftDown(std::int16_t x, std::int16_t y, const PointerContext& c) {
  SendAt(wire::kLButtonDown, x, y, c);
  leftDown_ = true;
}

void PointerInput::OnLeftUp(std::int16_t x, std::int16_t y, const PointerContext& c) {
  SendAt(wire::kLButtonUp, x, y, c);
  leftDown_ = false;
  if (!c.smartphone) return;
  if (HasShownScreen(c)) {
    PressKey(out_, StripKeyAt(ShownX(x, c), ShownY(y, c), c.screenWidth, c.screenHeight, 100));
  } else {
    PressKey(out_, StripKeyAt(x, y, c.screenWidth, c.screenHeight, c.zoom));
  }
}

void PointerInput::OnRightDown(std::int16_t x, std::int16_t y, const PointerContext& c) {
  SendAt(wire::kRButtonDown, x, y, c);
}

void PointerInput::OnMove(std::uint32_t keyFlags, std::int16_t x, std::int16_t y, const PointerContext& c) {
  if (keyFlags == kPointerLeftButton) {
    // A plain drag: at most one motion per 50 ms, except for jumps of more than 50 view pixels.
    std::uint32_t now = ticks_();
    bool due = std::uint32_t(now - throttle_.lastTime) > 50 && (x != throttle_.lastX || y != throttle_.lastY);
    bool jump = std::abs(throttle_.lastX - x) > 50 || std::abs(throttle_.lastY - y) > 50;
    if (due || jump) {
      SendAt(wire::kMouseMove, x, y, c);
      throttle_.lastX = x;
      throttle_.lastY = y;
      throttle_.lastTime = ticks_();
    }
    return;
  }
  // A drag with a modifier or a second button sends every motion; hovering sends nothing.
  if (leftDown_) SendAt(wire::kMouseMove, x, y, c);
}

void PointerInput::OnWheel(std::uint16_t delta) { out_.Send(wire::kMouseWheel, delta, 0); }

}  // namespace kestrin

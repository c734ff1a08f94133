#include "skin/skin_hit.h"

namespace kestrin::skin {

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  std::int64_t product = static_cast<std::int64_t>(a) * b;
  std::int64_t divisor = c;
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  const std::int64_t half = divisor / 2;
  const std::int64_t q = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
  if (q > 2147483647 || q < -2147483647) return -1;
  return static_cast<std::int32_t>(q);
}

Point PointFromMouseParam(std::uint32_t lParam) {
  return Point{static_cast<std::int16_t>(lParam & 0xFFFF),
               static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
}

Point PictureShift(bool fullScreen, Point viewOrigin, const SkinControl* screen, int zoom) {
  if (!fullScreen || screen == nullptr) return Point{};
  return Point{viewOrigin.x - MulDiv(screen->rectangle.left, zoom, 100),
               viewOrigin.y - MulDiv(screen->rectangle.top, zoom, 100)};
}

SkinRect ScaleRect(const SkinRect& r, int zoom) {
  return SkinRect{MulDiv(r.left, zoom, 100), MulDiv(r.top, zoom, 100), MulDiv(r.right, zoom, 100),
                  MulDiv(r.bottom, zoom, 100)};
}

const SkinButton* FindButton(const std::vector<SkinButton>& buttons, Point p, int zoom, Point shift) {
  if (zoom <= 0) return nullptr;
  const std::int64_t px = static_cast<std::int64_t>(p.x) - shift.x;
  const std::int64_t py = static_cast<std::int64_t>(p.y) - shift.y;
  if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) return nullptr;
  const std::int32_t qx = MulDiv(static_cast<std::int32_t>(px), 100, zoom);
  const std::int32_t qy = MulDiv(static_cast<std::int32_t>(py), 100, zoom);
  for (const SkinButton& b : buttons)
    if (b.rectangle.Contains(qx, qy)) return &b;
  return nullptr;
}

}  // namespace kestrin::skin

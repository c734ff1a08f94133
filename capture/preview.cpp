#include "capture/preview.h"

namespace kestrin::capture {
namespace {

std::int32_t Zoomed(int length, int zoom) {
  std::int64_t p = std::int64_t(length) * zoom;
  std::int64_t r = p >= 0 ? (p + 50) / 100 : -((-p + 50) / 100);
  return std::int32_t(std::uint16_t(r));
}

}  // namespace

PreviewRect PreviewRectangle(int width, int height, int zoom) {
  const std::int32_t w = Zoomed(width, zoom), h = Zoomed(height, zoom), m = Zoomed(10, zoom);
  const std::int32_t qw = w / 4, qh = h / 4;
  const std::int32_t top = h - qh - m;
  return {m, top, m + qw, top + qh};
}

}  // namespace kestrin::capture

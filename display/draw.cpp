#include "display/draw.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kestrin {

DrawResult Draw(DisplayBuffer& buffer, DrawSurface& surface, const PixelRect& destination,
                const PixelRect& source, bool scaleFilter, ScalerPath path) {
  if (!buffer.isOpen()) return DrawResult::NotDrawn;
  const std::int32_t sw = std::min(source.Width(), buffer.width());
  const std::int32_t sh = std::min(source.Height(), buffer.height());
  const std::int32_t dw = destination.Width();
  const std::int32_t dh = destination.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return DrawResult::NotDrawn;

  // The scaler reads every unit as RGB565, so other depths keep the platform's stretch.
  if (!scaleFilter || dw >= sw || buffer.bitsPerPixel() != 16) {
    SurfaceImage image;
    image.header = buffer.header();
    image.bits = buffer.pixels();
    image.width = buffer.width();
    image.height = buffer.height();
    image.bitsPerPixel = buffer.bitsPerPixel();
    image.rowBytes = buffer.rowBytes();
    surface.StretchImage(image, destination);
    return DrawResult::Stretched;
  }

  // A reduction across but an enlargement down can make the result larger than the image.
  std::uint16_t* scaled = buffer.EnsureScaledBuffer(std::size_t(dw) * dh * 2);
  if (!scaled) return DrawResult::NotDrawn;
  const auto* pixels = reinterpret_cast<const std::uint16_t*>(buffer.pixels());
  if (!buffer.scaleWorkspace().Reduce(path, pixels, sw, sh, scaled, dw, dh)) return DrawResult::NotDrawn;

  std::array<std::uint8_t, DisplayBuffer::kHeaderBytes> header;
  std::memcpy(header.data(), buffer.header(), header.size());
  for (int i = 0; i < 4; ++i) {
    header[4 + i] = std::uint8_t(std::uint32_t(dw) >> (8 * i));
    header[8 + i] = std::uint8_t(std::uint32_t(dh) >> (8 * i));
  }
  SurfaceImage image;
  image.header = header.data();
  image.bits = reinterpret_cast<const std::uint8_t*>(scaled);
  image.width = dw;
  image.height = dh;
  image.bitsPerPixel = 16;
  image.rowBytes = std::size_t(dw) * 2;
  surface.BlitImage(image, destination.left, destination.top);
  return DrawResult::Filtered;
}

}  // namespace kestrin

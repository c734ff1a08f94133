#include "display/memory_surface.h"

#include <algorithm>

#include "display/rgb565.h"

namespace kestrin {

namespace {

std::uint32_t GetU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r << 16 | g << 8 | b; }

}  // namespace

std::uint32_t ImagePixel(const SurfaceImage& image, std::int32_t x, std::int32_t y) {
  const std::uint8_t* row = image.bits + std::size_t(image.height - 1 - y) * image.rowBytes;
  switch (image.bitsPerPixel) {
    case 16: {
      const std::uint8_t* p = row + std::size_t(x) * 2;
      const std::uint16_t v = std::uint16_t(p[0] | p[1] << 8);
      if (image.header && GetU32(image.header + 16) == 3) return Rgb(Red8(v), Green8(v), Blue8(v));
      // Without bit fields a 16-bit bitmap is 5-5-5.
      return Rgb((v >> 7) & 0xF8, (v >> 2) & 0xF8, (v << 3) & 0xF8);
    }
    case 24: {
      const std::uint8_t* p = row + std::size_t(x) * 3;
      return Rgb(p[2], p[1], p[0]);
    }
    case 32: {
      const std::uint8_t* p = row + std::size_t(x) * 4;
      return Rgb(p[2], p[1], p[0]);
    }
    default: {
      const std::uint8_t v = row[std::size_t(x) * image.bitsPerPixel / 8];
      return Rgb(v, v, v);
    }
  }
}

MemorySurface::MemorySurface(std::int32_t width, std::int32_t height, std::uint32_t fill)
    : width_(width), height_(height), pixels_(std::size_t(width) * height, fill) {}

std::uint16_t MemorySurface::At565(std::int32_t x, std::int32_t y) const {
  const std::uint32_t v = At(x, y);
  return PackRgb565((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

void MemorySurface::StretchImage(const SurfaceImage& image, const PixelRect& destination) {
  ++stretchCalls;
  Stretch(image, destination, destination);
}

void MemorySurface::StretchImagePart(const SurfaceImage& image, const PixelRect& destination, const PixelRect& clip) {
  ++stretchCalls;
  Stretch(image, destination, clip);
}

void MemorySurface::BlitImage(const SurfaceImage& image, std::int32_t x0, std::int32_t y0) {
  ++blitCalls;
  Blit(image, x0, y0, PixelRect{0, 0, image.width, image.height});
}

void MemorySurface::BlitImagePart(const SurfaceImage& image, std::int32_t x0, std::int32_t y0, const PixelRect& part) {
  ++blitCalls;
  Blit(image, x0, y0, part);
}

void MemorySurface::Stretch(const SurfaceImage& image, const PixelRect& destination, const PixelRect& clip) {
  const std::int64_t dw = destination.Width(), dh = destination.Height();
  if (dw <= 0 || dh <= 0 || image.width <= 0 || image.height <= 0) return;
  const std::int32_t top = std::max({destination.top, clip.top, 0});
  const std::int32_t bottom = std::min({destination.bottom, clip.bottom, height_});
  const std::int32_t left = std::max({destination.left, clip.left, 0});
  const std::int32_t right = std::min({destination.right, clip.right, width_});
  for (std::int32_t y = top; y < bottom; ++y) {
    const std::int32_t sy = std::int32_t((y - destination.top) * std::int64_t(image.height) / dh);
    for (std::int32_t x = left; x < right; ++x) {
      const std::int32_t sx = std::int32_t((x - destination.left) * std::int64_t(image.width) / dw);
      pixels_[std::size_t(y) * width_ + x] = ImagePixel(image, sx, sy);
      ++pixelsDrawn;
    }
  }
}

void MemorySurface::Blit(const SurfaceImage& image, std::int32_t x0, std::int32_t y0, const PixelRect& part) {
  for (std::int32_t y = std::max(part.top, 0); y < std::min(part.bottom, image.height); ++y) {
    if (y0 + y < 0 || y0 + y >= height_) continue;
    for (std::int32_t x = std::max(part.left, 0); x < std::min(part.right, image.width); ++x) {
      if (x0 + x < 0 || x0 + x >= width_) continue;
      pixels_[std::size_t(y0 + y) * width_ + x0 + x] = ImagePixel(image, x, y);
      ++pixelsDrawn;
    }
  }
}

}  // namespace kestrin

// A drawing surface in memory: a top-down picture of 0x00RRGGBB pixels. Its plain stretch picks
// the nearest source pixel (enlarging repeats pixels, reducing drops them), the stand-in for the
// platform's default stretch mode; 16-bit pixels are expanded by shifting, as Red8 and its kin do.
#pragma once

#include <cstdint>
#include <vector>

#include "display/draw_surface.h"

namespace kestrin {

class MemorySurface final : public DrawSurface {
 public:
  MemorySurface(std::int32_t width, std::int32_t height, std::uint32_t fill = 0);

  void StretchImage(const SurfaceImage& image, const PixelRect& destination) override;
  void BlitImage(const SurfaceImage& image, std::int32_t x, std::int32_t y) override;
  // Exactly the pixels in the clip or part, nothing else.
  void StretchImagePart(const SurfaceImage& image, const PixelRect& destination, const PixelRect& clip) override;
  void BlitImagePart(const SurfaceImage& image, std::int32_t x, std::int32_t y, const PixelRect& part) override;

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  std::uint32_t At(std::int32_t x, std::int32_t y) const { return pixels_[std::size_t(y) * width_ + x]; }
  // The pixel packed back into RGB565.
  std::uint16_t At565(std::int32_t x, std::int32_t y) const;
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }

  int stretchCalls = 0;
  int blitCalls = 0;
  std::int64_t pixelsDrawn = 0;  // by every call so far

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::uint32_t> pixels_;

  void Stretch(const SurfaceImage& image, const PixelRect& destination, const PixelRect& clip);
  void Blit(const SurfaceImage& image, std::int32_t x, std::int32_t y, const PixelRect& part);
};

// The pixel of an image at (x, y) counted from its top-left corner, as 0x00RRGGBB.
std::uint32_t ImagePixel(const SurfaceImage& image, std::int32_t x, std::int32_t y);

}  // namespace kestrin

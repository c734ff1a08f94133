// What Draw draws on. The Win32 shell implements it with the platform's device-independent
// bitmap calls; the tests and tools use MemorySurface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrin {

// left, top inclusive; right, bottom exclusive.
struct PixelRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
};

// An image in the display buffer's layout. Rows are bottom-up (the first row in memory is the
// bottom row of the picture) and rowBytes apart with no padding, so at 16 bits per pixel an odd
// width gives rows that are not a multiple of 4 bytes apart: an implementation that hands the
// bits to a call expecting 4-byte-aligned rows must copy them into that layout first.
struct SurfaceImage {
  // A 40-byte bitmap information header followed by the colour entries (bit-field masks at 16
  // bits per pixel), describing width, height and depth.
  const std::uint8_t* header = nullptr;
  const std::uint8_t* bits = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 0;
  std::size_t rowBytes = 0;
};

class DrawSurface {
 public:
  virtual ~DrawSurface() = default;
  // The plain stretch: the whole image onto the destination rectangle, source copy, no
  // smoothing (the platform's default stretch mode).
  virtual void StretchImage(const SurfaceImage& image, const PixelRect& destination) = 0;
  // A 1:1 copy of the whole image with its top-left corner at (x, y).
  virtual void BlitImage(const SurfaceImage& image, std::int32_t x, std::int32_t y) = 0;

  // The same, for a paint that brings only part of the surface up to date: the surface pixels in
  // `clip` (surface coordinates, inside the destination) must come out as the whole call would
  // draw them; the others may be left alone. By default the whole call.
  virtual void StretchImagePart(const SurfaceImage& image, const PixelRect& destination, const PixelRect& clip) {
    (void)clip;
    StretchImage(image, destination);
  }
  // `part` in image pixels from its top-left corner.
  virtual void BlitImagePart(const SurfaceImage& image, std::int32_t x, std::int32_t y, const PixelRect& part) {
    (void)part;
    BlitImage(image, x, y);
  }
};

}  // namespace kestrin

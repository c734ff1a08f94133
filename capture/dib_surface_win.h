// Draw's surface on a device context: StretchDIBits in the context's default stretch mode for the
// plain stretch, SetDIBitsToDevice for the 1:1 copy. Images whose rows are not 4-byte aligned
// get a padded copy first, as the DIB calls want.
#pragma once

#include <windows.h>

#include <vector>

#include "display/display_buffer.h"
#include "display/draw_surface.h"

namespace kestrin::capture {

class DibSurface final : public DrawSurface {
 public:
  explicit DibSurface(HDC dc) : dc_(dc) {}
  void StretchImage(const SurfaceImage& image, const PixelRect& destination) override;
  void BlitImage(const SurfaceImage& image, std::int32_t x, std::int32_t y) override;

 private:
  const BITMAPINFO* Info(const SurfaceImage& image);
  const void* Aligned(const SurfaceImage& image);

  HDC dc_;
  alignas(8) std::uint8_t info_[DisplayBuffer::kHeaderBytes];
  std::vector<std::uint8_t> padded_;
};

// The whole screen of the buffer 1:1 at (0, 0) of dc (the caller holds the buffer's reader lock).
void BlitScreen(const DisplayBuffer& buffer, HDC dc);

}  // namespace kestrin::capture

// The BMP reader over arbitrary files, and the region scan over every picture it accepts.
#include <cstddef>
#include <cstdint>

#include "skin/bmp.h"
#include "skin/skin_region.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrin::BmpImage image;
  if (kestrin::ReadBmp(data, size, &image) != kestrin::BmpResult::kOk) {
    if (image.width != 0 || !image.pixels.empty()) __builtin_trap();
    return 0;
  }
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) __builtin_trap();
  // The clip colour from the first pixel, so that real cuts happen.
  std::uint32_t first = image.pixels.empty() ? 0 : image.pixels[0];
  std::uint32_t clip = ((first >> 16) & 0xFF) | (first & 0xFF00) | ((first & 0xFF) << 16);
  auto pieces = kestrin::RegionFromPixels(image.width, image.height, image.pixels.data(), clip);
  if (pieces.empty()) __builtin_trap();
  for (const auto& p : pieces) {
    if (p.rects.size() > kestrin::kRegionPieceRects) __builtin_trap();
    for (const auto& r : p.rects)
      if (r.left < 0 || r.right > image.width || r.left >= r.right || r.bottom != r.top + 1 ||
          r.top < 0 || r.top >= image.height)
        __builtin_trap();
  }
  return 0;
}

// The window outline of a skin: every pixel of the background whose colour is not the clip colour,
// as one-pixel-high row rectangles, delivered in the pieces a window region is built from. The
// shell makes one region per piece (ExtCreateRegion over Bytes()) and combines them by union.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "skin/skin_image.h"

namespace kestrin {

struct RegionRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const RegionRect&) const = default;
};

// One region-creation call: the region-data header and its rectangles.
struct RegionData {
  static constexpr std::uint32_t kHeaderSize = 32;
  static constexpr std::uint32_t kTypeRectangles = 1;

  std::uint32_t size = kHeaderSize;
  std::uint32_t type = kTypeRectangles;
  std::uint32_t regionSize = 0;
  RegionRect bound{2147483647, 2147483647, 0, 0};
  std::vector<RegionRect> rects;  // the header's count is rects.size()

  // The platform's region-data layout: the 32-byte header (size, type, count, region size,
  // bounding box), then the rectangles as four little-endian 32-bit values each.
  std::vector<std::uint8_t> Bytes() const;
};

// Rectangles per region-creation call, a size every platform version accepts in one call, and
// the step by which the gathering buffer grows.
inline constexpr std::size_t kRegionPieceRects = 2000;
inline constexpr std::size_t kRegionBufferStep = 100;

// Whether a pixel 0x00RRGGBB has the clip colour, a COLORREF 0x00BBGGRR: red, green and blue
// each equal.
inline bool IsClipPixel(std::uint32_t pixel, std::uint32_t clipColor) {
  return ((pixel >> 16) & 0xFF) == (clipColor & 0xFF) &&
         ((pixel >> 8) & 0xFF) == ((clipColor >> 8) & 0xFF) &&
         (pixel & 0xFF) == ((clipColor >> 16) & 0xFF);
}

// Rows from the top, runs of non-clip pixels left to right, never merged across rows. A piece is
// closed at every kRegionPieceRects rectangles and once more at the end (possibly empty), so a
// picture always gives at least one piece.
std::vector<RegionData> RegionFromPixels(int width, int height, const std::uint32_t* pixels,
                                         std::uint32_t clipColor);

// The same for a picture; no pieces (no region) without a picture or its pixels.
std::vector<RegionData> RegionFromBitmap(const SkinImage* bitmap, std::uint32_t clipColor);

}  // namespace kestrin

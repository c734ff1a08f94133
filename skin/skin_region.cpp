/*
 * Turns a row-major pixel buffer into lists of opaque row runs and serialises each list to bytes.
 * RegionFromBitmap checks the picture and hands its pixels to RegionFromPixels, which scans them
 * and feeds each run to one Gatherer. The Gatherer appends finished pieces to the caller's vector,
 * so the final Flush must follow the last Add or the remaining runs are lost.
 */
#include "skin/skin_region.h"

#include <algorithm>

namespace kestrin {
namespace {

// Shifting out single bytes gives little-endian output whatever the host's byte order or the
// alignment of p.
void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

void PutRect(std::uint8_t* p, const RegionRect& r) {
  Put32(p, static_cast<std::uint32_t>(r.left));
  Put32(p + 4, static_cast<std::uint32_t>(r.top));
  Put32(p + 8, static_cast<std::uint32_t>(r.right));
  Put32(p + 12, static_cast<std::uint32_t>(r.bottom));
}

// The gathering buffer: room for 100 rectangles at first, 100 more whenever it is full.
class Gatherer {
 public:
  Gatherer() { Restart(); }

  void Add(const RegionRect& r, std::vector<RegionData>* pieces) {
    if (current_.rects.size() == current_.rects.capacity())
      current_.rects.reserve(current_.rects.capacity() + kRegionBufferStep);
    current_.rects.push_back(r);
    RegionRect& b = current_.bound;
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
    // Closing at the exact limit means 4000 runs give two full pieces and, from the final flush,
    // an empty third.
    if (current_.rects.size() == kRegionPieceRects) Flush(pieces);
  }

  void Flush(std::vector<RegionData>* pieces) {
    RegionData piece;
    piece.bound = current_.bound;
    // Copied, not moved, so the buffer keeps its capacity for the next piece.
    piece.rects.assign(current_.rects.begin(), current_.rects.end());
    pieces->push_back(std::move(piece));
    Restart();
  }

 private:
  void Restart() {
    // Inverted start values let the first rectangle set left and top; right and bottom start at 0,
    // which suffices for coordinates that are never negative.
    current_.bound = RegionRect{2147483647, 2147483647, 0, 0};
    current_.rects.clear();
    if (current_.rects.capacity() < kRegionBufferStep) current_.rects.reserve(kRegionBufferStep);
  }

  RegionData current_;
};

}  // namespace

std::vector<std::uint8_t> RegionData::Bytes() const {
  // Two rectangles take 32 + 2 * 16 = 64 bytes.
  std::vector<std::uint8_t> out(kHeaderSize + rects.size() * 16);
  Put32(out.data(), size);
  Put32(out.data() + 4, type);
  Put32(out.data() + 8, static_cast<std::uint32_t>(rects.size()));
  Put32(out.data() + 12, regionSize);
  PutRect(out.data() + 16, bound);
  for (std::size_t i = 0; i < rects.size(); ++i) PutRect(out.data() + kHeaderSize + 16 * i, rects[i]);
  return out;
}

std::vector<RegionData> RegionFromPixels(int width, int height, const std::uint32_t* pixels,
                                         std::uint32_t clipColor) {
  std::vector<RegionData> pieces;
  // A zero width or height passes even with null pixels and yields one empty piece.
  if (width < 0 || height < 0 || (pixels == nullptr && width > 0 && height > 0)) return pieces;
  Gatherer gatherer;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    int x = 0;
    while (x < width) {
      while (x < width && IsClipPixel(row[x], clipColor)) ++x;
      if (x >= width) break;
      const int x0 = x;
      while (x < width && !IsClipPixel(row[x], clipColor)) ++x;
      // Right and bottom are exclusive: opaque pixels 1 and 2 in row 7 give {1, 7, 3, 8}.
      gatherer.Add(RegionRect{x0, y, x, y + 1}, &pieces);
    }
  }
  gatherer.Flush(&pieces);
  return pieces;
}

std::vector<RegionData> RegionFromBitmap(const SkinImage* bitmap, std::uint32_t clipColor) {
  if (bitmap == nullptr) return {};
  const int w = bitmap->Width();
  const int h = bitmap->Height();
  std::vector<std::uint32_t> pixels;
  if (w < 0 || h < 0 || !bitmap->CopyPixels(&pixels)) return {};
  // RegionFromPixels trusts w * h when reading, so a buffer of another size is refused here.
  if (pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) return {};
  return RegionFromPixels(w, h, pixels.data(), clipColor);
}

}  // namespace kestrin

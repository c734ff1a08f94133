#include "display/draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>

namespace kestrin {

namespace {

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
  PixelRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return {};
  return r;
}

// Rows top-down <-> rows in memory order (bottom-up) of an image `height` rows high.
PixelRect FlipRows(const PixelRect& r, std::int32_t height) { return {r.left, height - r.bottom, r.right, height - r.top}; }

// Destination pixels [first, end) of one axis that may show source pixels [a, b), s onto d.
void MapSpan(std::int32_t a, std::int32_t b, std::int32_t s, std::int32_t d, std::int32_t* first, std::int32_t* end) {
  const double scale = double(d) / double(s);
  // A reduction's taps reach a source pixel from less than one destination pixel away on either
  // side; a stretch's rounding moves an edge by less than one. Two more on each side cover both.
  const double lo = std::floor(double(a) * scale) - 2, hi = std::ceil(double(b) * scale) + 2;
  *first = std::int32_t(std::max(lo, 0.0));
  *end = std::int32_t(std::min(hi, double(d)));
}

// The sizes of one draw: the source clamped to the image, and the destination.
struct DrawSizes {
  std::int32_t sw, sh, dw, dh;
  bool Empty() const { return sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0; }
};

DrawSizes SizesOf(const DisplayBuffer& buffer, const PixelRect& destination, const PixelRect& source) {
  return {std::min(source.Width(), buffer.width()), std::min(source.Height(), buffer.height()),
          destination.Width(), destination.Height()};
}

// Whether the draw goes through the filtered reduction. The scaler reads every unit as RGB565,
// so other depths keep the platform's stretch.
bool Reduces(const DisplayBuffer& buffer, bool scaleFilter, const DrawSizes& z) {
  return scaleFilter && z.dw < z.sw && buffer.bitsPerPixel() == 16;
}

using ImageHeader = std::array<std::uint8_t, DisplayBuffer::kHeaderBytes>;

// The reduction in `scaled` (dw x dh, RGB565), described by the buffer's header with the reduced
// size written into *header, which the image points at.
SurfaceImage ScaledImage(const DisplayBuffer& buffer, const std::uint16_t* scaled, std::int32_t dw, std::int32_t dh,
                         ImageHeader* header) {
  std::memcpy(header->data(), buffer.header(), header->size());
  for (int i = 0; i < 4; ++i) {
    (*header)[4 + i] = std::uint8_t(std::uint32_t(dw) >> (8 * i));
    (*header)[8 + i] = std::uint8_t(std::uint32_t(dh) >> (8 * i));
  }
  SurfaceImage image;
  image.header = header->data();
  image.bits = reinterpret_cast<const std::uint8_t*>(scaled);
  image.width = dw;
  image.height = dh;
  image.bitsPerPixel = 16;
  image.rowBytes = std::size_t(dw) * 2;
  return image;
}

}  // namespace

SurfaceImage BufferImage(const DisplayBuffer& buffer) {
  SurfaceImage image;
  image.header = buffer.header();
  image.bits = buffer.pixels();
  image.width = buffer.width();
  image.height = buffer.height();
  image.bitsPerPixel = buffer.bitsPerPixel();
  image.rowBytes = buffer.RowBytes();
  return image;
}

ChangedArea MapChangedArea(const ChangedArea& changed, const PixelRect& destination, std::int32_t sw,
                           std::int32_t sh) {
  ChangedArea out;
  const std::int32_t dw = destination.Width(), dh = destination.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return out;
  for (int i = 0; i < changed.count; ++i) {
    // Rows map in memory order, as the reduction runs.
    const PixelRect m = FlipRows(Intersect(changed.rects[i], PixelRect{0, 0, sw, sh}), sh);
    if (m.Width() <= 0) continue;
    PixelRect d;
    MapSpan(m.left, m.right, sw, dw, &d.left, &d.right);
    MapSpan(m.top, m.bottom, sh, dh, &d.top, &d.bottom);
    d = FlipRows(d, dh);
    out.Add(PixelRect{d.left + destination.left, d.top + destination.top, d.right + destination.left,
                      d.bottom + destination.top});
  }
  return out;
}

StretchSpan StretchSpanFor(std::int32_t s, std::int32_t d, std::int32_t clipFirst, std::int32_t clipEnd) {
  const std::int32_t g = std::gcd(s, d);
  const std::int32_t ps = s / g, pd = d / g;  // one step of the grid: ps source pixels onto pd
  const std::int32_t k0 = std::max(clipFirst, 0) / pd;
  const std::int32_t k1 = std::min((std::max(clipEnd, 0) + pd - 1) / pd, g);
  if (k0 >= k1) return {0, 0, 0, 0};
  return {k0 * ps, k1 * ps, k0 * pd, k1 * pd};
}

DrawResult Draw(DisplayBuffer& buffer, DrawSurface& surface, const PixelRect& destination,
                const PixelRect& source, bool scaleFilter, ScalerPath path) {
  if (!buffer.IsOpen()) return DrawResult::NotDrawn;
  const DrawSizes z = SizesOf(buffer, destination, source);
  if (z.Empty()) return DrawResult::NotDrawn;

  if (!Reduces(buffer, scaleFilter, z)) {
    surface.StretchImage(BufferImage(buffer), destination);
    return DrawResult::Stretched;
  }

  // A reduction across but an enlargement down can make the result larger than the image.
  std::uint16_t* scaled = buffer.EnsureScaledBuffer(std::size_t(z.dw) * z.dh * 2);
  if (!scaled) return DrawResult::NotDrawn;
  const auto* pixels = reinterpret_cast<const std::uint16_t*>(buffer.pixels());
  if (!buffer.Workspace().Reduce(path, pixels, z.sw, z.sh, scaled, z.dw, z.dh)) return DrawResult::NotDrawn;

  ImageHeader header;
  surface.BlitImage(ScaledImage(buffer, scaled, z.dw, z.dh, &header), destination.left, destination.top);
  return DrawResult::Filtered;
}

DrawResult Draw(DisplayBuffer& buffer, DrawSurface& surface, const PixelRect& destination,
                const PixelRect& source, bool scaleFilter, const DrawUpdate& update, ScalerPath path) {
  if (!buffer.IsOpen()) return DrawResult::NotDrawn;
  const DrawSizes z = SizesOf(buffer, destination, source);
  ScaleWorkspace& workspace = buffer.Workspace();
  if (z.Empty()) {
    workspace.Forget();
    return DrawResult::NotDrawn;
  }
  const PixelRect clip = Intersect(update.clip, destination);

  if (!Reduces(buffer, scaleFilter, z)) {
    // The kept reduction misses these changes from now on.
    workspace.Forget();
    if (clip.Width() <= 0) return DrawResult::Stretched;
    surface.StretchImagePart(BufferImage(buffer), destination, clip);
    return DrawResult::Stretched;
  }

  std::uint16_t* scaled = buffer.EnsureScaledBuffer(std::size_t(z.dw) * z.dh * 2);
  if (!scaled) {
    workspace.Forget();
    return DrawResult::NotDrawn;
  }
  const auto* pixels = reinterpret_cast<const std::uint16_t*>(buffer.pixels());
  ChangedArea changed, redrawn;
  for (int i = 0; i < update.changed.count; ++i) changed.Add(FlipRows(update.changed.rects[i], buffer.height()));
  if (!workspace.ReducePart(path, pixels, z.sw, z.sh, scaled, z.dw, z.dh, changed, &redrawn))
    return DrawResult::NotDrawn;
  if (clip.Width() <= 0) return DrawResult::Filtered;

  ImageHeader header;
  const PixelRect part{clip.left - destination.left, clip.top - destination.top, clip.right - destination.left,
                       clip.bottom - destination.top};
  surface.BlitImagePart(ScaledImage(buffer, scaled, z.dw, z.dh, &header), destination.left, destination.top, part);
  return DrawResult::Filtered;
}

}  // namespace kestrin

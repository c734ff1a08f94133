#include "display/changed_area.h"

#include <algorithm>
#include <cstdint>

namespace kestrin {

namespace {

std::int64_t Area(const PixelRect& r) { return std::int64_t(r.Width()) * r.Height(); }
PixelRect Union(const PixelRect& a, const PixelRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

void ChangedArea::Add(const PixelRect& r) {
  if (r.Width() <= 0 || r.Height() <= 0) return;
  for (int i = 0; i < count; ++i) {
    const PixelRect& c = rects[i];
    if (c.left <= r.left && c.top <= r.top && c.right >= r.right && c.bottom >= r.bottom) return;
  }
  if (count < kMaxRects) {
    rects[count++] = r;
    return;
  }
  int best = 0;
  std::int64_t bestGrowth = 0;
  for (int i = 0; i < count; ++i) {
    const std::int64_t growth = Area(Union(rects[i], r)) - Area(rects[i]);
    if (i == 0 || growth < bestGrowth) {
      best = i;
      bestGrowth = growth;
    }
  }
  rects[best] = Union(rects[best], r);
}

void ChangedArea::Add(const ChangedArea& other) {
  for (int i = 0; i < other.count; ++i) Add(other.rects[i]);
}

PixelRect ChangedArea::Bounds() const {
  if (count == 0) return {};
  PixelRect b = rects[0];
  for (int i = 1; i < count; ++i) b = Union(b, rects[i]);
  return b;
}

}  // namespace kestrin

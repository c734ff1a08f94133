// A changed screen area: what an update changed, what a paint must bring up to date.
#pragma once

#include "display/draw_surface.h"

namespace kestrin {

// A screen area as a few rectangles in screen pixels (from the top-left corner, rows top-down).
// Adding to a full set merges the new rectangle into the one it grows least.
struct ChangedArea {
  static constexpr int kMaxRects = 4;
  int count = 0;
  PixelRect rects[kMaxRects];

  bool Empty() const { return count == 0; }
  void Clear() { count = 0; }
  void Add(const PixelRect& r);
  void Add(const ChangedArea& other);
  // The smallest rectangle holding every rectangle; (0, 0, 0, 0) when empty.
  PixelRect Bounds() const;
};

}  // namespace kestrin

// Where the quarter-size preview of a capture flashes: the lower left corner of the zoomed
// screen, 10 zoomed pixels in from its edges.
#pragma once

#include <cstdint>

namespace kestrin::capture {

struct PreviewRect {
  std::int32_t left, top, right, bottom;
  bool operator==(const PreviewRect&) const = default;
};

// width x height handset pixels at zoom per cent. Zoomed lengths are rounded to the nearest
// integer (halves away from zero) and truncated to 16 bits, like the view's paint.
PreviewRect PreviewRectangle(int width, int height, int zoom);

}  // namespace kestrin::capture

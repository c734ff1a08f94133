// Mapping the frame's mouse positions onto the skin picture. Picture coordinates are pixels of
// the background; the picture is drawn scaled by the zoom Z (percent) and, in full screen,
// shifted so that its screen hole lies under the centred view.
#pragma once

#include <cstdint>
#include <vector>

#include "skin/skin.h"

namespace kestrin::skin {

// a × b / c with the 64-bit product rounded half away from zero, as the platform's MulDiv:
// -1 when c is 0 or the result does not fit in 32 bits.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// The point of a mouse message: x the low word, y the high word, each signed 16-bit.
Point PointFromMouseParam(std::uint32_t lParam);

// The picture's shift O. In full screen: the view origin less the screen hole's top-left scaled
// by the zoom; (0, 0) otherwise and for a skin without screen hole.
Point PictureShift(bool fullScreen, Point viewOrigin, const SkinControl* screen, int zoom);

// Each coordinate multiplied by zoom / 100 with MulDiv.
SkinRect ScaleRect(const SkinRect& r, int zoom);

// The first button, in file order, whose rectangle holds the frame client point p moved by
// -shift and divided by the zoom with MulDiv; nullptr for none. A zoom of 0 finds nothing.
const SkinButton* FindButton(const std::vector<SkinButton>& buttons, Point p, int zoom, Point shift);
inline const SkinButton* FindButton(const Skin& skin, Point p, int zoom, Point shift) {
  return FindButton(skin.Buttons(), p, zoom, shift);
}

}  // namespace kestrin::skin

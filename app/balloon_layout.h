// Geometry of the status balloon: where it sits, how big it is and where its stem points.
//
// Pure arithmetic over plain rectangles so that the rules can be tested without a window. The
// shell (app/status_balloon_win.cpp) measures the text, asks for a layout and applies it: window
// position, window region (rounded body plus stem triangle) and the painted text rectangle.
//
// The balloon is a rounded body with a 20x20 stem on its top or bottom side. The stem's tip lies
// on the anchor point, which comes from the notification area's position (BalloonAnchor).
#pragma once

#include <optional>

#include "app/geometry.h"

namespace kestrin::balloon {

using geom::Point;
using geom::Rect;

// Lengths at 96 DPI; SizesFor gives them for another.
inline constexpr int kMargin = 8;       // text inset from the sides; stem kept this far from them
inline constexpr int kStemBand = 20;    // height (and width) of the stem
inline constexpr int kCornerEllipse = 24;
inline constexpr int kExtraWidth = 16;  // window width = text width + 16
inline constexpr int kExtraHeight = 44; // window height = text height + 8 + 36
inline constexpr int kFallbackInset = 30;

// The anchor point from the notification area's screen rectangle, or from the screen size when
// the area could not be found: taskbar on the left edge -> the area's top-right corner, on the top
// edge -> its bottom-left corner, otherwise (bottom or right) -> its top-left corner. Without an
// area: 30 pixels in from the screen's bottom-right corner.
Point BalloonAnchor(const std::optional<Rect>& notifyArea, int screenWidth, int screenHeight);

struct Sizes {
  int margin, stemBand, cornerEllipse, extraWidth, extraHeight;
};
// The lengths above for dpi (rounded to the nearest pixel).
Sizes SizesFor(int dpi);

// The width within which the text is measured (word-wrapped): half the work area's width.
int MaxTextWidth(const Rect& workArea);

struct Layout {
  Rect window;       // screen coordinates
  Rect body;         // window coordinates: the rounded rectangle
  Point stem[3];     // window coordinates: tip, then the two base corners (stem[1] is below or
                     // above the tip: the vertical edge)
  Rect text;         // window coordinates: where the text is drawn
  bool stemAtTop = false;
  bool operator==(const Layout&) const = default;
};

// Lays the balloon out for a measured text of textWidth x textHeight pixels (measured within
// MaxTextWidth) around anchor, inside workArea (of the monitor nearest the anchor). A text taller
// than the work area allows is cut to fit, so that the whole balloon stays on screen. Margins,
// stem and corners are those of dpi (the text is measured in a font of that DPI).
Layout LayoutBalloon(Point anchor, const Rect& workArea, int textWidth, int textHeight, int dpi = 96);

}  // namespace kestrin::balloon

#include "app/balloon_layout.h"

#include <algorithm>

namespace kestrin::balloon {

namespace {

constexpr int kEdgeTest = 20;  // an area this close to the screen's left or top edge sits there
int Scaled(int length, int dpi) { return (length * dpi + 48) / 96; }

// Moves the stem sideways by dx inside a window of width w, keeping its x positions at least
// margin from either side.
void ShiftStem(Point (&stem)[3], int dx, int w, int margin) {
  int lo = std::min({stem[0].x, stem[1].x, stem[2].x}) + dx;
  int hi = std::max({stem[0].x, stem[1].x, stem[2].x}) + dx;
  if (lo < margin) dx += margin - lo;
  else if (hi > w - margin) dx -= hi - (w - margin);
  for (Point& p : stem) p.x += dx;
}

}  // namespace

Point BalloonAnchor(const std::optional<Rect>& notifyArea, int screenWidth, int screenHeight) {
  if (!notifyArea) return {screenWidth - kFallbackInset, screenHeight - kFallbackInset};
  const Rect& r = *notifyArea;
  if (r.left < kEdgeTest) return {r.right, r.top};   // taskbar on the left edge
  if (r.top < kEdgeTest) return {r.left, r.bottom};  // taskbar on the top edge
  return {r.left, r.top};                             // bottom or right edge
}

Sizes SizesFor(int dpi) {
  if (dpi <= 0) dpi = 96;
  return {Scaled(kMargin, dpi), Scaled(kStemBand, dpi), Scaled(kCornerEllipse, dpi),
          Scaled(kExtraWidth, dpi), Scaled(kExtraHeight, dpi)};
}

int MaxTextWidth(const Rect& workArea) { return std::max(1, workArea.Width() / 2); }

Layout LayoutBalloon(Point anchor, const Rect& workArea, int textWidth, int textHeight, int dpi) {
  const Sizes z = SizesFor(dpi);
  const int margin = z.margin, band = z.stemBand, extraWidth = z.extraWidth,
            extraHeight = z.extraHeight;
  // The narrowest balloon that still holds the stem margin pixels from either side.
  const int minWidth = band + 2 * margin;
  textWidth = std::clamp(textWidth, 0, MaxTextWidth(workArea));
  textHeight = std::clamp(textHeight, 0, std::max(0, workArea.Height() - extraHeight));
  const int w = std::max(textWidth + extraWidth, minWidth);
  const int h = textHeight + extraHeight;

  Layout out;
  const int centreX = workArea.left + workArea.Width() / 2;
  const int centreY = workArea.top + workArea.Height() / 2;
  out.stemAtTop = anchor.y < centreY;
  const bool rightHalf = anchor.x >= centreX;

  // The stem leans outwards: its vertical edge is on the side of the nearer screen edge.
  int stemLeft = rightHalf ? (w - band) * 3 / 4 : (w - band) / 4;
  stemLeft = std::clamp(stemLeft, margin, w - margin - band);
  const int tipX = rightHalf ? stemLeft + band : stemLeft;
  const int otherX = rightHalf ? stemLeft : stemLeft + band;
  int tipY, baseY;
  if (out.stemAtTop) {
    out.body = {0, band, w, h};
    tipY = 1;
    baseY = tipY + band;  // a row inside the body, so that the union has no seam
  } else {
    out.body = {0, 0, w, h - band};
    tipY = h - 2;
    baseY = tipY - band;
  }
  out.stem[0] = {tipX, tipY};
  out.stem[1] = {tipX, baseY};
  out.stem[2] = {otherX, baseY};

  int left = anchor.x - tipX;
  int top = anchor.y - tipY;
  // Keep the window inside the work area sideways; the stem moves the other way so that it still
  // points at the anchor (as far as the body allows).
  if (left + w > workArea.right) {
    int d = left + w - workArea.right;
    left -= d;
    ShiftStem(out.stem, d, w, margin);
  }
  if (left < workArea.left) {
    int d = workArea.left - left;
    left += d;
    ShiftStem(out.stem, -d, w, margin);
  }
  // Keep the body inside vertically.
  if (top + out.body.top < workArea.top) top = workArea.top - out.body.top;
  if (top + out.body.bottom > workArea.bottom) top = workArea.bottom - out.body.bottom;

  out.window = {left, top, left + w, top + h};
  const int textTop = out.body.top + (out.body.Height() - textHeight) / 2;
  out.text = {margin, textTop, w - margin, textTop + textHeight};
  return out;
}

}  // namespace kestrin::balloon

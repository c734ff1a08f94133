// Draw: the handset screen of a DisplayBuffer onto a drawing surface at any size. Enlargements,
// 1:1, and every size when the filter is off go through the surface's plain stretch; reductions
// with the filter on go through the two-pass scaler into scaledBuffer, which is then copied 1:1.
#pragma once

#include "display/display_buffer.h"
#include "display/draw_surface.h"

namespace kestrin {

enum class DrawResult {
  Stretched,  // the plain stretch
  Filtered,   // the filtered reduction, then the 1:1 copy
  NotDrawn,   // nothing to draw (buffer closed, empty rectangle) or a work area could not be had
};

// Runs on the UI thread with a DisplayBuffer::ReadLock held by the caller. `source` must start at
// the image origin; only its width and height are used (clamped to the image). scaleFilter is the
// ScaleFilter setting, read anew by the caller for every paint.
// The buffer's image as it is: its own header, pixels and rows.
SurfaceImage BufferImage(const DisplayBuffer& buffer);

DrawResult Draw(DisplayBuffer& buffer, DrawSurface& surface, const PixelRect& destination,
                const PixelRect& source, bool scaleFilter, ScalerPath path = BestScalerPath());

// What a paint of the view brings up to date.
struct DrawUpdate {
  // Screen pixels changed since the view's last paint (all of them: the filtered reduction's kept
  // image is brought up to date from this alone).
  ChangedArea changed;
  // The surface pixels this paint must draw (its update rectangle); the others are left alone.
  PixelRect clip;
};

// Draw for the view's paints: the same picture, but only the pixels in update.clip are drawn,
// and the filtered reduction computes again only what update.changed reaches. Every call of this
// form on a buffer must see every change since the last one (one caller: the view).
DrawResult Draw(DisplayBuffer& buffer, DrawSurface& surface, const PixelRect& destination,
                const PixelRect& source, bool scaleFilter, const DrawUpdate& update,
                ScalerPath path = BestScalerPath());

// The surface pixels that show the screen pixels in `changed` when the sw x sh screen is drawn
// onto destination: mapped through the zoom and rounded outward, with room for the filtered
// reduction's taps and the platform stretch's rounding.
ChangedArea MapChangedArea(const ChangedArea& changed, const PixelRect& destination, std::int32_t sw,
                           std::int32_t sh);

// For a stretch drawn in parts: the source span [sourceFirst, sourceEnd) and destination span
// [destFirst, destEnd) of one axis that cover the destination span [clipFirst, clipEnd) and that
// the whole stretch of s pixels onto d maps onto each other exactly (both ends on the grid where
// destination = source * d / s is a whole number), so a stretch of the span alone draws the same
// pixels as the whole one.
struct StretchSpan {
  std::int32_t sourceFirst, sourceEnd, destFirst, destEnd;
};
StretchSpan StretchSpanFor(std::int32_t s, std::int32_t d, std::int32_t clipFirst, std::int32_t clipEnd);

}  // namespace kestrin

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
DrawResult Draw(DisplayBuffer& buffer, DrawSurface& surface, const PixelRect& destination,
                const PixelRect& source, bool scaleFilter, ScalerPath path = BestScalerPath());

}  // namespace kestrin

// What the frame draws for a shown skin, without the window: the picture's rectangle at the
// zoom (also the back buffer's size), where it lands in the client area, and the part of the
// hover picture that lights up the hovered button. The shell's painter follows the plan with the
// platform's fill, transparent stretch and stretch calls.
#pragma once

#include "skin/skin.h"
#include "skin/skin_hit.h"

namespace kestrin::skin {

struct SkinPaintPlan {
  SkinRect picture;  // S = (0, 0, w × Z/100, h × Z/100): the back buffer and the stretch target
  Point shift;       // O: where S goes in the client area
  SkinRect drawn;    // S moved by O: where the picture ends up, for the mouse rules
  bool hover = false;     // copy a part of the hover picture
  SkinRect hoverSource;   // that part, in hover-picture pixels (the button, inside the picture)
  SkinRect hoverTarget;   // where it is stretched to, in S's coordinates
};

// The plan for one paint. hovered: the button under the mouse or nullptr; the hover part is drawn
// only with a hover picture, and only for the part of the button that lies on it.
SkinPaintPlan PlanSkinPaint(const Skin& skin, int zoom, Point shift, const SkinButton* hovered);

// The back buffer is made anew when none exists or its size is not the picture's.
inline bool NeedsNewBackBuffer(bool exists, int width, int height, const SkinRect& picture) {
  return !exists || width != picture.right - picture.left || height != picture.bottom - picture.top;
}

}  // namespace kestrin::skin

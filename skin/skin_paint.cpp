#include "skin/skin_paint.h"

#include <algorithm>

#include "skin/skin_pointer.h"

namespace kestrin::skin {

SkinPaintPlan PlanSkinPaint(const Skin& skin, int zoom, Point shift, const SkinButton* hovered) {
  SkinPaintPlan plan;
  plan.picture = PictureRect(skin, zoom);
  plan.shift = shift;
  plan.drawn = SkinRect{plan.picture.left + shift.x, plan.picture.top + shift.y, plan.picture.right + shift.x,
                        plan.picture.bottom + shift.y};
  const SkinImage* hover = skin.HoverImage();
  if (hovered == nullptr || hover == nullptr) return plan;
  const SkinRect& b = hovered->rectangle;
  const SkinRect part{std::max(b.left, 0), std::max(b.top, 0), std::min(b.right, hover->Width()),
                      std::min(b.bottom, hover->Height())};
  if (part.left >= part.right || part.top >= part.bottom) return plan;
  plan.hover = true;
  plan.hoverSource = part;
  plan.hoverTarget = ScaleRect(part, zoom);
  return plan;
}

}  // namespace kestrin::skin

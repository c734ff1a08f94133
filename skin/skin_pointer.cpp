#include "skin/skin_pointer.h"

namespace kestrin::skin {

bool ShouldCutWindow(bool showSkin, bool showMenu, bool fullScreen) {
  return showSkin && !showMenu && !fullScreen;
}

SkinRect PictureRect(const Skin& skin, int zoom) {
  return SkinRect{0, 0, MulDiv(skin.Width(), zoom, 100), MulDiv(skin.Height(), zoom, 100)};
}

SkinPointer::MoveResult SkinPointer::OnMouseMove(const Skin& skin, Point p, std::uint32_t keyState,
                                                 int zoom, Point shift) {
  MoveResult result;
  const SkinButton* b = FindButton(skin, p, zoom, shift);
  if (b == nullptr) {
    if (hovered_ != nullptr) {
      hovered_ = nullptr;
      result.repaint = true;  // the tooltip keeps its text
    }
    return result;
  }
  if (b == hovered_ || keyState == kMouseKeyLeft) return result;
  hovered_ = b;
  hoverRect_ = ScaleRect(b->rectangle, zoom);
  result.repaint = true;
  result.showTip = b;
  return result;
}

SkinPointer::DownAction SkinPointer::OnLeftButtonDown(const Skin* skin, bool fullScreen, Point p,
                                                      int zoom, Point shift) const {
  if (skin == nullptr) return DownAction::kNothing;
  if (fullScreen && !drawnRect_.Contains(p.x, p.y)) return DownAction::kNothing;
  if (FindButton(*skin, p, zoom, shift) != nullptr) return DownAction::kNothing;  // acts on release
  return DownAction::kDragWindow;
}

SkinPointer::UpResult SkinPointer::OnLeftButtonUp(const Skin* skin, bool fullScreen, Point p, int zoom,
                                                  Point shift) const {
  UpResult result;
  if (fullScreen && (skin == nullptr || !drawnRect_.Contains(p.x, p.y))) {
    result.action = UpAction::kRestore;
    return result;
  }
  if (skin == nullptr) return result;
  if (const SkinButton* b = FindButton(*skin, p, zoom, shift)) {
    result.action = UpAction::kRunButton;
    result.button = b;
  }
  return result;
}

}  // namespace kestrin::skin

// The frame's mouse rules over a shown skin, without the window: which button is hovered (and so
// which part of the hover picture is shown and which tooltip text), when a press starts dragging
// the window, when a release runs a button or leaves full screen, and when the window takes the
// skin's outline. The frame feeds it client points and applies the answers.
#pragma once

#include <cstdint>

#include "skin/skin.h"
#include "skin/skin_hit.h"

namespace kestrin::skin {

// The key-state bit of the left mouse button in mouse messages.
inline constexpr std::uint32_t kMouseKeyLeft = 0x0001;

// The window carries the skin's outline, at every zoom, with the skin shown and the frame's own
// decorations hidden, outside full screen.
bool ShouldCutWindow(bool showSkin, bool showMenu, bool fullScreen);

// The picture's rectangle at the zoom, (0, 0, w × Z/100, h × Z/100); also the back buffer's size.
SkinRect PictureRect(const Skin& skin, int zoom);

class SkinPointer {
 public:
  struct MoveResult {
    bool repaint = false;                 // mark the client area for repainting, without erase
    const SkinButton* showTip = nullptr;  // show this button's text in the tooltip
  };
  enum class DownAction { kNothing, kDragWindow };
  enum class UpAction { kNothing, kRestore, kRunButton };
  struct UpResult {
    UpAction action = UpAction::kNothing;
    const SkinButton* button = nullptr;  // for kRunButton
  };

  // Call with the skin shown only. keyState is the mouse message's wParam.
  MoveResult OnMouseMove(const Skin& skin, Point p, std::uint32_t keyState, int zoom, Point shift);
  // skin: nullptr while no skin is shown.
  DownAction OnLeftButtonDown(const Skin* skin, bool fullScreen, Point p, int zoom, Point shift) const;
  UpResult OnLeftButtonUp(const Skin* skin, bool fullScreen, Point p, int zoom, Point shift) const;

  // The hovered button is forgotten whenever the skin is switched on or off or loaded: the
  // pointer must not outlive the skin's button list.
  void Forget() { hovered_ = nullptr; }
  const SkinButton* Hovered() const { return hovered_; }
  // The hovered button's rectangle scaled by the zoom, in picture coordinates.
  const SkinRect& HoverRect() const { return hoverRect_; }
  // Where the picture was last drawn, in client coordinates (the paint sets it).
  void SetDrawnRect(const SkinRect& r) { drawnRect_ = r; }
  const SkinRect& DrawnRect() const { return drawnRect_; }

 private:
  const SkinButton* hovered_ = nullptr;
  SkinRect hoverRect_;
  SkinRect drawnRect_;
};

}  // namespace kestrin::skin

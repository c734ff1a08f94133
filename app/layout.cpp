#include "app/layout.h"

#include <algorithm>

#include "commands/command_ids.h"

namespace kestrin::layout {

int Scale(int length, int zoom) {
  std::int64_t p = std::int64_t(length) * zoom;
  if (p >= 0) return int((p + 50) / 100);
  return -int((-p + 50) / 100);
}

Size ZoomedScreen(int width, int height, int zoom) {
  return {int(std::uint16_t(Scale(width, zoom))), int(std::uint16_t(Scale(height, zoom)))};
}

int ZoomAfterCommand(unsigned commandId, int zoom) {
  switch (commandId) {
    case ID_ZOOM_100: return 100;
    case ID_ZOOM_200: return 200;
    case ID_ZOOM_300: return 300;
    case ID_ZOOM_50: return 50;
    case ID_ZOOM_IN: {
      int z = zoom + kZoomStep;
      return z > kMaxZoom ? kMaxZoom : z;
    }
    case ID_ZOOM_OUT: {
      int z = zoom - kZoomStep;
      return z < kMinZoom ? kMinZoom : z;
    }
    default: return zoom;
  }
}

std::optional<Size> OuterWindowSize(const OuterSizeInput& in) {
  const FrameMetrics& m = in.metrics;
  if (!in.showSkin) {
    int x = 2 * m.sizingFrame;
    int y = m.caption + 2 * m.sizingFrame + (m.rebarVisible ? m.rebarHeight : 0);
    if (in.connected)
      return Size{Scale(in.screenWidth, in.zoom) + x, Scale(in.screenHeight, in.zoom) + y};
    return Size{kIdleClientWidth + x, y};
  }
  if (!in.connected) return std::nullopt;
  int x = 0, y = 0;
  if (in.showMenu) {
    x = 2 * m.sizingFrame;
    y = m.caption + m.menuBar + 2 * m.sizingFrame;
  }
  return Size{Scale(in.skinBackground.cx, in.zoom) + x, Scale(in.skinBackground.cy, in.zoom) + y};
}

Rect ViewPlacement(const ViewPlacementInput& in) {
  Rect r = in.client;
  if (in.rebarVisible) r.top += in.rebarHeight;
  if (!in.showSkin) {
    Size want = in.connected ? ZoomedScreen(in.screenWidth, in.screenHeight, in.zoom) : Size{};
    r.right = r.left + want.cx;
    r.bottom = r.top + want.cy;
  } else if (in.skinScreen) {
    r = {Scale(in.skinScreen->left, in.zoom), Scale(in.skinScreen->top, in.zoom),
         Scale(in.skinScreen->right, in.zoom), Scale(in.skinScreen->bottom, in.zoom)};
  }
  if (in.fullScreen) {
    int w = r.Width(), h = r.Height();
    r.left = (in.desktop.cx - w) / 2;
    r.top = (in.desktop.cy - h) / 2;
    r.right = r.left + w;
    r.bottom = r.top + h;
  }
  return r;
}

bool EnterFullScreen(ZoomState& s) {
  if (s.fullScreen) return false;
  s.fullScreen = true;
  s.savedZoom = s.zoom;
  s.zoom = s.zoomOnMaximized;
  return true;
}

bool LeaveFullScreen(ZoomState& s) {
  if (!s.fullScreen) return false;
  s.zoomOnMaximized = s.zoom;
  s.zoom = s.savedZoom;
  s.fullScreen = false;
  return true;
}

int ScaleForDpi(int length, int dpi) {
  std::int64_t p = std::int64_t(length) * dpi;
  if (p >= 0) return int((p + kBaseDpi / 2) / kBaseDpi);
  return -int((-p + kBaseDpi / 2) / kBaseDpi);
}

int PixelZoom(int zoom, int dpi) { return ScaleForDpi(zoom, dpi); }

int FitZoom(const FitInput& in) {
  if (!in.frame.connected) return kMaxZoom;
  for (int z = kMaxZoom; z > kMinZoom; --z) {
    const int pixels = PixelZoom(z, in.dpi);
    Size need;
    if (in.fullScreen) {
      need = {Scale(in.frame.screenWidth, pixels), Scale(in.frame.screenHeight, pixels)};
    } else {
      OuterSizeInput at = in.frame;
      at.zoom = pixels;
      std::optional<Size> outer = OuterWindowSize(at);
      if (!outer) return kMaxZoom;
      need = *outer;
    }
    if (need.cx <= in.area.cx && need.cy <= in.area.cy) return z;
  }
  return kMinZoom;
}

ZoomChoice ZoomWithin(unsigned commandId, int shown, int fit) {
  if (commandId == ID_ZOOM_FIT) return {fit, false};
  const int wanted = ZoomAfterCommand(commandId, shown);
  if (commandId == ID_ZOOM_IN) return {wanted > fit ? std::max(shown, fit) : wanted, false};
  if (wanted > fit && wanted > shown) return {shown, true};
  return {wanted, false};
}

Point KeepInside(const Rect& window, const Rect& workArea) {
  // Along one axis: the smallest move that brings [lo, lo + length) inside [min, max).
  const auto axis = [](int lo, int length, int min, int max) {
    if (lo + length > max) lo = max - length;
    if (lo < min) lo = min;
    return lo;
  };
  return {axis(window.left, window.Width(), workArea.left, workArea.right),
          axis(window.top, window.Height(), workArea.top, workArea.bottom)};
}

}  // namespace kestrin::layout

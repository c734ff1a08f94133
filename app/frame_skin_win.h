// The frame's skin on the screen: the skin model with its pictures as bitmaps, the back buffer
// the frame paints through, the window cut made from the background's outline, the tooltip
// with the buttons' texts and the pointer state. The rules (what to draw where, when to cut, what
// the mouse does) are skin/'s; this file does the platform's part. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/win_handles.h"
#include "skin/skin.h"
#include "skin/skin_paint.h"
#include "skin/skin_pointer.h"

namespace kestrin {

// The handle owners (platform/win_handles.h), under the names this file uses.
using OwnedBitmap = win::Bitmap;
using OwnedRegion = win::Region;
using OwnedBrush = win::Brush;

// A memory DC with one bitmap selected into it, put back and the DC deleted at scope end (the
// guard goes before the DC). Empty, selecting nothing, for a null bitmap.
class MemoryDc {
 public:
  MemoryDc(HDC compatible, HBITMAP bitmap)
      : dc_(bitmap ? CreateCompatibleDC(compatible) : nullptr), select_(dc_.get(), bitmap) {}
  HDC Dc() const { return dc_.get(); }
  explicit operator bool() const { return static_cast<bool>(dc_); }

 private:
  win::MemoryDc dc_;
  win::SelectGuard select_;
};

// A picture as a 32-bit top-down DIB section holding its pixels; null when it cannot be made.
OwnedBitmap MakeSkinBitmap(const SkinImage& image);

// The window region of the picture's pixels that do not have the clip colour: the row
// rectangles of RegionFromBitmap (skin/skin_region.h), one region-creation call per piece of at
// most 2000, combined by union. Null without a picture or when no region can be made; the caller
// owns it until a window does.
OwnedRegion WindowRegionFromBitmap(const SkinImage* bitmap, std::uint32_t clipColor);

// The skin's tooltip: a "tooltips_class32" window owned by the frame with one tool, id 100,
// over the frame's client area, watching the frame's mouse messages itself.
class SkinTooltip {
 public:
  static constexpr UINT_PTR kToolId = 100;
  SkinTooltip() = default;
  ~SkinTooltip() { Destroy(); }
  SkinTooltip(const SkinTooltip&) = delete;
  SkinTooltip& operator=(const SkinTooltip&) = delete;

  // Made anew for owner: the old tooltip window goes first.
  bool Create(HWND owner);
  // Tool 100 again over the owner's current client area (after every cut).
  void Register();
  // The text stays until another button gives its own.
  void Show(const std::u16string& text);
  void Destroy();
  HWND Window() const { return tip_; }

 private:
  void AddTool();
  HWND tip_ = nullptr;
  HWND owner_ = nullptr;
  std::wstring text_;
};

// The pictures and colours one paint needs. With scaled set the pictures are already at the
// paint's zoom: they are copied 1:1 (the hover part from the place it is shown at).
struct SkinPaintSource {
  HBITMAP background = nullptr;
  int width = 0, height = 0;
  HBITMAP hover = nullptr;
  bool scaled = false;
  COLORREF clipColor = 0;
  COLORREF backColor = 0;
};

// The off-screen surfaces the frame paints through, made anew whenever the wanted size changes:
// the back buffer the frame is composed in and copied from in one piece, and the picture as the
// zoom and the back colour make it (stretched, clip colour filled), kept between paints so that a
// hover change costs two copies and a small stretch instead of a transparent stretch of it all.
class SkinBackBuffer {
 public:
  // A buffer of the picture's size, compatible with dc; null when none can be made.
  HBITMAP Get(HDC dc, const SkinRect& picture);
  // The picture drawn for source and plan, made when anything it shows has changed; null when
  // it cannot be made.
  HBITMAP Picture(HDC dc, const SkinPaintSource& source, const skin::SkinPaintPlan& plan);
  // The kept picture goes: its skin has gone (a new bitmap may come back under the old handle).
  void ForgetPicture() { picture_.reset(); }

 private:
  OwnedBitmap bitmap_;
  int width_ = 0, height_ = 0;
  OwnedBitmap picture_;
  SkinRect pictureRect_;
  HBITMAP pictureOf_ = nullptr;
  COLORREF pictureBack_ = 0;
};

// One paint of the skinned client area: through the back buffer in one copy, or straight onto dc
// when buffer is null or cannot give a surface. The client area outside the picture gets the
// back colour; the picture's clip-colour pixels show it too.
void PaintSkin(HDC dc, const RECT& client, const SkinPaintSource& source, const skin::SkinPaintPlan& plan,
               SkinBackBuffer* buffer);

// The skin state the frame owns.
class FrameSkin {
 public:
  explicit FrameSkin(SkinImageLoader* loader = nullptr) : model(loader) {}
  ~FrameSkin();
  FrameSkin(const FrameSkin&) = delete;
  FrameSkin& operator=(const FrameSkin&) = delete;

  // Reads the skin file and makes its bitmaps; false (and no skin loaded) on any failure.
  bool Load(const std::u16string& path);
  bool Loaded() const { return model.Loaded() && static_cast<bool>(background_); }
  // The pictures at zoom, scaled once per zoom (skin/skin_fit.h's nearest-pixel scaling, the
  // same the outline is cut from, so that the cut and the picture agree to the pixel).
  SkinPaintSource Source(COLORREF backColor, int zoom);
  // Turns the skin (Skin::Turn); the pictures and outlines made for the old stand go.
  bool Turn(int quarterTurns);

  // The cut at zoom: given to frame (resized to the picture's size at the zoom first), taken
  // from whichever window carried it before. False, and the frame left as it is, when no region
  // can be made. The outline is kept per zoom.
  bool CutWindow(HWND frame, int zoom);
  void RemoveCut();
  HWND CutWindowHandle() const { return cutWindow_; }

  Skin model;
  skin::SkinPointer pointer;
  SkinTooltip tooltip;
  SkinBackBuffer backBuffer;

 private:
  void Forget();
  bool ScaleTo(int zoom);

  OwnedBitmap background_;
  OwnedBitmap hover_;
  int scaledZoom_ = 0;  // the zoom the two below are made for; 0: none
  std::unique_ptr<PixelImage> scaledPicture_;
  OwnedBitmap scaledBackground_;
  OwnedBitmap scaledHover_;
  std::map<int, OwnedRegion> outlines_;  // per zoom; the window gets a copy
  HWND cutWindow_ = nullptr;
};

}  // namespace kestrin

#include "app/frame_skin_win.h"

#include <commctrl.h>

#include <cstring>
#include <vector>

#include "skin/skin_fit.h"
#include "skin/skin_region.h"

namespace kestrin {

OwnedBitmap MakeSkinBitmap(const SkinImage& image) {
  const int w = image.Width(), h = image.Height();
  std::vector<std::uint32_t> pixels;
  if (w <= 0 || h <= 0 || !image.CopyPixels(&pixels) ||
      pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
    return {};
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top row first, as the pixels come
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  OwnedBitmap bitmap(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || !bits) return {};
  // 0x00RRGGBB little-endian is the DIB's blue, green, red, unused.
  std::memcpy(bits, pixels.data(), pixels.size() * sizeof(std::uint32_t));
  GdiFlush();
  return bitmap;
}

OwnedRegion WindowRegionFromBitmap(const SkinImage* bitmap, std::uint32_t clipColor) {
  OwnedRegion result;
  for (const RegionData& piece : kestrin::RegionFromBitmap(bitmap, clipColor)) {
    const std::vector<std::uint8_t> bytes = piece.Bytes();
    OwnedRegion part(ExtCreateRegion(nullptr, DWORD(bytes.size()), reinterpret_cast<const RGNDATA*>(bytes.data())));
    if (!part) {
      if (piece.rects.empty()) continue;  // the empty last piece adds nothing
      return {};
    }
    if (!result) {
      result = std::move(part);
    } else if (CombineRgn(result.get(), result.get(), part.get(), RGN_OR) == ERROR) {
      return {};
    }
  }
  return result;
}

// --- tooltip ------------------------------------------------------------------------------------

bool SkinTooltip::Create(HWND owner) {
  Destroy();
  owner_ = owner;
  text_.clear();
  tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                         HINSTANCE(GetWindowLongPtrW(owner, GWLP_HINSTANCE)), nullptr);
  if (!tip_) return false;
  SetWindowPos(tip_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  AddTool();
  RECT margin{2, 0, 2, 0};
  SendMessageW(tip_, TTM_SETMARGIN, 0, LPARAM(&margin));
  return true;
}

void SkinTooltip::AddTool() {
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.uFlags = TTF_SUBCLASS;
  ti.hwnd = owner_;
  ti.uId = kToolId;
  GetClientRect(owner_, &ti.rect);
  ti.lpszText = text_.data();
  SendMessageW(tip_, TTM_ADDTOOLW, 0, LPARAM(&ti));
}

void SkinTooltip::Register() {
  if (!tip_) return;
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.hwnd = owner_;
  ti.uId = kToolId;
  SendMessageW(tip_, TTM_DELTOOLW, 0, LPARAM(&ti));
  AddTool();
}

void SkinTooltip::Show(const std::u16string& text) {
  if (!tip_) return;
  text_.assign(text.begin(), text.end());
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.hwnd = owner_;
  ti.uId = kToolId;
  ti.lpszText = text_.data();
  SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, LPARAM(&ti));
  SendMessageW(tip_, TTM_ACTIVATE, TRUE, 0);
  SendMessageW(tip_, TTM_UPDATE, 0, 0);
}

void SkinTooltip::Destroy() {
  if (tip_ && IsWindow(tip_)) DestroyWindow(tip_);
  tip_ = nullptr;
}

// --- painting -----------------------------------------------------------------------------------

HBITMAP SkinBackBuffer::Get(HDC dc, const SkinRect& picture) {
  const int w = picture.right - picture.left, h = picture.bottom - picture.top;
  if (w <= 0 || h <= 0) return nullptr;
  if (skin::NeedsNewBackBuffer(static_cast<bool>(bitmap_), width_, height_, picture)) {
    bitmap_.reset();  // the old one goes before the new one is made
    bitmap_.reset(CreateCompatibleBitmap(dc, w, h));
    width_ = bitmap_ ? w : 0;
    height_ = bitmap_ ? h : 0;
  }
  return bitmap_.get();
}

namespace {

RECT Win(const SkinRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// The picture onto dc with its top-left at (dx, dy): the back colour, then the background
// stretched over it with the clip colour left out.
void DrawBackground(HDC dc, int dx, int dy, const SkinPaintSource& source, const skin::SkinPaintPlan& plan,
                    HBRUSH back) {
  RECT s = Win(plan.picture);
  OffsetRect(&s, dx, dy);
  FillRect(dc, &s, back);
  MemoryDc picture(dc, source.background);
  if (!picture) return;
  SetStretchBltMode(dc, COLORONCOLOR);
  TransparentBlt(dc, s.left, s.top, s.right - s.left, s.bottom - s.top, picture.Dc(), 0, 0, source.width,
                 source.height, UINT(source.clipColor & 0xFFFFFF));
}

// The hover picture's part under the hovered button.
void DrawHover(HDC dc, int dx, int dy, const SkinPaintSource& source, const skin::SkinPaintPlan& plan) {
  if (!plan.hover || !source.hover) return;
  MemoryDc hover(dc, source.hover);
  if (!hover) return;
  const SkinRect& t = plan.hoverTarget;
  const SkinRect& f = source.scaled ? plan.hoverTarget : plan.hoverSource;
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchBlt(dc, t.left + dx, t.top + dy, t.right - t.left, t.bottom - t.top, hover.Dc(), f.left, f.top,
             f.right - f.left, f.bottom - f.top, SRCCOPY);
}

}  // namespace

HBITMAP SkinBackBuffer::Picture(HDC dc, const SkinPaintSource& source, const skin::SkinPaintPlan& plan) {
  const SkinRect& p = plan.picture;
  if (picture_ && pictureRect_ == p && pictureOf_ == source.background && pictureBack_ == source.backColor)
    return picture_.get();
  picture_.reset();
  pictureOf_ = nullptr;
  if (p.right - p.left <= 0 || p.bottom - p.top <= 0) return nullptr;
  OwnedBitmap made(CreateCompatibleBitmap(dc, p.right - p.left, p.bottom - p.top));
  MemoryDc into(dc, made.get());
  if (!into) return nullptr;
  OwnedBrush back(CreateSolidBrush(source.backColor & 0xFFFFFF));
  DrawBackground(into.Dc(), 0, 0, source, plan, back.get());
  picture_ = std::move(made);
  pictureRect_ = p;
  pictureOf_ = source.background;
  pictureBack_ = source.backColor;
  return picture_.get();
}

void PaintSkin(HDC dc, const RECT& client, const SkinPaintSource& source, const skin::SkinPaintPlan& plan,
               SkinBackBuffer* buffer) {
  OwnedBrush back(CreateSolidBrush(source.backColor & 0xFFFFFF));
  HBITMAP surface = buffer ? buffer->Get(dc, plan.picture) : nullptr;
  MemoryDc memory(dc, surface);
  RECT drawn = Win(plan.drawn);
  if (memory) {
    const SkinRect& p = plan.picture;
    MemoryDc picture(dc, buffer->Picture(dc, source, plan));
    if (picture) {
      BitBlt(memory.Dc(), 0, 0, p.right - p.left, p.bottom - p.top, picture.Dc(), 0, 0, SRCCOPY);
    } else {
      DrawBackground(memory.Dc(), 0, 0, source, plan, back.get());
    }
    DrawHover(memory.Dc(), 0, 0, source, plan);
    // The rest of the client area gets the back colour, the picture one copy: nothing on the
    // screen is painted twice, so nothing flickers.
    const int saved = SaveDC(dc);
    ExcludeClipRect(dc, drawn.left, drawn.top, drawn.right, drawn.bottom);
    FillRect(dc, &client, back.get());
    RestoreDC(dc, saved);
    BitBlt(dc, drawn.left, drawn.top, drawn.right - drawn.left, drawn.bottom - drawn.top, memory.Dc(), 0, 0,
           SRCCOPY);
    return;
  }
  FillRect(dc, &client, back.get());
  DrawBackground(dc, plan.shift.x, plan.shift.y, source, plan, back.get());
  DrawHover(dc, plan.shift.x, plan.shift.y, source, plan);
}

// --- the frame's skin ---------------------------------------------------------------------------

FrameSkin::~FrameSkin() { RemoveCut(); }

void FrameSkin::Forget() {
  backBuffer.ForgetPicture();
  scaledZoom_ = 0;
  scaledPicture_.reset();
  scaledBackground_.reset();
  scaledHover_.reset();
  outlines_.clear();
}

bool FrameSkin::Load(const std::u16string& path) {
  Forget();
  background_.reset();
  hover_.reset();
  if (model.Load(path) != Skin::kOk) return false;
  background_ = MakeSkinBitmap(*model.Background());
  if (!background_) {
    model.Clear();
    return false;
  }
  if (const SkinImage* hover = model.HoverImage()) hover_ = MakeSkinBitmap(*hover);
  return true;
}

bool FrameSkin::Turn(int quarterTurns) {
  if (((quarterTurns % 4) + 4) % 4 == model.QuarterTurns()) return true;
  Forget();
  if (!model.Turn(quarterTurns)) return false;
  OwnedBitmap background = MakeSkinBitmap(*model.Background());
  if (!background) return false;
  background_ = std::move(background);
  hover_.reset();
  if (const SkinImage* hover = model.HoverImage()) hover_ = MakeSkinBitmap(*hover);
  return true;
}

bool FrameSkin::ScaleTo(int zoom) {
  if (scaledZoom_ == zoom && scaledBackground_) return true;
  backBuffer.ForgetPicture();  // its picture names the bitmap that goes now
  scaledZoom_ = 0;
  scaledBackground_.reset();
  scaledHover_.reset();
  scaledPicture_.reset();
  if (!model.Background()) return false;
  scaledPicture_ = skin::ScalePicture(*model.Background(), zoom);
  if (!scaledPicture_) return false;
  scaledBackground_ = MakeSkinBitmap(*scaledPicture_);
  if (!scaledBackground_) return false;
  if (const SkinImage* hover = model.HoverImage()) {
    if (auto scaled = skin::ScalePicture(*hover, zoom)) scaledHover_ = MakeSkinBitmap(*scaled);
  }
  scaledZoom_ = zoom;
  return true;
}

SkinPaintSource FrameSkin::Source(COLORREF backColor, int zoom) {
  SkinPaintSource s;
  s.clipColor = COLORREF(model.ClipColor());
  s.backColor = backColor;
  if (ScaleTo(zoom)) {
    s.background = scaledBackground_.get();
    s.width = scaledPicture_->Width();
    s.height = scaledPicture_->Height();
    s.hover = scaledHover_.get();
    s.scaled = true;
    return s;
  }
  // No scaled picture: the platform stretches the one as read.
  s.background = background_.get();
  s.width = model.Width();
  s.height = model.Height();
  s.hover = hover_.get();
  return s;
}

bool FrameSkin::CutWindow(HWND frame, int zoom) {
  RemoveCut();
  auto kept = outlines_.find(zoom);
  if (kept == outlines_.end()) {
    if (!ScaleTo(zoom)) return false;
    OwnedRegion made = WindowRegionFromBitmap(scaledPicture_.get(), model.ClipColor());
    if (!made) return false;
    kept = outlines_.emplace(zoom, std::move(made)).first;
  }
  OwnedRegion region(CreateRectRgn(0, 0, 0, 0));
  if (!region || CombineRgn(region.get(), kept->second.get(), nullptr, RGN_COPY) == ERROR) return false;
  const SkinRect size = skin::PictureRect(model, zoom);
  SetWindowPos(frame, nullptr, 0, 0, size.right, size.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!SetWindowRgn(frame, region.get(), TRUE)) return false;
  region.release();  // the window owns it now
  cutWindow_ = frame;
  return true;
}

void FrameSkin::RemoveCut() {
  if (cutWindow_ && IsWindow(cutWindow_)) SetWindowRgn(cutWindow_, nullptr, TRUE);
  cutWindow_ = nullptr;
}

}  // namespace kestrin

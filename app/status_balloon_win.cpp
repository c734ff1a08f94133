#include "app/status_balloon_win.h"

#include "app/dpi_win.h"
#include "platform/wide_text.h"

#include <algorithm>

namespace kestrin {

namespace {

constexpr UINT_PTR kTimeoutTimer = 1;
constexpr UINT_PTR kFadeTimer = 2;
constexpr DWORD kFadeMs = 200;
constexpr UINT kFadeStepMs = 20;
constexpr UINT kTextFormat = DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_EDITCONTROL;

COLORREF Mix(COLORREF a, COLORREF b, int percentOfB) {
  auto ch = [&](int shift) {
    int x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    return static_cast<COLORREF>((x * (100 - percentOfB) + y * percentOfB) / 100) << shift;
  };
  return ch(0) | ch(8) | ch(16);
}


bool FadeWanted() {
  BOOL animation = FALSE, fade = FALSE;
  SystemParametersInfoW(SPI_GETTOOLTIPANIMATION, 0, &animation, 0);
  SystemParametersInfoW(SPI_GETTOOLTIPFADE, 0, &fade, 0);
  return animation && fade;
}

balloon::Rect WorkAreaNear(POINT p) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &info)) r = info.rcWork;
  return {r.left, r.top, r.right, r.bottom};
}

bool IsInputPress(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN: case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN: case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN: case WM_NCMBUTTONDBLCLK:
    case WM_KEYDOWN: case WM_SYSKEYDOWN:
      return true;
    default:
      return false;
  }
}

}  // namespace

StatusBalloon::StatusBalloon(HINSTANCE instance) : instance_(instance) {
  // Until the frame has found the notification area: where a taskbar without one puts it.
  balloon::Point fallback = balloon::BalloonAnchor(std::nullopt, GetSystemMetrics(SM_CXSCREEN),
                                                   GetSystemMetrics(SM_CYSCREEN));
  anchor_ = POINT{fallback.x, fallback.y};
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &win::WindowThunk<StatusBalloon>;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // fails harmlessly when a second balloon object registers it again
}

StatusBalloon::~StatusBalloon() {
  Close();
  if (owner_) DestroyWindow(owner_);
}

void StatusBalloon::EnsureFont(UINT dpi) {
  if (font_ && fontDpi_ == dpi) return;
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(9, int(dpi), 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, L"Arial", LF_FACESIZE);
  font_.reset(CreateFontIndirectW(&lf));
  fontDpi_ = font_ ? dpi : 0;
}

void StatusBalloon::ShowStatus(const std::u16string& text, std::uint32_t ms) {
  // The window text ends at a NUL; the painted text does the same.
  text_ = text.substr(0, text.find(u'\0'));
  const bool created = hwnd_ == nullptr;
  const bool fade = created && FadeWanted();
  if (created && !CreateBalloonWindow(fade)) {
    text_.clear();
    return;
  }
  // Size and place first, then the text: a reader that sees the new text (tests read it from
  // another process) sees the window laid out for it.
  ApplyLayout();
  SetWindowTextW(hwnd_, plat::Wide(text_));
  if (!hook_) hook_.reset(SetWindowsHookExW(WH_GETMESSAGE, &StatusBalloon::InputHook, nullptr, GetCurrentThreadId()));
  SetTimer(hwnd_, kTimeoutTimer, std::max<std::uint32_t>(ms, 1), nullptr);  // replaces a running one
  if (created) {
    if (fade) {
      SetLayeredWindowAttributes(hwnd_, 0, 0, LWA_ALPHA);
      fadeStart_ = GetTickCount();
      SetTimer(hwnd_, kFadeTimer, kFadeStepMs, nullptr);
    }
    ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  }
  InvalidateRect(hwnd_, nullptr, TRUE);
}

bool StatusBalloon::CreateBalloonWindow(bool fade) {
  DWORD ex = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | (fade ? WS_EX_LAYERED : 0);
  if (!owner_) {
    owner_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             instance_, nullptr);
  }
  hwnd_ = CreateWindowExW(ex, kClassName, L"", WS_POPUP, 0, 0, 0, 0, owner_, nullptr, instance_, this);
  haveShape_ = false;
  return hwnd_ != nullptr;
}

void StatusBalloon::SetAnchor(POINT anchor) {
  anchor_ = anchor;
  if (hwnd_) {
    ApplyLayout();
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
}

void StatusBalloon::ApplyLayout() {
  // The font, margins and stem of the anchor's monitor.
  const UINT dpi = dpi::ForPoint(anchor_);
  EnsureFont(dpi);
  const balloon::Rect work = WorkAreaNear(anchor_);
  RECT measured{0, 0, balloon::MaxTextWidth(work), 0};
  if (win::WindowDc dc(hwnd_); dc) {
    win::SelectGuard font(dc.get(), font_.get());
    DrawTextW(dc.get(), plat::Wide(text_), static_cast<int>(text_.size()), &measured, kTextFormat | DT_CALCRECT);
  }
  balloon::Layout l = balloon::LayoutBalloon({anchor_.x, anchor_.y}, work,
                                             measured.right - measured.left,
                                             measured.bottom - measured.top, int(dpi));
  // What the text was measured in (the layout may widen the body for the stem, not the text).
  measuredWidth_ = std::min<int>(measured.right - measured.left, l.text.Width());
  SetWindowPos(hwnd_, HWND_TOPMOST, l.window.left, l.window.top, l.window.Width(),
               l.window.Height(), SWP_NOACTIVATE);

  // Replace the shape only when it changed: setting a region repaints the whole window.
  const bool sameShape = haveShape_ && l.body == layout_.body && l.stem[0] == layout_.stem[0] &&
                         l.stem[1] == layout_.stem[1] && l.stem[2] == layout_.stem[2];
  layout_ = l;
  if (sameShape) return;
  const int corner = balloon::SizesFor(int(dpi)).cornerEllipse;
  win::Region body(CreateRoundRectRgn(l.body.left, l.body.top, l.body.right + 1, l.body.bottom + 1,
                                      corner, corner));
  // The layout names pixels; a polygon region leaves out its right and bottom boundary, so those
  // corners move out by one and the tip pixel itself is part of the shape.
  POINT tri[3];
  int maxX = l.stem[0].x, maxY = l.stem[0].y;
  for (const balloon::Point& p : l.stem) {
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  for (int i = 0; i < 3; ++i) {
    tri[i] = POINT{l.stem[i].x + (l.stem[i].x == maxX ? 1 : 0), l.stem[i].y + (l.stem[i].y == maxY ? 1 : 0)};
  }
  win::Region stem(CreatePolygonRgn(tri, 3, WINDING));
  if (!body || !stem) return;
  CombineRgn(body.get(), body.get(), stem.get(), RGN_OR);
  if (!shape_) shape_.reset(CreateRectRgn(0, 0, 0, 0));
  if (shape_) CombineRgn(shape_.get(), body.get(), nullptr, RGN_COPY);
  if (SetWindowRgn(hwnd_, body.get(), TRUE)) {
    body.release();  // the window owns the region now
    haveShape_ = true;
  }
}

void StatusBalloon::Close() {
  hook_.reset();
  if (!hwnd_) return;
  HWND hwnd = hwnd_;
  hwnd_ = nullptr;
  win::UnbindWindow(hwnd);  // its last messages take the default path
  ShowWindow(hwnd, SW_HIDE);  // no fade-out
  DestroyWindow(hwnd);
  text_.clear();
}

// The hook has no context argument and runs on the thread that installed it: the balloon is found
// among that thread's windows, bound to its window at creation.
StatusBalloon* StatusBalloon::OnThisThread() {
  struct Search {
    StatusBalloon* found = nullptr;
  } search;
  EnumThreadWindows(GetCurrentThreadId(), [](HWND hwnd, LPARAM p) -> BOOL {
    wchar_t name[64];
    if (!GetClassNameW(hwnd, name, 64) || lstrcmpW(name, kClassName) != 0) return TRUE;
    auto* self = reinterpret_cast<StatusBalloon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self || self->hwnd_ != hwnd || !self->hook_) return TRUE;
    reinterpret_cast<Search*>(p)->found = self;
    return FALSE;
  }, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

LRESULT CALLBACK StatusBalloon::InputHook(int code, WPARAM wParam, LPARAM lParam) {
  StatusBalloon* self = OnThisThread();
  HHOOK hook = self ? self->hook_.get() : nullptr;
  LRESULT result = CallNextHookEx(hook, code, wParam, lParam);
  if (code == HC_ACTION && self) {
    const MSG* m = reinterpret_cast<const MSG*>(lParam);
    if (m && IsInputPress(m->message)) self->Close();
  }
  return result;
}

LRESULT StatusBalloon::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_ACTIVATEAPP:
      if (!wParam) Close();  // the activation went to another application
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_TIMER:
      OnTimer(wParam);
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wParam, lParam);
  }
}

void StatusBalloon::OnTimer(UINT_PTR id) {
  if (id == kTimeoutTimer) {
    Close();
  } else if (id == kFadeTimer) {
    DWORD elapsed = GetTickCount() - fadeStart_;
    BYTE alpha = static_cast<BYTE>(std::min<DWORD>(255, elapsed * 255 / kFadeMs));
    SetLayeredWindowAttributes(hwnd_, 0, alpha, LWA_ALPHA);
    if (alpha == 255) KillTimer(hwnd_, kFadeTimer);
  }
}

void StatusBalloon::OnPaint() {
  win::PaintDc paint(hwnd_);
  HDC dc = paint.get();
  if (!dc) return;
  const COLORREF back = GetSysColor(COLOR_INFOBK);
  const COLORREF fore = GetSysColor(COLOR_INFOTEXT);
  RECT client;
  GetClientRect(hwnd_, &client);
  {
    win::Brush background(CreateSolidBrush(back));
    FillRect(dc, &client, background.get());
  }
  if (shape_ && haveShape_) {
    // A soft inner edge, then the border proper.
    win::Brush inner(CreateSolidBrush(Mix(back, fore, 25)));
    win::Brush border(CreateSolidBrush(fore));
    FrameRgn(dc, shape_.get(), inner.get(), 2, 2);
    FrameRgn(dc, shape_.get(), border.get(), 1, 1);
  }
  win::SelectGuard font(dc, font_.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, fore);
  // The same font, flags and width as the measurement, so the lines break where they were
  // measured; not clipped to the rectangle, whose width is the text's advance: a last glyph whose
  // ink reaches past its advance ("]", ".") would lose those pixels, often all of them. The
  // margins around the text hold that overhang.
  RECT text{layout_.text.left, layout_.text.top, layout_.text.left + measuredWidth_, layout_.text.bottom};
  DrawTextW(dc, plat::Wide(text_), static_cast<int>(text_.size()), &text, kTextFormat | DT_NOCLIP);
}

}  // namespace kestrin

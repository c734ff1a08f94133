#include "app/copy_progress_win.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/dpi_win.h"
#include "platform/win_handles.h"
#include "commands/command_ids.h"
#include "platform/wide_text.h"

namespace kestrin {
namespace {

COLORREF Ref(ProgressColor c) { return RGB(c.r, c.g, c.b); }

constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX;

// The picture is laid out in 96-DPI pixels and drawn at the window's DPI.
struct Painter {
  HDC dc;
  int dpi;

  int Px(int v) const { return MulDiv(v, dpi, 96); }
  RECT Win(const ProgressRect& r) const { return RECT{Px(r.left), Px(r.top), Px(r.right), Px(r.bottom)}; }

  void Text(const std::u16string& text, const ProgressRect& r, ProgressColor color) const {
    SetTextColor(dc, Ref(color));
    RECT rc = Win(r);
    DrawTextW(dc, plat::Wide(text), int(text.size()), &rc, kTextFormat);  // clipped to rc
  }

  void Fill(const ProgressRect& r, ProgressColor color) const {
    win::Brush brush(CreateSolidBrush(Ref(color)));
    RECT rc = Win(r);
    FillRect(dc, &rc, brush.get());
  }

  void Bar(const ProgressBarPicture& bar) const {
    if (!bar.shown) return;
    Fill(bar.shadow, kProgressShadow);
    {
      win::Pen line(CreatePen(PS_INSIDEFRAME, std::max(1, Px(1)), RGB(0, 0, 0)));
      win::SelectGuard pen(dc, line ? line.get() : GetStockObject(BLACK_PEN));
      win::SelectGuard brush(dc, GetStockObject(WHITE_BRUSH));
      const RECT f = Win(bar.frame);
      Rectangle(dc, f.left, f.top, f.right, f.bottom);
    }
    Text(bar.text, bar.frame, kProgressBarText);
    Fill(bar.fill, kProgressFill);
    // The same text again, white, only where the fill is.
    int saved = SaveDC(dc);
    const RECT f = Win(bar.fill);
    IntersectClipRect(dc, f.left, f.top, f.right, f.bottom);
    Text(bar.text, bar.frame, kProgressFillText);
    RestoreDC(dc, saved);
  }
};

// The modeless dialog: 119 x 70 dialog units, "System" 9, one Cancel button (IDCANCEL) at
// (66, 54), 50 x 13. Built in memory, so that it needs no resource script.
std::vector<WORD> DialogTemplate() {
  std::vector<WORD> t;
  auto dword = [&](DWORD v) {
    t.push_back(LOWORD(v));
    t.push_back(HIWORD(v));
  };
  auto text = [&](const wchar_t* s) {
    for (; *s; ++s) t.push_back(WORD(*s));
    t.push_back(0);
  };
  dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE);
  dword(0);  // extended style
  t.push_back(1);  // one control
  for (short v : {0, 0, 119, 70}) t.push_back(WORD(v));
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class
  text(L"Copy to mobile device");
  t.push_back(9);
  text(L"System");
  if (t.size() % 2) t.push_back(0);  // the item starts on a DWORD boundary
  dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
  dword(0);
  for (short v : {66, 54, 50, 13}) t.push_back(WORD(v));
  t.push_back(IDCANCEL);
  t.push_back(0xFFFF);
  t.push_back(0x0080);  // button
  text(L"Cancel");
  t.push_back(0);  // no creation data
  return t;
}

}  // namespace

CopyProgressDialog::~CopyProgressDialog() {
  if (HWND w = hwnd_.load()) DestroyWindow(w);
}

bool CopyProgressDialog::Create(HWND parent, HINSTANCE instance) {
  if (HWND old = hwnd_.load()) DestroyWindow(old);
  state_.Created();
  filter_.Reset();
  drawn_.reset();
  std::vector<WORD> t = DialogTemplate();
  HWND w = CreateDialogIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), parent,
                                      &win::DialogThunk<CopyProgressDialog>, reinterpret_cast<LPARAM>(this));
  return w != nullptr;
}

long CopyProgressDialog::SendCopyProgress(std::uint64_t done, std::uint64_t total) {
  HWND w = hwnd_.load();
  if (!w) return 0;
  long answer = 0;
  if (!filter_.NeedsWindow(done, total, &answer)) return answer;
  return long(SendMessageW(w, WM_COPY_PROGRESS, WPARAM(done), LPARAM(total)));
}

void CopyProgressDialog::Close() {
  if (HWND w = hwnd_.load()) SendMessageW(w, WM_COMMAND, IDOK, 0);
}

INT_PTR CopyProgressDialog::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND w = hwnd_.load();
  switch (msg) {
    case WM_INITDIALOG:
      FitToPicture();
      Centre();
      return TRUE;
    case WM_COPY_PROGRESS:
      SetWindowLongPtrW(w, DWLP_MSGRESULT, LONG_PTR(OnCopyProgress(std::uint64_t(wParam), std::uint64_t(lParam))));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        // Between reports too (connecting, waiting for a reply): the copy stops at once.
        if (onCancel_) onCancel_();
        state_.cancelled = true;  // the window stays until the copy thread closes it
        filter_.Cancelled();
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK) {
        DestroyWindow(w);
        return TRUE;
      }
      return FALSE;
    case WM_PAINT:
      // The dialog's own paint covers the drawn area; the next report draws it again.
      drawn_.reset();
      filter_.Invalidate();
      return FALSE;
    case WM_DESTROY:
      SetWindowLongPtrW(w, DWLP_USER, 0);
      hwnd_ = nullptr;
      drawn_.reset();
      return FALSE;
    default:
      return FALSE;
  }
}

// The dialog units follow the dialog font, which need not grow with the DPI as the picture does:
// the window grows to hold the picture, with the Cancel button below it.
void CopyProgressDialog::FitToPicture() {
  HWND w = hwnd_.load();
  HWND cancel = GetDlgItem(w, IDCANCEL);
  if (!cancel) return;
  const int dpi = int(dpi::ForWindow(w));
  auto px = [dpi](int v) { return MulDiv(v, dpi, 96); };
  RECT client{}, button{};
  GetClientRect(w, &client);
  GetWindowRect(cancel, &button);
  MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&button), 2);
  const int bw = std::max<int>(button.right - button.left, px(100));
  const int bh = std::max<int>(button.bottom - button.top, px(26));
  const int top = std::max<int>(button.top, px(kProgressArea.bottom + 8));
  const int width = std::max<int>(client.right, px(kProgressArea.right) + 1);
  const int height = std::max<int>(client.bottom, top + bh + px(6));
  const int left = std::min<int>(button.left, width - bw - px(6));
  if (left != button.left || top != button.top || bw != button.right - button.left ||
      bh != button.bottom - button.top)
    SetWindowPos(cancel, nullptr, left, top, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);
  if (width == client.right && height == client.bottom) return;
  RECT outer{0, 0, width, height};
  AdjustWindowRectEx(&outer, DWORD(GetWindowLongW(w, GWL_STYLE)), FALSE, DWORD(GetWindowLongW(w, GWL_EXSTYLE)));
  SetWindowPos(w, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CopyProgressDialog::Centre() {
  HWND w = hwnd_.load();
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT self{};
  GetWindowRect(w, &self);
  RECT over = work;
  HWND owner = GetWindow(w, GW_OWNER);
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &over);
  int width = self.right - self.left, height = self.bottom - self.top;
  int x = over.left + ((over.right - over.left) - width) / 2;
  int y = over.top + ((over.bottom - over.top) - height) / 2;
  if (x + width > work.right) x = work.right - width;
  if (y + height > work.bottom) y = work.bottom - height;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  SetWindowPos(w, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CopyProgressDialog::OnCopyProgress(std::uint64_t done, std::uint64_t total) {
  if (state_.OnReport(done, total) != 0) return -1;  // cancelled: stop, draw nothing
  CopyProgressPicture picture = MakeCopyProgressPicture(state_);
  if (drawn_ && *drawn_ == picture) return 0;
  Paint(picture);
  drawn_ = std::move(picture);
  return 0;
}

void CopyProgressDialog::Paint(const CopyProgressPicture& p) {
  HWND w = hwnd_.load();
  win::WindowDc window(w);
  if (!window) return;
  const int dpi = int(dpi::ForWindow(w));
  const Painter scale{nullptr, dpi};
  const int width = scale.Px(kProgressArea.right - kProgressArea.left);
  const int height = scale.Px(kProgressArea.bottom - kProgressArea.top);
  win::MemoryDc memory(CreateCompatibleDC(window.get()));
  win::Bitmap bitmap(CreateCompatibleBitmap(window.get(), width, height));
  if (!memory || !bitmap) return;
  HDC dc = memory.get();
  const Painter paint{dc, dpi};
  win::SelectGuard bitmapIn(dc, bitmap.get());
  paint.Fill(kProgressArea, kProgressBackground);
  {
    win::Pen line(CreatePen(PS_SOLID, std::max(1, paint.Px(1)), RGB(0, 0, 0)));
    win::SelectGuard pen(dc, line ? line.get() : GetStockObject(BLACK_PEN));
    MoveToEx(dc, paint.Px(kProgressRuleLeft), paint.Px(kProgressRuleY), nullptr);
    LineTo(dc, paint.Px(kProgressRuleRight), paint.Px(kProgressRuleY));
  }
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(kProgressFontPoints, dpi, 72);
  lf.lfCharSet = DEFAULT_CHARSET;
  std::wcscpy(lf.lfFaceName, L"Arial");
  win::Font font(CreateFontIndirectW(&lf));
  win::SelectGuard fontIn(dc, font.get());
  SetBkMode(dc, TRANSPARENT);
  paint.Text(p.name, kProgressNameRect, kProgressText);
  paint.Text(p.fromTo, kProgressFromToRect, kProgressText);
  paint.Bar(p.current);
  paint.Bar(p.overall);
  BitBlt(window.get(), 0, 0, width, height, dc, 0, 0, SRCCOPY);
}

}  // namespace kestrin

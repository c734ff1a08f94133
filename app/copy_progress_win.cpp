#include "app/copy_progress_win.h"

#include <cstring>
#include <vector>

#include "app/win_handles.h"
#include "commands/command_ids.h"

namespace kestrin {
namespace {

COLORREF Ref(ProgressColor c) { return RGB(c.r, c.g, c.b); }
RECT Win(const ProgressRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX;

void Text(HDC dc, const std::u16string& text, const ProgressRect& r, ProgressColor color) {
  SetTextColor(dc, Ref(color));
  RECT rc = Win(r);
  DrawTextW(dc, W(text), int(text.size()), &rc, kTextFormat);  // clipped to rc
}

void Fill(HDC dc, const ProgressRect& r, ProgressColor color) {
  win::Brush brush(CreateSolidBrush(Ref(color)));
  RECT rc = Win(r);
  FillRect(dc, &rc, brush.get());
}

void Bar(HDC dc, const ProgressBarPicture& bar) {
  if (!bar.shown) return;
  Fill(dc, bar.shadow, kProgressShadow);
  {
    win::SelectGuard pen(dc, GetStockObject(BLACK_PEN));
    win::SelectGuard brush(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, bar.frame.left, bar.frame.top, bar.frame.right, bar.frame.bottom);
  }
  Text(dc, bar.text, bar.frame, kProgressBarText);
  Fill(dc, bar.fill, kProgressFill);
  // The same text again, white, only where the fill is.
  int saved = SaveDC(dc);
  IntersectClipRect(dc, bar.fill.left, bar.fill.top, bar.fill.right, bar.fill.bottom);
  Text(dc, bar.text, bar.frame, kProgressFillText);
  RestoreDC(dc, saved);
}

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
  const int width = kProgressArea.right - kProgressArea.left;
  const int height = kProgressArea.bottom - kProgressArea.top;
  win::MemoryDc memory(CreateCompatibleDC(window.get()));
  win::Bitmap bitmap(CreateCompatibleBitmap(window.get(), width, height));
  if (!memory || !bitmap) return;
  HDC dc = memory.get();
  win::SelectGuard bitmapIn(dc, bitmap.get());
  Fill(dc, kProgressArea, kProgressBackground);
  {
    win::SelectGuard pen(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, kProgressRuleLeft, kProgressRuleY, nullptr);
    LineTo(dc, kProgressRuleRight, kProgressRuleY);
  }
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(kProgressFontPoints, GetDeviceCaps(window.get(), LOGPIXELSY), 72);
  lf.lfCharSet = DEFAULT_CHARSET;
  std::wcscpy(lf.lfFaceName, L"Arial");
  win::Font font(CreateFontIndirectW(&lf));
  win::SelectGuard fontIn(dc, font.get());
  SetBkMode(dc, TRANSPARENT);
  Text(dc, p.name, kProgressNameRect, kProgressText);
  Text(dc, p.fromTo, kProgressFromToRect, kProgressText);
  Bar(dc, p.current);
  Bar(dc, p.overall);
  BitBlt(window.get(), 0, 0, width, height, dc, 0, 0, SRCCOPY);
}

}  // namespace kestrin

#include "app/no_handset_panel_win.h"

#include <algorithm>

#include "commands/command_ids.h"
#include "platform/wide_text.h"

namespace kestrin {
namespace {

constexpr int kWidth96 = 380;
constexpr int kPadding96 = 12;
constexpr int kLineGap96 = 6;
constexpr int kButtonHeight96 = 26;
constexpr int kButtonWidth96 = 150;
constexpr UINT kTextFormat = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL;

}  // namespace

bool NoHandsetPanel::Create(HWND frame, HINSTANCE instance) {
  frame_ = frame;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &win::WindowThunk<NoHandsetPanel>;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  if (!CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, frame, nullptr, instance, this))
    return false;
  const int dpi = 96;
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(9, dpi, 72);
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, L"Tahoma", LF_FACESIZE);
  font_.reset(CreateFontIndirectW(&lf));
  lf.lfWeight = FW_BOLD;
  bold_.reset(CreateFontIndirectW(&lf));
  connectIp_ = CreateWindowExW(0, L"BUTTON", L"Connect IP...", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
                               0, 0, 0, hwnd_, HMENU(UINT_PTR(ID_CONNECT_IP)), instance, nullptr);
  connectActiveSync_ = CreateWindowExW(0, L"BUTTON", L"Connect ActiveSync",
                                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, hwnd_,
                                       HMENU(UINT_PTR(ID_CONNECT)), instance, nullptr);
  keepWindow_ = CreateWindowExW(0, L"BUTTON", L"Keep Window When Disconnected",
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0, 0, 0, hwnd_,
                                HMENU(UINT_PTR(ID_KEEP_WINDOW)), instance, nullptr);
  for (HWND b : {connectIp_, connectActiveSync_, keepWindow_})
    if (b) SendMessageW(b, WM_SETFONT, WPARAM(font_.get()), FALSE);
  return true;
}

int NoHandsetPanel::Px(int px96) const { return px96; }

void NoHandsetPanel::Show(bool show) {
  shown_ = show && hwnd_;
  if (hwnd_) ShowWindow(hwnd_, show ? SW_SHOWNA : SW_HIDE);
}

void NoHandsetPanel::SetFacts(const NoHandsetFacts& facts) {
  lines_ = NoHandsetLines(facts);
  if (keepWindow_) SendMessageW(keepWindow_, BM_SETCHECK, facts.keepWindow ? BST_CHECKED : BST_UNCHECKED, 0);
  std::u16string text;
  for (const std::u16string& line : lines_) {
    if (!text.empty()) text += u"\r\n";
    text += line;
  }
  Layout();
  if (hwnd_) {
    SetWindowTextW(hwnd_, plat::Wide(text));
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
}

// Each line measured with word wrapping in the panel's width; the buttons below them.
void NoHandsetPanel::Layout() {
  lineRects_.clear();
  const int width = Px(kWidth96), pad = Px(kPadding96);
  int y = pad;
  win::WindowDc dc(hwnd_);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    RECT r{pad, y, width - pad, y};
    if (dc) {
      win::SelectGuard font(dc.get(), i == 0 ? bold_.get() : font_.get());
      DrawTextW(dc.get(), plat::Wide(lines_[i]), int(lines_[i].size()), &r, kTextFormat | DT_CALCRECT);
    }
    r.right = width - pad;
    lineRects_.push_back(r);
    y = r.bottom + Px(kLineGap96);
  }
  y += Px(kLineGap96);
  const int bw = Px(kButtonWidth96), bh = Px(kButtonHeight96);
  if (connectIp_) SetWindowPos(connectIp_, nullptr, pad, y, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);
  if (connectActiveSync_)
    SetWindowPos(connectActiveSync_, nullptr, pad + bw + pad, y, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);
  y += bh + Px(kLineGap96) * 2;
  if (keepWindow_) SetWindowPos(keepWindow_, nullptr, pad, y, width - 2 * pad, bh, SWP_NOZORDER | SWP_NOACTIVATE);
  size_ = {width, y + bh + pad};
}

void NoHandsetPanel::OnPaint() {
  win::PaintDc paint(hwnd_);
  HDC dc = paint.get();
  if (!dc) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (std::size_t i = 0; i < lines_.size() && i < lineRects_.size(); ++i) {
    win::SelectGuard font(dc, i == 0 ? bold_.get() : font_.get());
    RECT r = lineRects_[i];
    DrawTextW(dc, plat::Wide(lines_[i]), int(lines_[i].size()), &r, kTextFormat);
  }
}

LRESULT NoHandsetPanel::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: OnPaint(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_COMMAND:
      // A button: the frame runs the command as if it came from the tray.
      if (HIWORD(wParam) == BN_CLICKED && frame_) PostMessageW(frame_, WM_COMMAND, LOWORD(wParam), 0);
      return 0;
    default: return DefWindowProcW(hwnd_, msg, wParam, lParam);
  }
}

}  // namespace kestrin

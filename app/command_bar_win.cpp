#include "app/command_bar_win.h"

#include "app/dpi_win.h"

#include <cwctype>
#include <string>

namespace kestrin {
namespace {

constexpr int kFirstButtonId = 0xE100;  // toolbar-private ids, never sent as commands
CommandBar* g_tracking = nullptr;      // the bar whose pop-up is open (one per UI thread)

wchar_t MnemonicOf(const std::wstring& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] == L'&') {
      ++i;
      continue;
    }
    return wchar_t(std::towlower(text[i + 1]));
  }
  return 0;
}

std::wstring MenuText(HMENU menu, int index) {
  wchar_t buf[128] = {};
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof(mii);
  mii.fMask = MIIM_STRING;
  mii.dwTypeData = buf;
  mii.cch = 127;
  if (!GetMenuItemInfoW(menu, UINT(index), TRUE, &mii)) return {};
  return buf;
}

}  // namespace

bool CommandBar::Create(HWND parent, HWND owner, HMENU menu) {
  owner_ = owner;
  menu_ = menu;
  bar_ = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                         WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | TBSTYLE_FLAT |
                             TBSTYLE_LIST | TBSTYLE_TRANSPARENT | CCS_NODIVIDER | CCS_NORESIZE |
                             CCS_NOPARENTALIGN,
                         0, 0, 0, 0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!bar_) return false;
  SendMessageW(bar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageW(bar_, TB_SETBITMAPSIZE, 0, MAKELONG(0, 0));
  SendMessageW(bar_, TB_SETPARENT, WPARAM(owner), 0);
  count_ = GetMenuItemCount(menu);
  for (int i = 0; i < count_; ++i) {
    std::wstring text = MenuText(menu, i);
    TBBUTTON b{};
    b.iBitmap = I_IMAGENONE;
    b.idCommand = kFirstButtonId + i;
    b.fsState = TBSTATE_ENABLED;
    b.fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE | BTNS_SHOWTEXT;
    b.iString = INT_PTR(text.c_str());
    SendMessageW(bar_, TB_ADDBUTTONSW, 1, LPARAM(&b));
  }
  SendMessageW(bar_, TB_AUTOSIZE, 0, 0);
  return true;
}

void CommandBar::SetDpi(UINT dpi) {
  if (!bar_) return;
  NONCLIENTMETRICSW metrics;
  if (!dpi::NonClientMetrics(metrics, dpi)) return;
  win::Font font(CreateFontIndirectW(&metrics.lfMenuFont));
  if (!font) return;
  SendMessageW(bar_, WM_SETFONT, WPARAM(font.get()), TRUE);
  font_ = std::move(font);  // the old font goes once the bar no longer uses it
  // The buttons as tall as the font's lines with the room a menu bar has around them at 96 DPI.
  int lineHeight = 0;
  if (win::WindowDc dc(bar_); dc) {
    win::SelectGuard selected(dc.get(), font_.get());
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc.get(), &tm)) lineHeight = tm.tmHeight;
  }
  if (lineHeight > 0) SendMessageW(bar_, TB_SETBUTTONSIZE, 0, MAKELONG(0, lineHeight + dpi::Scale(9, dpi)));
  SendMessageW(bar_, TB_AUTOSIZE, 0, 0);
}

SIZE CommandBar::IdealSize() const {
  SIZE s{0, 0};
  if (bar_) SendMessageW(bar_, TB_GETMAXSIZE, 0, LPARAM(&s));
  // The buttons' height when the bar reports less (a font given after its buttons were made).
  DWORD bs = bar_ ? DWORD(SendMessageW(bar_, TB_GETBUTTONSIZE, 0, 0)) : 0;
  if (s.cy < HIWORD(bs)) s.cy = HIWORD(bs);
  return s;
}

bool CommandBar::OnNotify(NMHDR* hdr) {
  if (hdr->hwndFrom != bar_ || hdr->code != NM_LDOWN) return false;
  auto* mouse = reinterpret_cast<NMMOUSE*>(hdr);
  int index = int(mouse->dwItemSpec) - kFirstButtonId;
  if (index < 0 || index >= count_) return false;
  Track(index, false);
  return true;
}

bool CommandBar::OnKeyMenu(wchar_t ch) {
  if (!bar_ || count_ == 0) return false;
  if (ch == 0 || ch == L' ') {
    if (ch == L' ') return false;  // Alt+Space: the system menu
    Track(0, true);
    return true;
  }
  wchar_t lower = wchar_t(std::towlower(ch));
  for (int i = 0; i < count_; ++i) {
    if (MnemonicOf(MenuText(menu_, i)) == lower) {
      Track(i, true);
      return true;
    }
  }
  // A pop-up without a mnemonic ("View") answers to its first letter, as in a menu bar.
  for (int i = 0; i < count_; ++i) {
    std::wstring text = MenuText(menu_, i);
    if (MnemonicOf(text) == 0 && !text.empty() && wchar_t(std::towlower(text[0])) == lower) {
      Track(i, true);
      return true;
    }
  }
  return false;
}

void CommandBar::OnMenuSelect(WPARAM wParam, LPARAM lParam) {
  selectedMenu_ = reinterpret_cast<HMENU>(lParam);
  selectedIsPopup_ = (HIWORD(wParam) & MF_POPUP) != 0;
}

int CommandBar::ButtonAt(POINT screenPoint) const {
  POINT p = screenPoint;
  ScreenToClient(bar_, &p);
  int hit = int(SendMessageW(bar_, TB_HITTEST, 0, LPARAM(&p)));
  return hit >= 0 && hit < count_ ? hit : -1;
}

LRESULT CALLBACK CommandBar::MenuHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == MSGF_MENU && g_tracking && g_tracking->HandleMenuMessage(reinterpret_cast<MSG*>(lParam)))
    return 1;
  HHOOK hook = g_tracking ? g_tracking->hook_.get() : nullptr;
  return CallNextHookEx(hook, code, wParam, lParam);
}

bool CommandBar::HandleMenuMessage(const MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    bool atTop = selectedMenu_ == nullptr || selectedMenu_ == openPopup_;
    if (msg->wParam == VK_LEFT && atTop) {
      nextIndex_ = (openIndex_ + count_ - 1) % count_;
      nextByKeyboard_ = true;
      EndMenu();
      return true;
    }
    if (msg->wParam == VK_RIGHT && atTop && !selectedIsPopup_) {
      nextIndex_ = (openIndex_ + 1) % count_;
      nextByKeyboard_ = true;
      EndMenu();
      return true;
    }
  } else if (msg->message == WM_MOUSEMOVE) {
    POINT p{short(LOWORD(msg->lParam)), short(HIWORD(msg->lParam))};
    if (p.x == lastMouse_.x && p.y == lastMouse_.y) return false;
    lastMouse_ = p;
    // Menu-mode mouse messages carry screen coordinates.
    int hit = ButtonAt(p);
    if (hit >= 0 && hit != openIndex_) {
      nextIndex_ = hit;
      nextByKeyboard_ = false;
      EndMenu();
      return true;
    }
  }
  return false;
}

void CommandBar::Track(int index, bool fromKeyboard) {
  if (g_tracking) return;  // a pop-up is open already
  g_tracking = this;
  hook_.reset(SetWindowsHookExW(WH_MSGFILTER, MenuHook, nullptr, GetCurrentThreadId()));
  while (index >= 0 && index < count_) {
    HMENU popup = GetSubMenu(menu_, index);
    if (!popup) break;
    RECT r{};
    SendMessageW(bar_, TB_GETITEMRECT, WPARAM(index), LPARAM(&r));
    MapWindowPoints(bar_, nullptr, reinterpret_cast<POINT*>(&r), 2);
    openPopup_ = popup;
    openIndex_ = index;
    nextIndex_ = -1;
    selectedMenu_ = nullptr;
    selectedIsPopup_ = false;
    GetCursorPos(&lastMouse_);
    SendMessageW(bar_, TB_PRESSBUTTON, WPARAM(kFirstButtonId + index), MAKELONG(TRUE, 0));
    // Opened from the keyboard, the first item is selected, as in a menu bar.
    if (fromKeyboard) PostMessageW(owner_, WM_KEYDOWN, VK_DOWN, 0);
    TPMPARAMS excl{};
    excl.cbSize = sizeof(excl);
    excl.rcExclude = r;
    TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_LEFTBUTTON, r.left,
                     r.bottom, owner_, &excl);
    SendMessageW(bar_, TB_PRESSBUTTON, WPARAM(kFirstButtonId + index), MAKELONG(FALSE, 0));
    index = nextIndex_;
    fromKeyboard = nextByKeyboard_;
  }
  hook_.reset();
  openPopup_ = nullptr;
  openIndex_ = -1;
  g_tracking = nullptr;
}

}  // namespace kestrin

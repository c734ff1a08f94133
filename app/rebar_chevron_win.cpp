#include "app/rebar_chevron_win.h"

#include <string>
#include <vector>

#include "platform/win_handles.h"
#include "commands/command_table.h"
#include "platform/wide_text.h"

namespace kestrin {

void ShowChevronMenu(HWND frame, const NMREBARCHEVRON& chevron, HWND bandChild, bool commandBar,
                     HMENU menu) {
  if (!bandChild) return;
  RECT visible;
  GetClientRect(bandChild, &visible);
  win::Menu owned(CreatePopupMenu());
  if (!owned) return;
  HMENU popup = owned.get();
  std::vector<int> borrowed;  // positions in popup of the menu's own pop-ups, taken back after
  const int count = int(SendMessageW(bandChild, TB_BUTTONCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    RECT r;
    TBBUTTON b{};
    if (!SendMessageW(bandChild, TB_GETITEMRECT, WPARAM(i), LPARAM(&r)) ||
        !SendMessageW(bandChild, TB_GETBUTTON, WPARAM(i), LPARAM(&b)))
      continue;
    if (r.right <= visible.right || (b.fsState & TBSTATE_HIDDEN)) continue;  // it shows
    if (commandBar) {
      HMENU sub = menu ? GetSubMenu(menu, i) : nullptr;
      wchar_t text[128] = {};
      if (!sub || GetMenuStringW(menu, UINT(i), text, 127, MF_BYPOSITION) <= 0) continue;
      AppendMenuW(popup, MF_POPUP | MF_STRING, UINT_PTR(sub), text);
      borrowed.push_back(GetMenuItemCount(popup) - 1);
    } else if (b.fsStyle & BTNS_SEP) {
      if (GetMenuItemCount(popup) > 0) AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    } else {
      std::u16string tip = TooltipFromString(CommandString(unsigned(b.idCommand)));
      std::wstring text(plat::WideView(tip));
      if (text.empty()) text = L"Command " + std::to_wstring(b.idCommand);
      UINT flags = MF_STRING | ((b.fsState & TBSTATE_ENABLED) ? 0 : MF_GRAYED) |
                   ((b.fsState & TBSTATE_CHECKED) ? MF_CHECKED : 0);
      AppendMenuW(popup, flags, UINT_PTR(b.idCommand), text.c_str());
    }
  }
  if (GetMenuItemCount(popup) > 0) {
    POINT at{chevron.rc.left, chevron.rc.bottom};
    MapWindowPoints(chevron.hdr.hwndFrom, nullptr, &at, 1);
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, at.x, at.y, 0, frame, nullptr);
  }
  // The menu's pop-ups belong to the menu: take them out before the pop-up is destroyed.
  for (auto it = borrowed.rbegin(); it != borrowed.rend(); ++it) RemoveMenu(popup, UINT(*it), MF_BYPOSITION);
}

}  // namespace kestrin

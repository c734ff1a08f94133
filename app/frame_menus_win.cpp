// The frame's menus: the toolbar's states pushed at idle, the check marks of opening menus and
// the context menu.
#include "app/main_frame_win.h"

#include <optional>

#include "app/frame_bars_win.h"
#include "app/menus_win.h"
#include "commands/command_ids.h"
#include "commands/command_table.h"
#include "config/settings.h"

namespace kestrin {

void CMainFrame::OnIdle() { bars_.PushStates(uiState_.TakeToolbarChanges()); }

LRESULT CMainFrame::OnNotify(NMHDR* hdr) { return bars_.OnNotify(hdr) ? TRUE : 0; }

void CMainFrame::OnInitMenuPopup(HMENU menu) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    UINT id = GetMenuItemID(menu, i);
    if (id == UINT(-1)) continue;  // a sub-menu or separator
    if (auto check = uiState_.MenuCheck(id))
      CheckMenuItem(menu, UINT(i), MF_BYPOSITION | (*check ? MF_CHECKED : MF_UNCHECKED));
  }
}

void CMainFrame::OnContextMenu(POINT clientPoint) {
  win::Menu popup = CreatePopupFromNodes(ContextMenu(), [this](unsigned id) -> std::optional<bool> {
    if (id == ID_SHOW_SKIN && settings_.ShowSkin) return true;
    return std::nullopt;
  });
  if (!popup) return;
  POINT p = clientPoint;
  ClientToScreen(hwnd_, &p);
  TrackPopupMenu(popup.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd_, nullptr);
}

}  // namespace kestrin

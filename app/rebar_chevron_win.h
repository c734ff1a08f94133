// The rebar's chevrons: a band too narrow for its buttons shows a chevron at its right end, and
// pressing it lists what does not fit (the toolbar's commands, the command bar's menus), so every
// command stays reachable however narrow the window is.
#pragma once

#include <windows.h>

#include <commctrl.h>

namespace kestrin {

// The band style that asks for a chevron once the band is narrower than its ideal width.
inline constexpr UINT kChevronBandStyle = RBBS_USECHEVRON;

// Handles RBN_CHEVRONPUSHED: opens, below the chevron, a pop-up of the buttons of the band's child
// that are cut off. For a command bar (commandBar true) each of them is its menu's pop-up
// (menu's top-level item at the same position); otherwise each is the button's command, with its
// tooltip as text. The pop-up is owned by frame, which gets the chosen command as WM_COMMAND.
void ShowChevronMenu(HWND frame, const NMREBARCHEVRON& chevron, HWND bandChild, bool commandBar,
                     HMENU menu);

}  // namespace kestrin

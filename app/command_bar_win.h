// CommandBar: the main menu carried by a flat toolbar in the frame's rebar (band 0), so that the
// menu sits in the rebar beside the toolbar band. Each top-level pop-up of the menu is a text
// button; pressing it, or Alt with its mnemonic, or F10, opens the pop-up below it, owned by the
// frame (so WM_INITMENUPOPUP reaches the frame's UI map and the chosen item arrives as an ordinary
// WM_COMMAND). While a pop-up is open, Left/Right and moving the mouse over another button switch
// to the neighbouring pop-up, as in a menu bar.
#pragma once

#include "platform/win_handles.h"

#include <windows.h>

#include <commctrl.h>

namespace kestrin {

class CommandBar {
 public:
  CommandBar() = default;
  ~CommandBar() = default;
  CommandBar(const CommandBar&) = delete;
  CommandBar& operator=(const CommandBar&) = delete;

  // Creates the bar as a child of parent (the rebar) with commands going to owner (the frame).
  // The bar does not own menu.
  bool Create(HWND parent, HWND owner, HMENU menu);
  HWND Window() const { return bar_; }
  SIZE IdealSize() const;
  // The menu font of the system for dpi (the monitor's), and the buttons sized to it.
  void SetDpi(UINT dpi);

  // NM_LDOWN from the bar: opens the pressed button's pop-up. True when handled.
  bool OnNotify(NMHDR* hdr);
  // WM_SYSCOMMAND SC_KEYMENU with the typed character (0 for Alt alone or F10). True when a
  // pop-up was opened.
  bool OnKeyMenu(wchar_t ch);
  // WM_MENUSELECT while one of our pop-ups is open.
  void OnMenuSelect(WPARAM wParam, LPARAM lParam);

 private:
  void Track(int index, bool fromKeyboard);
  static LRESULT CALLBACK MenuHook(int code, WPARAM wParam, LPARAM lParam);
  bool HandleMenuMessage(const MSG* msg);
  int ButtonAt(POINT screenPoint) const;

  HWND bar_ = nullptr;
  win::Font font_;
  HWND owner_ = nullptr;
  HMENU menu_ = nullptr;
  int count_ = 0;
  // While tracking:
  HMENU openPopup_ = nullptr;
  int openIndex_ = -1;
  int nextIndex_ = -1;
  bool nextByKeyboard_ = false;
  HMENU selectedMenu_ = nullptr;
  bool selectedIsPopup_ = false;
  win::Hook hook_;  // the menu hook while a pop-up is tracked
  POINT lastMouse_{-1, -1};
};

}  // namespace kestrin

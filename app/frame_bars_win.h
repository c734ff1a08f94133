// The frame's bars: a rebar at the top of the frame with the command bar (the main menu) as band 0
// and the toolbar (buttons from the command table) as band 1, the toolbar's glyphs drawn for the
// monitor's DPI, and the main menu that the command bar carries.
//
// The frame creates them once its window exists (Create), asks for their room (Visible, Height),
// shows and hides the bands, hands them the notifications and menu keys that are theirs, and pushes
// the toolbar's check and enable states. All of it on the UI thread.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <memory>
#include <span>

#include "app/ui_state.h"
#include "platform/win_handles.h"

namespace kestrin {

class CommandBar;

class FrameBars {
 public:
  static constexpr int kBandCommandBar = 0;
  static constexpr int kBandToolbar = 1;

  // heightChanged: the rebar changed its height (its bands wrapped or were resized), which the
  // frame's layout follows.
  explicit FrameBars(std::function<void()> heightChanged);
  ~FrameBars();
  FrameBars(const FrameBars&) = delete;
  FrameBars& operator=(const FrameBars&) = delete;

  // The menu, the rebar and both bars in the frame's window, drawn for dpi. False when one could
  // not be made.
  bool Create(HWND frame, HINSTANCE instance, UINT dpi);
  // The toolbar's glyphs drawn for the DPI, and both bands sized to their bars.
  void SetDpi(UINT dpi);

  // The rebar's own visibility, not its parent's: the frame is hidden most of the time.
  bool Visible() const;
  int Height() const;
  // Shows or hides one band; with both hidden the rebar takes no room at all.
  void ShowBand(int band, bool show);
  // The rebar follows a new width of the frame.
  void Resize();

  // The main menu (null before Create).
  HMENU Menu() const { return menu_.get(); }

  // The toolbar's check and enable states.
  void PushStates(std::span<const UiStateTable::ToolbarUpdate> updates);
  // WM_NOTIFY of the command bar, the toolbar's tooltips and the rebar (its chevrons and its
  // height); true when the command bar took it (the answer is TRUE then, 0 otherwise).
  bool OnNotify(NMHDR* hdr);
  void OnMenuSelect(WPARAM wParam, LPARAM lParam);
  // Alt with a letter: true when the command bar, shown, opened the menu it names.
  bool OnKeyMenu(wchar_t key);

 private:
  std::function<void()> heightChanged_;
  HWND frame_ = nullptr;
  HWND rebar_ = nullptr;
  HWND toolbar_ = nullptr;
  UINT dpi_ = 96;
  win::Menu menu_;  // the main menu, carried by the command bar
  win::ImageList images_;
  std::unique_ptr<CommandBar> commandBar_;
};

}  // namespace kestrin

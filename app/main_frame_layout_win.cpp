// CMainFrame's layout: the outer size, the placement of the bars and the view, the decorations
// switch and full screen. The arithmetic is app/layout.h's; this file reads the system metrics
// and window rectangles and applies the results.
#include "app/main_frame_win.h"
#include "app/no_handset_panel_win.h"

#include <algorithm>

#include "app/cursor_handoff_win.h"
#include "app/dpi_win.h"
#include "app/main_frame_parts_win.h"
#include "app/remote_view_win.h"
#include "commands/command_ids.h"
#include "config/settings.h"
#include "session/status_sink.h"

namespace kestrin {

using frame::kDecorationStyles;

// --- layout -----------------------------------------------------------------------------------

layout::FrameMetrics CMainFrame::CurrentFrameMetrics() const {
  layout::FrameMetrics m;
  m.sizingFrame = dpi::Metric(SM_CYFRAME, dpi_) + dpi::Metric(SM_CXPADDEDBORDER, dpi_);
  m.caption = dpi::Metric(SM_CYCAPTION, dpi_);
  m.menuBar = dpi::Metric(SM_CYMENUSIZE, dpi_);
  m.rebarVisible = bars_.Visible();
  m.rebarHeight = bars_.Height();
  return m;
}

layout::FitInput CMainFrame::CurrentFitInput() const {
  layout::FitInput f;
  layout::OuterSizeInput& in = f.frame;
  in.metrics = CurrentFrameMetrics();
  in.showSkin = skin_->Shown();
  in.showMenu = settings_.ShowMenu;
  in.connected = view_->HasScreen();  // a lost session keeps its screen's place
  in.screenWidth = view_->ScreenWidth();
  in.screenHeight = view_->ScreenHeight();
  in.skinBackground = skin_->BackgroundSize();
  f.dpi = int(dpi_);
  f.fullScreen = showState_ == FrameShowState::FullScreen;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (hwnd_ && GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &mi)) {
    const RECT& area = f.fullScreen ? mi.rcMonitor : mi.rcWork;
    f.area = {area.right - area.left, area.bottom - area.top};
  } else {
    f.area = {screenWidth_, screenHeight_};
  }
  return f;
}

int CMainFrame::ShownZoom() const { return std::min(settings_.Zoom, fitZoom_); }

int CMainFrame::PixelZoom() const { return layout::PixelZoom(ShownZoom(), int(dpi_)); }

void CMainFrame::RefreshFit() {
  const int before = PixelZoom();
  fitZoom_ = layout::FitZoom(CurrentFitInput());
  view_->SetPixelZoom(PixelZoom());
  uiState_.UpdateFromSettings(CurrentUiSettings());
  if (PixelZoom() != before) {
    skin_->ReapplyCut(PixelZoom());
    if (view_->Window()) InvalidateRect(view_->Window(), nullptr, TRUE);
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
}

void CMainFrame::OnAdjustWindowSize() {
  // A new handset screen size (a rotation) moves the hand-off's zone with it, and may ask for
  // another skin or the skin turned.
  handoff_->OnScreenSize(view_->ScreenWidth(), view_->ScreenHeight());
  skin_->FitToScreen();
  RefreshFit();
  layout::OuterSizeInput in = CurrentFitInput().frame;
  in.zoom = PixelZoom();
  // The "no handset" panel, while it shows, sizes the client as a screen of its size would.
  const bool panel = !in.connected && PanelShown();
  if (!in.connected && panel_ && !panel) panel_->Show(false);
  if (in.connected && PanelShown()) panel_->Show(false);
  if (panel) {
    in.connected = true;
    in.showSkin = false;
    in.screenWidth = panel_->Size().cx;
    in.screenHeight = panel_->Size().cy;
    in.zoom = 100;
  }
  auto size = layout::OuterWindowSize(in);
  if (!size) return;
  // A window that its new size would take past the work area of its monitor moves back inside,
  // just as far as it must; one that stays inside keeps its place (full screen covers it all).
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  RECT now{};
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  layout::Point at{};
  if (showState_ != FrameShowState::FullScreen && !IsIconic(hwnd_) && GetWindowRect(hwnd_, &now) &&
      GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &mi)) {
    const layout::Rect wanted{now.left, now.top, now.left + size->cx, now.top + size->cy};
    at = layout::KeepInside(wanted, {mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom});
    if (at.x == now.left && at.y == now.top) flags |= SWP_NOMOVE;
  } else {
    flags |= SWP_NOMOVE;
  }
  SetWindowPos(hwnd_, nullptr, at.x, at.y, size->cx, size->cy, flags);
}

// The frame moved to a monitor of another DPI (or the monitor's DPI changed): the bars are drawn
// anew for it, and the window takes the size its handset, zoom and skin have there, at the place
// the system suggests (the system's own suggestion is the old size scaled, which the layout makes
// exact).
void CMainFrame::OnDpiChanged(UINT dpi, const RECT* suggested) {
  if (dpi == 0 || dpi == dpi_) return;
  dpi_ = dpi;
  bars_.SetDpi(dpi_);
  if (suggested)
    SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  UpdateLayout(true);
  SendMessageW(hwnd_, WM_ADJUST_WINDOW_SIZE, 0, 0);
  UpdateLayout(true);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void CMainFrame::UpdateLayout(bool resizeBars) {
  RECT client;
  GetClientRect(hwnd_, &client);
  bool rebarShown = bars_.Visible();
  if (rebarShown && resizeBars) bars_.Resize();
  if (!view_->Window()) return;
  layout::ViewPlacementInput in;
  in.client = {client.left, client.top, client.right, client.bottom};
  in.rebarVisible = rebarShown;
  in.rebarHeight = rebarShown ? bars_.Height() : 0;
  in.showSkin = skin_->Shown();
  in.skinScreen = skin_->ScreenRect();
  in.connected = view_->HasScreen();  // a lost session keeps its screen's place
  in.screenWidth = view_->ScreenWidth();
  in.screenHeight = view_->ScreenHeight();
  in.zoom = PixelZoom();
  in.fullScreen = showState_ == FrameShowState::FullScreen;
  in.desktop = {screenWidth_, screenHeight_};
  layout::Rect r = layout::ViewPlacement(in);
  // In a skin's hole the screen is drawn whole, however large it is.
  if (in.showSkin && in.skinScreen) {
    view_->SetScreenHole(r.Width(), r.Height());
  } else {
    view_->SetScreenHole(0, 0);
  }
  SetWindowPos(view_->Window(), nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  if (PanelShown())
    SetWindowPos(panel_->Window(), HWND_TOP, r.left, r.top, panel_->Size().cx, panel_->Size().cy, SWP_NOACTIVATE);
  RECT placed;
  GetWindowRect(view_->Window(), &placed);
  POINT origin{placed.left, placed.top};
  ScreenToClient(hwnd_, &origin);
  viewOrigin_ = {origin.x, origin.y, origin.x + (placed.right - placed.left), origin.y + (placed.bottom - placed.top)};
}

void CMainFrame::SetDecorations(bool show) {
  if (settings_.ShowMenu == show) return;
  LONG style = GetWindowLongW(hwnd_, GWL_STYLE);
  if (show) {
    SetWindowLongW(hwnd_, GWL_STYLE, style | LONG(kDecorationStyles));
    bars_.ShowBand(FrameBars::kBandCommandBar, true);
    bars_.ShowBand(FrameBars::kBandToolbar, settings_.ShowToolbar);
  } else {
    SetWindowLongW(hwnd_, GWL_STYLE, style & ~LONG(kDecorationStyles));
    bars_.ShowBand(FrameBars::kBandCommandBar, false);
    bars_.ShowBand(FrameBars::kBandToolbar, false);
  }
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  settings_.ShowMenu = show;
  uiState_.SetCheck(ID_SHOW_MENU, show);
}

layout::ZoomState CMainFrame::CurrentZoomState() const {
  return {settings_.Zoom, settings_.ZoomOnMaximized, savedZoom_,
          showState_ == FrameShowState::FullScreen};
}

// The zoom pair the core's full-screen rules gave, and the show state that goes with it.
void CMainFrame::ApplyZoomState(const layout::ZoomState& z) {
  settings_.Zoom = z.zoom;
  settings_.ZoomOnMaximized = z.zoomOnMaximized;
  savedZoom_ = z.savedZoom;
  showState_ = z.fullScreen ? FrameShowState::FullScreen : FrameShowState::Shown;
}

void CMainFrame::EnterFullScreen() {
  auto setSize = [&] {
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, screenWidth_ + 10, screenHeight_ + 10, SWP_NOMOVE | SWP_NOACTIVATE);
    InvalidateRect(hwnd_, nullptr, TRUE);
  };
  layout::ZoomState z = CurrentZoomState();
  if (!layout::EnterFullScreen(z)) {
    setSize();
    return;
  }
  ApplyZoomState(z);
  RefreshFit();
  skin_->ReapplyCut(PixelZoom());
  SetWindowLongW(hwnd_, GWL_STYLE, GetWindowLongW(hwnd_, GWL_STYLE) & ~LONG(kDecorationStyles));
  bars_.ShowBand(FrameBars::kBandCommandBar, false);
  bars_.ShowBand(FrameBars::kBandToolbar, false);
  setSize();
  SendDisplayState(true);
  status_.ShowStatus(kFullScreenHint, kFullScreenHintMs);
}

void CMainFrame::LeaveFullScreen() {
  layout::ZoomState z = CurrentZoomState();
  if (!layout::LeaveFullScreen(z)) return;
  ApplyZoomState(z);
  RefreshFit();
  ShowWindow(hwnd_, SW_RESTORE);
  if (settings_.ShowMenu) {
    SetWindowLongW(hwnd_, GWL_STYLE, GetWindowLongW(hwnd_, GWL_STYLE) | LONG(kDecorationStyles));
    SetMenu(hwnd_, nullptr);
    bars_.ShowBand(FrameBars::kBandCommandBar, true);
    bars_.ShowBand(FrameBars::kBandToolbar, settings_.ShowToolbar);
  }
  SetWindowPos(hwnd_, settings_.TopMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  ShowWindow(hwnd_, SW_SHOW);
  SetShowState(FrameShowState::Shown);
  RefreshFit();
  skin_->ReapplyCut(PixelZoom());
  InvalidateRect(hwnd_, nullptr, TRUE);
}

}  // namespace kestrin

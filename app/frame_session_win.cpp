// The frame's side of the session: the session and copy events, the settings burst to the
// handset, and the show state with its display-state message.
#include "session/wire.h"
#include "session/desk_conn.h"
#include "session/conn_manager.h"

#include "app/main_frame_win.h"
#include "app/statistics_win.h"

#include "app/cursor_handoff_win.h"
#include "app/frame_drops_win.h"
#include "app/no_handset_panel_win.h"
#include "app/main_frame_parts_win.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app/remote_view_win.h"
#include "app/tray_icon_win.h"
#include "app/ui_wait_win.h"
#include "commands/command_ids.h"
#include "config/settings.h"
#include "platform/files.h"
#include "session/session_events.h"
#include "session/status_sink.h"

namespace kestrin {

// --- session events ---------------------------------------------------------------------------

void CMainFrame::OnSessionEvent(WPARAM code, LPARAM arg) {
  switch (code) {
    case SessionEventCode::SessionOpened: tray_->ShowConnected(); break;
    case SessionEventCode::SessionRunning: OnSessionRunning(); break;
    case SessionEventCode::SessionClosed: OnSessionClosed(); break;
    case SessionEventCode::CopyStarted:
    case SessionEventCode::CopyFinished:
    case SessionEventCode::FileCopied:
      drops_->OnCopyEvent(code, arg);
      if (code == SessionEventCode::FileCopied) RunPendingExit();  // an Exit chosen during the run wait
      break;
    case SessionEventCode::VersionMismatch:
      status_.ShowStatus(u"Please install Kestrin on your mobile.(Version Mismatch)\n[Configure Mobile]-[Install]");
      break;
    default: break;
  }
}

void CMainFrame::SendSessionSettings() {
  view_->SendIfConnected(KV_CONTROL, CTRL_KEYSOUND, std::uint32_t(settings_.KeySound));
  view_->SendIfConnected(KV_CONTROL, CTRL_KEYINPUT, std::uint32_t(settings_.KeyInput));
  if (settings_.rotate) view_->SendIfConnected(KV_CONTROL, CTRL_ROTATE, std::uint32_t(settings_.rotateangle));
  view_->SendIfConnected(KV_CONTROL, CTRL_TIMEOUT, std::uint32_t(settings_.ConnectionTimeout));
}

void CMainFrame::OnSessionRunning() {
  if (!view_->IsConnected()) return;
  CDeskConn& conn = view_->Session();
  const DeviceGreeting g = conn.GreetingCopy();
  statistics_->SessionStarted();
  // The road, for a reconnect in place should this session be lost; back in place if it was one.
  const std::uint32_t ip = conn.PeerAddress();
  LostRoad road;
  if (conn.FromListening())
    road = activeSyncFound_ ? LostRoad::ActiveSync : LostRoad::Listening;
  else
    road = ip == CConnectionManager::kActiveSyncAgentAddress ? LostRoad::ActiveSync : LostRoad::Ip;
  reconnect_->OnSessionRunning(road, ip, conn_->IpPort());
  view_->ClearLost();
  handoff_->OnSessionRunning(view_->ScreenWidth(), view_->ScreenHeight(), settings_.Side);
  SendSessionSettings();
  char text[512];
  std::snprintf(text, sizeof(text), "Kestrin is now connected.\nConnected To: %s (%s)\nDisplay: %dx%d (%d)",
                g.label.c_str(), g.platform.c_str(), int(g.width), int(g.height), int(g.bitsPerPixel));
  std::u16string summary = plat::FromCodePage(text);
  if (summary.size() > 512) summary.resize(512);
  status_.ShowStatus(summary);
  tray_->SetTip(summary);
  if (showState_ == FrameShowState::Shown || recording_) SendDisplayState(true);
  // The screen takes the panel's place; a Connect IP that asked for the window gets it.
  if (std::exchange(showOnSession_, false) || PanelShown()) {
    if (panel_) panel_->Show(false);
    SendMessageW(hwnd_, WM_ADJUST_WINDOW_SIZE, 0, 0);
    Restore();
  }
}

void CMainFrame::OnSessionClosed() {
  tray_->ShowIdle();
  if (!KeepLostSession()) {
    if (showState_ == FrameShowState::FullScreen) Restore();
    Hide();
    status_.ShowStatus(u"Not Connected");
  }
  handoff_->OnSessionClosed();
  settings_.Save();
}

// --- the "no handset" panel ---------------------------------------------------------------------

bool CMainFrame::PanelShown() const { return panel_ && panel_->Visible(); }

void CMainFrame::RefreshPanel() {
  if (!panel_) return;
  NoHandsetFacts f;
  f.activeSyncFound = activeSyncFound_;
  f.desktopPort = settings_.Port_Desktop;
  f.listeningPort = view_->Session().ListeningPort();
  f.agentFromAnyAddress = settings_.AgentFromAnyAddress;
  for (std::uint32_t a : settings_.recentAddresses)
    if (a != 0) {
      f.lastIp = a;
      break;
    }
  if (f.lastIp == 0 && settings_.ConnectWithIP) f.lastIp = settings_.IP_Mobile;
  f.lastFailure = lastFailure_.Last();
  f.keepWindow = settings_.KeepWindowOnDisconnect;
  const SIZE before = panel_->Size();
  panel_->SetFacts(f);
  const SIZE after = panel_->Size();
  if (PanelShown() && (before.cx != after.cx || before.cy != after.cy)) SendMessageW(hwnd_, WM_ADJUST_WINDOW_SIZE, 0, 0);
}

void CMainFrame::ShowNoHandsetPanel() {
  if (view_->IsConnected() || !panel_) {
    Restore();
    return;
  }
  RefreshPanel();
  panel_->Show(true);
  SendMessageW(hwnd_, WM_ADJUST_WINDOW_SIZE, 0, 0);
  UpdateLayout(false);
  Restore();
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// --- show state -------------------------------------------------------------------------------

void CMainFrame::SendDisplayState(bool watched) {
  view_->SendIfConnected(KV_CONTROL, CTRL_VIEWSTATE, watched ? 2u : 0u);
  displayActive_ = watched;
}

void CMainFrame::SetShowState(FrameShowState state) {
  showState_ = state;
  // A running recording wants the handset's screen whether or not the window shows it.
  SendDisplayState(state == FrameShowState::Shown || state == FrameShowState::FullScreen || recording_);
}

void CMainFrame::Hide() {
  ShowWindow(hwnd_, SW_HIDE);
  SetShowState(FrameShowState::Hidden);
}

void CMainFrame::Minimize() {
  ShowWindow(hwnd_, SW_MINIMIZE);
  SetShowState(FrameShowState::Minimized);
}

void CMainFrame::Restore() {
  if (showState_ == FrameShowState::FullScreen) {
    LeaveFullScreen();
    return;
  }
  if (showState_ == FrameShowState::Minimized || showState_ == FrameShowState::Hidden) {
    view_->SendIfConnected(KV_CONTROL, CTRL_REFRESH, 0);
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(hwnd_);
    SetShowState(FrameShowState::Shown);
  }
}

}  // namespace kestrin

// The frame's side of reconnecting in place (KeepWindowOnDisconnect): a shown session that ends
// other than by the user keeps its window with the last picture dimmed, and is tried again.
#include "session/wire.h"
#include "session/desk_conn.h"
#include "session/conn_manager.h"

#include "app/frame_reconnect_win.h"
#include "app/main_frame_win.h"

#include "app/cursor_handoff_win.h"
#include "app/device_commands_win.h"
#include "app/remote_view_win.h"
#include "app/tray_icon_win.h"
#include "commands/command_ids.h"
#include "config/settings.h"
#include "platform/net.h"
#include "session/status_sink.h"

namespace kestrin {

namespace {
constexpr UINT_PTR kReconnectTimer = 0x5243;  // 'RC'
}  // namespace

FrameReconnect::FrameReconnect(const Services& s)
    : frame_(s.frame),
      failures_(s.failures),
      tries_(CReconnectInPlace::Services{s.session, s.settings, s.credentials, s.launcher, *this}) {}

void FrameReconnect::OnSessionRunning(LostRoad road, std::uint32_t ip, std::uint16_t port) {
  road_ = road;
  ip_ = ip;
  port_ = port;
  tries_.OnSessionRunning();
  userEnding_ = false;
}

void FrameReconnect::Begin() { tries_.Begin(road_, ip_, port_); }

void FrameReconnect::Cancel() { tries_.Cancel(); }

bool FrameReconnect::OnTimer(UINT_PTR id) {
  if (id != kReconnectTimer) return false;
  KillTimer(frame_.FrameWindow(), kReconnectTimer);  // one try a pause; the try sets the next
  tries_.OnPauseOver();
  return true;
}

void FrameReconnect::ShowLost(const std::u16string& text) { frame_.ShowLostSession(text); }

void FrameReconnect::StartPause(std::uint32_t ms) { SetTimer(frame_.FrameWindow(), kReconnectTimer, ms, nullptr); }

void FrameReconnect::StopPause() { KillTimer(frame_.FrameWindow(), kReconnectTimer); }

void FrameReconnect::GiveUp(const std::u16string& why) {
  failures_.ReportFailure({u"The handset could not be reconnected.", why,
                           u"Use Reset Password on the handset, or type its password in Connect IP."});
  frame_.EndReconnect();
}

void CMainFrame::ShowLostSession(const std::u16string& text) {
  view_->ShowLost(text, ID_RECONNECT_CANCEL);
  tray_->SetTip(text);
}

bool CMainFrame::KeepLostSession() {
  const bool shown = showState_ == FrameShowState::Shown || showState_ == FrameShowState::FullScreen ||
                     showState_ == FrameShowState::Minimized;
  const bool byUser = reconnect_->TakeUserEnding() || exitRequested_;
  if (!settings_.KeepWindowOnDisconnect || !shown || byUser) return false;
  view_->KeepLostPicture();
  reconnect_->Begin();
  return true;
}

void CMainFrame::CancelReconnect() {
  reconnect_->Cancel();
  if (!view_->IsLost()) return;
  view_->ClearLost();
  // The usual end of a session, which the lost one put off.
  if (!view_->IsConnected()) {
    if (showState_ == FrameShowState::FullScreen) Restore();
    Hide();
    status_.ShowStatus(u"Not Connected");
    PostMessageW(hwnd_, WM_ADJUST_WINDOW_SIZE, 0, 0);
  }
}

void CMainFrame::OnKeepWindow() {
  settings_.KeepWindowOnDisconnect = !settings_.KeepWindowOnDisconnect;
  uiState_.SetCheck(ID_KEEP_WINDOW, settings_.KeepWindowOnDisconnect);
  if (!settings_.KeepWindowOnDisconnect) CancelReconnect();
  RefreshPanel();  // its check box follows
}

}  // namespace kestrin

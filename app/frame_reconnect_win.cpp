// The frame's side of reconnecting in place (KeepWindowOnDisconnect): a shown session that ends
// other than by the user keeps its window with the last picture dimmed, and is tried again.
#include "session/wire.h"
#include "session/desk_conn.h"
#include "session/conn_manager.h"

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

class CMainFrame::FrameReconnectShell final : public ReconnectShell {
 public:
  explicit FrameReconnectShell(CMainFrame& f) : f_(f) {}
  void ShowLost(const std::u16string& text) override {
    f_.view_->ShowLost(text, ID_RECONNECT_CANCEL);
    f_.tray_->SetTip(text);
  }
  void StartPause(std::uint32_t ms) override { SetTimer(f_.hwnd_, kReconnectTimer, ms, nullptr); }
  void StopPause() override { KillTimer(f_.hwnd_, kReconnectTimer); }
  void GiveUp(const std::u16string& why) override {
    f_.failures_->ReportFailure({u"The handset could not be reconnected.", why,
                                 u"Use Reset Password on the handset, or type its password in Connect IP."});
    f_.CancelReconnect();
  }
 private:
  CMainFrame& f_;
};

void CMainFrame::CreateReconnect() {
  reconnectShell_ = std::make_unique<FrameReconnectShell>(*this);
  reconnect_ = std::make_unique<CReconnectInPlace>(
      CReconnectInPlace::Services{*connSession_, settings_, credentials_, devices_->Launcher(), *reconnectShell_});
}

bool CMainFrame::OnReconnectTimer(UINT_PTR id) {
  if (id != kReconnectTimer) return false;
  KillTimer(hwnd_, kReconnectTimer);  // one try a pause; the try sets the next
  reconnect_->OnPauseOver();
  return true;
}

bool CMainFrame::KeepLostSession() {
  const bool shown = showState_ == FrameShowState::Shown || showState_ == FrameShowState::FullScreen ||
                     showState_ == FrameShowState::Minimized;
  const bool byUser = std::exchange(userEnding_, false) || exitRequested_;
  if (!settings_.KeepWindowOnDisconnect || !shown || byUser) return false;
  view_->KeepLostPicture();
  reconnect_->Begin(sessionRoad_, sessionIp_, sessionPort_);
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

// The frame's commands: the handlers that the rows of app/frame_commands.h name, which every
// menu, accelerator, toolbar button, tray item and skin command reaches.
#include "session/wire.h"
#include "session/desk_conn.h"
#include "session/conn_manager.h"
#include "session/connection_dialogs.h"
#include "session/credentials.h"

#include "app/main_frame_win.h"

#include "app/main_frame_parts_win.h"

#include <shellapi.h>

#include <optional>
#include <string>

#include "app/capture_commands_win.h"
#include "app/conn_commands.h"
#include "app/cursor_handoff_win.h"
#include "app/device_commands_win.h"
#include "app/dialogs_win.h"
#include "app/frame_commands.h"
#include "app/remote_view_win.h"
#include "app/statistics_win.h"
#include "app/ui_wait_win.h"
#include "commands/command_ids.h"
#include "commands/command_table.h"
#include "config/settings.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/wide_text.h"
#include "session/status_sink.h"

namespace kestrin {
namespace {

std::u16string Percent(int zoom) {
  std::string digits = std::to_string(zoom);
  return std::u16string(digits.begin(), digits.end()) + u"%";
}

}  // namespace

// Runs the handler of the id's row (app/frame_commands.cpp); an id without a row does nothing.
void CMainFrame::OnCommand(unsigned id) {
  if (const FrameCommand* row = FindFrameCommand(id)) {
    using H = FrameHandler;
    switch (row->handler) {
      case H::Connection: RunConnectionCommand(id); break;
      case H::AutoConnect: OnAutoConnect(); break;
      case H::AlwaysOnTop: OnAlwaysOnTop(); break;
      case H::Zoom: OnZoom(id); break;
      case H::KeySound: OnKeySound(row->value); break;
      case H::KeyInput: OnKeyInput(row->value); break;
      case H::DeviceSetup: devices_->OnCommand(id); break;
      case H::Open: OnOpen(); break;
      case H::CursorSide: OnCursorSide(row->value); break;
      case H::ShowSkin: skin_->OnShowSkin(); break;
      case H::ShowMenu: OnShowMenu(); break;
      case H::Rotate: OnRotate(); break;
      case H::Refresh: OnRefresh(); break;
      case H::Statistics: statistics_->Show(); break;
      case H::KeepWindow: OnKeepWindow(); break;
      case H::CancelReconnect: CancelReconnect(); break;
      case H::Brelt: OnBrelt(); break;
      case H::OpenSettings: OnOpenSettings(); break;
      case H::ChangePassword: OnChangePassword(); break;
      case H::ResetPassword: OnResetPassword(); break;
      case H::Clipboard: OnClipboardCommand(id); break;
      case H::About: OnAbout(); break;
      case H::Exit: OnExit(); break;
      case H::ShowToolbar: OnShowToolbar(); break;
      case H::Capture: capture_->OnCommand(id); break;
      case H::HardwareKey: OnHardwareKey(id); break;
      case H::Swallow: break;
    }
  }
  RunPendingExit();
}

void CMainFrame::OnAutoConnect() {
  conn_->OnAutoConnect();
  uiState_.SetCheck(ID_AUTO_CONNECT, settings_.AutoConnect);
}

void CMainFrame::OnShowMenu() {
  SetDecorations(!settings_.ShowMenu);
  skin_->ReapplyCut(PixelZoom());
  SendMessageW(hwnd_, WM_ADJUST_WINDOW_SIZE, 0, 0);
}

void CMainFrame::OnRefresh() { view_->SendIfConnected(KV_CONTROL, CTRL_REFRESH, 0); }

void CMainFrame::OnClipboardCommand(unsigned id) { view_->OnClipboardCommand(id); }

void CMainFrame::OnHardwareKey(unsigned id) {
  if (std::uint8_t key = HardwareKeyFor(id)) view_->PressKey(key);
}

void CMainFrame::RunConnectionCommand(unsigned id) {
  if (devices_->DeferWhileBusy(id)) return;  // runs once the device command is over
  // The user's own road: a lost session's tries end; a session the user ends is not tried again.
  CancelReconnect();
  if (id == ID_DISCONNECT || id == ID_RECONNECT) reconnect_->UserEnds();
  // A Connect IP shows the window once its session runs.
  if (id == ID_CONNECT_IP) showOnSession_ = true;
  if (std::optional<ConnCommand> c = ConnCommandOf(id)) conn_->Run(*c);
  // Its session may still be reading the greeting: open is enough, it runs soon.
  if (id == ID_CONNECT_IP && !view_->Session().IsOpen()) showOnSession_ = false;
  devices_->PostDeferred();
}

// Exit chosen inside one of the UI thread's waits runs once the outermost wait is over.
void CMainFrame::RunPendingExit() {
  if (exitPending_ && wait_.Depth() == 0 && !conn_->Busy() && !devices_->Busy()) {
    exitPending_ = false;
    OnExit();
  }
}

void CMainFrame::OnAlwaysOnTop() {
  bool topmost = !(GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SetWindowPos(hwnd_, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  settings_.TopMost = topmost;
  uiState_.SetCheck(ID_ALWAYS_ON_TOP, topmost);
}

void CMainFrame::OnZoom(unsigned id) {
  RefreshFit();
  const int shown = ShownZoom();
  const layout::ZoomChoice choice = layout::ZoomWithin(id, shown, fitZoom_);
  if (choice.refused) {
    const int wanted = layout::ZoomAfterCommand(id, shown);
    status_.ShowStatus(u"Zoom " + Percent(wanted) + u" does not fit on this screen: the window would be larger than "
                       u"the screen.\nThe largest zoom that fits is " + Percent(fitZoom_) +
                       u" (View > Zoom > Fit to Screen).", 4000);
    return;
  }
  if (choice.zoom == shown) return;  // Zoom In at the fit, a preset already shown: nothing at all
  settings_.SetZoom(choice.zoom);
  RefreshFit();
  skin_->ReapplyCut(PixelZoom());
  SendMessageW(hwnd_, WM_ADJUST_WINDOW_SIZE, 0, 0);
  InvalidateRect(view_->Window(), nullptr, TRUE);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void CMainFrame::OnRotate() {
  view_->SendIfConnected(KV_CONTROL, CTRL_ROTATETOGGLE, std::uint32_t(settings_.rotateangle));
  settings_.rotate = settings_.rotate ? 0 : 1;
}

void CMainFrame::OnKeySound(int value) {
  settings_.SetKeySound(value);
  uiState_.UpdateFromSettings(CurrentUiSettings());
  view_->SendIfConnected(KV_CONTROL, CTRL_KEYSOUND, std::uint32_t(value));
}

void CMainFrame::OnKeyInput(int value) {
  settings_.SetKeyInput(value);
  uiState_.UpdateFromSettings(CurrentUiSettings());
  view_->SendIfConnected(KV_CONTROL, CTRL_KEYINPUT, std::uint32_t(value));
  if (value == 1) CompleteImeComposition();
}

void CMainFrame::OnCursorSide(int side) {
  settings_.Side = side;
  uiState_.UpdateFromSettings(CurrentUiSettings());
  handoff_->OnSideCommand(side);
}

void CMainFrame::OnShowToolbar() {
  settings_.ShowToolbar = !settings_.ShowToolbar;
  bars_.ShowBand(FrameBars::kBandToolbar, settings_.ShowToolbar && settings_.ShowMenu);
  uiState_.SetCheck(ID_VIEW_TOOLBAR, settings_.ShowToolbar);
  UpdateLayout(true);
  SendMessageW(hwnd_, WM_ADJUST_WINDOW_SIZE, 0, 0);
}

// Open always shows the window: with a session its screen, without one the "no handset" panel.
// Reconnect is tried first only where it has a road (ActiveSync here, or the IP road chosen):
// without either it could only advise a restart.
void CMainFrame::OnOpen() {
  if (!view_->IsConnected() && (activeSyncFound_ || settings_.ConnectWithIP)) {
    RunConnectionCommand(ID_RECONNECT);
    if (!view_->IsConnected()) wait_.Wait(1000);
  }
  if (view_->IsConnected()) {
    wait_.Wait(500);
    Restore();
  } else {
    ShowNoHandsetPanel();
  }
}

void CMainFrame::OnBrelt() {
  if (!view_->IsConnected()) return;
  std::u16string folder = plat::ProgramFolder();
  std::u16string path = plat::JoinPath(folder, u"brelt.exe");
  // The argument is formatted from the peer's address, never taken from outside text.
  std::string ip = net::FormatIp(view_->Session().PeerAddress());
  std::wstring arg(ip.begin(), ip.end());
  HINSTANCE r = ShellExecuteW(hwnd_, L"open", plat::Wide(path), arg.c_str(), plat::Wide(folder), SW_SHOWNORMAL);
  if (INT_PTR(r) <= 32) {
    std::wstring text = L"Unable to run 'Brelt' \n\n" + std::wstring(plat::WideView(path));
    MessageBoxW(hwnd_, text.c_str(), L"Warn", MB_OK | MB_ICONWARNING);
  }
}

void CMainFrame::OnOpenSettings() {
  std::u16string path = AppSettings::SettingsFilePath();
  ShellExecuteW(hwnd_, L"open", plat::Wide(path), nullptr, plat::Wide(plat::ProgramFolder()), SW_SHOWNORMAL);
}

void CMainFrame::OnChangePassword() {
  if (auto pw = ShowChangePasswordDialog(hwnd_, credentials_.user, credentials_.pass, *failures_))
    ApplyNewPassword(credentials_, *connSession_, *pw);
}

void CMainFrame::OnResetPassword() {
  devices_->RunGuarded(ID_RESET_PASSWORD, [this] { ResetPassword(credentials_, status_, devices_->PasswordReset()); });
}

void CMainFrame::OnAbout() { ShowAboutDialog(hwnd_, *failures_); }

void CMainFrame::OnExit() {
  if (conn_->Busy() || wait_.Depth() > 0 || devices_->Busy()) {
    exitPending_ = true;  // runs when the waiting command is over
    return;
  }
  exitRequested_ = true;
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  PostQuitMessage(0);
}

}  // namespace kestrin

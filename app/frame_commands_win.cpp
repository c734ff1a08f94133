// The frame's commands: the table of {id, handler} that every menu, accelerator, toolbar
// button, tray item and skin command reaches, and the handlers themselves.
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

// Every command of the frame and its handler; a command without a row does nothing.
std::span<const CMainFrame::CommandHandler> CMainFrame::CommandHandlers() {
  using F = CMainFrame;
  static const CommandHandler rows[] = {
      {ID_CONNECT, [](F& f, unsigned id) { f.RunConnectionCommand(id); }},
      {ID_CONNECT_IP, [](F& f, unsigned id) { f.RunConnectionCommand(id); }},
      {ID_RECONNECT, [](F& f, unsigned id) { f.RunConnectionCommand(id); }},
      {ID_CONNECT_AUTO, [](F& f, unsigned id) { f.RunConnectionCommand(id); }},
      {ID_DISCONNECT, [](F& f, unsigned id) { f.RunConnectionCommand(id); }},
      {ID_AUTO_CONNECT, [](F& f, unsigned) { f.OnAutoConnect(); }},
      {ID_ALWAYS_ON_TOP, [](F& f, unsigned) { f.OnAlwaysOnTop(); }},
      {ID_ZOOM_50, [](F& f, unsigned id) { f.OnZoom(id); }},
      {ID_ZOOM_100, [](F& f, unsigned id) { f.OnZoom(id); }},
      {ID_ZOOM_200, [](F& f, unsigned id) { f.OnZoom(id); }},
      {ID_ZOOM_300, [](F& f, unsigned id) { f.OnZoom(id); }},
      {ID_ZOOM_IN, [](F& f, unsigned id) { f.OnZoom(id); }},
      {ID_ZOOM_OUT, [](F& f, unsigned id) { f.OnZoom(id); }},
      {ID_ZOOM_FIT, [](F& f, unsigned id) { f.OnZoom(id); }},
      {ID_KEYSOUND_MUTE, [](F& f, unsigned) { f.OnKeySound(0); }},
      {ID_KEYSOUND_SOFT, [](F& f, unsigned) { f.OnKeySound(1); }},
      {ID_KEYSOUND_LOUD, [](F& f, unsigned) { f.OnKeySound(2); }},
      {ID_KEYINPUT_DEFAULT, [](F& f, unsigned) { f.OnKeyInput(0); }},
      {ID_KEYINPUT_CHARACTER, [](F& f, unsigned) { f.OnKeyInput(1); }},
      {ID_MOBILE_INSTALL, [](F& f, unsigned id) { f.devices_->OnCommand(id); }},
      {ID_MOBILE_UNINSTALL, [](F& f, unsigned id) { f.devices_->OnCommand(id); }},
      {ID_MOBILE_QUIT, [](F& f, unsigned id) { f.devices_->OnCommand(id); }},
      {ID_OPEN, [](F& f, unsigned) { f.OnOpen(); }},
      {ID_CURSOR_DISABLE, [](F& f, unsigned) { f.OnCursorSide(0); }},
      {ID_CURSOR_RIGHT, [](F& f, unsigned) { f.OnCursorSide(2); }},
      {ID_CURSOR_LEFT, [](F& f, unsigned) { f.OnCursorSide(1); }},
      {ID_SHOW_SKIN, [](F& f, unsigned) { f.OnShowSkin(); }},
      {ID_SHOW_MENU, [](F& f, unsigned) { f.OnShowMenu(); }},
      {ID_ROTATE, [](F& f, unsigned) { f.OnRotate(); }},
      {ID_REFRESH, [](F& f, unsigned) { f.OnRefresh(); }},
      {ID_STATISTICS, [](F& f, unsigned) { f.statistics_->Show(); }},
      {ID_KEEP_WINDOW, [](F& f, unsigned) { f.OnKeepWindow(); }},
      {ID_RECONNECT_CANCEL, [](F& f, unsigned) { f.CancelReconnect(); }},
      {ID_BRELT, [](F& f, unsigned) { f.OnBrelt(); }},
      {ID_OPEN_SETTINGS, [](F& f, unsigned) { f.OnOpenSettings(); }},
      {ID_CHANGE_PASSWORD, [](F& f, unsigned) { f.OnChangePassword(); }},
      {ID_RESET_PASSWORD, [](F& f, unsigned) { f.OnResetPassword(); }},
      {ID_EDIT_COPY, [](F& f, unsigned id) { f.OnClipboardCommand(id); }},
      {ID_EDIT_CUT, [](F& f, unsigned id) { f.OnClipboardCommand(id); }},
      {ID_EDIT_PASTE, [](F& f, unsigned id) { f.OnClipboardCommand(id); }},
      {ID_APP_ABOUT, [](F& f, unsigned) { f.OnAbout(); }},
      {ID_APP_EXIT, [](F& f, unsigned) { f.OnExit(); }},
      {ID_VIEW_TOOLBAR, [](F& f, unsigned) { f.OnShowToolbar(); }},
      {ID_SAVE_SCREEN_CLIPBOARD, [](F& f, unsigned id) { f.capture_->OnCommand(id); }},
      {ID_SAVE_SCREEN_FILE, [](F& f, unsigned id) { f.capture_->OnCommand(id); }},
      {ID_VIDEO_RECORD, [](F& f, unsigned id) { f.capture_->OnCommand(id); }},
      // Accelerators that swallow their keys.
      {ID_FILE_NEW, [](F&, unsigned) {}},
      {ID_FILE_OPEN, [](F&, unsigned) {}},
      {ID_KEY_CTRL_TOGGLE, [](F&, unsigned) {}},
      // The handset's hardware keys.
      {ID_KEY_SOFT1, [](F& f, unsigned id) { f.OnHardwareKey(id); }},
      {ID_KEY_SOFT2, [](F& f, unsigned id) { f.OnHardwareKey(id); }},
      {ID_KEY_TALK, [](F& f, unsigned id) { f.OnHardwareKey(id); }},
      {ID_KEY_END, [](F& f, unsigned id) { f.OnHardwareKey(id); }},
      {ID_KEY_VOLUME_UP, [](F& f, unsigned id) { f.OnHardwareKey(id); }},
      {ID_KEY_VOLUME_DOWN, [](F& f, unsigned id) { f.OnHardwareKey(id); }},
      {ID_KEY_STAR, [](F& f, unsigned id) { f.OnHardwareKey(id); }},
      {ID_KEY_POUND, [](F& f, unsigned id) { f.OnHardwareKey(id); }},
      {ID_KEY_HOME, [](F& f, unsigned id) { f.OnHardwareKey(id); }},
      {ID_KEY_SCREEN_OFF, [](F& f, unsigned id) { f.OnHardwareKey(id); }},
  };
  return rows;
}

void CMainFrame::OnCommand(unsigned id) {
  for (const CommandHandler& row : CommandHandlers()) {
    if (row.id != id) continue;
    row.run(*this, id);
    break;
  }
  RunPendingExit();
}

void CMainFrame::OnAutoConnect() {
  conn_->OnAutoConnect();
  uiState_.SetCheck(ID_AUTO_CONNECT, settings_.AutoConnect);
}

void CMainFrame::OnShowMenu() {
  SetDecorations(!settings_.ShowMenu);
  ReapplyWindowCut(PixelZoom());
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
  if (id == ID_DISCONNECT || id == ID_RECONNECT) userEnding_ = true;
  // A Connect IP shows the window once its session runs.
  if (id == ID_CONNECT_IP) showOnSession_ = true;
  if (std::optional<ConnCommand> c = ConnCommandOf(id)) conn_->Run(*c);
  // Its session may still be reading the greeting: open is enough, it runs soon.
  if (id == ID_CONNECT_IP && !view_->Session().IsOpen()) showOnSession_ = false;
  devices_->PostDeferred();
}

// Exit chosen inside one of the UI thread's waits runs once the outermost wait is over.
void CMainFrame::RunPendingExit() {
  if (exitPending_ && wait_.Depth() == 0 && !(conn_ && conn_->Busy()) && !(devices_ && devices_->Busy())) {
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
  ReapplyWindowCut(PixelZoom());
  SendMessageW(hwnd_, WM_ADJUST_WINDOW_SIZE, 0, 0);
  InvalidateRect(view_->hwnd(), nullptr, TRUE);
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
  if (handoff_) handoff_->OnSideCommand(side);
}

void CMainFrame::OnShowToolbar() {
  settings_.ShowToolbar = !settings_.ShowToolbar;
  ShowBand(frame::kBandToolbar, settings_.ShowToolbar && settings_.ShowMenu);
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
  if ((conn_ && (conn_->Busy() || wait_.Depth() > 0)) || (devices_ && devices_->Busy())) {
    exitPending_ = true;  // runs when the waiting command is over
    return;
  }
  exitRequested_ = true;
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  PostQuitMessage(0);
}

}  // namespace kestrin

// The program's entry and exit, and its composition root: the command line, the single-instance
// hand-over, then the settings and credentials (loaded here, after the check, and saved when
// wWinMain's objects end: sec.ini first, then Kestrin.ini, while this copy still holds the
// instance mutex), the services handed down to the frame, and the frame's message loop.
// The session's header comes before <windows.h> (session/wire.h names its message types after
// the window messages, which <windows.h> defines as macros).
#include "session/desk_conn.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/failure_notice_win.h"
#include "app/main_frame_win.h"
#include "app/status_balloon_win.h"
#include "app/ui_wait_win.h"
#include "app/view_input_win.h"
#include "platform/win_handles.h"
#include "commands/command_ids.h"
#include "config/settings.h"
#include "devicesetup/auto_start_win.h"
#include "devicesetup/rapi_library_win.h"
#include "devicesetup/remote_api_bridge.h"
#include "input/pelto_hook_win.h"
#include "input/pointer_input.h"
#include "capture/module_loaders_win.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/wide_text.h"
#include "session/credentials.h"

namespace kestrin {
namespace {

constexpr HRESULT kFail = HRESULT(0x80004005L);
constexpr HRESULT kInvalidArg = HRESULT(0x80070057L);
constexpr int kInstanceAttempts = 25;

DeskConnSettings SessionSettingsOf(const AppSettings& s) {
  DeskConnSettings d;
  d.connectionTimeout = s.ConnectionTimeout;
  d.desktopPort = s.Port_Desktop;
  d.agentFromAnyAddress = s.AgentFromAnyAddress;
  return d;
}

// 0: go on as the first copy, holding *mutex for its whole life; 1: another copy was found and
// told; negative: an error. A second copy reads AutoConnect from the settings' file and writes
// nothing.
int CheckSingleInstance(bool activeSyncStart, win::KernelHandle* mutex) {
  std::wstring name = CMainFrame::ProductName();
  if (name.empty()) return kFail;
  for (int attempt = 0; attempt < kInstanceAttempts; ++attempt) {
    win::KernelHandle m(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!m) return GetLastError() == ERROR_INVALID_HANDLE ? kInvalidArg : kFail;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      *mutex = std::move(m);
      return 0;
    }
    m.reset();
    HWND first = FindWindowW(name.c_str(), nullptr);
    if (!first) {
      Sleep(100);  // the first copy is still starting
      continue;
    }
    SetForegroundWindow(first);
    if (activeSyncStart) {
      AppSettings peek;  // bound to no file: read only
      peek.Load(AppSettings::SettingsFilePath());
      if (peek.AutoConnect) PostMessageW(first, WM_COMMAND, ID_CONNECT_AUTO, 0);
    } else {
      // A user who starts Kestrin again wants its window: Open Kestrin, as from the tray.
      PostMessageW(first, WM_COMMAND, ID_OPEN, 0);
    }
    return 1;
  }
  return 0;
}

// openAtStart: the window opens at once (a first start, before any Kestrin.ini was written), as
// Open Kestrin from the tray would open it.
int RunFrame(HINSTANCE instance, AppSettings& settings, Credentials& credentials,
             const std::u16string& statsFile, bool openAtStart) {
  StatusBalloon balloon(instance);
  FailureNotice notice(instance);
  balloon.SetFailureSink(notice);
  int exitCode = 0;
  {
    UiWaitPump wait;
    // ActiveSync's remote API, loaded by name once for the process (absent: every bridge call
    // fails softly); its waits on this thread keep the window answering. It outlives the frame.
    CRapiLibrary rapi(GetCurrentThreadId(), &wait);
    CRapiBridge bridge(rapi);
    // The pointer hand-off's hook: pelto.dll beside the program, or nothing to hook with.
    std::unique_ptr<InputHookService> hooks = MakeInputHookService();
    // The image and video modules, loaded when a capture needs them. They outlive the frame.
    capture::GravoImageWriter images;
    capture::TamsoVideoModule videos;
    // The pointer motion record: one for the program's whole run, across sessions.
    MotionThrottle throttle;
    // The handset screen and its session, whose event sink the view is; the session's picture is
    // what the view and the captures read.
    RemoteView view(settings, [&throttle](RemoteView& v) { return MakeViewInput(v, throttle); });
    CDeskConn session(view, SessionSettingsOf(settings));
    SessionPicture picture(session);
    view.UseSession(session, picture);
    CMainFrame frame(FrameServices{instance, settings, credentials, balloon, balloon, wait, notice, bridge,
                                   rapi.Loaded(), *hooks, images, videos, view, statsFile});
    wait.SetFilter([&frame](MSG* m) { return frame.PreTranslateMessage(m); });
    if (!frame.Create(settings.xpos, settings.ypos)) return 0;
    frame.UpdateUiFromSettings();
    frame.Hide();  // the program starts in the tray
    if (openAtStart) PostMessageW(frame.Window(), WM_COMMAND, ID_OPEN, 0);

    MSG msg;
    for (;;) {
      // One idle turn whenever the queue has run dry: the toolbar's states are pushed.
      if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) frame.OnIdle();
      BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0 || got == -1) break;
      if (frame.PreTranslateMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    exitCode = int(msg.wParam);
  }
  balloon.Close();
  return exitCode;
}

}  // namespace
}  // namespace kestrin

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  using namespace kestrin;
  std::wstring text = commandLine ? commandLine : L"";
  CommandLine cl = ParseCommandLine(std::u16string(plat::Utf16View(text)));

  win::KernelHandle instanceMutex;
  int r = CheckSingleInstance(cl.activeSyncStart, &instanceMutex);
  if (r < 0 || r == 1) return r;
  // ActiveSync's start-on-connect entry, written again at the load while AutoConnect holds. It
  // outlives the settings that use it.
  RegistryAutoStartEntry autoStart;

  // Settings first, then credentials: they end (and save) in the reverse order. A first start
  // (no Kestrin.ini yet) opens the window; a start by ActiveSync stays in the tray.
  const bool firstStart = !plat::FileExists(AppSettings::SettingsFilePath());
  AppSettings settings(AppSettings::SettingsFilePath(), &autoStart);
  if (cl.activeSyncStart) settings.activeSyncStart = true;
  PlatformDataProtector protector;
  Credentials credentials(Credentials::SecFilePath(), protector, settings.DefaultPassword);

  win::ComStartup com(COINIT_APARTMENTTHREADED);
  // The bar classes, and the rebar's own class, which real Windows needs besides them.
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof(icc);
  icc.dwICC = ICC_BAR_CLASSES | ICC_COOL_CLASSES | ICC_WIN95_CLASSES;
  InitCommonControlsEx(&icc);

  // The socket library, once for the program and before the session: the session builds its
  // wake-up sockets in its constructor. Without it those sockets fail, and the listening thread
  // could not be woken at exit.
  net::SocketLibrary sockets;
  sockets.Start();
  return RunFrame(instance, settings, credentials, cl.statsFile, firstStart && !cl.activeSyncStart);
}

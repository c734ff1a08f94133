// The program's entry and exit: the process-wide settings and credentials (loaded before the
// entry point, saved as the process ends), the command line, the single-instance hand-over, and
// the frame's message loop.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <memory>
#include <string>

#include "commands/command_ids.h"
#include "app/command_line.h"
#include "app/main_frame_win.h"
#include "config/settings.h"
#include "devicesetup/auto_start_win.h"
#include "devicesetup/rapi_library_win.h"
#include "devicesetup/remote_api_bridge.h"
#include "app/status_balloon_win.h"
#include "app/ui_wait_win.h"
#include "input/pelto_hook_win.h"
#include "platform/net.h"
#include "session/credentials.h"

namespace kestrin {
namespace {

// Settings first, then credentials: they are destroyed (and saved) in the reverse order, sec.ini
// before Kestrin.ini, after the message loop has ended.
struct ProcessObjects {
  ProcessObjects() {
    AppSettings::Instance();
    Credentials::Instance();
  }
} g_processObjects;

constexpr HRESULT kFail = HRESULT(0x80004005L);
constexpr HRESULT kInvalidArg = HRESULT(0x80070057L);
constexpr int kInstanceAttempts = 25;

HANDLE g_instanceMutex = nullptr;  // held for the whole life of the first copy

// 0: go on as the first copy; 1: another copy was found and told; negative: an error.
int CheckSingleInstance(HINSTANCE instance) {
  std::wstring name = CMainFrame::ProductName();
  if (name.empty()) return kFail;
  AppSettings& settings = AppSettings::Instance();
  for (int attempt = 0; attempt < kInstanceAttempts; ++attempt) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) return GetLastError() == ERROR_INVALID_HANDLE ? kInvalidArg : kFail;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      g_instanceMutex = mutex;
      return 0;
    }
    CloseHandle(mutex);
    HWND first = FindWindowW(name.c_str(), nullptr);
    if (!first) {
      Sleep(100);  // the first copy is still starting
      continue;
    }
    SetForegroundWindow(first);
    if (settings.AutoConnect && settings.activeSyncStart) PostMessageW(first, WM_COMMAND, ID_CONNECT_AUTO, 0);
    return 1;
  }
  return 0;
}

int RunFrame(HINSTANCE instance) {
  AppSettings& settings = AppSettings::Instance();
  StatusBalloon balloon(instance);
  int exitCode = 0;
  {
    UiWaitPump wait;
    // ActiveSync's remote API, loaded by name once for the process (absent: every bridge call
    // fails softly); its waits on this thread keep the window answering. It outlives the frame.
    CRapiLibrary rapi(GetCurrentThreadId(), &wait);
    CRapiBridge bridge(rapi);
    // The pointer hand-off's hook: pelto.dll beside the program, or nothing to hook with.
    std::unique_ptr<IInputHookService> hooks = MakeInputHookService();
    CMainFrame frame(instance, settings, Credentials::Instance(), balloon, wait);
    frame.SetRapiBridge(&bridge);
    frame.SetInputHooks(*hooks);
    wait.SetFilter([&frame](MSG* m) { return frame.PreTranslateMessage(m); });
    if (!frame.Create(settings.xpos, settings.ypos)) return 0;
    g_mainFrame = &frame;
    frame.UpdateUiFromSettings();
    frame.Hide();  // the program starts in the tray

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
    g_mainFrame = nullptr;
  }
  balloon.Close();
  return exitCode;
}

}  // namespace
}  // namespace kestrin

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  using namespace kestrin;
  std::wstring text = commandLine ? commandLine : L"";
  CommandLine cl = ParseCommandLine(std::u16string(text.begin(), text.end()));
  if (cl.activeSyncStart) AppSettings::Instance().activeSyncStart = true;

  int r = CheckSingleInstance(instance);
  if (r < 0 || r == 1) return r;
  // ActiveSync's start-on-connect entry, written again now while AutoConnect holds.
  static RegistryAutoStartEntry autoStart;
  AppSettings::UseAutoStartEntry(&autoStart);

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // The bar classes, and the rebar's own class, which real Windows needs besides them.
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof(icc);
  icc.dwICC = ICC_BAR_CLASSES | ICC_COOL_CLASSES | ICC_WIN95_CLASSES;
  InitCommonControlsEx(&icc);

  // The socket library before the frame: the session object made with the view builds its
  // wake-up sockets in its constructor, before the view's creation starts the library itself.
  // Without it those sockets fail, and the listening thread could not be woken at exit.
  bool sockets = net::Startup();
  int result = RunFrame(instance);
  if (sockets) net::Cleanup();

  CoUninitialize();
  if (g_instanceMutex) CloseHandle(g_instanceMutex);
  return result;
}

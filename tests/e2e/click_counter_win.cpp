// A desktop window that counts what reaches it, for the cursor hand-off suite.
//
//   kestrin_click_counter.exe X Y WIDTH HEIGHT [PELTO_DLL MODE | moves]
//
// Shows a window at (X, Y) of WIDTH x HEIGHT whose title reads
// "clicks C keys K hookbuttons B hookkeys H hookmoves M hookwheels W x X y Y": the button presses
// and key presses the window received, where the pointer last moved over it (screen coordinates,
// -1 before the first move) and, when PELTO_DLL is given, the messages the module posted to
// this thread after init, uninstall, install, setZone (the whole screen) and setMode(MODE). With
// "moves" it prints "move X Y" (screen coordinates) for every pointer motion it receives.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

bool g_printMoves = false;
long g_clicks = 0, g_keys = 0, g_hookButtons = 0, g_hookKeys = 0, g_hookMoves = 0, g_hookWheels = 0;
long g_x = -1, g_y = -1;
HWND g_window = nullptr;

void ShowCounts() {
  wchar_t title[200];
  swprintf(title, 200, L"clicks %ld keys %ld hookbuttons %ld hookkeys %ld hookmoves %ld hookwheels %ld x %ld y %ld",
           g_clicks, g_keys, g_hookButtons, g_hookKeys, g_hookMoves, g_hookWheels, g_x, g_y);
  SetWindowTextW(g_window, title);
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      ++g_clicks;
      ShowCounts();
      return 0;
    case WM_MOUSEMOVE: {
      POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
      ClientToScreen(hwnd, &p);
      if (g_printMoves) {
        std::printf("move %ld %ld\n", p.x, p.y);
        std::fflush(stdout);
      }
      if (p.x != g_x || p.y != g_y) {
        g_x = p.x;
        g_y = p.y;
        ShowCounts();
      }
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      ++g_keys;
      ShowCounts();
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const int argc = __argc;
  wchar_t** argv = __wargv;
  if (argc < 5) return 2;
  g_printMoves = argc == 6 && wcscmp(argv[5], L"moves") == 0;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = L"KestrinClickCounter";
  RegisterClassW(&wc);
  g_window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_BORDER | WS_VISIBLE, _wtoi(argv[1]), _wtoi(argv[2]),
                             _wtoi(argv[3]), _wtoi(argv[4]), nullptr, nullptr, instance, nullptr);
  ShowCounts();
  SetForegroundWindow(g_window);

  HMODULE pelto = nullptr;
  using VoidFn = void(__cdecl*)();
  VoidFn cleanup = nullptr;
  if (argc >= 7) {
    pelto = LoadLibraryW(argv[5]);
    if (!pelto) return 3;
    auto proc = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(pelto, name)); };
    auto init = reinterpret_cast<void(__cdecl*)(unsigned)>(proc("init"));
    auto uninstall = reinterpret_cast<VoidFn>(proc("uninstall"));
    auto install = reinterpret_cast<VoidFn>(proc("install"));
    auto setZone = reinterpret_cast<void(__cdecl*)(int, int, int, int, int)>(proc("setZone"));
    auto setMode = reinterpret_cast<void(__cdecl*)(int)>(proc("setMode"));
    cleanup = reinterpret_cast<VoidFn>(proc("cleanup"));
    if (!init || !uninstall || !install || !setZone || !setMode || !cleanup) return 4;
    init(GetCurrentThreadId());
    uninstall();
    install();
    setZone(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 1);
    setMode(_wtoi(argv[6]));
  }
  std::printf("ready\n");
  std::fflush(stdout);

  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (!m.hwnd) {
      switch (m.message) {
        case WM_APP + 0x12: ++g_hookKeys; break;
        case WM_APP + 0x13: ++g_hookButtons; break;
        case WM_APP + 0x14: ++g_hookWheels; break;
        case WM_APP + 0x15: ++g_hookMoves; break;
        default: break;
      }
      ShowCounts();
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (cleanup) cleanup();
  if (pelto) FreeLibrary(pelto);
  return 0;
}

// Desktop-wide input for the pointer hand-off: a low-level mouse hook and a low-level keyboard
// hook that post what they see to the UI thread given to init.
//
// The hook procedures only read an atomic mode, post one message and return: the system calls
// them for every input event of the desktop before any window sees it, so each costs every
// program on the desktop its latency. They run on a thread of the module's own, so a busy UI
// thread never delays the desktop's input; the UI thread handles the posted messages in order.
//
// Mode 0 reports nothing. Mode 1 reports motion. Mode 2 reports motion, buttons, the wheel and
// keys, and keeps the buttons, the wheel and the keys from every other window (the hidden pointer
// rests on some desktop window, which must not be clicked or typed into); the release of a key or
// button whose press was kept is kept as well, in any mode. Motion is never kept
// back: the pointer has to move for the hand-off to follow it. While in mode 2, Ctrl+Alt+Home
// drops the module to mode 1 by itself, so the desktop gets its keys and buttons back even when
// the UI thread does not answer; the key messages still go, and the frame brings the pointer back.
#include "modules/pelto/pelto_hooks_win.h"

#include <atomic>

#include "modules/pelto/hook_watch.h"
#include "platform/win_handles.h"

namespace pelto {
namespace {

namespace win = kestrin::win;

constexpr UINT kWatchPeriodMs = 500;
constexpr UINT kStopMessage = WM_APP + 1;

std::atomic<DWORD> g_target{0};
std::atomic<int> g_mode{kModeOff};
std::atomic<LONG> g_zoneLeft{0}, g_zoneTop{0}, g_zoneRight{0}, g_zoneBottom{0};
std::atomic<bool> g_clip{false};
std::atomic<DWORD> g_lastEventTick{0};
std::atomic<long> g_reinstalls{0};

// Keys held, as the keyboard hook saw them (the hook thread alone writes them).
std::atomic<bool> g_ctrl{false}, g_alt{false};
// Keys and buttons whose press was kept from the desktop: their release is kept too, whatever the
// mode is by then, since the desktop never saw them go down (the hook thread alone uses them).
bool g_keptKeys[256] = {};
bool g_keptButtons[3] = {};  // left, right, middle

int ButtonIndex(WPARAM msg) {
  switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: return 0;
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: return 1;
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: return 2;
    default: return -1;
  }
}

win::KernelHandle g_thread;
DWORD g_threadId = 0;
HMODULE g_module = nullptr;

inline void Post(UINT msg, WPARAM w, LPARAM l) {
  if (DWORD t = g_target.load(std::memory_order_relaxed)) PostThreadMessageW(t, msg, w, l);
}

inline POINT Clipped(POINT p) {
  if (!g_clip.load(std::memory_order_relaxed)) return p;
  LONG l = g_zoneLeft.load(std::memory_order_relaxed), t = g_zoneTop.load(std::memory_order_relaxed);
  LONG r = g_zoneRight.load(std::memory_order_relaxed), b = g_zoneBottom.load(std::memory_order_relaxed);
  if (r < l || b < t) return p;
  if (p.x < l) p.x = l;
  if (p.x > r) p.x = r;
  if (p.y < t) p.y = t;
  if (p.y > b) p.y = b;
  return p;
}

// The two low-level hooks, held by the hook thread that sets them.
struct Hooks {
  win::Hook mouse;
  win::Hook keyboard;

  bool Install() {
    mouse.reset(SetWindowsHookExW(WH_MOUSE_LL, MouseHook, g_module, 0));
    keyboard.reset(SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHook, g_module, 0));
    g_lastEventTick.store(GetTickCount(), std::memory_order_relaxed);
    return mouse && keyboard;
  }
  // After the system removed a hook its handle is stale; the unhook then fails, which is fine.
  void Remove() {
    mouse.reset();
    keyboard.reset();
  }
};

struct StartBlock {
  HANDLE ready;
  bool installed;
};

DWORD WINAPI HookThread(void* arg) {
  auto* start = static_cast<StartBlock*>(arg);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before Start returns
  Hooks hooks;  // removed when the thread returns
  start->installed = hooks.Install();
  bool installed = start->installed;
  SetEvent(start->ready);  // start is gone from here on
  if (!installed) return 1;
  UINT_PTR timer = SetTimer(nullptr, 0, kWatchPeriodMs, nullptr);
  HookWatch watch;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == kStopMessage) break;
    if (msg.message == WM_TIMER && msg.hwnd == nullptr) {
      LASTINPUTINFO li{};
      li.cbSize = sizeof(li);
      if (GetLastInputInfo(&li) && watch.Check(li.dwTime, g_lastEventTick.load(std::memory_order_relaxed))) {
        hooks.Remove();
        hooks.Install();
        g_reinstalls.fetch_add(1, std::memory_order_relaxed);
      }
      continue;
    }
    DispatchMessageW(&msg);
  }
  if (timer) KillTimer(nullptr, timer);
  return 0;
}

}  // namespace

LRESULT CALLBACK MouseHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    g_lastEventTick.store(GetTickCount(), std::memory_order_relaxed);
    const int mode = g_mode.load(std::memory_order_relaxed);
    if (mode != kModeOff) {
      const POINT p = Clipped(m->pt);
      switch (wParam) {
        case WM_MOUSEMOVE: Post(kWmHookMove, WPARAM(p.x), LPARAM(p.y)); break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP: {
          const int b = ButtonIndex(wParam);
          const bool press = wParam == WM_LBUTTONDOWN || wParam == WM_RBUTTONDOWN || wParam == WM_MBUTTONDOWN;
          if (mode == kModeHandset) {
            g_keptButtons[b] = press;
            Post(kWmHookButton, wParam, MAKELPARAM(WORD(p.x), WORD(p.y)));
            return 1;
          }
          if (!press && g_keptButtons[b]) {
            g_keptButtons[b] = false;
            return 1;
          }
          break;
        }
        case WM_MOUSEWHEEL:
          if (mode == kModeHandset) {
            Post(kWmHookWheel, WPARAM(m->mouseData & 0xFFFF0000u), 0);
            return 1;
          }
          break;
        case WM_MOUSEHWHEEL:
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
          if (mode == kModeHandset) return 1;  // not reported, and not for the desktop either
          break;
        default: break;
      }
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    g_lastEventTick.store(GetTickCount(), std::memory_order_relaxed);
    const bool released = (k->flags & LLKHF_UP) != 0;
    const DWORD vk = ReportedKey(k->vkCode);
    if (vk == VK_CONTROL) g_ctrl.store(!released, std::memory_order_relaxed);
    if (vk == VK_MENU) g_alt.store(!released, std::memory_order_relaxed);
    const DWORD raw = k->vkCode & 0xFF;
    if (g_mode.load(std::memory_order_relaxed) != kModeHandset && released && g_keptKeys[raw]) {
      g_keptKeys[raw] = false;
      return 1;
    }
    if (g_mode.load(std::memory_order_relaxed) == kModeHandset) {
      g_keptKeys[raw] = !released;
      LPARAM data = LPARAM(1 | ((k->scanCode & 0xFF) << 16) | ((k->flags & LLKHF_EXTENDED) ? 1u << 24 : 0u) |
                           (released ? 0xC0000000u : 0u));
      Post(kWmHookKey, WPARAM(vk), data);
      if (!released && vk == VK_HOME && g_ctrl.load(std::memory_order_relaxed) &&
          g_alt.load(std::memory_order_relaxed)) {
        // The way out: the desktop's input is its own again at once.
        int expected = kModeHandset;
        g_mode.compare_exchange_strong(expected, kModeDesktop);
      }
      return 1;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void SetTarget(DWORD threadId) { g_target.store(threadId); }
void SetMode(int mode) { g_mode.store(mode == kModeDesktop || mode == kModeHandset ? mode : kModeOff); }
int Mode() { return g_mode.load(); }

void SetZone(int x, int y, int width, int height, bool clip) {
  g_zoneLeft.store(x);
  g_zoneTop.store(y);
  g_zoneRight.store(LONG(x) + width - 1);
  g_zoneBottom.store(LONG(y) + height - 1);
  g_clip.store(clip && width > 0 && height > 0);
}

void ResetKeys() {
  g_ctrl.store(false);
  g_alt.store(false);
}

bool StartHookThread(HMODULE self) {
  if (g_thread) return true;
  g_module = self;
  win::KernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!ready) return false;
  StartBlock start{ready.get(), false};
  g_reinstalls.store(0);
  g_thread.reset(CreateThread(nullptr, 0, HookThread, &start, 0, &g_threadId));
  if (g_thread) WaitForSingleObject(ready.get(), INFINITE);
  if (g_thread && !start.installed) {
    WaitForSingleObject(g_thread.get(), INFINITE);
    g_thread.reset();
  }
  return static_cast<bool>(g_thread);
}

void StopHookThread() {
  if (!g_thread) return;
  PostThreadMessageW(g_threadId, kStopMessage, 0, 0);
  WaitForSingleObject(g_thread.get(), INFINITE);
  g_thread.reset();
  g_threadId = 0;
}

long Reinstalls() { return g_reinstalls.load(); }

}  // namespace pelto

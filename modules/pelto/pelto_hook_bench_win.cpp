// The cost of pelto's hook procedures per event, against baselines from the same run.
//
// 1. The procedures called directly, as the system calls them: motion in mode 1 (one post),
//    a button in mode 2 (one post, kept back), motion in mode 0 (nothing but the hand-on to the
//    next hook), against PostThreadMessageW alone and an empty hand-on (CallNextHookEx).
// 2. SendInput of absolute moves through the desktop's input with the hooks installed on their
//    thread, against the same moves without hooks: what the hooks add to each input event.
// The posted messages go to this thread and are drained between timed batches.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "modules/pelto/hook_watch.h"
#include "modules/pelto/pelto_hooks_win.h"

namespace {

double Now() {
  static LARGE_INTEGER f = [] {
    LARGE_INTEGER v;
    QueryPerformanceFrequency(&v);
    return v;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) / double(f.QuadPart);
}

void Drain() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

constexpr int kBatch = 4000;  // below the queue's 10000 posted messages

// Nanoseconds per call of f over batches, the median batch.
template <class F>
double PerCall(int batches, F f) {
  std::vector<double> ns;
  for (int b = 0; b < batches; ++b) {
    Drain();
    double t0 = Now();
    for (int i = 0; i < kBatch; ++i) f(i);
    ns.push_back((Now() - t0) * 1e9 / kBatch);
  }
  Drain();
  std::sort(ns.begin(), ns.end());
  return ns[ns.size() / 2];
}

double SendMoves(int count) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  std::vector<double> us;
  for (int i = 0; i < count; ++i) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = LONG((100 + (i % 400)) * 65535 / (w - 1));
    in.mi.dy = LONG((300 + (i % 7)) * 65535 / (h - 1));
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    double t0 = Now();
    SendInput(1, &in, sizeof(in));
    us.push_back((Now() - t0) * 1e6);
    if (i % 500 == 0) Drain();
  }
  Drain();
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int batches = argc > 1 ? _wtoi(argv[1]) : 50;
  const int moves = argc > 2 ? _wtoi(argv[2]) : 2000;
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  pelto::SetTarget(GetCurrentThreadId());

  MSLLHOOKSTRUCT ms{};
  ms.pt = {120, 160};
  const DWORD self = GetCurrentThreadId();
  double post = PerCall(batches, [&](int i) { PostThreadMessageW(self, pelto::kWmHookMove, WPARAM(i), 160); });
  double next = PerCall(batches, [&](int) { CallNextHookEx(nullptr, HC_ACTION, WM_MOUSEMOVE, LPARAM(&ms)); });
  pelto::SetMode(pelto::kModeOff);
  double off = PerCall(batches, [&](int) { pelto::MouseHook(HC_ACTION, WM_MOUSEMOVE, LPARAM(&ms)); });
  pelto::SetMode(pelto::kModeDesktop);
  double move = PerCall(batches, [&](int i) {
    ms.pt.x = i & 0xFF;
    pelto::MouseHook(HC_ACTION, WM_MOUSEMOVE, LPARAM(&ms));
  });
  pelto::SetMode(pelto::kModeHandset);
  double button = PerCall(batches, [&](int i) {
    pelto::MouseHook(HC_ACTION, (i & 1) ? WM_LBUTTONUP : WM_LBUTTONDOWN, LPARAM(&ms));
  });
  KBDLLHOOKSTRUCT ks{};
  ks.vkCode = 'A';
  double key = PerCall(batches, [&](int i) {
    ks.flags = (i & 1) ? LLKHF_UP : 0;
    pelto::KeyboardHook(HC_ACTION, (i & 1) ? WM_KEYUP : WM_KEYDOWN, LPARAM(&ks));
  });
  pelto::SetMode(pelto::kModeOff);

  std::printf("hook procedure, ns per event (median of %d batches of %d):\n", batches, kBatch);
  std::printf("  baseline PostThreadMessageW alone   %8.1f\n", post);
  std::printf("  baseline CallNextHookEx alone       %8.1f\n", next);
  std::printf("  mode 0, motion (hand-on only)       %8.1f\n", off);
  std::printf("  mode 1, motion (posts)              %8.1f  (%.2fx the post)\n", move, move / post);
  std::printf("  mode 2, button (posts, kept back)   %8.1f  (%.2fx the post)\n", button, button / post);
  std::printf("  mode 2, key (posts, kept back)      %8.1f  (%.2fx the post)\n", key, key / post);

  if (moves > 0) {
    double bare = SendMoves(moves);
    if (!pelto::StartHookThread(GetModuleHandleW(nullptr))) {
      std::printf("hooks could not be installed\n");
      return 1;
    }
    pelto::SetMode(pelto::kModeDesktop);
    double hooked = SendMoves(moves);
    // The watch must not take hooks that see every event for removed ones: a few seconds of
    // sparse input, then the count of reinstalls.
    for (int i = 0; i < 30; ++i) {
      SendMoves(1);
      Sleep(100);
    }
    const long reinstalls = pelto::Reinstalls();
    pelto::SetMode(pelto::kModeOff);
    pelto::StopHookThread();
    std::printf("SendInput of one absolute move, us (median of %d):\n", moves);
    std::printf("  baseline without hooks              %8.1f\n", bare);
    std::printf("  with pelto's hooks, mode 1          %8.1f  (+%.1f us per event)\n", hooked, hooked - bare);
    std::printf("hooks installed again by the watch while they worked: %ld (expected 0)\n", reinstalls);
  }
  return 0;
}

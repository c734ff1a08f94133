#include "app/ui_wait_win.h"

namespace kestrin {

bool UiWaitPump::DispatchPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quitSeen_ = true;
      quitCode_ = int(msg.wParam);
      return false;
    }
    if (filter_ && filter_(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

void UiWaitPump::Leave() {
  if (--depth_ == 0 && quitSeen_) {
    quitSeen_ = false;
    PostQuitMessage(quitCode_);
  }
}

void UiWaitPump::Wait(std::uint32_t ms) {
  ++depth_;
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    // After a quit only sent messages are handled: the session threads still get their answers.
    if (!quitSeen_) DispatchPending();
    ULONGLONG now = GetTickCount64();
    if (now >= end) break;
    DWORD left = DWORD(end - now);
    if (quitSeen_) {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      MsgWaitForMultipleObjectsEx(0, nullptr, left, QS_SENDMESSAGE, 0);
    } else {
      MsgWaitForMultipleObjectsEx(0, nullptr, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  }
  Leave();
}

void UiWaitPump::Pump() {
  ++depth_;
  if (!quitSeen_) {
    DispatchPending();
  } else {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  Leave();
}

}  // namespace kestrin

#include <windows.h>

#include <memory>

#include "platform/os_thread.h"

namespace kestrin::plat::os_thread {
namespace {

struct Bootstrap {
  Proc proc;
  void* arg;
};

DWORD WINAPI ThreadMain(LPVOID p) {
  std::unique_ptr<Bootstrap> boot(static_cast<Bootstrap*>(p));
  Proc proc = boot->proc;
  void* arg = boot->arg;
  boot.reset();
  return proc(arg);
}

HANDLE H(std::uintptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

bool Start(Proc proc, void* arg, std::uintptr_t* handle, std::uint32_t* id) {
  auto* boot = new Bootstrap{proc, arg};
  DWORD tid = 0;
  HANDLE h = ::CreateThread(nullptr, 0, ThreadMain, boot, 0, &tid);
  if (!h) {
    delete boot;
    return false;
  }
  *handle = reinterpret_cast<std::uintptr_t>(h);
  *id = tid;
  return true;
}

std::uint32_t CurrentId() { return ::GetCurrentThreadId(); }

bool WaitPumping(std::uintptr_t handle, ManualResetEvent&, std::uint32_t timeoutMs) {
  HANDLE h = H(handle);
  for (;;) {
    // Mask 0xFF: wake for any kind of input, posted messages included.
    DWORD r = ::MsgWaitForMultipleObjectsEx(1, &h, timeoutMs, 0xFF, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return false;
    MSG msg;
    if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

bool WaitThrough(std::uintptr_t handle, ManualResetEvent&, std::uint32_t boundMs,
                 const std::function<void()>& pump) {
  HANDLE h = H(handle);
  if (!pump) return ::WaitForSingleObject(h, boundMs) == WAIT_OBJECT_0;
  const ULONGLONG end = ::GetTickCount64() + boundMs;
  for (;;) {
    pump();
    DWORD left = INFINITE;
    if (boundMs != INFINITE) {
      const ULONGLONG now = ::GetTickCount64();
      left = now >= end ? 0 : DWORD(end - now);
    }
    // Without MWMO_INPUTAVAILABLE the wait wakes for input that arrived after the pump looked at
    // the queue, so messages the pump chose to leave there (a kept quit's) do not spin it.
    DWORD r = ::MsgWaitForMultipleObjectsEx(1, &h, left, QS_ALLINPUT, 0);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1 || left == 0) return false;
  }
}

void Close(std::uintptr_t handle) { ::CloseHandle(H(handle)); }

}  // namespace kestrin::plat::os_thread

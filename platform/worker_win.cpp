#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/wide_text.h"
#include "platform/worker.h"

namespace kestrin::plat {
namespace {

struct Bootstrap {
  OsThreadProc proc;
  void* arg;
};

DWORD WINAPI ThreadMain(LPVOID p) {
  std::unique_ptr<Bootstrap> boot(static_cast<Bootstrap*>(p));
  OsThreadProc proc = boot->proc;
  void* arg = boot->arg;
  boot.reset();
  return proc(arg);
}

HANDLE H(const OsThread& t) { return reinterpret_cast<HANDLE>(t.handle); }

constexpr wchar_t kMessageWindowClass[] = L"KestrinMessageWindow";

LRESULT CALLBACK MessageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  } else if (msg >= WM_USER) {
    auto* self = reinterpret_cast<MessageWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
      return self->Deliver(QueuedMessage{hwnd, msg, wParam, lParam});
    }
  }
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

void RegisterMessageWindowClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = MessageWindowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kMessageWindowClass;
    ::RegisterClassW(&wc);
  });
}

}  // namespace

bool StartOsThread(OsThreadProc proc, void* arg, std::size_t stackSize, std::uint32_t creationFlags,
                   void* security, OsThread* out) {
  auto* boot = new Bootstrap{proc, arg};
  DWORD id = 0;
  HANDLE h = ::CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize, ThreadMain,
                            boot, creationFlags, &id);
  if (!h) {
    delete boot;
    return false;
  }
  out->handle = reinterpret_cast<std::uintptr_t>(h);
  out->id = id;
  return true;
}

bool SetOsThreadPriority(const OsThread& thread, int priority) {
  return thread.handle && ::SetThreadPriority(H(thread), priority);
}

std::uint32_t CurrentOsThreadId() { return ::GetCurrentThreadId(); }

ThreadWait WaitOsThread(const OsThread& thread, std::uint32_t timeoutMs) {
  if (!thread.handle) return ThreadWait::Failed;
  DWORD r = ::WaitForSingleObject(H(thread), timeoutMs);
  if (r == WAIT_OBJECT_0) return ThreadWait::Ended;
  if (r == WAIT_TIMEOUT) return ThreadWait::TimedOut;
  return ThreadWait::Failed;
}

ThreadWait WaitOsThreadPumping(const OsThread& thread, std::uint32_t timeoutMs) {
  if (!thread.handle) return ThreadWait::Failed;
  HANDLE h = H(thread);
  for (;;) {
    // Mask 0xFF: wake for any kind of input, posted messages included.
    DWORD r = ::MsgWaitForMultipleObjectsEx(1, &h, timeoutMs, 0xFF, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) return ThreadWait::Ended;
    if (r == WAIT_OBJECT_0 + 1) {
      MSG msg;
      if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
      continue;
    }
    if (r == WAIT_TIMEOUT) return ThreadWait::TimedOut;
    return ThreadWait::Failed;
  }
}

void CloseOsThread(OsThread* thread) {
  if (!thread->handle) return;
  ::CloseHandle(H(*thread));
  thread->handle = 0;
}

bool PostWindowMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                       std::intptr_t lParam) {
  return window && ::PostMessageW(static_cast<HWND>(window), msg, wParam, lParam);
}

std::intptr_t SendWindowMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                                std::intptr_t lParam) {
  if (!window) return 0;
  return ::SendMessageW(static_cast<HWND>(window), msg, wParam, lParam);
}

bool PostThreadMessageTo(std::uint32_t threadId, std::uint32_t msg, std::uintptr_t wParam,
                         std::intptr_t lParam) {
  return threadId != 0 && ::PostThreadMessageW(threadId, msg, wParam, lParam);
}

void EnsureMessageQueue() {
  MSG msg;
  ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

bool PeekQueuedMessage(QueuedMessage* out) {
  MSG msg;
  if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  *out = QueuedMessage{msg.hwnd, msg.message, msg.wParam, msg.lParam};
  return true;
}

void DispatchQueuedMessage(const QueuedMessage& message) {
  if (!message.window) return;
  MSG msg{};
  msg.hwnd = static_cast<HWND>(message.window);
  msg.message = message.msg;
  msg.wParam = message.wParam;
  msg.lParam = message.lParam;
  ::DispatchMessageW(&msg);
}

bool WaitQueuedMessage(std::uint32_t timeoutMs) {
  DWORD r = ::MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  return r == WAIT_OBJECT_0;
}

MessageWindow::MessageWindow(Handler handler) : handler_(std::move(handler)) {
  RegisterMessageWindowClass();
  handle_ = ::CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              ::GetModuleHandleW(nullptr), this);
}

MessageWindow::~MessageWindow() {
  if (handle_) ::DestroyWindow(static_cast<HWND>(handle_));
}

void ShowFatalMessageBox(std::u16string_view text, std::u16string_view title) {
  ::MessageBoxW(nullptr, WideString(text).c_str(), WideString(title).c_str(), MB_OK | MB_ICONHAND);
}

}  // namespace kestrin::plat

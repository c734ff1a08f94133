// OS threads for worker objects, posted window and thread messages, and the fatal-error box.
//
// On Windows these are CreateThread, PostMessageW / PostThreadMessageW, MsgWaitForMultipleObjects
// with PeekMessageW / DispatchMessageW, and MessageBoxW. Natively the message
// queues are emulated inside the process so that code which posts and pumps messages runs, and is
// tested, the same way on both: a thread's queue exists from its first MessageWindow or queue call
// (as a Win32 thread's queue exists from its first user32 call), and a MessageWindow's handler
// runs on the thread that made the window, when that thread dispatches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace kestrin::plat {

using WindowHandle = void*;  // HWND at the Win32 boundary
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;  // INFINITE

// A started OS thread: handle 0 means none. id is the platform's thread identifier.
struct OsThread {
  std::uintptr_t handle = 0;
  std::uint32_t id = 0;
};

using OsThreadProc = std::uint32_t (*)(void* arg);

// Starts proc(arg) on a new thread. stackSize 0 takes the default; creationFlags and security are
// handed to CreateThread on Windows and ignored natively. False (and *out untouched) on failure.
bool StartOsThread(OsThreadProc proc, void* arg, std::size_t stackSize,
                   std::uint32_t creationFlags, void* security, OsThread* out);
// Win32 thread priority values (0 normal); natively accepted and ignored.
bool SetOsThreadPriority(const OsThread& thread, int priority);
std::uint32_t CurrentOsThreadId();

enum class ThreadWait { Ended, TimedOut, Failed };
// Waits for the thread to end, at most timeoutMs (kWaitForever: no bound).
ThreadWait WaitOsThread(const OsThread& thread, std::uint32_t timeoutMs);
// The same, while removing and dispatching the calling thread's messages one at a time; the
// time-out applies to each wait between two dispatched messages.
ThreadWait WaitOsThreadPumping(const OsThread& thread, std::uint32_t timeoutMs);
// Releases the handle; a thread that still runs goes on running on its own.
void CloseOsThread(OsThread* thread);

struct QueuedMessage {
  WindowHandle window = nullptr;  // null for a thread message
  std::uint32_t msg = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

bool PostWindowMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                       std::intptr_t lParam);
// Sends the message and waits for the window's answer (SendMessageW). From another thread the
// call blocks until the window's thread dispatches; 0 when the window does not exist.
std::intptr_t SendWindowMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                                std::intptr_t lParam);
// False when the thread does not exist or has no message queue yet.
bool PostThreadMessageTo(std::uint32_t threadId, std::uint32_t msg, std::uintptr_t wParam,
                         std::intptr_t lParam);
// Makes sure the calling thread has a message queue (so that PostThreadMessageTo reaches it).
void EnsureMessageQueue();
// Removes the calling thread's oldest waiting posted message; false when none waits. Messages
// sent to the thread's windows from other threads are handled on the way, as Win32 does.
bool PeekQueuedMessage(QueuedMessage* out);
// Hands a window message to its window's handler; thread messages are dropped.
void DispatchQueuedMessage(const QueuedMessage& message);
// True when a message waits for the calling thread within timeoutMs.
bool WaitQueuedMessage(std::uint32_t timeoutMs);

// A window that only receives messages (a message-only window on Windows). Its handler gets every
// message from WM_USER (0x0400) up, on the thread that created the window, and its result is
// the answer to a sent message. Not movable.
class MessageWindow {
 public:
  using Handler = std::function<std::intptr_t(const QueuedMessage&)>;
  explicit MessageWindow(Handler handler);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  WindowHandle handle() const { return handle_; }
  std::intptr_t Deliver(const QueuedMessage& message) { return handler_(message); }

 private:
  Handler handler_;
  WindowHandle handle_ = nullptr;
};

// A message box with no owner, the stop icon and an OK button (natively: a line on stderr).
void ShowFatalMessageBox(std::u16string_view text, std::u16string_view title);

}  // namespace kestrin::plat

// WorkerThread: a small worker-thread class with start, stop and post operations.
// A derived class supplies Run, the thread's work; its result is the thread's exit code.
//
// Contract:
// - Start creates the thread once; while Run executes, running is set.
// - When Run returns, WM_THREAD_ENDED (wParam the result, lParam the thread id) is posted to
//   notifyWindow, if any, and Delete runs on the thread (which frees an autoDelete object).
// - Stop signals stopEvent and stopRequested, calls OnStop while the thread runs and, unless the
//   object deletes itself, waits for the thread to end while dispatching the calling thread's
//   messages. Threads are never terminated: OnStop must make Run return (close the socket it
//   waits on), and Run must look at stopRequested / stopEvent between its blocking steps.
// - An exception escaping Run shows the fatal message box and ends the thread with 1.
// - An object that is not autoDelete must be stopped (or its thread ended) before it is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/thread.h"
#include "platform/worker.h"

namespace kestrin {

inline constexpr std::uint32_t WM_THREAD_ENDED = 0x0400 + 1024;  // 2048
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr int kThreadPriorityNormal = 0;

inline constexpr char16_t kThreadExceptionText[] = u"Thread termainated abnormally by an exception";
inline constexpr char16_t kThreadExceptionTitle[] = u"Fatal";

// Where a worker's escaped exception is reported; the default shows the platform message box.
using FatalErrorReport = void (*)(std::u16string_view text, std::u16string_view title);
void SetWorkerFatalErrorReport(FatalErrorReport report);  // null restores the default

class WorkerThread {
 public:
  WorkerThread() = default;
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // When autoDelete: signals stop (without waiting), releases the thread handle and frees the
  // object. Otherwise nothing.
  virtual void Delete();
  // From inside Run only: running = 0, WM_THREAD_ENDED (0, 0) to notifyWindow, then the thread
  // unwinds its stack and ends with code (Delete runs on the way out). Ignored on other threads.
  virtual void Exit(std::uint32_t code);
  virtual bool Start(int priority = kThreadPriorityNormal, std::size_t stackSize = 0,
                     std::uint32_t creationFlags = 0, void* security = nullptr);
  virtual void Stop();
  virtual bool PostToThread(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
  virtual bool PostToWindow(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
  virtual std::uint32_t Run() = 0;
  virtual void OnStop() {}

  plat::OsThread thread;  // handle and id; handle 0 until started
  std::atomic<bool> running{false};
  bool autoDelete = false;
  std::atomic<bool> stopRequested{false};
  plat::WindowHandle notifyWindow = nullptr;
  std::atomic<std::uint32_t> threadId{0};
  plat::ManualResetEvent stopEvent;

 private:
  static std::uint32_t ThreadProc(void* self);
  plat::ManualResetEvent started_;  // the thread waits for Start to have stored its handle
};

}  // namespace kestrin

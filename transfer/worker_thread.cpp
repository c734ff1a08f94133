#include "transfer/worker_thread.h"

#include <atomic>

namespace kestrin {
namespace {

std::atomic<FatalErrorReport> g_fatalReport{nullptr};

void ReportFatal(std::u16string_view text, std::u16string_view title) {
  FatalErrorReport report = g_fatalReport.load();
  if (report) {
    report(text, title);
  } else {
    plat::ShowFatalMessageBox(text, title);
  }
}

// Thrown by Exit so that the thread's stack unwinds (destructors run) on its way out; caught by
// the thread procedure alone.
struct ThreadExit {
  std::uint32_t code;
};

}  // namespace

void SetWorkerFatalErrorReport(FatalErrorReport report) { g_fatalReport.store(report); }

WorkerThread::~WorkerThread() { plat::CloseOsThread(&thread); }

void WorkerThread::Delete() {
  if (!autoDelete) return;
  stopEvent.Set();
  stopRequested = true;
  plat::CloseOsThread(&thread);
  delete this;
}

void WorkerThread::Exit(std::uint32_t code) {
  if (!running || plat::CurrentOsThreadId() != threadId) return;
  running = false;
  PostToWindow(WM_THREAD_ENDED, 0, 0);
  throw ThreadExit{code};
}

bool WorkerThread::Start(int priority, std::size_t stackSize, std::uint32_t creationFlags,
                         void* security) {
  if (running) return false;
  if (thread.handle) {
    // A thread started before: only one that has ended may be replaced.
    if (plat::WaitOsThread(thread, 0) != plat::ThreadWait::Ended) return false;
    plat::CloseOsThread(&thread);
  }
  started_.Reset();
  threadId = 0;
  plat::OsThread t;
  if (!plat::StartOsThread(&WorkerThread::ThreadProc, this, stackSize, creationFlags, security,
                           &t)) {
    return false;
  }
  thread = t;
  threadId = t.id;
  plat::SetOsThreadPriority(thread, priority);
  started_.Set();
  return true;
}

std::uint32_t WorkerThread::ThreadProc(void* p) {
  auto* self = static_cast<WorkerThread*>(p);
  try {
    self->started_.Wait();
    if (self->threadId == 0) self->threadId = plat::CurrentOsThreadId();
    self->running = true;
    std::uint32_t r = self->Run();
    self->running = false;
    // The window's owner may destroy a non-autoDelete object as soon as the message arrives, so
    // nothing of the object is touched after the post unless it frees itself.
    const bool frees = self->autoDelete;
    self->PostToWindow(WM_THREAD_ENDED, r, self->threadId);
    if (frees) self->Delete();
    return r;
  } catch (const ThreadExit& e) {
    if (self->autoDelete) self->Delete();
    return e.code;
  } catch (...) {
    self->running = false;
    ReportFatal(kThreadExceptionText, kThreadExceptionTitle);
    return 1;
  }
}

void WorkerThread::Stop() {
  stopEvent.Set();
  stopRequested = true;
  if (!running || !thread.handle) return;
  OnStop();
  if (autoDelete) return;
  plat::WaitOsThreadPumping(thread, kInfinite);
}

bool WorkerThread::PostToThread(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
  std::uint32_t id = threadId;
  return id != 0 && plat::PostThreadMessageTo(id, msg, wParam, lParam);
}

bool WorkerThread::PostToWindow(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
  return notifyWindow && plat::PostWindowMessage(notifyWindow, msg, wParam, lParam);
}

}  // namespace kestrin

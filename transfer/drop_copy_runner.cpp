#include "transfer/drop_copy_runner.h"

#include <functional>

namespace kestrin {

DropCopyRunner::~DropCopyRunner() { Stop(nullptr); }

void DropCopyRunner::Reap() {
  thread_->Join();
  job_.reset();
}

bool DropCopyRunner::Start(std::unique_ptr<DropCopyJob> job, Procedure proc) {
  if (Running() || !thread_) return false;  // job goes out of scope: its drop is released
  Reap();
  job_ = std::move(job);
  DropCopyJob* j = job_.get();
  // An exception in the copy ends the thread in its error boundary, like a failed copy; the
  // job (and with it the drop) is released when the thread is reaped.
  if (!thread_->Start([j, proc] { proc(*j); })) {
    job_.reset();
    return false;
  }
  return true;
}

bool DropCopyRunner::WaitDone(WaitPump* pump, std::uint32_t boundMs) {
  if (!thread_) return true;
  // The copy thread may be inside a message sent to this (the UI) thread: the join hands the
  // waiting messages to the program's own pump while it lasts.
  std::function<void()> handle;
  if (pump) handle = [pump] { pump->Pump(); };
  if (!thread_->Join(boundMs, handle)) return false;
  job_.reset();
  return true;
}

bool DropCopyRunner::WaitFinishing(WaitPump* pump, std::uint32_t boundMs) {
  if (Running() && !Busy()) return WaitDone(pump, boundMs);
  return true;
}

void DropCopyRunner::Cancel() {
  if (job_ && Running()) job_->Cancel();
}

bool DropCopyRunner::Stop(WaitPump* pump, std::uint32_t boundMs) {
  if (job_) job_->Abandon();
  if (WaitDone(pump, boundMs)) return true;
  // Still running past the bound while the program closes: the thread keeps its job and its
  // thread object for as long as it runs, and the process end takes both.
  (void)job_.release();
  (void)thread_.release();
  return false;
}

}  // namespace kestrin

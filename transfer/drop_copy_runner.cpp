#include "transfer/drop_copy_runner.h"

namespace kestrin {

DropCopyRunner::~DropCopyRunner() { Stop(nullptr); }

void DropCopyRunner::Reap() {
  thread_.Join();
  job_.reset();
}

bool DropCopyRunner::Start(std::unique_ptr<DropCopyJob> job, Procedure proc) {
  if (Running()) return false;  // job goes out of scope: its drop is released
  Reap();
  job_ = std::move(job);
  DropCopyJob* j = job_.get();
  // An exception in the copy ends the thread in its error boundary, like a failed copy; the
  // job (and with it the drop) is released when the thread is reaped.
  if (!thread_.Start([j, proc] { proc(*j); })) {
    job_.reset();
    return false;
  }
  return true;
}

void DropCopyRunner::WaitDone(IWaitPump* pump) {
  // The copy thread may be inside a message sent to this (the UI) thread: the wait handles the
  // waiting messages through the program's own pump while it lasts.
  while (thread_.Running()) {
    if (pump) pump->Pump();
    thread_.Done().Wait(pump ? 5 : -1);
  }
  Reap();
}

void DropCopyRunner::WaitFinishing(IWaitPump* pump) {
  if (Running() && !Busy()) WaitDone(pump);
}

void DropCopyRunner::Stop(IWaitPump* pump) {
  if (job_) job_->Abandon();
  WaitDone(pump);
}

}  // namespace kestrin

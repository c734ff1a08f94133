#include "transfer/drop_copy_runner.h"

#include <system_error>

namespace kestrin {

DropCopyRunner::~DropCopyRunner() { Stop(nullptr); }

void DropCopyRunner::Reap() {
  if (thread_.joinable()) thread_.join();
  job_.reset();
}

bool DropCopyRunner::Start(std::unique_ptr<DropCopyJob> job, Procedure proc) {
  if (Running()) return false;  // job goes out of scope: its drop is released
  Reap();
  done_.Reset();
  job_ = std::move(job);
  DropCopyJob* j = job_.get();
  try {
    thread_ = std::thread([this, j, proc] {
      try {
        proc(*j);
      } catch (...) {
        // One error boundary per thread: a copy that failed this way ends like a failed copy.
      }
      done_.Set();
    });
  } catch (const std::system_error&) {
    job_.reset();
    return false;
  }
  return true;
}

void DropCopyRunner::WaitDone(IWaitPump* pump) {
  while (!done_.IsSet()) {
    if (pump) pump->Pump();
    done_.Wait(pump ? 5 : -1);
  }
  Reap();
}

void DropCopyRunner::WaitFinishing(IWaitPump* pump) {
  if (thread_.joinable() && !Busy()) WaitDone(pump);
}

void DropCopyRunner::Stop(IWaitPump* pump) {
  if (!thread_.joinable()) {
    job_.reset();
    return;
  }
  if (job_) job_->Abandon();
  WaitDone(pump);
}

}  // namespace kestrin

// The view's one copy thread: started for a drop, refused while the last one still runs, and
// stopped and joined when the view goes away.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/thread.h"
#include "session/session_events.h"
#include "transfer/drop_copy.h"

namespace kestrin {

class DropCopyRunner {
 public:
  using Procedure = std::uint32_t (*)(DropCopyJob& job);

  DropCopyRunner() = default;
  // Stops a copy that still runs (without handling messages: call Stop first on the UI thread).
  ~DropCopyRunner();
  DropCopyRunner(const DropCopyRunner&) = delete;
  DropCopyRunner& operator=(const DropCopyRunner&) = delete;

  // True from Start until the thread has ended: a drop is refused meanwhile. This covers the
  // time before CopyStarted and after CopyFinished too, when the thread still reads the drop or
  // closes the progress window, which a second copy would share.
  bool Busy() const { return thread_.joinable() && !done_.IsSet(); }

  // Runs proc(job) on a new thread. False when a copy runs or the thread cannot be started; the
  // job is then destroyed here, which releases its drop.
  bool Start(std::unique_ptr<DropCopyJob> job, Procedure proc);

  // Abandons a running copy and waits for its thread, handling the UI thread's messages
  // meanwhile (the copy thread may be waiting in a sent message). Nothing when none runs.
  void Stop(IWaitPump* pump);

 private:
  void Reap();

  std::unique_ptr<DropCopyJob> job_;
  std::thread thread_;
  plat::ManualResetEvent done_;
};

}  // namespace kestrin

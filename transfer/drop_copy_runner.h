// The view's one copy thread: started for a drop, refused while the last one still runs, and
// stopped and joined when the view goes away.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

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

  // True from Start until CopyFinished: a drop is refused meanwhile. This covers the time
  // before CopyStarted too, when the thread already reads the drop.
  bool Busy() const { return Running() && !(job_ && job_->Finishing()); }
  // True until the thread has ended.
  bool Running() const { return thread_ && thread_->Running(); }

  // Waits for a thread past its CopyFinished (it only closes the progress window, which the
  // next copy shares, removes what the server kept of a failed file, and ends its connection),
  // handling the UI thread's messages meanwhile, for at most boundMs. False when it still runs.
  static constexpr std::uint32_t kFinishingBoundMs = 5000;
  bool WaitFinishing(WaitPump* pump, std::uint32_t boundMs = kFinishingBoundMs);

  // Runs proc(job) on a new thread. False when a thread still runs or cannot be started; the job
  // is then destroyed here, which releases its drop.
  bool Start(std::unique_ptr<DropCopyJob> job, Procedure proc);

  // UI thread: Cancel in the progress window. The running copy stops the file under way at once.
  void Cancel();

  // Abandons a running copy and waits for its thread, at most boundMs, handling the UI thread's
  // messages meanwhile (the copy thread may be waiting in a sent message). Nothing when none
  // runs. False when the thread is still running after boundMs: the program is closing, so the
  // thread and its job are then let go (never freed under it) and end with the process.
  static constexpr std::uint32_t kStopBoundMs = 1500;
  bool Stop(WaitPump* pump, std::uint32_t boundMs = kStopBoundMs);

 private:
  void Reap();
  // False when the bound passed first.
  bool WaitDone(WaitPump* pump, std::uint32_t boundMs);

  std::unique_ptr<DropCopyJob> job_;
  std::unique_ptr<plat::Thread> thread_ = std::make_unique<plat::Thread>();
};

}  // namespace kestrin

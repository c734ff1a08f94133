// Runs the parts of one job on several threads at once, and one task beside the caller: the
// display buffer splits the decode of a large delta over the parts, and runs the whole update as
// the task while the session receives the next payload. The display folder only states what it needs; the session owns the
// threads (DecodeWorkers).
#pragma once

namespace kestrin {

class ParallelRunner {
 public:
  using Part = void (*)(void* context, unsigned part);
  virtual ~ParallelRunner() = default;
  // Parts that can run at once, the calling thread's included: 1 when there are no threads.
  virtual unsigned Threads() const = 0;
  // Runs part(context, i) for every i below parts (at most Threads()), part 0 on the calling
  // thread, and returns once every part has returned. Parts must not throw. anotherFollows: the
  // caller runs another job right after this one (its threads may stay awake for it).
  virtual void Run(Part part, void* context, unsigned parts, bool anotherFollows) = 0;

  using Task = void (*)(void* context);
  // Starts task(context) on a thread of the runner's and returns at once; false when there is no
  // such thread (nothing started). One task at a time; the task may call Run, and nobody else
  // calls Run until Wait has returned.
  virtual bool Begin(Task task, void* context) = 0;
  // Returns once the task that Begin started has returned (at once when none runs).
  virtual void Wait() = 0;
  // True when no task that Begin started is still running (Wait would return at once).
  virtual bool TaskDone() = 0;
};

}  // namespace kestrin

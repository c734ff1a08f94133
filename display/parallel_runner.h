// Runs the parts of one job on several threads at once: the display buffer splits the decode of
// a large delta over one. The display folder only states what it needs; the session owns the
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
  // thread, and returns once every part has returned. Parts must not throw.
  virtual void Run(Part part, void* context, unsigned parts) = 0;
};

}  // namespace kestrin

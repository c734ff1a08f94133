// A ParallelRunner for tests: runs the parts one after another on the calling thread, last
// first, so that a part that leaned on another having run before it would show; a task runs at
// once.
#pragma once

#include "display/parallel_runner.h"

namespace kestrin {

class BackwardsRunner final : public ParallelRunner {
 public:
  explicit BackwardsRunner(unsigned threads) : threads_(threads) {}
  unsigned Threads() const override { return threads_; }
  void Run(Part part, void* context, unsigned parts, bool) override {
    for (unsigned i = parts; i-- > 0;) part(context, i);
  }
  bool Begin(Task task, void* context) override {
    task(context);
    return true;
  }
  void Wait() override {}
  bool TaskDone() override { return true; }

 private:
  unsigned threads_;
};

}  // namespace kestrin

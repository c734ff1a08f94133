// The threads a session lends its display buffer for the decode of large deltas: a few helpers
// beside the session thread, started with the session and stopped at its end.
//
// Run hands each helper its part through a ticket and the helper's own event, runs part 0 on the
// calling thread and waits for the rest. Between parts a helper waits briefly on its ticket
// before it sleeps on its event, since the parts of one update follow each other closely; an
// idle helper sleeps, and spends no processor time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "display/parallel_runner.h"
#include "platform/thread.h"

namespace kestrin {

class DecodeWorkers final : public ParallelRunner {
 public:
  // The threads Start takes when told 0: the processor's, capped (more gain little, since the
  // passes share the memory bus).
  static unsigned DefaultThreads();

  DecodeWorkers() = default;
  ~DecodeWorkers() override { Stop(); }
  DecodeWorkers(const DecodeWorkers&) = delete;
  DecodeWorkers& operator=(const DecodeWorkers&) = delete;

  // Starts threads - 1 helpers (0: DefaultThreads()); fewer when the platform refuses some.
  // Does nothing when helpers run already.
  void Start(unsigned threads = 0);
  // Ends and joins the helpers. Not during a Run.
  void Stop();

  unsigned Threads() const override { return 1 + count_; }
  void Run(Part part, void* context, unsigned parts) override;

 private:
  struct Helper {
    plat::Thread thread;
    plat::ManualResetEvent wake;
    std::atomic<std::uint32_t> ticket{0};
  };
  void HelperLoop(Helper& h, unsigned index);

  std::unique_ptr<Helper[]> helpers_;
  unsigned count_ = 0;
  std::uint32_t generation_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> pending_{0};
  plat::ManualResetEvent done_;
  // The job of the current Run: written before the helpers' tickets, read after them.
  Part part_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace kestrin

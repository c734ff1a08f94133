// The threads a session lends its display buffer for the decode of large updates, started with
// the session and stopped at its end: a conductor that applies one update while the session
// thread receives the next, and helpers that take the parts of a split decode.
//
// Work is handed over through atomics: a helper's ticket, the count of parts still running, the
// task's done flag. A waiter spins on it only where it is due soon (the parts of a job, the next
// job of a split that said another follows at once, a task about to end) and otherwise sleeps
// at once; the other side wakes it only when it has said it sleeps. The sleep is a WakeSignal,
// which under Wine needs no round trip to the wine server. An idle thread sleeps, and spends no
// processor time: between two updates of a stream every thread but the session's sleeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "display/parallel_runner.h"
#include "platform/thread.h"
#include "platform/wake_signal.h"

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

  // Starts the conductor and threads - 1 helpers (0: DefaultThreads()); fewer when the platform
  // refuses some. Does nothing when they run already.
  void Start(unsigned threads = 0);
  // Waits for a task that runs, then ends and joins every thread. Not during a Run.
  void Stop();

  unsigned Threads() const override { return 1 + count_; }
  void Run(Part part, void* context, unsigned parts, bool anotherFollows) override;
  bool Begin(Task task, void* context) override;
  void Wait() override;
  bool TaskDone() override { return taskDone_.load(); }

  // A place where one thread waits for a condition that another makes true.
  class Parking {
   public:
    // Returns once ready() holds: spins for up to spinMicros, then sleeps until Notify.
    template <typename Ready>
    void Await(Ready ready, int spinMicros);
    // Called after making the condition true (with a sequentially consistent store).
    void Notify() {
      if (parked_.load()) signal_.Signal();
    }

   private:
    std::atomic<bool> parked_{false};
    plat::WakeSignal signal_;
  };

 private:
  struct Helper {
    plat::Thread thread;
    Parking parking;
    std::atomic<std::uint32_t> ticket{0};
  };
  // Waits for the helper's next ticket, spinning first for spinMicros; false when the workers
  // stop.
  bool NextTicket(Helper& h, std::uint32_t& seen, int spinMicros);
  void HelperLoop(Helper& h, unsigned index);
  void ConductorLoop(std::uint32_t seen);

  std::unique_ptr<Helper[]> helpers_;
  unsigned count_ = 0;
  std::uint32_t generation_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> pending_{0};
  std::atomic<bool> soonAgain_{false};  // the current job said another follows at once
  Parking partsDone_;
  // The job of the current Run: written before the helpers' tickets, read after them.
  Part part_ = nullptr;
  void* context_ = nullptr;

  Helper conductor_;
  bool conducting_ = false;  // the conductor runs
  std::uint32_t tasks_ = 0;
  std::atomic<bool> taskDone_{true};
  Parking taskParking_;
  Task task_ = nullptr;
  void* taskContext_ = nullptr;
};

}  // namespace kestrin

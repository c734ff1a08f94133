// The threads a session lends its display buffer for the decode of large updates, started with
// the session and stopped at its end: a conductor that applies one update while the session
// thread receives the next, and helpers that take the parts of a split decode.
//
// Work is handed over through atomics: a helper's ticket, the count of parts still running, the
// task's done flag. Whoever waits for one spins briefly on it (the parts of one update follow
// each other closely) and then sleeps on an event; the other side sets the event only when the
// waiter has said it sleeps, since setting an event is a system call (under Wine a round trip
// to the server) that would cost more than the parts. An idle thread sleeps, and spends no
// processor time.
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

  // Starts the conductor and threads - 1 helpers (0: DefaultThreads()); fewer when the platform
  // refuses some. Does nothing when they run already.
  void Start(unsigned threads = 0);
  // Waits for a task that runs, then ends and joins every thread. Not during a Run.
  void Stop();

  unsigned Threads() const override { return 1 + count_; }
  void Run(Part part, void* context, unsigned parts) override;
  bool Begin(Task task, void* context) override;
  void Wait() override;
  bool TaskDone() override { return taskDone_.load(); }

  // A place where one thread waits for a condition that another makes true.
  class Parking {
   public:
    // Returns once ready() holds: spins a while, then sleeps until Notify.
    template <typename Ready>
    void Await(Ready ready);
    // Called after making the condition true (with a sequentially consistent store).
    void Notify() {
      if (parked_.load()) event_.Set();
    }

   private:
    std::atomic<bool> parked_{false};
    plat::ManualResetEvent event_;
  };

 private:
  struct Helper {
    plat::Thread thread;
    Parking parking;
    std::atomic<std::uint32_t> ticket{0};
  };
  // Waits for the helper's next ticket; false when the workers stop.
  bool NextTicket(Helper& h, std::uint32_t& seen);
  void HelperLoop(Helper& h, unsigned index);
  void ConductorLoop(std::uint32_t seen);

  std::unique_ptr<Helper[]> helpers_;
  unsigned count_ = 0;
  std::uint32_t generation_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> pending_{0};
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

#include "session/decode_workers.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kestrin {

namespace {

// How long a waiter spins before it sleeps, where it spins at all: for the parts of a job and
// between the jobs of one split (longer than the serial step between them), and briefly for a
// task that is ending. After the first part of it the waiter yields between looks, so that on a
// busy machine the thread it waits for gets the processor.
constexpr int kPartsSpinMicros = 100;
constexpr int kTaskSpinMicros = 20;
constexpr std::chrono::microseconds kPureSpinTime{20};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

// The waiter says it sleeps, then looks again; the notifier makes the condition true, then
// looks whether anyone sleeps. Both with sequentially consistent operations, so at least one of
// them sees the other's store: no wake is lost.
// A signal left over from an earlier wait makes one Wait return early; the condition is looked
// at again.
template <typename Ready>
void DecodeWorkers::Parking::Await(Ready ready, int spinMicros) {
  if (ready()) return;
  if (spinMicros > 0) {
    const auto start = std::chrono::steady_clock::now();
    const std::chrono::microseconds spin{spinMicros};
    for (;;) {
      for (int i = 0; i < 64; ++i) {
        if (ready()) return;
        CpuRelax();
      }
      const auto spent = std::chrono::steady_clock::now() - start;
      if (spent >= spin) break;
      if (spent >= kPureSpinTime) std::this_thread::yield();
    }
  }
  for (;;) {
    parked_.store(true);
    if (ready()) break;
    signal_.Wait();
    if (ready()) break;
  }
  parked_.store(false);
}

unsigned DecodeWorkers::DefaultThreads() {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::clamp(hw, 1u, 8u);
}

void DecodeWorkers::Start(unsigned threads) {
  if (helpers_) return;
  if (threads == 0) threads = DefaultThreads();
  if (threads <= 1) return;
  stopping_ = false;
  // The conductor outlives a Stop: its ticket goes on from where the last one left it.
  const std::uint32_t seen = conductor_.ticket.load();
  tasks_ = seen;
  conducting_ = conductor_.thread.Start([this, seen] { ConductorLoop(seen); });
  helpers_ = std::make_unique<Helper[]>(threads - 1);
  for (unsigned i = 0; i + 1 < threads; ++i) {
    Helper& h = helpers_[i];
    if (!h.thread.Start([this, &h, i] { HelperLoop(h, i); })) break;
    ++count_;
  }
}

void DecodeWorkers::Stop() {
  if (!helpers_) return;
  Wait();
  stopping_ = true;
  if (conducting_) {
    conductor_.ticket.fetch_add(1);
    conductor_.parking.Notify();
    conductor_.thread.Join();
    conducting_ = false;
  }
  for (unsigned i = 0; i < count_; ++i) {
    helpers_[i].ticket.fetch_add(1);
    helpers_[i].parking.Notify();
  }
  for (unsigned i = 0; i < count_; ++i) helpers_[i].thread.Join();
  helpers_.reset();
  count_ = 0;
}

bool DecodeWorkers::NextTicket(Helper& h, std::uint32_t& seen, int spinMicros) {
  std::uint32_t ticket = seen;
  h.parking.Await([&] { return (ticket = h.ticket.load()) != seen; }, spinMicros);
  seen = ticket;
  return !stopping_.load();
}

void DecodeWorkers::HelperLoop(Helper& h, unsigned index) {
  std::uint32_t seen = 0;
  int spin = 0;
  while (NextTicket(h, seen, spin)) {
    // Read before the part ends: once the last part is done the next job may be set up.
    spin = soonAgain_.load() ? kPartsSpinMicros : 0;
    part_(context_, index + 1);
    if (pending_.fetch_sub(1) == 1) partsDone_.Notify();
  }
}

void DecodeWorkers::Run(Part part, void* context, unsigned parts, bool anotherFollows) {
  parts = std::min(parts, Threads());
  if (parts <= 1) {
    if (parts == 1) part(context, 0);
    return;
  }
  part_ = part;
  context_ = context;
  soonAgain_.store(anotherFollows);
  pending_.store(parts - 1);
  ++generation_;
  for (unsigned i = 0; i + 1 < parts; ++i) {
    helpers_[i].ticket.store(generation_);
    helpers_[i].parking.Notify();
  }
  part(context, 0);
  partsDone_.Await([&] { return pending_.load() == 0; }, kPartsSpinMicros);
}

void DecodeWorkers::ConductorLoop(std::uint32_t seen) {
  // The next task comes with the next update: the conductor sleeps at once.
  while (NextTicket(conductor_, seen, 0)) {
    task_(taskContext_);
    taskDone_.store(true);
    taskParking_.Notify();
  }
}

bool DecodeWorkers::Begin(Task task, void* context) {
  if (!conducting_) return false;
  Wait();
  task_ = task;
  taskContext_ = context;
  taskDone_.store(false);
  conductor_.ticket.store(++tasks_);
  conductor_.parking.Notify();
  return true;
}

void DecodeWorkers::Wait() {
  taskParking_.Await([&] { return taskDone_.load(); }, kTaskSpinMicros);
}

}  // namespace kestrin

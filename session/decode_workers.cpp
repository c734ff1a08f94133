#include "session/decode_workers.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kestrin {

namespace {

// How long a helper or the caller waits on an atomic before it sleeps on an event: longer than
// the serial step between the two parallel steps of an update, short against the time between
// updates.
constexpr std::chrono::microseconds kSpinTime{100};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until ready() or the spin time passes; true when ready.
template <typename Ready>
bool SpinFor(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      CpuRelax();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

}  // namespace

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
    conductor_.ticket.fetch_add(1, std::memory_order_release);
    conductor_.wake.Set();
    conductor_.thread.Join();
    conducting_ = false;
  }
  for (unsigned i = 0; i < count_; ++i) {
    helpers_[i].ticket.fetch_add(1, std::memory_order_release);
    helpers_[i].wake.Set();
  }
  for (unsigned i = 0; i < count_; ++i) helpers_[i].thread.Join();
  helpers_.reset();
  count_ = 0;
}

bool DecodeWorkers::NextTicket(Helper& h, std::uint32_t& seen) {
  std::uint32_t ticket;
  while (!SpinFor([&] { return (ticket = h.ticket.load(std::memory_order_acquire)) != seen; })) {
    // A wake left set by a ticket taken while spinning returns at once; the ticket is read again
    // after the reset, so a wake for a new ticket is never lost.
    h.wake.Wait();
    h.wake.Reset();
    if ((ticket = h.ticket.load(std::memory_order_acquire)) != seen) break;
  }
  seen = ticket;
  return !stopping_.load();
}

void DecodeWorkers::HelperLoop(Helper& h, unsigned index) {
  std::uint32_t seen = 0;
  while (NextTicket(h, seen)) {
    part_(context_, index + 1);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) done_.Set();
  }
}

void DecodeWorkers::ConductorLoop(std::uint32_t seen) {
  while (NextTicket(conductor_, seen)) {
    task_(taskContext_);
    taskDone_.store(true, std::memory_order_release);
    taskDoneEvent_.Set();
  }
}

bool DecodeWorkers::Begin(Task task, void* context) {
  if (!conducting_) return false;
  Wait();
  task_ = task;
  taskContext_ = context;
  taskDone_.store(false, std::memory_order_relaxed);
  taskDoneEvent_.Reset();
  conductor_.ticket.store(++tasks_, std::memory_order_release);
  conductor_.wake.Set();
  return true;
}

// As in Run: the event may be left set by the task before, so only the flag ends the wait.
void DecodeWorkers::Wait() {
  if (SpinFor([&] { return taskDone_.load(std::memory_order_acquire); })) return;
  while (!taskDone_.load(std::memory_order_acquire)) {
    taskDoneEvent_.Wait();
    if (!taskDone_.load(std::memory_order_acquire)) taskDoneEvent_.Reset();
  }
}

void DecodeWorkers::Run(Part part, void* context, unsigned parts) {
  parts = std::min(parts, Threads());
  if (parts <= 1) {
    if (parts == 1) part(context, 0);
    return;
  }
  part_ = part;
  context_ = context;
  done_.Reset();
  pending_.store(parts - 1, std::memory_order_relaxed);
  ++generation_;
  for (unsigned i = 0; i + 1 < parts; ++i) {
    helpers_[i].ticket.store(generation_, std::memory_order_release);
    helpers_[i].wake.Set();
  }
  part(context, 0);
  if (SpinFor([&] { return pending_.load(std::memory_order_acquire) == 0; })) return;
  // The event may still be set by the last helper of the Run before (it sets it after its count):
  // a wake counts only when the count says so.
  while (pending_.load(std::memory_order_acquire) != 0) {
    done_.Wait();
    if (pending_.load(std::memory_order_acquire) != 0) done_.Reset();
  }
}

}  // namespace kestrin

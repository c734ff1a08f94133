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
  if (count_ > 0) return;
  if (threads == 0) threads = DefaultThreads();
  if (threads <= 1) return;
  stopping_ = false;
  helpers_ = std::make_unique<Helper[]>(threads - 1);
  for (unsigned i = 0; i + 1 < threads; ++i) {
    Helper& h = helpers_[i];
    if (!h.thread.Start([this, &h, i] { HelperLoop(h, i); })) break;
    ++count_;
  }
}

void DecodeWorkers::Stop() {
  if (!helpers_) return;
  stopping_ = true;
  for (unsigned i = 0; i < count_; ++i) {
    helpers_[i].ticket.fetch_add(1, std::memory_order_release);
    helpers_[i].wake.Set();
  }
  for (unsigned i = 0; i < count_; ++i) helpers_[i].thread.Join();
  helpers_.reset();
  count_ = 0;
}

void DecodeWorkers::HelperLoop(Helper& h, unsigned index) {
  std::uint32_t seen = 0;
  for (;;) {
    std::uint32_t ticket;
    while (!SpinFor([&] { return (ticket = h.ticket.load(std::memory_order_acquire)) != seen; })) {
      // A wake left set by a ticket taken while spinning returns at once; the ticket is read
      // again after the reset, so a wake for a new ticket is never lost.
      h.wake.Wait();
      h.wake.Reset();
      if ((ticket = h.ticket.load(std::memory_order_acquire)) != seen) break;
    }
    seen = ticket;
    if (stopping_.load()) return;
    part_(context_, index + 1);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) done_.Set();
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

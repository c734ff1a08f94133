// Threads, manual-reset events, sleeps and the millisecond tick count.
// std::thread works on both platforms (mingw-w64's posix threading model); this header adds the
// pieces the core uses on top of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kestrin::plat {

// A manual-reset event: once Set, every wait returns until Reset.
class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void Set() {
    std::lock_guard<std::mutex> lock(m_);
    set_ = true;
    cv_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(m_);
    set_ = false;
  }
  bool IsSet() const {
    std::lock_guard<std::mutex> lock(m_);
    return set_;
  }
  // True when the event was set within timeoutMs; a negative time-out waits for ever.
  bool Wait(int timeoutMs = -1) {
    std::unique_lock<std::mutex> lock(m_);
    if (timeoutMs < 0) {
      cv_.wait(lock, [this] { return set_; });
      return true;
    }
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; });
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool set_;
};

// Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount.
std::uint32_t TickCount();
// Monotonic milliseconds, 64 bits, for measuring.
std::uint64_t TickCount64();
void SleepMs(std::uint32_t ms);

}  // namespace kestrin::plat

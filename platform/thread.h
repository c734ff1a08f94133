// Threads, manual-reset events, sleeps and the millisecond tick count.
// The thread type starts its threads with the platform's own call (CreateThread, pthread_create;
// thread_win.cpp, thread_posix.cpp), so that a join can wait for the thread and for the calling
// thread's window messages at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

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

// Thread: the one thread type of the program (the session, listening, decoding, copy, file
// browser, FTP accept and connect threads and the capture's saves all run on one). Only the
// delivered modules keep their own: the recording module's encoder threads and the hook module's
// thread live inside those DLLs.
//
// Start runs body on a new thread inside the thread's error boundary: an exception that escapes
// body is caught there, handed to onError with what it said, and the thread ends as if body had
// returned. Threads are never terminated: whoever wants one to end makes its body return (closes
// the socket it waits on, sets its stop flag) and joins it.
//
// Join waits for the end and keeps dispatching the calling thread's window messages meanwhile,
// so a worker that is inside a synchronous send to the calling (UI) thread can finish; there is no
// join that does not pump (natively there are no window messages to pump). The destructor joins.
// Not copyable, not movable (the body may hold it).
class Thread {
 public:
  using Body = std::function<void()>;
  using ErrorReport = std::function<void(std::string_view what)>;

  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when the platform could not start a thread, or one started earlier has not been joined.
  bool Start(Body body, ErrorReport onError = {});
  // True from a successful Start until the body has returned.
  bool Running() const { return started_ && !done_.IsSet(); }
  // True once the thread has ended (at once when none was started). timeoutMs bounds each wait
  // between two dispatched messages; a join from the thread itself returns false.
  bool Join(std::uint32_t timeoutMs = 0xFFFFFFFFu);
  // The same through the program's own message loop: waits at most boundMs in all (0xFFFFFFFF:
  // no bound), and whenever messages wait for the calling thread, pump handles them (it also runs
  // once before the first wait, unless the body has already returned). With an empty pump no
  // message is handled. False when the thread
  // still runs after boundMs, or when called from the thread itself.
  bool Join(std::uint32_t boundMs, const std::function<void()>& pump);
  // Set when the body has returned; stays set until the next Start.
  ManualResetEvent& Done() { return done_; }
  // The platform's id of the running thread, 0 when none.
  std::uint32_t Id() const { return id_; }

 private:
  static std::uint32_t Entry(void* self);
  void Reap();  // after the end: releases the handle and the body

  Body body_;
  ErrorReport onError_;
  ManualResetEvent done_{true};
  ManualResetEvent go_;  // the body waits until Start has stored what it knows of the thread
  std::uintptr_t handle_ = 0;
  std::uint32_t id_ = 0;
  bool started_ = false;
};

}  // namespace kestrin::plat

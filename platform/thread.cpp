#include "platform/thread.h"

#include <exception>
#include <thread>

#include "platform/os_thread.h"

namespace kestrin::plat {

std::uint64_t TickCount64() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t TickCount() { return static_cast<std::uint32_t>(TickCount64()); }

void SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

Thread::~Thread() { Join(); }

bool Thread::Start(Body body, ErrorReport onError) {
  if (started_) return false;  // join the earlier thread first
  body_ = std::move(body);
  onError_ = std::move(onError);
  done_.Reset();
  go_.Reset();
  if (!os_thread::Start(&Thread::Entry, this, &handle_, &id_)) {
    done_.Set();
    body_ = nullptr;
    return false;
  }
  started_ = true;
  go_.Set();
  return true;
}

std::uint32_t Thread::Entry(void* p) {
  auto* self = static_cast<Thread*>(p);
  self->go_.Wait();
  try {
    self->body_();
  } catch (const std::exception& e) {
    if (self->onError_) self->onError_(e.what());
  } catch (...) {
    if (self->onError_) self->onError_("an exception of unknown type");
  }
  self->done_.Set();
  return 0;
}

bool Thread::Join(std::uint32_t timeoutMs) {
  if (!started_) return true;
  if (id_ == os_thread::CurrentId()) return false;
  if (!os_thread::WaitPumping(handle_, done_, timeoutMs)) return false;
  Reap();
  return true;
}

bool Thread::Join(std::uint32_t boundMs, const std::function<void()>& pump) {
  if (!started_) return true;
  if (id_ == os_thread::CurrentId()) return false;
  // A thread past its body is only waited for: nothing is handled for it.
  const std::function<void()> none;
  if (!os_thread::WaitThrough(handle_, done_, boundMs, done_.IsSet() ? none : pump)) return false;
  Reap();
  return true;
}

void Thread::Reap() {
  os_thread::Close(handle_);
  handle_ = 0;
  id_ = 0;
  started_ = false;
  body_ = nullptr;
}

}  // namespace kestrin::plat

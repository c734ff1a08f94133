#include "platform/thread.h"

#include <exception>
#include <thread>

#include "platform/worker.h"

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
  OsThread t;
  if (!StartOsThread(&Thread::Entry, this, 0, 0, nullptr, &t)) {
    done_.Set();
    body_ = nullptr;
    return false;
  }
  handle_ = t.handle;
  id_ = t.id;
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
  OsThread t{handle_, id_};
  if (t.id == CurrentOsThreadId()) return false;
  if (WaitOsThreadPumping(t, timeoutMs) != ThreadWait::Ended) return false;
  CloseOsThread(&t);
  handle_ = 0;
  id_ = 0;
  started_ = false;
  body_ = nullptr;
  return true;
}

}  // namespace kestrin::plat

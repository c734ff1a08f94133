#include <pthread.h>

#include <atomic>
#include <memory>

#include "platform/os_thread.h"

// Natively there are no window messages: a pumping wait is a plain wait, and a pump given to one
// runs once, before it.
namespace kestrin::plat::os_thread {
namespace {

std::atomic<std::uint32_t> g_nextId{1};
thread_local std::uint32_t t_id = 0;

struct Bootstrap {
  Proc proc;
  void* arg;
  std::uint32_t id;
};

void* ThreadMain(void* p) {
  std::unique_ptr<Bootstrap> boot(static_cast<Bootstrap*>(p));
  t_id = boot->id;
  Proc proc = boot->proc;
  void* arg = boot->arg;
  boot.reset();
  proc(arg);
  return nullptr;
}

int WaitMs(std::uint32_t ms) { return ms == 0xFFFFFFFFu || ms > 0x7FFFFFFFu ? -1 : int(ms); }

}  // namespace

bool Start(Proc proc, void* arg, std::uintptr_t* handle, std::uint32_t* id) {
  const std::uint32_t newId = g_nextId.fetch_add(1);
  auto* boot = new Bootstrap{proc, arg, newId};
  auto thread = std::make_unique<pthread_t>();
  if (pthread_create(thread.get(), nullptr, ThreadMain, boot) != 0) {
    delete boot;
    return false;
  }
  *handle = reinterpret_cast<std::uintptr_t>(thread.release());
  *id = newId;
  return true;
}

std::uint32_t CurrentId() {
  if (t_id == 0) t_id = g_nextId.fetch_add(1);
  return t_id;
}

bool WaitPumping(std::uintptr_t, ManualResetEvent& done, std::uint32_t timeoutMs) {
  return done.Wait(WaitMs(timeoutMs));
}

bool WaitThrough(std::uintptr_t, ManualResetEvent& done, std::uint32_t boundMs,
                 const std::function<void()>& pump) {
  if (pump) pump();
  return done.Wait(WaitMs(boundMs));
}

// The thread has set its done event and is on its way out: the join is short.
void Close(std::uintptr_t handle) {
  std::unique_ptr<pthread_t> thread(reinterpret_cast<pthread_t*>(handle));
  pthread_join(*thread, nullptr);
}

}  // namespace kestrin::plat::os_thread

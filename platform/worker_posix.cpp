#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits.h>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/files.h"
#include "platform/worker.h"

namespace kestrin::plat {
namespace {

// ---- threads ---------------------------------------------------------------------------------

std::atomic<std::uint32_t> g_nextThreadId{1};
thread_local std::uint32_t t_threadId = 0;

struct PosixThread {
  pthread_t thread{};
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
  bool joined = false;
  bool detached = false;
};

struct Bootstrap {
  OsThreadProc proc;
  void* arg;
  std::uint32_t id;
  std::shared_ptr<PosixThread> state;
};

// Marks the thread ended however it leaves (return or cancellation unwinding).
struct EndMark {
  std::shared_ptr<PosixThread> state;
  ~EndMark() {
    std::lock_guard<std::mutex> lock(state->m);
    state->ended = true;
    state->cv.notify_all();
  }
};

void* ThreadMain(void* p) {
  std::unique_ptr<Bootstrap> boot(static_cast<Bootstrap*>(p));
  t_threadId = boot->id;
  EndMark mark{boot->state};
  OsThreadProc proc = boot->proc;
  void* arg = boot->arg;
  boot.reset();
  proc(arg);
  return nullptr;
}

// The handle holds a heap-allocated shared_ptr to the thread's state.
std::shared_ptr<PosixThread>* StateOf(const OsThread& t) {
  return reinterpret_cast<std::shared_ptr<PosixThread>*>(t.handle);
}

void JoinIfEnded(PosixThread& s) {
  // Called with s.m not held; joins once the thread has left its procedure.
  bool join = false;
  {
    std::lock_guard<std::mutex> lock(s.m);
    if (s.ended && !s.joined && !s.detached) {
      s.joined = true;
      join = true;
    }
  }
  if (join) pthread_join(s.thread, nullptr);
}

// ---- message queues ----------------------------------------------------------------------------

// A message sent from another thread: its sender waits for done.
struct Sent {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::intptr_t result = 0;
  void Finish(std::intptr_t r) {
    std::lock_guard<std::mutex> lock(m);
    result = r;
    done = true;
    cv.notify_all();
  }
};

struct Item {
  QueuedMessage message;
  std::shared_ptr<Sent> sent;  // null for a posted message
};

struct Queue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Item> items;
};

struct Registry {
  std::mutex m;
  std::unordered_map<std::uint32_t, std::shared_ptr<Queue>> queues;
  std::unordered_map<WindowHandle, std::uint32_t> windows;  // live window -> owning thread
};

Registry& TheRegistry() {
  static Registry* r = new Registry;  // never destroyed: threads may outlive static destruction
  return *r;
}

struct QueueOwner {
  std::shared_ptr<Queue> queue;
  std::uint32_t id = 0;
  ~QueueOwner() {
    if (!queue) return;
    {
      Registry& r = TheRegistry();
      std::lock_guard<std::mutex> lock(r.m);
      r.queues.erase(id);
    }
    // Senders still waiting on this thread get 0, as from a window that has gone.
    std::lock_guard<std::mutex> lock(queue->m);
    for (auto& item : queue->items)
      if (item.sent) item.sent->Finish(0);
    queue->items.clear();
  }
};
thread_local QueueOwner t_queue;

Queue& MyQueue() {
  if (!t_queue.queue) {
    t_queue.queue = std::make_shared<Queue>();
    t_queue.id = CurrentOsThreadId();
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.m);
    r.queues[t_queue.id] = t_queue.queue;
  }
  return *t_queue.queue;
}

bool Enqueue(std::uint32_t threadId, Item item) {
  std::shared_ptr<Queue> q;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.m);
    auto it = r.queues.find(threadId);
    if (it == r.queues.end()) return false;
    q = it->second;
  }
  std::lock_guard<std::mutex> lock(q->m);
  q->items.push_back(std::move(item));
  q->cv.notify_all();
  return true;
}

MessageWindow* LiveWindow(WindowHandle window, std::uint32_t* owner = nullptr) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.m);
  auto it = r.windows.find(window);
  if (it == r.windows.end()) return nullptr;
  if (owner) *owner = it->second;
  return static_cast<MessageWindow*>(window);
}

}  // namespace

bool StartOsThread(OsThreadProc proc, void* arg, std::size_t stackSize,
                   std::uint32_t /*creationFlags*/, void* /*security*/, OsThread* out) {
  auto state = std::make_shared<PosixThread>();
  auto* boot = new Bootstrap{proc, arg, g_nextThreadId.fetch_add(1), state};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stackSize > 0) {
    const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    std::size_t size = stackSize < least ? least : stackSize;
    pthread_attr_setstacksize(&attr, size);
  }
  std::uint32_t id = boot->id;
  int rc = pthread_create(&state->thread, &attr, ThreadMain, boot);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete boot;
    return false;
  }
  out->handle = reinterpret_cast<std::uintptr_t>(new std::shared_ptr<PosixThread>(state));
  out->id = id;
  return true;
}

bool SetOsThreadPriority(const OsThread& thread, int /*priority*/) { return thread.handle != 0; }

std::uint32_t CurrentOsThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
  return t_threadId;
}

ThreadWait WaitOsThread(const OsThread& thread, std::uint32_t timeoutMs) {
  if (!thread.handle) return ThreadWait::Failed;
  PosixThread& s = **StateOf(thread);
  {
    std::unique_lock<std::mutex> lock(s.m);
    auto ended = [&] { return s.ended; };
    if (timeoutMs == kWaitForever) {
      s.cv.wait(lock, ended);
    } else if (!s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended)) {
      return ThreadWait::TimedOut;
    }
  }
  JoinIfEnded(s);
  return ThreadWait::Ended;
}

ThreadWait WaitOsThreadPumping(const OsThread& thread, std::uint32_t timeoutMs) {
  if (!thread.handle) return ThreadWait::Failed;
  PosixThread& s = **StateOf(thread);
  Queue& q = MyQueue();
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(s.m);
      if (s.ended) break;
    }
    QueuedMessage m;
    if (PeekQueuedMessage(&m)) {
      DispatchQueuedMessage(m);
      deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
      continue;
    }
    if (timeoutMs != kWaitForever && Clock::now() >= deadline) return ThreadWait::TimedOut;
    // The thread's end is announced on its own condition variable, messages on the queue's:
    // wait on the queue in short steps and look at the thread between them.
    std::unique_lock<std::mutex> lock(q.m);
    q.cv.wait_for(lock, std::chrono::milliseconds(2), [&] { return !q.items.empty(); });
  }
  JoinIfEnded(s);
  return ThreadWait::Ended;
}

void CloseOsThread(OsThread* thread) {
  if (!thread->handle) return;
  auto* holder = StateOf(*thread);
  PosixThread& s = **holder;
  JoinIfEnded(s);
  {
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.joined && !s.detached) {
      s.detached = true;
      pthread_detach(s.thread);
    }
  }
  delete holder;
  thread->handle = 0;
}

bool PostWindowMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                       std::intptr_t lParam) {
  std::uint32_t owner;
  if (!window || !LiveWindow(window, &owner)) return false;
  return Enqueue(owner, Item{QueuedMessage{window, msg, wParam, lParam}, nullptr});
}

std::intptr_t SendWindowMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                                std::intptr_t lParam) {
  std::uint32_t owner;
  MessageWindow* w = window ? LiveWindow(window, &owner) : nullptr;
  if (!w) return 0;
  QueuedMessage m{window, msg, wParam, lParam};
  if (owner == CurrentOsThreadId()) return w->Deliver(m);
  auto sent = std::make_shared<Sent>();
  if (!Enqueue(owner, Item{m, sent})) return 0;
  std::unique_lock<std::mutex> lock(sent->m);
  sent->cv.wait(lock, [&] { return sent->done; });
  return sent->result;
}

bool PostThreadMessageTo(std::uint32_t threadId, std::uint32_t msg, std::uintptr_t wParam,
                         std::intptr_t lParam) {
  if (threadId == 0) return false;
  return Enqueue(threadId, Item{QueuedMessage{nullptr, msg, wParam, lParam}, nullptr});
}

void EnsureMessageQueue() { MyQueue(); }

bool PeekQueuedMessage(QueuedMessage* out) {
  Queue& q = MyQueue();
  for (;;) {
    Item item;
    {
      std::lock_guard<std::mutex> lock(q.m);
      if (q.items.empty()) return false;
      item = std::move(q.items.front());
      q.items.pop_front();
    }
    if (!item.sent) {
      *out = item.message;
      return true;
    }
    MessageWindow* w = LiveWindow(item.message.window);
    item.sent->Finish(w ? w->Deliver(item.message) : 0);
  }
}

void DispatchQueuedMessage(const QueuedMessage& message) {
  if (!message.window) return;
  MessageWindow* w = LiveWindow(message.window);  // null when destroyed since the post
  if (w) w->Deliver(message);
}

bool WaitQueuedMessage(std::uint32_t timeoutMs) {
  Queue& q = MyQueue();
  std::unique_lock<std::mutex> lock(q.m);
  auto ready = [&] { return !q.items.empty(); };
  if (timeoutMs == kWaitForever) {
    q.cv.wait(lock, ready);
    return true;
  }
  return q.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

MessageWindow::MessageWindow(Handler handler) : handler_(std::move(handler)) {
  MyQueue();
  handle_ = this;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.m);
  r.windows[handle_] = CurrentOsThreadId();
}

MessageWindow::~MessageWindow() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.m);
  r.windows.erase(handle_);
}

void ShowFatalMessageBox(std::u16string_view text, std::u16string_view title) {
  std::fprintf(stderr, "%s: %s\n", ToUtf8(title).c_str(), ToUtf8(text).c_str());
}

}  // namespace kestrin::plat

#include "platform/wake_signal.h"

#include <condition_variable>
#include <mutex>

namespace kestrin::plat {

struct WakeSignal::State {
  std::mutex m;
  std::condition_variable cv;
  bool signalled = false;
};

WakeSignal::WakeSignal() : state_(std::make_unique<State>()) {}
WakeSignal::~WakeSignal() = default;

void WakeSignal::Wait() {
  std::unique_lock<std::mutex> lock(state_->m);
  state_->cv.wait(lock, [this] { return state_->signalled; });
  state_->signalled = false;
}

void WakeSignal::Signal() {
  {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->signalled = true;
  }
  state_->cv.notify_one();
}

}  // namespace kestrin::plat

#include "platform/wake_signal.h"

#include <windows.h>

namespace kestrin::plat {

struct WakeSignal::State {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
  bool signalled = false;
};

WakeSignal::WakeSignal() : state_(std::make_unique<State>()) {}
WakeSignal::~WakeSignal() = default;

void WakeSignal::Wait() {
  AcquireSRWLockExclusive(&state_->lock);
  while (!state_->signalled) SleepConditionVariableSRW(&state_->cv, &state_->lock, INFINITE, 0);
  state_->signalled = false;
  ReleaseSRWLockExclusive(&state_->lock);
}

void WakeSignal::Signal() {
  AcquireSRWLockExclusive(&state_->lock);
  state_->signalled = true;
  ReleaseSRWLockExclusive(&state_->lock);
  WakeConditionVariable(&state_->cv);
}

}  // namespace kestrin::plat

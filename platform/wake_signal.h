// WakeSignal: one thread sleeps until another signals it, at the cost of the platform's cheapest
// sleep. A signal given while nobody sleeps is kept for the next Wait (an auto-reset event).
//
// On Windows it is a slim reader/writer lock and a condition variable, which need no kernel object:
// under Wine their waits and wakes are futexes, where an event's are round trips to the wine
// server. Elsewhere a mutex and a condition variable.
#pragma once

#include <memory>

namespace kestrin::plat {

class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Returns once a signal has been given since the last Wait returned, and takes it.
  void Wait();
  // Gives the signal and wakes the sleeper, if any.
  void Signal();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestrin::plat

// Joining a worker from the UI thread: while it ends, the UI thread keeps handling the messages a
// worker may be sending it (a session event is a synchronous send), so the join cannot hang on it.
#pragma once

#include <memory>

#include "platform/thread.h"
#include "session/session_events.h"

namespace kestrin {

// Joins w (if any) and drops it. With a pump, the wait for its end pumps in turns of 15 ms.
inline void JoinPumped(std::unique_ptr<plat::Thread>& w, WaitPump* pump) {
  if (!w) return;
  if (pump) {
    while (!w->Done().Wait(15)) pump->Pump();
  }
  w->Join();
  w.reset();
}

}  // namespace kestrin

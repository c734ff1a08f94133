// A wake-up for threads that block waiting on a socket.
// Closing a socket that another thread may still be using is unsafe (the handle value can be
// reused at once), so a thread that must be ended is woken instead: it waits on its socket and on
// a SocketWaker together, and the thread that wants it to stop calls Wake. The woken thread then
// closes its own socket.
#pragma once

#include <cstdint>

#include "platform/net.h"

namespace kestrin::net {

class SocketWaker {
 public:
  SocketWaker();
  ~SocketWaker();
  SocketWaker(const SocketWaker&) = delete;
  SocketWaker& operator=(const SocketWaker&) = delete;

  // False when the wake channel could not be made; waits then behave like plain socket waits.
  bool IsValid() const;

  // Every current and later wait returns Woken until Reset. Safe from any thread.
  void Wake();
  void Reset();

  enum class Result { Ready, Woken, TimedOut, Failed };
  // Waits until s is readable (Ready), the waker is woken (Woken, which wins when both hold), or
  // timeoutMs passes; a negative time-out waits for ever.
  Result WaitReadable(SocketHandle s, int timeoutMs);

 private:
  std::intptr_t read_ = -1;   // pipe end (POSIX) or bound UDP socket (Windows)
  std::intptr_t write_ = -1;  // pipe end (POSIX); unused on Windows
};

}  // namespace kestrin::net

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/socket_wake.h"

namespace kestrin::net {

SocketWaker::SocketWaker() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    read_ = fds[0];
    write_ = fds[1];
  }
}

SocketWaker::~SocketWaker() {
  if (read_ >= 0) ::close(static_cast<int>(read_));
  if (write_ >= 0) ::close(static_cast<int>(write_));
}

bool SocketWaker::IsValid() const { return read_ >= 0; }

void SocketWaker::Wake() {
  if (write_ < 0) return;
  char b = 1;
  ssize_t r;
  do {
    r = ::write(static_cast<int>(write_), &b, 1);
  } while (r < 0 && errno == EINTR);
  // A full pipe (EAGAIN) is already readable, which is all a wake needs.
}

void SocketWaker::Reset() {
  if (read_ < 0) return;
  char buf[64];
  while (::read(static_cast<int>(read_), buf, sizeof buf) > 0) {
  }
}

SocketWaker::Result SocketWaker::WaitReadable(SocketHandle s, int timeoutMs) {
  pollfd p[2] = {{static_cast<int>(s), POLLIN, 0}, {static_cast<int>(read_), POLLIN, 0}};
  nfds_t count = read_ >= 0 ? 2 : 1;
  for (;;) {
    int r = ::poll(p, count, timeoutMs < 0 ? -1 : timeoutMs);
    if (r > 0) {
      if (count == 2 && (p[1].revents & POLLIN)) return Result::Woken;
      if (p[0].revents & POLLNVAL) {
        SetLastError(kErrBadSocket);
        return Result::Failed;
      }
      return Result::Ready;  // readable, or an error or hang-up that the next receive reports
    }
    if (r == 0) return Result::TimedOut;
    if (errno != EINTR) return Result::Failed;
  }
}

}  // namespace kestrin::net

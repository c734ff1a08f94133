#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "platform/net_options.h"

namespace kestrin::net {
namespace {

bool Set(SocketHandle s, int name, const void* value, socklen_t length) {
  if (::setsockopt(static_cast<int>(s), SOL_SOCKET, name, value, length) == 0) return true;
  SetLastError(errno == EBADF || errno == ENOTSOCK ? kErrBadSocket : 10000 + errno);
  return false;
}

bool SetTime(SocketHandle s, int name, std::uint32_t ms) {
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  return Set(s, name, &tv, sizeof tv);
}

}  // namespace

bool SetLinger(SocketHandle s, bool on, std::uint16_t seconds) {
  linger l{on ? 1 : 0, seconds};
  return Set(s, SO_LINGER, &l, sizeof l);
}

bool SetSendTimeout(SocketHandle s, std::uint32_t ms) { return SetTime(s, SO_SNDTIMEO, ms); }
bool SetReceiveTimeout(SocketHandle s, std::uint32_t ms) { return SetTime(s, SO_RCVTIMEO, ms); }

bool SetNonBlocking(SocketHandle s, bool on) {
  int fd = static_cast<int>(s);
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0) {
    SetLastError(errno == EBADF ? kErrBadSocket : 10000 + errno);
    return false;
  }
  return true;
}

bool SetFixedBuffers(SocketHandle s, std::uint32_t bytes) {
  int size = bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(bytes);
  bool send = Set(s, SO_SNDBUF, &size, sizeof size);
  return Set(s, SO_RCVBUF, &size, sizeof size) && send;
}

bool EnsureReceiveBuffer(SocketHandle s, std::uint32_t /*bytes*/) {
  // TCP receive buffers grow by themselves here (up to net.ipv4.tcp_rmem); SO_RCVBUF would fix
  // them at the smaller net.core.rmem_max.
  return s != kNoSocket;
}

}  // namespace kestrin::net

#include <unistd.h>

namespace kestrin::net {

void AbortiveClose(SocketHandle s) {
  if (s == kNoSocket) return;
  linger l{1, 0};
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(static_cast<int>(s));
}

}  // namespace kestrin::net

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/net.h"

namespace kestrin::net {
namespace {

thread_local int t_lastError = 0;

int MapErrno(int e) {
  switch (e) {
    case EINTR: return kErrInterrupted;
    case EAGAIN: return kErrWouldBlock;
    case EBADF:
    case ENOTSOCK: return kErrBadSocket;
    case EADDRINUSE: return kErrAddressInUse;
    case EADDRNOTAVAIL: return kErrAddressNotAvail;
    case ENETDOWN: return kErrNetDown;
    case ENETUNREACH: return kErrNetUnreachable;
    case ECONNABORTED: return kErrConnAborted;
    case ECONNRESET:
    case EPIPE: return kErrConnReset;
    case ENOTCONN: return kErrNotConnected;
    case ESHUTDOWN: return kErrShutdown;
    case ETIMEDOUT: return kErrTimedOut;
    case ECONNREFUSED: return kErrConnRefused;
    case EHOSTUNREACH: return kErrHostUnreachable;
    default: return 10000 + e;
  }
}

void SaveErrno() { t_lastError = MapErrno(errno); }

sockaddr_in ToSockaddr(Endpoint e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = e.ip;
  a.sin_port = htons(e.port);
  return a;
}

Endpoint FromSockaddr(const sockaddr_in& a) { return Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port)}; }

WaitResult Wait(SocketHandle s, short events, int timeoutMs) {
  pollfd p{static_cast<int>(s), events, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (r > 0) {
      if (p.revents & POLLNVAL) {
        t_lastError = kErrBadSocket;
        return WaitResult::Failed;
      }
      return WaitResult::Ready;  // readable, or an error/hang-up the next call will report
    }
    if (r == 0) return WaitResult::TimedOut;
    if (errno == EINTR) continue;
    SaveErrno();
    return WaitResult::Failed;
  }
}

}  // namespace

bool Startup() {
  // A peer that goes away must give an error from send, not kill the process.
  static const bool once = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  return once;
}
void Cleanup() {}

SocketHandle CreateTcp() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) {
    SaveErrno();
    return kNoSocket;
  }
  return s;
}

void Shutdown(SocketHandle s) {
  if (s != kNoSocket) ::shutdown(static_cast<int>(s), SHUT_RDWR);
}

void Close(SocketHandle s) {
  if (s == kNoSocket) return;
  ::shutdown(static_cast<int>(s), SHUT_RDWR);
  ::close(static_cast<int>(s));
}

bool Bind(SocketHandle s, Endpoint local, bool reuse) {
  if (reuse) {
    int one = 1;
    ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  sockaddr_in a = ToSockaddr(local);
  if (::bind(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    SaveErrno();
    return false;
  }
  return true;
}

bool Listen(SocketHandle s, int backlog) {
  if (::listen(static_cast<int>(s), backlog) != 0) {
    SaveErrno();
    return false;
  }
  return true;
}

SocketHandle Accept(SocketHandle s, Endpoint* peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  int r;
  do {
    r = ::accept4(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    SaveErrno();
    return kNoSocket;
  }
  if (peer) *peer = FromSockaddr(a);
  return r;
}

bool Connect(SocketHandle s, Endpoint remote) {
  sockaddr_in a = ToSockaddr(remote);
  if (::connect(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    SaveErrno();
    return false;
  }
  return true;
}

WaitResult WaitReadable(SocketHandle s, int timeoutMs) { return Wait(s, POLLIN, timeoutMs); }
WaitResult WaitWritable(SocketHandle s, int timeoutMs) { return Wait(s, POLLOUT, timeoutMs); }

long Send(SocketHandle s, const void* data, std::size_t size) {
  ssize_t r;
  do {
    r = ::send(static_cast<int>(s), data, size, MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    SaveErrno();
    return -1;
  }
  return static_cast<long>(r);
}

namespace {
long RecvFlags(SocketHandle s, void* data, std::size_t size, int flags) {
  ssize_t r;
  do {
    r = ::recv(static_cast<int>(s), data, size, flags);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    SaveErrno();
    return -1;
  }
  return static_cast<long>(r);
}
}  // namespace

long Recv(SocketHandle s, void* data, std::size_t size) { return RecvFlags(s, data, size, 0); }
long Peek(SocketHandle s, void* data, std::size_t size) { return RecvFlags(s, data, size, MSG_PEEK); }

bool PeerAddress(SocketHandle s, Endpoint* peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getpeername(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    SaveErrno();
    return false;
  }
  *peer = FromSockaddr(a);
  return true;
}

bool LocalAddress(SocketHandle s, Endpoint* local) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    SaveErrno();
    return false;
  }
  *local = FromSockaddr(a);
  return true;
}

bool SetNoDelay(SocketHandle s, bool on) {
  int v = on ? 1 : 0;
  if (::setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0) {
    SaveErrno();
    return false;
  }
  return true;
}

int LastError() { return t_lastError; }
void SetLastError(int error) { t_lastError = error; }

}  // namespace kestrin::net

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/socket_wake.h"

namespace kestrin::net {
namespace {
SOCKET S(std::intptr_t h) { return static_cast<SOCKET>(h); }
}  // namespace

// select() takes sockets only, so the wake channel is a UDP socket bound to 127.0.0.1 that sends
// datagrams to itself.
SocketWaker::SocketWaker() {
  SOCKET u = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (u == INVALID_SOCKET) return;
  ::SetHandleInformation(reinterpret_cast<HANDLE>(u), HANDLE_FLAG_INHERIT, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  u_long nonBlocking = 1;
  int len = sizeof a;
  if (::bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(u, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      ::connect(u, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::ioctlsocket(u, FIONBIO, &nonBlocking) != 0) {
    ::closesocket(u);
    return;
  }
  read_ = static_cast<std::intptr_t>(u);
}

SocketWaker::~SocketWaker() {
  if (read_ != -1) ::closesocket(S(read_));
}

bool SocketWaker::IsValid() const { return read_ != -1; }

void SocketWaker::Wake() {
  if (read_ == -1) return;
  char b = 1;
  ::send(S(read_), &b, 1, 0);
}

void SocketWaker::Reset() {
  if (read_ == -1) return;
  char buf[64];
  while (::recv(S(read_), buf, sizeof buf, 0) > 0) {
  }
}

SocketWaker::Result SocketWaker::WaitReadable(SocketHandle s, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(S(s), &readable);
  if (read_ != -1) FD_SET(S(read_), &readable);
  fd_set except;
  FD_ZERO(&except);
  FD_SET(S(s), &except);
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  int r = ::select(0, &readable, nullptr, &except, timeoutMs < 0 ? nullptr : &tv);
  if (r == 0) return Result::TimedOut;
  if (r < 0) return Result::Failed;
  if (read_ != -1 && FD_ISSET(S(read_), &readable)) return Result::Woken;
  return Result::Ready;
}

}  // namespace kestrin::net

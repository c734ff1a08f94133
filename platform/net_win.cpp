#include <winsock2.h>

#include <atomic>

#include "platform/net.h"

namespace kestrin::net {
namespace {

std::atomic<int> g_startups{0};

SOCKET ToSocket(SocketHandle s) { return static_cast<SOCKET>(s); }

sockaddr_in ToSockaddr(Endpoint e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = e.ip;
  a.sin_port = htons(e.port);
  return a;
}

Endpoint FromSockaddr(const sockaddr_in& a) { return Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port)}; }

WaitResult Wait(SocketHandle s, bool write, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(ToSocket(s), &set);
  fd_set except;
  FD_ZERO(&except);
  FD_SET(ToSocket(s), &except);
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  int r = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &except,
                   timeoutMs < 0 ? nullptr : &tv);
  if (r > 0) return WaitResult::Ready;
  if (r == 0) return WaitResult::TimedOut;
  return WaitResult::Failed;
}

}  // namespace

bool Startup() {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  ++g_startups;
  return true;
}

void Cleanup() {
  if (g_startups.fetch_sub(1) > 0) ::WSACleanup();
}

SocketHandle CreateTcp() {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoSocket;
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<SocketHandle>(s);
}

void Shutdown(SocketHandle s) {
  if (s != kNoSocket) ::shutdown(ToSocket(s), SD_BOTH);
}

void Close(SocketHandle s) {
  if (s == kNoSocket) return;
  ::shutdown(ToSocket(s), SD_BOTH);
  ::closesocket(ToSocket(s));
}

bool Bind(SocketHandle s, Endpoint local, bool /*reuse*/) {
  // SO_REUSEADDR on Windows lets another process steal the port; keep exclusive use instead.
  BOOL one = TRUE;
  ::setsockopt(ToSocket(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
               sizeof one);
  sockaddr_in a = ToSockaddr(local);
  return ::bind(ToSocket(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool Listen(SocketHandle s, int backlog) { return ::listen(ToSocket(s), backlog) == 0; }

SocketHandle Accept(SocketHandle s, Endpoint* peer) {
  sockaddr_in a{};
  int len = sizeof a;
  SOCKET r = ::accept(ToSocket(s), reinterpret_cast<sockaddr*>(&a), &len);
  if (r == INVALID_SOCKET) return kNoSocket;
  if (peer) *peer = FromSockaddr(a);
  return static_cast<SocketHandle>(r);
}

bool Connect(SocketHandle s, Endpoint remote) {
  sockaddr_in a = ToSockaddr(remote);
  return ::connect(ToSocket(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

WaitResult WaitReadable(SocketHandle s, int timeoutMs) { return Wait(s, false, timeoutMs); }
WaitResult WaitWritable(SocketHandle s, int timeoutMs) { return Wait(s, true, timeoutMs); }

long Send(SocketHandle s, const void* data, std::size_t size) {
  int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  int r = ::send(ToSocket(s), static_cast<const char*>(data), chunk, 0);
  return r == SOCKET_ERROR ? -1 : r;
}

namespace {
long RecvFlags(SocketHandle s, void* data, std::size_t size, int flags) {
  int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  int r = ::recv(ToSocket(s), static_cast<char*>(data), chunk, flags);
  return r == SOCKET_ERROR ? -1 : r;
}
}  // namespace

long Recv(SocketHandle s, void* data, std::size_t size) { return RecvFlags(s, data, size, 0); }
long Peek(SocketHandle s, void* data, std::size_t size) { return RecvFlags(s, data, size, MSG_PEEK); }

bool PeerAddress(SocketHandle s, Endpoint* peer) {
  sockaddr_in a{};
  int len = sizeof a;
  if (::getpeername(ToSocket(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
  *peer = FromSockaddr(a);
  return true;
}

bool LocalAddress(SocketHandle s, Endpoint* local) {
  sockaddr_in a{};
  int len = sizeof a;
  if (::getsockname(ToSocket(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
  *local = FromSockaddr(a);
  return true;
}

bool SetNoDelay(SocketHandle s, bool on) {
  BOOL v = on ? TRUE : FALSE;
  return ::setsockopt(ToSocket(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&v),
                      sizeof v) == 0;
}

int LastError() { return ::WSAGetLastError(); }
void SetLastError(int error) { ::WSASetLastError(error); }

}  // namespace kestrin::net

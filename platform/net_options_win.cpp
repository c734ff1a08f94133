#include <winsock2.h>

#include "platform/net_options.h"

namespace kestrin::net {
namespace {

bool Set(SocketHandle s, int name, const void* value, int length) {
  return ::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, name, static_cast<const char*>(value),
                      length) == 0;
}

}  // namespace

bool SetLinger(SocketHandle s, bool on, std::uint16_t seconds) {
  linger l{static_cast<u_short>(on ? 1 : 0), seconds};
  return Set(s, SO_LINGER, &l, sizeof l);
}

bool SetSendTimeout(SocketHandle s, std::uint32_t ms) {
  DWORD v = ms;
  return Set(s, SO_SNDTIMEO, &v, sizeof v);
}

bool SetReceiveTimeout(SocketHandle s, std::uint32_t ms) {
  DWORD v = ms;
  return Set(s, SO_RCVTIMEO, &v, sizeof v);
}

bool SetNonBlocking(SocketHandle s, bool on) {
  u_long v = on ? 1 : 0;
  return ::ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &v) == 0;
}

bool SetFixedBuffers(SocketHandle s, std::uint32_t bytes) {
  int size = bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(bytes);
  bool send = Set(s, SO_SNDBUF, &size, sizeof size);
  return Set(s, SO_RCVBUF, &size, sizeof size) && send;
}

bool EnsureReceiveBuffer(SocketHandle s, std::uint32_t bytes) {
  int have = 0;
  int len = sizeof have;
  if (::getsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&have),
                   &len) == 0 &&
      have >= 0 && static_cast<std::uint32_t>(have) >= bytes)
    return true;
  int want = bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(bytes);
  return Set(s, SO_RCVBUF, &want, sizeof want);
}

}  // namespace kestrin::net

namespace kestrin::net {

void AbortiveClose(SocketHandle s) {
  if (s == kNoSocket) return;
  linger l{1, 0};
  ::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l),
               sizeof l);
  ::closesocket(static_cast<SOCKET>(s));
}

}  // namespace kestrin::net

// Names to addresses, the same on both platforms: getaddrinfo and gethostname have one form in
// Winsock and POSIX; only their headers differ.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "platform/net.h"

namespace kestrin::net {

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<std::uint32_t> ResolveHost(const std::string& name) {
  std::vector<std::uint32_t> out;
  std::uint32_t ip;
  if (ParseIp(name, &ip)) {
    out.push_back(ip);
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) {
    SetLastError(kErrHostNotFound);
    return out;
  }
  for (addrinfo* p = list; p; p = p->ai_next) {
    if (p->ai_family != AF_INET) continue;
    std::uint32_t a = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    for (auto x : out) seen |= x == a;
    if (!seen) out.push_back(a);
  }
  ::freeaddrinfo(list);
  return out;
}

}  // namespace kestrin::net

// What brelt.exe is given on its command line and where it logs in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrin {

struct BreltTarget {
  std::uint32_t ip = 0;      // network byte order
  std::uint16_t port = 21;   // the FTP service's port ("ADDRESS:PORT" changes it)
  bool remoteApi = false;    // 127.0.0.1: the handset through ActiveSync's forwarding
};

// "A.B.C.D" or "A.B.C.D:PORT", spaces around it allowed; nothing when it is neither.
std::optional<BreltTarget> ParseBreltAddress(std::u16string_view text);

}  // namespace kestrin

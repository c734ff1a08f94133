#include "brelt/brelt_args.h"

#include <string>

#include "platform/net.h"

namespace kestrin {

std::optional<BreltTarget> ParseBreltAddress(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'"')) text.remove_suffix(1);
  std::string s;
  for (char16_t c : text) {
    if (c > 0x7F) return std::nullopt;
    s += static_cast<char>(c);
  }
  BreltTarget t;
  std::size_t colon = s.find(':');
  if (colon != std::string::npos) {
    std::string p = s.substr(colon + 1);
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    unsigned long v = std::stoul(p);
    if (v == 0 || v > 65535) return std::nullopt;
    t.port = static_cast<std::uint16_t>(v);
    s.resize(colon);
  }
  if (!net::ParseIp(s, &t.ip) || t.ip == 0) return std::nullopt;
  t.remoteApi = t.ip == net::kLoopback;
  return t;
}

}  // namespace kestrin

#include "app/command_line.h"

namespace kestrin {
namespace {

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(text[i]) != prefix[i]) return false;
  return true;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// The path after "-stats": quoted, or up to the next white space; empty when there is none.
std::u16string StatsFile(std::u16string_view text) {
  for (std::size_t at = text.find(u'-'); at != std::u16string_view::npos; at = text.find(u'-', at + 1)) {
    std::u16string_view rest = text.substr(at + 1);
    if (!StartsWithNoCase(rest, u"stats") || rest.size() == 5 || !IsSpace(rest[5])) continue;
    std::size_t p = 5;
    while (p < rest.size() && IsSpace(rest[p])) ++p;
    if (p < rest.size() && rest[p] == u'"') {
      std::size_t close = rest.find(u'"', p + 1);
      return std::u16string(rest.substr(p + 1, close == std::u16string_view::npos ? std::u16string_view::npos
                                                                                   : close - p - 1));
    }
    std::size_t end = p;
    while (end < rest.size() && !IsSpace(rest[end])) ++end;
    return std::u16string(rest.substr(p, end - p));
  }
  return {};
}

}  // namespace

CommandLine ParseCommandLine(std::u16string_view text) {
  CommandLine result;
  result.statsFile = StatsFile(text);
  if (text.size() <= 5) return result;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t dash = text.find(u'-', start);
    std::size_t end = dash == std::u16string_view::npos ? text.size() : dash;
    if (StartsWithNoCase(text.substr(start, end - start), u"activesync")) result.activeSyncStart = true;
    if (dash == std::u16string_view::npos) break;
    start = dash + 1;
  }
  return result;
}

}  // namespace kestrin

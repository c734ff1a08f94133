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

}  // namespace

CommandLine ParseCommandLine(std::u16string_view text) {
  CommandLine result;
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

#include "tools/rapisim/handset_paths.h"

#include <vector>

namespace kestrin::rapisim {

std::optional<std::u16string> NormaliseHandsetPath(std::u16string_view path) {
  if (path.empty() || (path[0] != u'\\' && path[0] != u'/')) return std::nullopt;
  std::vector<std::u16string_view> names;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find_first_of(u"\\/", pos);
    if (end == std::u16string_view::npos) end = path.size();
    std::u16string_view name = path.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty() || name == u".") continue;
    if (name == u"..") {
      if (names.empty()) return std::nullopt;  // above the handset's root
      names.pop_back();
      continue;
    }
    for (char16_t c : name)
      if (c < 0x20 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|')
        return std::nullopt;
    names.push_back(name);
  }
  std::u16string out;
  for (std::u16string_view n : names) {
    out += u'\\';
    out += n;
  }
  return out.empty() ? std::u16string(u"\\") : out;
}

std::optional<std::u16string> MapHandsetPath(std::u16string_view folder, std::u16string_view handsetPath,
                                             char16_t separator) {
  auto norm = NormaliseHandsetPath(handsetPath);
  if (!norm) return std::nullopt;
  std::u16string out(folder);
  while (!out.empty() && (out.back() == u'\\' || out.back() == u'/')) out.pop_back();
  if (*norm == u"\\") return out;
  for (char16_t c : *norm) out += c == u'\\' ? separator : c;
  return out;
}

}  // namespace kestrin::rapisim

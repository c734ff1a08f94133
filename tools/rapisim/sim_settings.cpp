#include "tools/rapisim/sim_settings.h"

#include <cctype>
#include <charconv>

#include "platform/files.h"

namespace kestrin::rapisim {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower((unsigned char)c));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool IsAbsolute(std::string_view p) {
  if (!p.empty() && (p[0] == '/' || p[0] == '\\')) return true;
  return p.size() >= 2 && p[1] == ':';
}

}  // namespace

bool SimSettings::Load(const std::u16string& path) {
  sections_.clear();
  std::size_t cut = path.find_last_of(u"\\/");
  folder_ = cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
  auto bytes = plat::ReadWholeFile(path, 1 << 20);
  if (!bytes) return false;
  Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  return true;
}

void SimSettings::Parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string section;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Lower(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    sections_[section][Lower(Trim(line.substr(0, eq)))] = std::string(Trim(line.substr(eq + 1)));
  }
}

bool SimSettings::Has(std::string_view section, std::string_view key) const {
  auto s = sections_.find(Lower(section));
  return s != sections_.end() && s->second.count(Lower(key)) != 0;
}

std::string SimSettings::Get(std::string_view section, std::string_view key, std::string_view fallback) const {
  auto s = sections_.find(Lower(section));
  if (s == sections_.end()) return std::string(fallback);
  auto k = s->second.find(Lower(key));
  return k == s->second.end() ? std::string(fallback) : k->second;
}

long long SimSettings::GetInt(std::string_view section, std::string_view key, long long fallback) const {
  std::string v = Get(section, key);
  long long out = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), out);
  if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) return fallback;
  return out;
}

std::u16string SimSettings::ResolvePath(std::string_view path) const {
  if (path.empty()) return {};
  if (IsAbsolute(path) || folder_.empty()) return plat::FromUtf8(path);
  return plat::JoinPath(folder_, plat::FromUtf8(path));
}

}  // namespace kestrin::rapisim

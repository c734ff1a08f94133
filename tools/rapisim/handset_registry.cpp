#include "tools/rapisim/handset_registry.h"

#include "platform/files.h"

namespace kestrin::rapisim {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool HandsetRegistry::Reload() {
  keys_.clear();
  auto bytes = plat::ReadWholeFile(path_, 1 << 20);
  if (!bytes) return !plat::FileExists(path_);
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  Key* current = nullptr;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = TrimEnd(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string_view name = line.substr(1, line.size() - 2);
      current = Find(name);
      if (!current) current = &keys_.emplace_back(Key{std::string(name), {}});
      continue;
    }
    std::size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos || eq == 0) continue;
    current->values.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  return true;
}

HandsetRegistry::Key* HandsetRegistry::Find(std::string_view key) {
  for (Key& k : keys_)
    if (SameName(k.name, key)) return &k;
  return nullptr;
}

const HandsetRegistry::Key* HandsetRegistry::Find(std::string_view key) const {
  return const_cast<HandsetRegistry*>(this)->Find(key);
}

bool HandsetRegistry::KeyExists(std::string_view key) const { return Find(key) != nullptr; }

std::optional<std::string> HandsetRegistry::GetValue(std::string_view key, std::string_view name) const {
  const Key* k = Find(key);
  if (!k) return std::nullopt;
  for (const auto& [n, data] : k->values)
    if (SameName(n, name)) return data;
  return std::nullopt;
}

bool HandsetRegistry::CreateKey(std::string_view key) {
  Reload();
  if (Find(key)) return true;
  keys_.push_back(Key{std::string(key), {}});
  return Save();
}

bool HandsetRegistry::SetValue(std::string_view key, std::string_view name, std::string_view data) {
  Reload();
  Key* k = Find(key);
  if (!k) k = &keys_.emplace_back(Key{std::string(key), {}});
  for (auto& [n, d] : k->values) {
    if (SameName(n, name)) {
      d = std::string(data);
      return Save();
    }
  }
  k->values.emplace_back(std::string(name), std::string(data));
  return Save();
}

bool HandsetRegistry::DeleteValue(std::string_view key, std::string_view name) {
  Reload();
  Key* k = Find(key);
  if (!k) return false;
  for (auto it = k->values.begin(); it != k->values.end(); ++it) {
    if (SameName(it->first, name)) {
      k->values.erase(it);
      return Save();
    }
  }
  return false;
}

bool HandsetRegistry::Save() const {
  std::string out;
  for (const Key& k : keys_) {
    out += "[" + k.name + "]\r\n";
    for (const auto& [n, d] : k.values) out += n + "=" + d + "\r\n";
  }
  return plat::WriteWholeFile(path_, out.data(), out.size());
}

}  // namespace kestrin::rapisim

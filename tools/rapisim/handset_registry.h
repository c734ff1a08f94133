// The simulated handset's registry: a small text file, one "[key]" line per key (its full name,
// root first: "[HKEY_LOCAL_MACHINE\SOFTWARE\Quenda\Remote]") followed by its text values as
// "name=data" lines. Names are compared without regard to ASCII letter case, as the handset does.
// The simulated link and the agent (handsim, which keeps its login password there) share the
// file; every change is written at once, through a temporary file renamed over it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrin::rapisim {

inline constexpr char kAgentKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenda\\Remote";
inline constexpr char kAgentPasswordValue[] = "Password";

class HandsetRegistry {
 public:
  explicit HandsetRegistry(std::u16string path) : path_(std::move(path)) {}

  // Reads the file again; a missing file is an empty registry (false only when it exists but
  // cannot be read).
  bool Reload();
  bool KeyExists(std::string_view key) const;
  std::optional<std::string> GetValue(std::string_view key, std::string_view name) const;

  // Each change reloads the file first, then writes it; false when it cannot be written.
  bool CreateKey(std::string_view key);
  bool SetValue(std::string_view key, std::string_view name, std::string_view data);
  // False when the key or the value does not exist (the file is then left alone).
  bool DeleteValue(std::string_view key, std::string_view name);


 private:
  struct Key {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
  };
  Key* Find(std::string_view key);
  const Key* Find(std::string_view key) const;
  bool Save() const;

  std::u16string path_;
  std::vector<Key> keys_;
};

}  // namespace kestrin::rapisim

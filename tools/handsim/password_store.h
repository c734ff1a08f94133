// The agent's login password. It is kept only as a salted SHA-256 hash, in memory and in the
// state file (when one is given), so that a restart keeps a changed password without the password
// ever being written down as text.
//
// State file: text lines "key=value"; the password line is
//   password=sha256:<salt, 32 hex digits>:<hash, 64 hex digits>
// where hash = SHA-256(salt bytes || the password's UTF-16LE code units). Unknown lines are kept.
//
// Registry mode (the agent started through the simulated ActiveSync link): the password lives
// where the agent keeps it on a handset, as the value "Password" under
// HKEY_LOCAL_MACHINE\SOFTWARE\Quenda\Remote of the link's registry file, in the same
// "sha256:<salt>:<hash>" form. The value is read again at every login, so a value removed by the
// desktop (Reset Password) makes the agent fall back to its default password at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::handsim {

class PasswordStore {
 public:
  // Starts with `password` unless the state file holds a valid password line.
  PasswordStore(std::u16string_view password, std::u16string statePath);
  // Registry mode when registryPath is not empty (statePath is then not used). The agent's key is
  // made when it is missing.
  PasswordStore(std::u16string_view password, std::u16string statePath, std::u16string registryPath);

  // True when the password came from the state file.
  bool LoadedFromState() const { return loadedFromState_; }
  // Compares a login line (UTF-16LE bytes) with the password.
  bool Matches(const std::uint8_t* login, std::size_t size) const;
  // Replaces the password (new salt) and writes the state file; false when the file cannot be
  // written (the new password holds in memory all the same).
  bool Set(std::u16string_view password);

 private:
  std::array<std::uint8_t, 32> Hash(const std::uint8_t* data, std::size_t size) const;
  bool Save() const;
  void UseDefault() const;
  void RefreshFromRegistry() const;

  std::u16string statePath_;
  std::u16string registryPath_;
  std::u16string default_;
  mutable std::array<std::uint8_t, 16> salt_{};
  mutable std::array<std::uint8_t, 32> hash_{};
  bool loadedFromState_ = false;
};

}  // namespace kestrin::handsim

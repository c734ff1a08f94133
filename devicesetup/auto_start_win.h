// The auto-start entry over the desktop's registry: the value "Kestrin" under ActiveSync's
// start-on-connect key of the local-machine root, holding the quoted path of this executable and
// " -activesync".
#pragma once

#include <windows.h>

#include <string>

#include "devicesetup/auto_start.h"
#include "platform/win_handles.h"

namespace kestrin {

class Win32AutoStartRegistry final : public AutoStartRegistry {
 public:
  // root: where the list is (another root only for tests).
  explicit Win32AutoStartRegistry(HKEY root = HKEY_LOCAL_MACHINE) : root_(root) {}
  Win32AutoStartRegistry(const Win32AutoStartRegistry&) = delete;
  Win32AutoStartRegistry& operator=(const Win32AutoStartRegistry&) = delete;

  long CreateKey(std::u16string_view key) override;
  long SetString(std::u16string_view name, std::u16string_view data) override;
  long DeleteValue(std::u16string_view name) override;
  void CloseKey() override;
  std::u16string ErrorText(long code) override;

 private:
  HKEY root_;
  win::RegistryKey key_;
};

// The program's entry: this executable's path, in the machine's list.
class RegistryAutoStartEntry final : public AutoStartEntry {
 public:
  RegistryAutoStartEntry();
  bool Write(bool on, std::u16string* why) override { return entry_.Write(on, why); }

 private:
  Win32AutoStartRegistry registry_;
  CAutoStartEntry entry_;
};

}  // namespace kestrin

// The auto-start entry in the desktop's registry: the value "Kestrin" under ActiveSync's
// start-on-connect key of the local-machine root, holding the quoted path of this executable and
// " -activesync".
#pragma once

#include <windows.h>

#include <string>

#include "config/settings.h"
#include "devicesetup/auto_start.h"

namespace kestrin {

class RegistryAutoStartEntry final : public AutoStartEntry {
 public:
  // root and key: where the list is (another place only for tests).
  explicit RegistryAutoStartEntry(HKEY root = HKEY_LOCAL_MACHINE, std::u16string key = kAutoStartKey)
      : root_(root), key_(std::move(key)) {}
  // Creates or opens the key (non-volatile, full access); false when that fails. On: writes the
  // value (REG_SZ, the whole text with its terminating null); off: deletes it. The answer of the
  // write or delete is not looked at.
  bool Write(bool on) override;

 private:
  HKEY root_;
  std::u16string key_;
};

}  // namespace kestrin

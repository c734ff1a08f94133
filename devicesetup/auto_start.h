// ActiveSync's start-on-connect list on the desktop: one registry value per program that
// ActiveSync starts whenever a handset is attached. Kestrin's value is written while AutoConnect
// holds and removed when it is switched off (AppSettings::SetAutoConnect over an AutoStartEntry).
//
// The list lives under the machine's hive, which only an administrator may write on Windows: a
// per-user installation is refused there, and that refusal is reported with the system's reason,
// never taken for success.
#pragma once

#include <string>
#include <string_view>

#include "config/settings.h"

namespace kestrin {

// Under the desktop's local-machine root.
inline constexpr char16_t kAutoStartKey[] = u"Software\\Microsoft\\Windows CE Services\\AutoStartOnConnect";
inline constexpr char16_t kAutoStartValueName[] = u"Kestrin";

// The value's data: "\"<exePath>\" -activesync".
std::u16string AutoStartValueData(std::u16string_view exePath);

// The registry calls the entry needs, on the desktop's local-machine root. Each answers 0 or the
// system's error code.
class AutoStartRegistry {
 public:
  static constexpr long kValueNotFound = 2;  // the system's "file not found"

  virtual ~AutoStartRegistry() = default;
  // Creates or opens key (non-volatile, full access); it stays open until CloseKey.
  virtual long CreateKey(std::u16string_view key) = 0;
  // A REG_SZ value holding data with its terminating null.
  virtual long SetString(std::u16string_view name, std::u16string_view data) = 0;
  virtual long DeleteValue(std::u16string_view name) = 0;
  virtual void CloseKey() = 0;
  // The system's message for an error code ("Access is denied.").
  virtual std::u16string ErrorText(long code) = 0;
};

class CAutoStartEntry final : public AutoStartEntry {
 public:
  CAutoStartEntry(AutoStartRegistry& registry, std::u16string exePath)
      : registry_(registry), exePath_(std::move(exePath)) {}
  // On: writes the value; off: removes it (a value that is not there is no failure). False, with
  // the step and the system's reason in *why, when the key cannot be opened or the value cannot
  // be written or removed.
  bool Write(bool on, std::u16string* why) override;

 private:
  AutoStartRegistry& registry_;
  std::u16string exePath_;
};

}  // namespace kestrin

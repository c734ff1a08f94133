// ActiveSync's start-on-connect list on the desktop: one registry value per program that
// ActiveSync starts whenever a handset is attached. Kestrin's value is written while AutoConnect
// holds and removed when it is switched off (AppSettings::SetAutoConnect over an AutoStartEntry).
#pragma once

#include <string>
#include <string_view>

namespace kestrin {

// Under the desktop's local-machine root.
inline constexpr char16_t kAutoStartKey[] = u"Software\\Microsoft\\Windows CE Services\\AutoStartOnConnect";
inline constexpr char16_t kAutoStartValueName[] = u"Kestrin";

// The value's data: "\"<exePath>\" -activesync".
std::u16string AutoStartValueData(std::u16string_view exePath);

}  // namespace kestrin

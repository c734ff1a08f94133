// Handset paths in the simulated handset's folder. A handset path is absolute, with backslashes
// ("\Windows\tarvo.exe"); it maps to the same names below the folder. A path that would leave the
// folder (".." above its root, a drive or stream colon, a control character) is refused, and so
// is a relative one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrin::rapisim {

// The names of handsetPath, root first; nothing when the path is refused. ".." and "." are
// resolved; empty names (doubled backslashes) are skipped.
std::optional<std::u16string> NormaliseHandsetPath(std::u16string_view handsetPath);

// folder + the normalised names joined with separator; nothing when the path is refused.
std::optional<std::u16string> MapHandsetPath(std::u16string_view folder, std::u16string_view handsetPath,
                                             char16_t separator);

}  // namespace kestrin::rapisim

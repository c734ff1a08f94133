// The program's command line: one word, "activesync", written after a "-" (any letter case).
// ActiveSync starts the program with it when a handset is attached.
#pragma once

#include <string_view>

namespace kestrin {

struct CommandLine {
  bool activeSyncStart = false;
};

// Reads the text that follows the program's name. Texts of 5 characters or fewer are ignored;
// otherwise the text is split at every '-' and a piece that begins with "activesync" (letter case
// ignored) sets activeSyncStart. The text before the first '-' is a piece too.
CommandLine ParseCommandLine(std::u16string_view text);

}  // namespace kestrin

// The program's command line: the word "activesync", written after a "-" (any letter case), with
// which ActiveSync starts the program when a handset is attached; and "-stats FILE", which has the
// program write the stream's figures to FILE, one CSV line a second.
#pragma once

#include <string>
#include <string_view>

namespace kestrin {

struct CommandLine {
  bool activeSyncStart = false;
  std::u16string statsFile;  // empty: no figures written
};

// Reads the text that follows the program's name. Texts of 5 characters or fewer are ignored;
// otherwise the text is split at every '-' and a piece that begins with "activesync" (letter case
// ignored) sets activeSyncStart. The text before the first '-' is a piece too.
// "-stats" (letter case ignored) is followed by the file's path after white space: in double
// quotes, or up to the next white space.
CommandLine ParseCommandLine(std::u16string_view text);

}  // namespace kestrin

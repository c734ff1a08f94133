// What the frame shows in the view's place while no handset is connected: the roads to a handset
// and their state on this computer, and the last failure told.
//
// The Win32 panel (no_handset_panel_win.h) draws these lines above its two buttons, "Connect
// IP..." and "Connect ActiveSync"; its window text is the lines joined by "\r\n".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/failure_sink.h"

namespace kestrin {

inline constexpr char16_t kNoHandsetTitle[] = u"No handset is connected.";
inline constexpr char16_t kActiveSyncMissing[] = u"ActiveSync is not installed";

struct NoHandsetFacts {
  bool activeSyncFound = false;     // ActiveSync's remote API could be loaded
  int desktopPort = 1004;           // Port_Desktop
  int listeningPort = 0;            // the port the listening road is bound to; 0: not listening
  bool agentFromAnyAddress = false;
  std::uint32_t lastIp = 0;         // the last address of the IP road (network byte order); 0: none
  std::optional<Failure> lastFailure;
};

std::vector<std::u16string> NoHandsetLines(const NoHandsetFacts& facts);

}  // namespace kestrin

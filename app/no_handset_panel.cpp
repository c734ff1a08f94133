#include "app/no_handset_panel.h"

#include <string>

#include "config/settings.h"

namespace kestrin {
namespace {

std::u16string Number(int n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

std::vector<std::u16string> NoHandsetLines(const NoHandsetFacts& f) {
  std::vector<std::u16string> lines{kNoHandsetTitle};
  lines.push_back(f.activeSyncFound ? u"ActiveSync: installed; Connect ActiveSync reaches a handset in its cradle."
                                    : std::u16string(kActiveSyncMissing) + u": Connect ActiveSync cannot reach a handset.");
  if (f.listeningPort != 0) {
    lines.push_back(u"Agents may connect to port " + Number(f.listeningPort) +
                    (f.agentFromAnyAddress ? u" from any address." : u" from this computer and the ActiveSync link."));
  } else {
    lines.push_back(u"Port " + Number(f.desktopPort) + u" could not be opened: no agent can connect to this computer.");
  }
  lines.push_back(f.lastIp != 0 && f.lastIp != kActiveSyncAddress
                      ? u"Last IP address: " + FormatAddress(f.lastIp) + u" (Connect IP... to connect again)."
                      : u"Last IP address: none yet. Connect IP... asks for the handset's address.");
  if (f.lastFailure) lines.push_back(u"Last failure: " + FailureText(*f.lastFailure));
  return lines;
}

}  // namespace kestrin

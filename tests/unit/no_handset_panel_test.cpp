// The "no handset" panel's lines: each road's state as this computer has it.
#include "app/no_handset_panel.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(NoHandsetPanel, LinesTellEachRoadsState) {
  NoHandsetFacts none;
  none.listeningPort = 1004;
  NoHandsetFacts all = none;
  all.activeSyncFound = true;
  all.agentFromAnyAddress = true;
  all.lastIp = 0x0A01A8C0;  // 192.168.1.10
  all.lastFailure = Failure{u"Connection failed", u"no answer", u""};
  NoHandsetFacts closed = none;
  closed.listeningPort = 0;
  closed.desktopPort = 2004;
  closed.lastIp = 0x0102FEA9;  // the ActiveSync link's address is no IP road's

  const struct {
    const char* name;
    NoHandsetFacts facts;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"nothing found", none,
       {u"No handset is connected.", u"ActiveSync is not installed: Connect ActiveSync cannot reach a handset.",
        u"Agents may connect to port 1004 from this computer and the ActiveSync link.",
        u"Last IP address: none yet. Connect IP... asks for the handset's address."}},
      {"everything", all,
       {u"No handset is connected.", u"ActiveSync: installed; Connect ActiveSync reaches a handset in its cradle.",
        u"Agents may connect to port 1004 from any address.",
        u"Last IP address: 192.168.1.10 (Connect IP... to connect again).",
        u"Last failure: Connection failed\r\nno answer"}},
      {"port closed", closed,
       {u"No handset is connected.", u"ActiveSync is not installed: Connect ActiveSync cannot reach a handset.",
        u"Port 2004 could not be opened: no agent can connect to this computer.",
        u"Last IP address: none yet. Connect IP... asks for the handset's address."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NoHandsetLines(c.facts), c.lines);
  }
}

}  // namespace
}  // namespace kestrin

// The listening road's address rule on real sockets with real addresses. The socket tests need
// addresses beyond loopback, so they run only in the network namespaces that
// agent_address_netns.sh makes (the test command runs them there; they are disabled elsewhere):
// 198.51.100.1 is this computer's, and 198.51.100.2 is another computer's, reached over a veth
// link from the namespace named by KESTRIN_PEER_NETNS.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/net.h"
#include "session/desk_conn.h"
#include "session/wire.h"
#include "tests/support/session_log.h"

namespace kestrin {
namespace {

constexpr std::uint32_t kThisComputer = net::MakeIp(198, 51, 100, 1);
constexpr std::uint32_t kOtherComputer = net::MakeIp(198, 51, 100, 2);

TEST(AgentAddress, TheRule) {
  const std::uint32_t lan = net::MakeIp(192, 168, 1, 20), other = net::MakeIp(192, 168, 1, 30);
  struct Row {
    const char* name;
    std::uint32_t peer, local;
    std::vector<std::uint32_t> own;
    bool any, allowed;
  } rows[] = {
      {"loopback", net::MakeIp(127, 0, 0, 1), net::MakeIp(127, 0, 0, 1), {}, false, true},
      {"ActiveSync link", net::MakeIp(169, 254, 2, 1), net::MakeIp(169, 254, 2, 2), {}, false, true},
      {"this computer over its network address", lan, lan, {}, false, true},
      {"another address of this computer", other, lan, {lan, other}, false, true},
      {"another computer", other, lan, {lan}, false, false},
      {"another computer, all allowed", other, lan, {lan}, true, true},
      {"no local address known", other, 0, {}, false, false},
  };
  for (const Row& r : rows) EXPECT_EQ(r.allowed, AgentAddressAllowed(r.peer, r.local, r.own, r.any)) << r.name;
  EXPECT_EQ(u"An agent at 192.168.1.30 was turned away: only agents on this computer or across "
            u"ActiveSync may connect. To allow others, set AgentFromAnyAddress=1 in Kestrin.ini.",
            AgentRefusedText(other));
}

// Connects from `from` to the listening port at kThisComputer, from the peer namespace when asked
// (a socket belongs to the namespace its thread was in when it was made). Sends a greeting.
net::Socket Agent(std::uint32_t from, std::uint16_t port, bool fromPeer) {
  net::Socket s;
  std::thread t([&] {
    if (fromPeer) {
      const char* path = std::getenv("KESTRIN_PEER_NETNS");
      int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
      if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) return;
      ::close(fd);
    }
    net::Socket a(net::CreateTcp());
    if (!net::Bind(a.get(), net::Endpoint{from, 0}) ||
        !net::Connect(a.get(), net::Endpoint{kThisComputer, port}))
      return;
    DeviceGreeting g;
    g.size = kGreetingSize;
    g.version = KVP_VERSION;
    g.width = 16;
    g.height = 16;
    g.bitsPerPixel = 16;
    g.platform = "PocketPC";
    auto b = EncodeGreeting(g);
    if (net::Send(a.get(), b.data(), b.size()) == long(b.size())) s = std::move(a);
  });
  t.join();
  return s;
}

// True when the desktop closes the connection within 10 s; false when it answers (RS_READY).
bool Closed(const net::Socket& s) {
  std::uint8_t b[8];
  if (net::WaitReadable(s.get(), 10000) != net::WaitResult::Ready) return false;
  return net::Recv(s.get(), b, sizeof b) <= 0;
}

TEST(AgentAddress, DISABLED_ThisComputersOwnAddressGetsInAnotherComputerIsToldAbout) {
  ASSERT_TRUE(net::Startup());
  ASSERT_NE(nullptr, std::getenv("KESTRIN_PEER_NETNS")) << "run through agent_address_netns.sh";
  SessionLog events;
  SessionTiming timing;
  timing.readableWaitMs = 50;
  DeskConnSettings settings;
  settings.connectionTimeout = 0;
  CDeskConn conn(events, settings, timing);
  conn.StartListen(0);
  ASSERT_NE(0, conn.ListeningPort());

  // Another computer: turned away at once, and the program is told who it was.
  net::Socket stranger = Agent(kOtherComputer, conn.ListeningPort(), true);
  ASSERT_TRUE(stranger.IsValid());
  EXPECT_TRUE(Closed(stranger));
  ASSERT_TRUE(events.WaitRefused(1));
  EXPECT_EQ(kOtherComputer, events.Refused().back());
  EXPECT_FALSE(conn.IsOpen());

  // An agent on this computer that uses its network address: a session.
  net::Socket own = Agent(kThisComputer, conn.ListeningPort(), false);
  ASSERT_TRUE(own.IsValid());
  EXPECT_FALSE(Closed(own));
  ASSERT_TRUE(events.WaitCount(kRunning, 1));
  own.reset();
  ASSERT_TRUE(events.WaitCount(kClosed, 1));

  // With every address allowed, the other computer gets in too.
  conn.SetAcceptAnyAgentAddress(true);
  stranger = Agent(kOtherComputer, conn.ListeningPort(), true);
  ASSERT_TRUE(stranger.IsValid());
  EXPECT_FALSE(Closed(stranger));
  EXPECT_TRUE(events.WaitCount(kRunning, 2));
  conn.Stop();
  net::Cleanup();
}

}  // namespace
}  // namespace kestrin

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "platform/net_options.h"
#include "transfer/tcp_socket.h"

namespace kestrin {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class TcpSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(net::Startup()); }
  void TearDown() override { net::Cleanup(); }

  // A listening socket on 127.0.0.1 with the given backlog; its address in *where.
  TcpSocket Listener(int backlog, SocketAddress* where) {
    TcpSocket s;
    EXPECT_TRUE(s.Create());
    EXPECT_TRUE(s.Bind(SocketAddress::Make(net::kLoopback, 0)));
    EXPECT_TRUE(net::Listen(s.Handle(), backlog));
    EXPECT_TRUE(s.GetLocalAddress(where));
    return s;
  }

  // A connected pair: client and the accepted end.
  void Pair(TcpSocket* client, TcpSocket* server) {
    SocketAddress where;
    TcpSocket listener = Listener(5, &where);
    ASSERT_TRUE(client->Create());
    ASSERT_TRUE(client->Connect(where, 2000));
    SocketAddress peer;
    ASSERT_TRUE(listener.Accept(server, &peer));
    EXPECT_EQ(net::kLoopback, peer.address);
    EXPECT_EQ(kAddressFamilyInet, peer.family);
    listener.Close();
  }
};

TEST_F(TcpSocketTest, AddressRecordLayout) {
  SocketAddress a = SocketAddress::Make(net::MakeIp(192, 168, 0, 10), 1025);
  const auto* b = reinterpret_cast<const std::uint8_t*>(&a);
  const std::uint8_t expected[16] = {2, 0, 4, 1, 192, 168, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0};
  std::uint16_t family;
  std::memcpy(&family, b, 2);
  EXPECT_EQ(2, family);
  EXPECT_EQ(0, std::memcmp(b + 2, expected + 2, 14));
  EXPECT_EQ(1025, a.HostPort());
}

TEST_F(TcpSocketTest, TimedConnectToAnAddressThatDoesNotAnswer) {
  // A listener with a full backlog drops further handshakes, so a connect to it hangs.
  SocketAddress where;
  TcpSocket listener = Listener(0, &where);
  std::vector<TcpSocket> queued;
  bool timedOut = false;
  long long elapsed = 0;
  for (int i = 0; i < 16 && !timedOut; ++i) {
    TcpSocket s;
    ASSERT_TRUE(s.Create());
    auto start = Clock::now();
    if (s.Connect(where, 300)) {
      queued.push_back(std::move(s));
      continue;
    }
    elapsed = MsSince(start);
    EXPECT_EQ(net::kErrTimedOut, net::LastError());
    // The handle was closed underneath; the wrapper no longer holds it and closing is harmless.
    EXPECT_FALSE(s.IsValid());
    s.ForceClose();
    timedOut = true;
  }
  ASSERT_TRUE(timedOut) << "the backlog never filled";
  EXPECT_GE(elapsed, 250);
  EXPECT_LT(elapsed, 5000);

  // A stop flag cuts the same hanging connect short, long before its time-out.
  TcpSocket stopped;
  ASSERT_TRUE(stopped.Create());
  std::atomic<bool> stop{false};
  std::thread cancel([&] { stop = true; });
  EXPECT_FALSE(stopped.Connect(where, 60000, &stop));
  int error = net::LastError();  // before the join, which may set the thread's last error
  cancel.join();
  EXPECT_EQ(net::kErrInterrupted, error) << "stopped, not timed out";
  EXPECT_FALSE(stopped.IsValid());
  for (auto& s : queued) s.Close();
  listener.Close();
}

TEST_F(TcpSocketTest, RefusedConnectFailsAtOnce) {
  SocketAddress where;
  {
    TcpSocket probe;
    ASSERT_TRUE(probe.Create());
    ASSERT_TRUE(probe.Bind(SocketAddress::Make(net::kLoopback, 0)));
    ASSERT_TRUE(probe.GetLocalAddress(&where));
    probe.Close();  // nobody listens there now
  }
  for (std::uint32_t timeout : {2000u, kInfinite}) {
    TcpSocket s;
    ASSERT_TRUE(s.Create());
    auto start = Clock::now();
    EXPECT_FALSE(s.Connect(where, timeout));
    EXPECT_EQ(net::kErrConnRefused, net::LastError()) << timeout;
    EXPECT_LT(MsSince(start), 1500) << timeout;
    EXPECT_TRUE(s.IsValid()) << "a refused connect leaves the socket to its owner";
    s.Close();
    EXPECT_FALSE(s.IsValid());
    s.Close();  // closing a closed socket does nothing
  }
}

TEST_F(TcpSocketTest, ReceiveTellsDataFromTimeOutAndErrors) {
  TcpSocket client, server;
  Pair(&client, &server);
  char buf[16];
  EXPECT_EQ(0, server.Receive(buf, sizeof buf, 50)) << "silent peer: time-out";
  ASSERT_EQ(5, client.SendAll("hello", 5, 1000));
  EXPECT_EQ(5, server.Receive(buf, sizeof buf, 1000));
  EXPECT_EQ(0, std::memcmp(buf, "hello", 5));
  client.Close();
  auto start = Clock::now();
  EXPECT_EQ(0, server.Receive(buf, sizeof buf, 5000)) << "closed peer: 0 at once";
  EXPECT_LT(MsSince(start), 4000);
  server.Close();
  EXPECT_EQ(-1, server.Receive(buf, sizeof buf, 50)) << "no socket: the wait fails";
}

TEST_F(TcpSocketTest, SendAllDeliversEveryByte) {
  TcpSocket client, server;
  Pair(&client, &server);
  std::vector<std::uint8_t> data(4 << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  std::vector<std::uint8_t> got;
  std::thread reader([&] {
    std::uint8_t buf[3000];  // small reads: the sender meets a full buffer many times
    while (got.size() < data.size()) {
      long n = server.Receive(buf, sizeof buf, 5000);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
  });
  EXPECT_EQ(static_cast<long>(data.size()), client.SendAll(data.data(), data.size(), 5000));
  reader.join();
  EXPECT_TRUE(got == data);
  client.Close();
  server.Close();
}

TEST_F(TcpSocketTest, SendOnASocketThatStaysUnwritableTimesOut) {
  TcpSocket client, server;
  Pair(&client, &server);
  ASSERT_TRUE(client.SetOption(SocketOption::SendTimeout, 50));
  // Fixed buffers: once full they stay full (the system grows neither), and the fill ends only
  // when a send has found no room for a whole second, not on a moment's delay of a loaded machine.
  ASSERT_TRUE(net::SetFixedBuffers(client.Handle(), 64u << 10));
  ASSERT_TRUE(net::SetFixedBuffers(server.Handle(), 64u << 10));
  std::vector<std::uint8_t> chunk(1 << 16);
  long n = 0;
  for (int i = 0; i < 1000 && n >= 0; ++i) n = client.Send(chunk.data(), chunk.size(), 1000);
  ASSERT_EQ(-1, n) << "the peer never reads, so its buffers fill";
  EXPECT_EQ(-1, client.Send(chunk.data(), 1, 100));
  EXPECT_EQ(net::kErrTimedOut, net::LastError());
  EXPECT_EQ(-1, client.SendAll(chunk.data(), chunk.size(), 100));
  client.Close();
  server.Close();
}

TEST_F(TcpSocketTest, FailedAcceptLeavesTheOutSocketInvalid) {
  TcpSocket notListening;
  ASSERT_TRUE(notListening.Create());
  TcpSocket out;
  ASSERT_TRUE(out.Create());  // what out held is closed, not leaked
  EXPECT_FALSE(notListening.Accept(&out, nullptr));
  EXPECT_FALSE(out.IsValid());
  notListening.Close();
  EXPECT_FALSE(TcpSocket().Create(2)) << "only stream sockets";
}

TEST_F(TcpSocketTest, ResolveGivesTheFirstAddressOrNothing) {
  SocketAddress a = TcpSocket::Resolve("127.0.0.3", 21);
  EXPECT_EQ(net::MakeIp(127, 0, 0, 3), a.address);
  EXPECT_EQ(21, a.HostPort());
  EXPECT_EQ(kAddressFamilyInet, a.family);
  a = TcpSocket::Resolve("localhost", 2100);
  EXPECT_EQ(0x7F, a.address & 0xFF) << "localhost is a loopback address";
  SocketAddress none = TcpSocket::Resolve("no-such-host.invalid", 21);
  EXPECT_EQ(0, none.family);
  EXPECT_EQ(0u, none.address);
  EXPECT_EQ(0, none.port);
}

}  // namespace
}  // namespace kestrin

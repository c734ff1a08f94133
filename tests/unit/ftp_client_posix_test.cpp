// Reply-reader cases that need the native socket layer: Wine does not pass an abortive close on
// to the peer as a reset.
#include <gtest/gtest.h>

#include <thread>

#include "platform/net.h"
#include "platform/net_options.h"
#include "transfer/ftp_client.h"

namespace kestrin {
namespace {

TEST(FtpClientReset, AResetDuringAReplyIsAClosedConnection) {
  ASSERT_TRUE(net::Startup());
  net::Socket listener(net::CreateTcp());
  ASSERT_TRUE(net::Bind(listener.get(), {net::kLoopback, 0}));
  ASSERT_TRUE(net::Listen(listener.get()));
  net::Endpoint where;
  ASSERT_TRUE(net::LocalAddress(listener.get(), &where));
  FtpClient c;
  ASSERT_TRUE(c.controlSocket.Create());
  ASSERT_TRUE(c.controlSocket.Connect(SocketAddress::Make(where.ip, where.port), kInfinite));
  net::Socket server(net::Accept(listener.get(), nullptr));
  ASSERT_TRUE(server.valid());
  ASSERT_EQ(2, net::Send(server.get(), "22", 2));
  net::AbortiveClose(server.release());
  c.connected = true;
  EXPECT_EQ(0, c.ReadReply());
  EXPECT_EQ(1000, c.lastCode);
  EXPECT_EQ(u"Connection closed by host.", c.lastText);
  EXPECT_FALSE(c.connected);
  EXPECT_FALSE(c.controlSocket.IsValid());
  net::Cleanup();
}

}  // namespace
}  // namespace kestrin

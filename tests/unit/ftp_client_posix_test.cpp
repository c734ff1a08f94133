// Cases that need the native socket layer: Wine does not pass an abortive close on to the peer as
// a reset.
#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include "platform/net.h"
#include "platform/net_options.h"
#include "ftp_test_peer.h"
#include "platform/files.h"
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
  ASSERT_TRUE(server.IsValid());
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

// The server takes 3000 bytes of a 5000-byte file, closes the data connection (with the rest
// unread, or abortively) and still says 226: every byte went into the socket, so only the
// connection's end shows the file was cut.
TEST(FtpClientDataEnd, AServerThatStopsReadingEarlyFailsTheUploadDespite226) {
  ASSERT_TRUE(net::Startup());
  std::u16string local = plat::FromUtf8(::testing::TempDir() + "ftp_client_data_end.bin");
  std::string data(5000, 'd');
  ASSERT_TRUE(plat::WriteWholeFile(local, data.data(), data.size()));
  for (bool reset : {false, true}) {
    std::size_t taken = 0;
    testing_ftp::ScriptedServer s([&](testing_ftp::Peer& p) {
      testing_ftp::UploadScript(p, [&](testing_ftp::Peer& p, net::Endpoint where) {
        p.Expect("150 go\r\n");
        net::Socket d(net::CreateTcp());
        ASSERT_TRUE(net::Connect(d.get(), where));
        char buf[1000];
        while (taken < 3000 && net::WaitReadable(d.get(), 5000) == net::WaitResult::Ready) {
          long n = net::Recv(d.get(), buf, std::min<std::size_t>(sizeof buf, 3000 - taken));
          if (n <= 0) break;
          taken += std::size_t(n);
        }
        if (reset) {
          net::AbortiveClose(d.release());
        } else {
          ::close(int(d.release()));  // a plain close, as servers do: the unread rest resets it
        }
        p.Send("226 Transfer complete.\r\n");
        p.ReadLine();
      });
    });
    FtpClient c;
    c.port = s.port;
    ASSERT_TRUE(c.Connect(u"127.0.0.1", u"admin", u"secret"));
    EXPECT_FALSE(c.StoreFile(local, u"\\My Documents\\cut.bin", kFtpTypeBinary)) << "reset " << reset;
    EXPECT_TRUE(c.storeStarted);
    EXPECT_NE(226, c.lastCode) << plat::ToUtf8(c.lastText);
    EXPECT_EQ(u"Connection reset by peer.", c.lastText) << "reset " << reset;
    EXPECT_TRUE(c.connected) << "the control connection is still good for a DELE";
    c.CloseAll();
    s.Join();
    EXPECT_EQ(3000u, taken);
  }
  plat::DeleteFilePath(local);
  net::Cleanup();
}

}  // namespace
}  // namespace kestrin

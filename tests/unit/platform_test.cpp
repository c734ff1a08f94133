#include <gtest/gtest.h>

#include <thread>

#include "platform/files.h"
#include "platform/net.h"
#include "platform/thread.h"

namespace kestrin {
namespace {

TEST(PlatformText, Utf8AndCodePageRoundTrip) {
  std::u16string text = u"K\u00e9strin \u20ac \U0001F600";
  EXPECT_EQ(text, plat::FromUtf8(plat::ToUtf8(text)));
  EXPECT_EQ(u"caf\u00e9", plat::FromCodePage(plat::ToCodePage(u"caf\u00e9")));
  EXPECT_EQ("?", plat::ToCodePage(u"\u4e2d"));
}

TEST(PlatformNet, FormatsAndParsesAddresses) {
  EXPECT_EQ("169.254.2.1", net::FormatIp(net::MakeIp(169, 254, 2, 1)));
  std::uint32_t ip = 0;
  EXPECT_TRUE(net::ParseIp("127.0.0.2", &ip));
  EXPECT_EQ(net::MakeIp(127, 0, 0, 2), ip);
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.x", " 1.2.3.4"})
    EXPECT_FALSE(net::ParseIp(bad, &ip)) << bad;
}

TEST(PlatformNet, LoopbackConnectSendReceiveAndTimeout) {
  ASSERT_TRUE(net::Startup());
  net::Socket listener(net::CreateTcp());
  ASSERT_TRUE(listener.IsValid());
  ASSERT_TRUE(net::Bind(listener.get(), {net::kLoopback, 0}));
  ASSERT_TRUE(net::Listen(listener.get()));
  net::Endpoint where;
  ASSERT_TRUE(net::LocalAddress(listener.get(), &where));
  ASSERT_NE(0, where.port);

  net::Socket client(net::CreateTcp());
  ASSERT_TRUE(net::Connect(client.get(), where));
  EXPECT_TRUE(net::SetNoDelay(client.get(), true));
  net::Endpoint peer;
  net::Socket server(net::Accept(listener.get(), &peer));
  ASSERT_TRUE(server.IsValid());
  EXPECT_EQ(net::kLoopback, peer.ip);

  EXPECT_EQ(net::WaitResult::TimedOut, net::WaitReadable(server.get(), 20));
  ASSERT_EQ(3, net::Send(client.get(), "abc", 3));
  EXPECT_EQ(net::WaitResult::Ready, net::WaitReadable(server.get(), 2000));
  char buf[8];
  EXPECT_EQ(3, net::Recv(server.get(), buf, sizeof buf));
  client.reset();
  EXPECT_EQ(0, net::Recv(server.get(), buf, sizeof buf));
  net::Cleanup();
}

TEST(PlatformNet, RefusedConnectReportsWinsockError) {
  ASSERT_TRUE(net::Startup());
  net::Socket probe(net::CreateTcp());
  ASSERT_TRUE(net::Bind(probe.get(), {net::kLoopback, 0}));
  net::Endpoint unused;
  ASSERT_TRUE(net::LocalAddress(probe.get(), &unused));
  probe.reset();  // nobody listens on that port now
  net::Socket s(net::CreateTcp());
  EXPECT_FALSE(net::Connect(s.get(), unused));
  EXPECT_EQ(net::kErrConnRefused, net::LastError());
  net::Cleanup();
}

TEST(PlatformThread, ManualResetEventStaysSet) {
  plat::ManualResetEvent e;
  EXPECT_FALSE(e.Wait(1));
  std::thread t([&] { e.Set(); });
  EXPECT_TRUE(e.Wait(5000));
  EXPECT_TRUE(e.Wait(0));
  t.join();
  e.Reset();
  EXPECT_FALSE(e.IsSet());
}

TEST(PlatformFiles, WriteReadAndFolder) {
  std::u16string path = plat::JoinPath(plat::ProgramFolder(), u"platform_test.bin");
  const char data[] = "x\0y";
  ASSERT_TRUE(plat::WriteWholeFile(path, data, 3));
  EXPECT_TRUE(plat::FileExists(path));
  EXPECT_FALSE(plat::FileExists(plat::ProgramFolder()));
  EXPECT_TRUE(plat::DirectoryExists(plat::ProgramFolder()));
  auto back = plat::ReadWholeFile(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(3u, back->size());
  EXPECT_FALSE(plat::ReadWholeFile(path, 2));
  EXPECT_TRUE(plat::DeleteFilePath(path));
  EXPECT_FALSE(plat::FileExists(path));
}

}  // namespace
}  // namespace kestrin

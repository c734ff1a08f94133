// The FTP client against scripted servers on loopback, for what a real server will not do:
// odd replies, replies that never end, data connections that never come or come from elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/net.h"
#include "platform/net_options.h"
#include "platform/thread.h"
#include "ftp_test_peer.h"
#include "transfer/ftp_client.h"

namespace kestrin {
namespace {

using testing_ftp::Cat;
using testing_ftp::ParsePort;
using testing_ftp::Peer;
using testing_ftp::ScriptedServer;
using testing_ftp::UploadScript;

class FtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(net::Startup());
    // One file per test: the tests may run in parallel processes.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = plat::FromUtf8(::testing::TempDir() + "ftp_client_" + name + ".bin");
    std::string data(3000, 'k');
    ASSERT_TRUE(plat::WriteWholeFile(folder_, data.data(), data.size()));
  }
  void TearDown() override {
    plat::DeleteFilePath(folder_);
    net::Cleanup();
  }
  bool ConnectTo(FtpClient& c, const ScriptedServer& s) {
    c.port = s.port;
    return c.Connect(u"127.0.0.1", u"admin", u"secret");
  }
  // A control connection only, for the reply reader.
  void Attach(FtpClient& c, const ScriptedServer& s) {
    ASSERT_TRUE(c.controlSocket.Create());
    ASSERT_TRUE(c.controlSocket.Connect(SocketAddress::Make(net::kLoopback, s.port), kInfinite));
  }

  std::u16string folder_;  // a 3000-byte local file
};

TEST_F(FtpClientTest, CommandTableAndArgumentRules) {
  EXPECT_EQ("", FtpCommandWord(0));
  EXPECT_EQ("CWD", FtpCommandWord(1));
  EXPECT_EQ("STOR", FtpCommandWord(FTP_STOR));
  EXPECT_EQ("CDUP", FtpCommandWord(30));
  EXPECT_EQ("FEAT", FtpCommandWord(31));
  EXPECT_EQ("OPTS", FtpCommandWord(32));
  EXPECT_EQ("", FtpCommandWord(33));
  for (int i = 0; i <= 33; ++i) {
    bool arg = (i >= 1 && i <= 19) || i == 21 || i == 32;
    bool bare = i == 18 || (i >= 20 && i <= 31);
    EXPECT_EQ(arg, FtpCommandTakesArgument(i)) << i;
    EXPECT_EQ(bare, FtpCommandMayBeBare(i)) << i;
  }
  FtpClient c;
  EXPECT_EQ(-1, c.SendBareCommand(FTP_STOR)) << "STOR needs an argument";
  EXPECT_EQ(0, c.SendCommand(FTP_QUIT, u"x")) << "QUIT takes none";
  EXPECT_EQ(0, c.SendCommand(FTP_STOR, u"")) << "an empty argument sends nothing";
}

TEST_F(FtpClientTest, SocketErrorTexts) {
  const std::pair<int, const char16_t*> rows[] = {
      {0, u"No error!"},
      {10004, u"Socket call interupted."},
      {10013, u"Access denied."},
      {10037, u"Socket call in already in progress."},
      {10038, u"Not a socket."},
      {10049, u"Unable to contact name server."},
      {10050, u"Network is down."},
      {10054, u"Connection reset by peer."},
      {10057, u"Not connected."},
      {10060, u"Operation timed out."},
      {10061, u"Connection refused."},
      {10064, u"Host is down."},
      {10065, u"Host is unreachable."},
      {10093, u"Socket Library not initialied."},
      {11001, u"The host name was not found."},
      {10048, u"Unknown Error: 10048\n"},
      {-3, u"Unknown Error: -3\n"},
  };
  for (const auto& [error, text] : rows) EXPECT_EQ(text, FtpSocketErrorText(error)) << error;
  FtpClient c;
  c.SetSocketError(10061);
  EXPECT_EQ(1002, c.lastCode);
  EXPECT_EQ(u"Connection refused.", c.lastText);
}

TEST_F(FtpClientTest, ReplyEndsOnlyAtTheCodeAndASpace) {
  struct Row {
    const char* name;
    std::string sent;
    int code;
    std::string text;
  };
  const Row rows[] = {
      {"one line", "220 ready\r\n", 220, "220 ready\r\n"},
      {"hyphen lines", "220-a\r\n220-b\r\n220 c\r\n", 220, "220-a\r\n220-b\r\n220 c\r\n"},
      {"other codes inside", "211-x\r\n 211 indented\r\n212 other\r\n211 end\r\n", 211,
       "211-x\r\n 211 indented\r\n212 other\r\n211 end\r\n"},
      {"bare line feeds", "250-a\n250 b\n", 250, "250-a\n250 b\n"},
  };
  for (const Row& row : rows) {
    ScriptedServer s([&](Peer& p) {
      p.Send(row.sent);
      p.ReadLine();
    });
    FtpClient c;
    Attach(c, s);
    EXPECT_EQ(row.code, c.ReadReply()) << row.name;
    EXPECT_EQ(row.code, c.lastCode) << row.name;
    EXPECT_EQ(plat::FromCodePage(row.text), c.lastText) << row.name;
    c.CloseAll();
  }
}

TEST_F(FtpClientTest, BytesAfterAReplyStartTheNextOne) {
  ScriptedServer s([](Peer& p) {
    p.Send("150 open\r\n226 done\r\n2");
    p.Send("21 bye\r\n");
    p.ReadLine();
  });
  FtpClient c;
  Attach(c, s);
  EXPECT_EQ(150, c.ReadReply());
  EXPECT_EQ(226, c.ReadReply());
  EXPECT_EQ(221, c.ReadReply());
  EXPECT_EQ(u"221 bye\r\n", c.lastText);
}

// Hands the reader its bytes in fixed pieces, as a server's segments would arrive.
class PiecewiseClient : public FtpClient {
 public:
  PiecewiseClient(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  long ReceiveControl(void* buffer, std::size_t capacity, std::uint32_t) override {
    if (at_ >= bytes_.size()) return 0;  // nothing more: a time-out
    std::size_t n = std::min({piece_, capacity, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    ++receives;
    return static_cast<long>(n);
  }
  int receives = 0;

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

TEST_F(FtpClientTest, ReplySplitIntoPiecesIsAssembled) {
  const std::string reply = "230-Welcome\r\n230-more\r\n230 Logged in\r\n";
  for (std::size_t piece : {1u, 2u, 3u, 5u, 7u, 1460u}) {
    PiecewiseClient c(reply, piece);
    EXPECT_EQ(230, c.ReadReply()) << piece;
    EXPECT_EQ(plat::FromCodePage(reply), c.lastText) << piece;
  }
  // A long reply makes the buffer grow past its first 1460 bytes.
  std::string longReply;
  for (int i = 0; i < 200; ++i) longReply += Cat<char>({"214-", std::string(40, 'h'), "\r\n"});
  longReply += "214 end\r\n";
  PiecewiseClient c(longReply, 1000);
  EXPECT_EQ(214, c.ReadReply());
  EXPECT_GT(c.replyBuffer.size(), kFtpPieceSize);
  EXPECT_EQ(kFtpMaxStatusText, c.lastText.size()) << "the text is cut, the reply read whole";
  EXPECT_EQ(0u, c.replyLength);
}

TEST_F(FtpClientTest, InvalidRepliesEndTheConnection) {
  for (const char* bad : {"ABC hello\r\n", "099 low\r\n", "600 high\r\n", "2x0 mixed\r\n"}) {
    ScriptedServer s([&](Peer& p) {
      p.Send(bad);
      p.ReadLine();
    });
    FtpClient c;
    Attach(c, s);
    c.connected = true;
    EXPECT_EQ(-1, c.ReadReply()) << bad;
    EXPECT_EQ(1001, c.lastCode) << bad;
    EXPECT_EQ(u"Invalid Server Response", c.lastText) << bad;
    EXPECT_FALSE(c.controlSocket.IsValid()) << bad;
    EXPECT_FALSE(c.connected) << bad;
  }
}

TEST_F(FtpClientTest, AReplyThatNeverEndsIsCutOff) {
  ScriptedServer s([](Peer& p) {
    std::string line = Cat<char>({"220-", std::string(1000, 'x'), "\r\n"});
    for (int i = 0; i < 1000; ++i)
      if (net::Send(p.get(), line.data(), line.size()) < 0) break;
  });
  FtpClient c;
  Attach(c, s);
  EXPECT_EQ(-1, c.ReadReply());
  EXPECT_EQ(1001, c.lastCode);
  EXPECT_FALSE(c.controlSocket.IsValid());
  // The buffer grows a piece at a time and a receive fills what it has: it ends below the limit
  // plus two pieces, however the bytes were cut into receives.
  EXPECT_LT(c.replyBuffer.size(), kFtpMaxReplyBytes + 2 * kFtpPieceSize);
}

TEST_F(FtpClientTest, SilenceIsATimeOutAndAResetIsAClosedConnection) {
  ScriptedServer silent([](Peer& p) { p.ReadLine(); });
  FtpClient c;
  c.controlReceiveTimeout = 50;
  Attach(c, silent);
  c.connected = true;
  EXPECT_EQ(0, c.ReadReply());
  EXPECT_EQ(1007, c.lastCode);
  EXPECT_EQ(u"Server timeout (on control).", c.lastText);
  EXPECT_FALSE(c.controlSocket.IsValid()) << "a late reply must not answer the next command";
  EXPECT_FALSE(c.connected);
  silent.Join();

  // A receive that fails (here: the socket is gone) is a closed connection.
  FtpClient d;
  d.connected = true;
  d.replyBuffer[0] = d.replyBuffer[1] = '2';  // the start of a reply, then nothing more
  d.replyLength = 2;
  EXPECT_EQ(0, d.ReadReply());
  EXPECT_EQ(1000, d.lastCode);
  EXPECT_EQ(u"Connection closed by host.", d.lastText);
  EXPECT_FALSE(d.connected);
  EXPECT_EQ(0u, d.replyLength);
}

TEST_F(FtpClientTest, LoginSendsUserPassAndTheThreeQuestions) {
  ScriptedServer s([](Peer& p) {
    p.Login();
    p.Expect("221 bye\r\n");
  });
  FtpClient c;
  ASSERT_TRUE(ConnectTo(c, s));
  EXPECT_TRUE(c.connected);
  EXPECT_EQ(257, c.lastCode);
  EXPECT_TRUE(c.Quit());
  EXPECT_EQ(221, c.lastCode) << "the status of the QUIT reply";
  EXPECT_FALSE(c.connected);
  s.Join();
  const std::vector<std::string> expected = {"USER admin", "PASS secret", "HELP", "SYST", "PWD",
                                             "FEAT", "QUIT"};
  EXPECT_EQ(expected, s.lines);
}

TEST_F(FtpClientTest, LoginVariants) {
  struct Row {
    const char* name;
    const char16_t* user;
    const char16_t* pass;
    std::vector<std::string> replies;  // to USER, PASS, ...
    bool ok;
    std::vector<std::string> sent;
    int lastCode;
  };
  const Row rows[] = {
      {"anonymous fallback", u"", u"", {"331 p\r\n", "230 in\r\n", "214 h\r\n", "215 s\r\n",
                                        "257 d\r\n", "500 f\r\n"},
       true, {"USER anonymous", "PASS anonymous@", "HELP", "SYST", "PWD", "FEAT"}, 257},
      {"no password asked", u"admin", u"x", {"230 in\r\n", "214 h\r\n", "215 s\r\n", "257 d\r\n",
                                             "500 f\r\n"},
       true, {"USER admin", "HELP", "SYST", "PWD", "FEAT"}, 257},
      {"refused password", u"admin", u"bad", {"331 p\r\n", "530 no\r\n"}, false,
       {"USER admin", "PASS bad"}, 530},
      {"refused user", u"nobody", u"x", {"530 no\r\n"}, false, {"USER nobody"}, 530},
  };
  for (const Row& row : rows) {
    ScriptedServer s([&](Peer& p) {
      p.Send("220 hi\r\n");
      for (const auto& r : row.replies) p.Expect(r);
      p.ReadLine();
    });
    FtpClient c;
    c.port = s.port;
    EXPECT_EQ(row.ok, c.Connect(u"127.0.0.1", row.user, row.pass)) << row.name;
    EXPECT_EQ(row.lastCode, c.lastCode) << row.name;
    EXPECT_EQ(row.ok, c.controlSocket.IsValid()) << row.name;
    c.CloseAll();
    s.Join();
    EXPECT_EQ(row.sent, s.lines) << row.name;
  }
}

TEST_F(FtpClientTest, ConnectFailures) {
  FtpClient c;
  EXPECT_FALSE(c.Connect(u"0.0.0.0", u"admin", u"x"));
  EXPECT_FALSE(c.Connect(u"no-such-host.invalid", u"admin", u"x"));
  EXPECT_EQ(1002, c.lastCode);
  EXPECT_EQ(u"The host name was not found.", c.lastText);

  net::Socket probe(net::CreateTcp());
  ASSERT_TRUE(net::Bind(probe.get(), {net::kLoopback, 0}));
  net::Endpoint unused;
  ASSERT_TRUE(net::LocalAddress(probe.get(), &unused));
  probe.reset();
  c.port = unused.port;
  EXPECT_FALSE(c.Connect(u"127.0.0.1", u"admin", u"x"));
  EXPECT_EQ(1002, c.lastCode);
  EXPECT_EQ(u"Connection refused.", c.lastText);
  EXPECT_FALSE(c.controlSocket.IsValid());

  ScriptedServer busy([](Peer& p) {
    p.Send("421 busy\r\n");
    p.ReadLine();
  });
  c.port = busy.port;
  EXPECT_FALSE(c.Connect(u"127.0.0.1", u"admin", u"x"));
  EXPECT_EQ(421, c.lastCode);
}

TEST_F(FtpClientTest, UploadPreconditions) {
  FtpClient c;
  EXPECT_FALSE(c.StoreFile(u"", u"\\a", kFtpTypeBinary));
  EXPECT_EQ(1003, c.lastCode);
  EXPECT_EQ(u"Invalid filename argument", c.lastText);
  EXPECT_FALSE(c.StoreFile(folder_, u"\\a", kFtpTypeBinary));
  EXPECT_EQ(1005, c.lastCode);
  EXPECT_EQ(u"Command requires an active connection.", c.lastText);
  EXPECT_FALSE(c.SetTransferType(kFtpTypeBinary));
  EXPECT_TRUE(c.Quit()) << "nothing to quit";

  ScriptedServer s([](Peer& p) {
    p.Login();
    p.ReadLine();
  });
  ASSERT_TRUE(ConnectTo(c, s));
  EXPECT_FALSE(c.StoreFile(folder_ + u".missing", u"\\a", kFtpTypeBinary));
  EXPECT_EQ(1004, c.lastCode);
  EXPECT_EQ(u"OpenFile error", c.lastText);
  EXPECT_FALSE(c.StoreFile(plat::FromUtf8(::testing::TempDir()), u"\\a", kFtpTypeBinary))
      << "a folder is no file";
  EXPECT_EQ(1004, c.lastCode);
  c.CloseAll();
}


TEST_F(FtpClientTest, UploadSendsPortFromTheControlAddressAndSlashes) {
  std::string received;
  ScriptedServer s([&](Peer& p) {
    UploadScript(p, [&](Peer& p, net::Endpoint data) {
      p.Expect("150 go\r\n");
      net::Socket d(net::CreateTcp());
      ASSERT_TRUE(net::Connect(d.get(), data));
      char buf[4096];
      long n;
      while (net::WaitReadable(d.get(), 5000) == net::WaitResult::Ready &&
             (n = net::Recv(d.get(), buf, sizeof buf)) > 0)
        received.append(buf, static_cast<std::size_t>(n));
      d.reset();
      p.Send("226 stored\r\n");
      p.ReadLine();
    });
  });
  struct Sink : CopyProgressSink {
    std::vector<std::uint64_t> done;
    long SendCopyProgress(std::uint64_t d, std::uint64_t total) override {
      EXPECT_EQ(3000u, total);
      done.push_back(d);
      return 0;
    }
  } sink;
  FtpClient c;
  ASSERT_TRUE(ConnectTo(c, s));
  c.progressWindow = &sink;
  EXPECT_TRUE(c.StoreFile(folder_, u"\\My Documents\\a.txt", kFtpTypeBinary));
  EXPECT_EQ(226, c.lastCode);
  EXPECT_EQ(kFtpTypeBinary, c.transferType);
  c.CloseAll();
  s.Join();
  ASSERT_GE(s.lines.size(), 9u);
  EXPECT_EQ("TYPE I", s.lines[6]);
  net::Endpoint announced = ParsePort(s.lines[7]);
  EXPECT_EQ(net::kLoopback, announced.ip) << s.lines[7];
  EXPECT_EQ(c.dataAddress.HostPort(), announced.port);
  EXPECT_EQ("STOR /My Documents/a.txt", s.lines[8]);
  EXPECT_EQ(std::string(3000, 'k'), received);
  EXPECT_EQ((std::vector<std::uint64_t>{1460, 2920, 3000}), sink.done);
}

TEST_F(FtpClientTest, PortTextForAnyAddress) {
  // The PORT text is the four bytes of the host in network order, then the port's two bytes.
  ScriptedServer s([](Peer& p) {
    UploadScript(p, [](Peer& p, net::Endpoint) { p.ReadLine(); });
  });
  FtpClient c;
  ASSERT_TRUE(ConnectTo(c, s));
  c.SetTransferType(kFtpTypeBinary);
  EXPECT_TRUE(c.OpenDataConnection());
  c.CloseAll();
  s.Join();
  char expected[64];
  std::uint16_t port = c.dataAddress.HostPort();
  std::snprintf(expected, sizeof expected, "PORT 127,0,0,1,%d,%d", port >> 8, port & 0xFF);
  EXPECT_EQ(expected, s.lines.back());
}

TEST_F(FtpClientTest, ServerThatNeverConnectsBackFailsTheUpload) {
  ScriptedServer s([](Peer& p) {
    UploadScript(p, [](Peer& p, net::Endpoint) {
      p.Expect("150 go\r\n");
      p.ReadLine();
    });
  });
  FtpClient c;
  c.dataAcceptTimeout = 100;
  ASSERT_TRUE(ConnectTo(c, s));
  EXPECT_FALSE(c.StoreFile(folder_, u"\\a.bin", kFtpTypeBinary));
  EXPECT_EQ(1002, c.lastCode);
  EXPECT_EQ(u"Operation timed out.", c.lastText);
  EXPECT_FALSE(c.listenSocket.IsValid());
  EXPECT_FALSE(c.dataSocket.IsValid());
  c.CloseAll();
}

TEST_F(FtpClientTest, DataConnectionFromAnotherAddressIsRefused) {
  bool closedOnUs = false;
  ScriptedServer s([&](Peer& p) {
    UploadScript(p, [&](Peer& p, net::Endpoint data) {
      p.Expect("150 go\r\n");
      net::Socket d(net::CreateTcp());
      ASSERT_TRUE(net::Bind(d.get(), {net::MakeIp(127, 0, 0, 2), 0}));
      ASSERT_TRUE(net::Connect(d.get(), data));
      char b;
      closedOnUs = net::WaitReadable(d.get(), 5000) == net::WaitResult::Ready &&
                   net::Recv(d.get(), &b, 1) <= 0;
      p.ReadLine();
    });
  });
  FtpClient c;
  ASSERT_TRUE(ConnectTo(c, s));
  EXPECT_FALSE(c.StoreFile(folder_, u"\\a.bin", kFtpTypeBinary));
  EXPECT_EQ(net::MakeIp(127, 0, 0, 2), c.dataPeer.address);
  EXPECT_FALSE(c.dataSocket.IsValid());
  EXPECT_EQ(1002, c.lastCode);
  EXPECT_EQ(u"Access denied.", c.lastText);
  c.CloseAll();
  s.Join();
  EXPECT_TRUE(closedOnUs);
}

TEST_F(FtpClientTest, RefusedStoreFailsWithTheServersCode) {
  ScriptedServer s([](Peer& p) {
    UploadScript(p, [](Peer& p, net::Endpoint) {
      p.Expect("553 not allowed\r\n");
      p.ReadLine();
    });
  });
  FtpClient c;
  ASSERT_TRUE(ConnectTo(c, s));
  EXPECT_FALSE(c.StoreFile(folder_, u"\\a.bin", kFtpTypeBinary));
  EXPECT_EQ(553, c.lastCode);
  EXPECT_FALSE(c.listenSocket.IsValid());
  EXPECT_TRUE(c.connected);
  c.CloseAll();
}

TEST_F(FtpClientTest, ArgumentsThatWouldStartAnotherCommandAreRefused) {
  // U+010A and U+010D have LF and CR as their low 8 bits: no name of their own for a server
  // without UTF-8, and never a line break.
  const std::pair<std::u16string, int> bad[] = {
      {u"\\a\r\nDELE x", 1003}, {u"\\a\nb", 1003}, {std::u16string(u"\\a\0b", 4), 1003},
      {u"\\a\u010ADELE b", 1008}, {u"\\a\u010Db", 1008}};
  ScriptedServer s([](Peer& p) {
    p.Login();
    p.Expect("221 bye\r\n");
  });
  FtpClient c;
  ASSERT_TRUE(ConnectTo(c, s));
  for (const auto& [remote, code] : bad) {
    EXPECT_FALSE(c.StoreFile(folder_, remote, kFtpTypeBinary));
    EXPECT_EQ(code, c.lastCode);
    EXPECT_TRUE(c.connected);
  }
  c.Quit();
  s.Join();
  for (const auto& line : s.lines) {
    EXPECT_EQ(std::string::npos, line.find("STOR")) << line;
    EXPECT_EQ(std::string::npos, line.find("DELE")) << line;
  }
  EXPECT_EQ("QUIT", s.lines.back());
}

TEST_F(FtpClientTest, PasswordWithALineBreakIsNeverSent) {
  ScriptedServer s([](Peer& p) {
    p.Send("220 hi\r\n");
    p.Expect("331 p\r\n");
    p.lines.push_back(p.ReadLine());
  });
  FtpClient c;
  c.port = s.port;
  EXPECT_FALSE(c.Connect(u"127.0.0.1", u"admin", u"pw\r\nDELE x"));
  s.Join();
  EXPECT_EQ((std::vector<std::string>{"USER admin", "<closed>"}), s.lines);
}

TEST_F(FtpClientTest, LongArgumentsAreSentWhole) {
  std::u16string remote = Cat<char16_t>({u"\\", std::u16string(300, u'n'), u".bin"});
  ScriptedServer s([](Peer& p) {
    UploadScript(p, [](Peer& p, net::Endpoint) {
      p.Expect("553 no\r\n");
      p.ReadLine();
    });
  });
  FtpClient c;
  ASSERT_TRUE(ConnectTo(c, s));
  EXPECT_FALSE(c.StoreFile(folder_, remote, kFtpTypeBinary));
  c.CloseAll();
  s.Join();
  EXPECT_EQ(Cat<char>({"STOR /", std::string(300, 'n'), ".bin"}), s.lines.back());
}

TEST_F(FtpClientTest, RefusedTypeIsAskedForAgain) {
  ScriptedServer s([](Peer& p) {
    p.Login();
    p.Expect("504 no\r\n");
    p.Expect("200 ok\r\n");
    p.ReadLine();
  });
  FtpClient c;
  ASSERT_TRUE(ConnectTo(c, s));
  EXPECT_FALSE(c.SetTransferType(kFtpTypeBinary));
  EXPECT_EQ(kFtpTypeAscii, c.transferType);
  EXPECT_TRUE(c.SetTransferType(kFtpTypeBinary));
  EXPECT_TRUE(c.SetTransferType(kFtpTypeBinary)) << "same type: nothing sent";
  EXPECT_FALSE(c.SetTransferType(7));
  c.CloseAll();
  s.Join();
  EXPECT_EQ((std::vector<std::string>{"USER admin", "PASS secret", "HELP", "SYST", "PWD", "FEAT",
                                      "TYPE I", "TYPE I"}),
            s.lines);
}

// Answers TYPE and PORT with 200 and refuses every STOR, so that the STOR lines show which names
// went out and as which bytes; QUIT ends it.
void RefuseStores(Peer& p) {
  for (;;) {
    std::string line = p.ReadLine();
    p.lines.push_back(line);
    if (line == "<closed>") return;
    if (line == "QUIT") {
      p.Send("221 bye\r\n");
      return;
    }
    p.Send(line.rfind("STOR", 0) == 0 ? "553 not here\r\n" : "200 ok\r\n");
  }
}

TEST_F(FtpClientTest, NamesGoOutAsTheServerCanHoldThem) {
  struct Row {
    const char* name;
    std::u16string remote;
    std::string latin1;  // the STOR line to a server without UTF8; empty: refused, nothing sent
    std::string utf8;    // the STOR line to a server that lists UTF8
  };
  const Row rows[] = {
      {"ascii", u"\\My Documents\\a.txt", "STOR /My Documents/a.txt", "STOR /My Documents/a.txt"},
      {"Latin-1 letter", u"\\My Documents\\caf\u00e9.txt", "STOR /My Documents/caf\xe9.txt",
       "STOR /My Documents/caf\xc3\xa9.txt"},
      {"Cyrillic", u"\\My Documents\\\u0444.txt", "", "STOR /My Documents/\xd1\x84.txt"},
      {"CJK", u"\\My Documents\\\u65e5\u672c.txt", "", "STOR /My Documents/\xe6\x97\xa5\xe6\x9c\xac.txt"},
      // U+012F's low byte is "/", U+012E's is ".": a name that escaped its folder in 8 bits.
      {"units with a slash and a dot below", u"\\My Documents\\\u012e\u012e\u012f\u012e\u012e\u012fescape.txt", "",
       "STOR /My Documents/\xc4\xae\xc4\xae\xc4\xaf\xc4\xae\xc4\xae\xc4\xaf" "escape.txt"},
      {"a pair of surrogates", u"\\My Documents\\\U0001F600.txt", "", "STOR /My Documents/\xf0\x9f\x98\x80.txt"},
      {"a lone surrogate", std::u16string(u"\\My Documents\\") + char16_t(0xD800) + u".txt", "", ""},
      {"a dot-dot part", u"\\My Documents\\..\\a.txt", "", ""},
  };
  for (bool utf8 : {false, true}) {
    ScriptedServer s([&](Peer& p) {
      // pyftpdlib lists UTF8 and refuses the OPTS; both are fine.
      p.Login(utf8 ? "211-Features:\r\n MDTM\r\n UTF8\r\n211 End\r\n" : "211-Features:\r\n MDTM\r\n211 End\r\n");
      if (utf8) p.Expect("501 no\r\n");
      RefuseStores(p);
    });
    FtpClient c;
    ASSERT_TRUE(ConnectTo(c, s));
    EXPECT_EQ(utf8, c.utf8Names);
    EXPECT_EQ(257, c.lastCode) << "Connect's status stays the PWD reply";
    std::vector<std::string> expected;
    for (const Row& row : rows) {
      const std::string& line = utf8 ? row.utf8 : row.latin1;
      EXPECT_FALSE(c.StoreFile(folder_, row.remote, kFtpTypeBinary)) << row.name;
      if (line.empty()) {
        EXPECT_EQ(kFtpNameNotStorable, c.lastCode) << row.name << " utf8 " << utf8;
        EXPECT_EQ(u"this name cannot be stored on the handset", c.lastText) << row.name;
        EXPECT_FALSE(c.storeStarted) << row.name;
      } else {
        EXPECT_EQ(553, c.lastCode) << row.name << " utf8 " << utf8;
        expected.push_back(line);
      }
      EXPECT_TRUE(c.connected) << row.name;
    }
    c.Quit();
    s.Join();
    std::vector<std::string> stores;
    for (const auto& l : s.lines)
      if (l.rfind("STOR", 0) == 0) stores.push_back(l);
    EXPECT_EQ(expected, stores) << "utf8 " << utf8;
    if (utf8) {
      EXPECT_EQ("OPTS UTF8 ON", s.lines[6]);
    }
  }
}

TEST_F(FtpClientTest, ARefusedTypeFailsTheUploadBeforeAnyData) {
  ScriptedServer s([](Peer& p) {
    p.Login();
    p.Expect("504 Type not implemented\r\n");
    p.Expect("221 bye\r\n");
  });
  FtpClient c;
  ASSERT_TRUE(ConnectTo(c, s));
  EXPECT_FALSE(c.StoreFile(folder_, u"\\a.bin", kFtpTypeBinary));
  EXPECT_EQ(504, c.lastCode);
  EXPECT_FALSE(c.storeStarted);
  c.Quit();
  s.Join();
  EXPECT_EQ("TYPE I", s.lines[6]);
  EXPECT_EQ("QUIT", s.lines[7]) << "no PORT, no STOR";
}

// A server whose greeting never ends: "220-" and then one byte after another.
class Trickler {
 public:
  Trickler()
      : server([this](Peer& p) {
          p.Send("220-");
          for (int i = 0; i < 2000 && !done; ++i) {
            if (net::Send(p.get(), "x", 1) < 0) break;
            if (++sent == 3) trickling.Set();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~Trickler() { done = true; }

  std::atomic<bool> done{false};
  std::atomic<int> sent{0};
  plat::ManualResetEvent trickling;
  ScriptedServer server;
};

TEST_F(FtpClientTest, ATricklingReplyEndsAtItsDeadlineOrAtOnceOnInterrupt) {
  {
    Trickler t;
    FtpClient c;
    c.controlReplyTimeout = 300;
    EXPECT_FALSE(ConnectTo(c, t.server));
    EXPECT_EQ(1007, c.lastCode) << "bytes kept coming, the reply did not";
    EXPECT_FALSE(c.controlSocket.IsValid()) << "a missed deadline ends the connection";
    t.done = true;
  }
  {
    Trickler t;
    FtpClient c;  // the deadline of 10 s is far away
    std::thread cancel([&] {
      if (t.trickling.Wait(10000)) c.Interrupt();
    });
    EXPECT_FALSE(ConnectTo(c, t.server));
    cancel.join();
    EXPECT_EQ(kFtpStopped, c.lastCode);
    EXPECT_FALSE(c.controlSocket.IsValid());
    EXPECT_LT(t.sent.load(), 500) << "the reply was not read to its end";
    t.done = true;
  }
}

TEST_F(FtpClientTest, InterruptEndsTheWaitForTheDataConnectionAndTheFinalReply) {
  enum class Stall { NoDataConnection, NoFinalReply };
  for (Stall stall : {Stall::NoDataConnection, Stall::NoFinalReply}) {
    plat::ManualResetEvent stalled;
    ScriptedServer s([&](Peer& p) {
      UploadScript(p, [&](Peer& p, net::Endpoint data) {
        p.Expect("150 go\r\n");
        if (stall == Stall::NoFinalReply) {
          net::Socket d(net::CreateTcp());
          ASSERT_TRUE(net::Connect(d.get(), data));
          char buf[4096];
          while (net::WaitReadable(d.get(), 5000) == net::WaitResult::Ready && net::Recv(d.get(), buf, sizeof buf) > 0) {
          }
        }
        stalled.Set();
        p.ReadLine();  // until the client goes
      });
    });
    // The client has the 150 (it now waits for the data connection, or sends and then waits for
    // the final reply) and the server has stalled.
    struct Client : FtpClient {
      plat::ManualResetEvent storing;
      void OnReply(int code, std::u16string_view) override {
        if (code == 150) storing.Set();
      }
    } c;
    ASSERT_TRUE(ConnectTo(c, s));
    std::thread cancel([&] {
      if (c.storing.Wait(10000) && stalled.Wait(10000)) c.Interrupt();
    });
    EXPECT_FALSE(c.StoreFile(folder_, u"\\a.bin", kFtpTypeBinary));
    cancel.join();
    EXPECT_EQ(kFtpStopped, c.lastCode) << int(stall);
    EXPECT_TRUE(c.storeStarted);
    EXPECT_FALSE(c.dataSocket.IsValid());
    EXPECT_FALSE(c.listenSocket.IsValid());
    c.CloseAll();
  }
}

}  // namespace
}  // namespace kestrin

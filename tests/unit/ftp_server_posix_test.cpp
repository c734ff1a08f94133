// The FTP client against a real FTP server (pyftpdlib) on 127.0.0.1, in active mode.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/net.h"
#include "transfer/ftp_client.h"

namespace kestrin {
namespace {

constexpr char kServerScript[] = R"(import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.WARNING)
home, readonly = sys.argv[1], sys.argv[2]
auth = DummyAuthorizer()
auth.add_user("admin", "secret", home, perm="elradfmwMT")
auth.add_user("reader", "secret", readonly, perm="elr")
FTPHandler.authorizer = auth
FTPHandler.auth_failed_timeout = 0.1
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)";

std::string Python() {
  // Debian's interpreter, which has python3-pyftpdlib; another python3 on PATH may not.
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

bool HavePyftpdlib() {
  std::string cmd = Python() + " -c 'import pyftpdlib' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class FtpServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HavePyftpdlib()) return;
    char tmpl[] = "/tmp/kestrin-ftp.XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    root_ = tmpl;
    home_ = root_ + "/home";
    std::string readonly = root_ + "/readonly";
    ::mkdir(home_.c_str(), 0755);
    ::mkdir((home_ + "/My Documents").c_str(), 0755);
    ::mkdir((home_ + "/My Documents/sub dir").c_str(), 0755);
    ::mkdir(readonly.c_str(), 0755);
    std::string script = root_ + "/server.py";
    std::ofstream(script) << kServerScript;

    int out[2];
    if (::pipe(out) != 0) return;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      std::string log = root_ + "/server.log";
      std::FILE* err = std::fopen(log.c_str(), "w");
      if (err) ::dup2(fileno(err), 2);
      ::close(out[0]);
      ::close(out[1]);
      std::string py = Python();
      ::execlp(py.c_str(), py.c_str(), script.c_str(), home_.c_str(), readonly.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    server_ = pid;
    std::string line;
    char c;
    while (net::WaitReadable(out[0], 10000) == net::WaitResult::Ready && ::read(out[0], &c, 1) == 1 &&
           c != '\n')
      line += c;
    ::close(out[0]);
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
  }

  static void TearDownTestSuite() {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
      server_ = -1;
    }
    if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
    root_.clear();
  }

  void SetUp() override {
    if (port_ == 0) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    ASSERT_TRUE(net::Startup());
  }
  void TearDown() override {
    if (port_ != 0) net::Cleanup();
  }

  // A local file with size bytes of varied content.
  std::string MakeLocal(const std::string& name, std::size_t size) {
    std::string data(size, '\0');
    std::mt19937 gen(static_cast<unsigned>(size));
    for (auto& b : data) b = static_cast<char>(gen());
    std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }

  bool Login(FtpClient& c, const char16_t* user = u"admin", const char16_t* pass = u"secret") {
    c.port = port_;
    return c.Connect(u"127.0.0.1", user, pass);
  }

  static inline std::string root_, home_;
  static inline pid_t server_ = -1;
  static inline std::uint16_t port_ = 0;
};

struct RecordingSink : CopyProgressSink {
  std::vector<std::uint64_t> done;
  std::uint64_t total = 0;
  std::size_t stopAt = 0;  // answer "stop" to this report (1-based); 0 never
  long SendCopyProgress(std::uint64_t d, std::uint64_t t) override {
    done.push_back(d);
    total = t;
    return stopAt != 0 && done.size() == stopAt ? 1 : 0;
  }
};

class ReplyLog : public FtpClient {
 public:
  void OnReply(int code, std::u16string_view text) override { replies.emplace_back(text); }
  std::vector<std::u16string> replies;
};

TEST_F(FtpServerTest, UploadsArriveByteForByte) {
  struct Row {
    const char* name;
    std::size_t size;
    std::u16string remote;
    std::string onServer;
  };
  const Row rows[] = {
      {"empty", 0, u"\\My Documents\\empty.bin", "My Documents/empty.bin"},
      {"two pieces", 2920, u"\\My Documents\\two.bin", "My Documents/two.bin"},
      {"a few MB", 3 * 1024 * 1024 + 17, u"\\My Documents\\big.bin", "My Documents/big.bin"},
      {"folder with spaces", 5000, u"\\My Documents\\sub dir\\a b.bin",
       "My Documents/sub dir/a b.bin"},
  };
  ReplyLog c;
  ASSERT_TRUE(Login(c)) << plat::ToUtf8(c.lastText);
  EXPECT_EQ(257, c.lastCode) << "PWD came last";
  for (const Row& row : rows) {
    std::string local = MakeLocal(row.name, row.size);
    RecordingSink sink;
    c.progressWindow = &sink;
    EXPECT_TRUE(c.StoreFile(plat::FromUtf8(local), row.remote, kFtpTypeBinary))
        << row.name << ": " << c.lastCode << " " << plat::ToUtf8(c.lastText);
    EXPECT_EQ(226, c.lastCode) << row.name;
    EXPECT_TRUE(ReadFile(home_ + "/" + row.onServer) == ReadFile(local)) << row.name;
    std::size_t pieces = (row.size + kFtpPieceSize - 1) / kFtpPieceSize;
    ASSERT_EQ(pieces, sink.done.size()) << row.name;
    if (pieces > 0) {
      EXPECT_EQ(kFtpPieceSize, sink.done.front()) << row.name;
      EXPECT_EQ(row.size, sink.done.back()) << row.name;
      EXPECT_EQ(row.size, sink.total) << row.name;
    }
  }
  EXPECT_TRUE(c.Quit());
  EXPECT_FALSE(c.connected);

  int types = 0, ports = 0;
  for (const auto& r : c.replies) {
    types += r.rfind(u"200 Type set to: Binary", 0) == 0;
    ports += r.rfind(u"200 Active data connection", 0) == 0;
  }
  EXPECT_EQ(1, types) << "TYPE I is sent once per connection";
  EXPECT_EQ(4, ports);
}

TEST_F(FtpServerTest, RefusedLoginClosesTheConnection) {
  FtpClient c;
  EXPECT_FALSE(Login(c, u"admin", u"wrong"));
  EXPECT_EQ(530, c.lastCode);
  EXPECT_FALSE(c.connected);
  EXPECT_FALSE(c.controlSocket.IsValid());
  std::string local = MakeLocal("refused-login.bin", 10);
  EXPECT_FALSE(c.StoreFile(plat::FromUtf8(local), u"\\x.bin", kFtpTypeBinary));
  EXPECT_EQ(1005, c.lastCode);
}

TEST_F(FtpServerTest, RefusedStoreLeavesTheLoginStanding) {
  FtpClient c;
  ASSERT_TRUE(Login(c, u"reader"));
  std::string local = MakeLocal("refused-store.bin", 100);
  EXPECT_FALSE(c.StoreFile(plat::FromUtf8(local), u"\\x.bin", kFtpTypeBinary));
  EXPECT_EQ(550, c.lastCode);
  EXPECT_TRUE(c.connected);
  EXPECT_FALSE(c.listenSocket.IsValid());
  EXPECT_FALSE(c.dataSocket.IsValid());
  EXPECT_FALSE(c.StoreFile(plat::FromUtf8(local), u"\\y.bin", kFtpTypeBinary));
  EXPECT_EQ(550, c.lastCode) << "the next upload is answered the same way, not hung";
  EXPECT_TRUE(c.Quit());
}

TEST_F(FtpServerTest, CancelFromTheProgressWindowStopsTheUpload) {
  FtpClient c;
  ASSERT_TRUE(Login(c));
  std::string local = MakeLocal("cancelled.bin", 100 * 1460);
  RecordingSink sink;
  sink.stopAt = 3;
  c.progressWindow = &sink;
  EXPECT_FALSE(c.StoreFile(plat::FromUtf8(local), u"\\My Documents\\cancelled.bin",
                           kFtpTypeBinary));
  EXPECT_EQ(3u, sink.done.size());
  std::string partial = ReadFile(home_ + "/My Documents/cancelled.bin");
  EXPECT_EQ(3 * 1460u, partial.size()) << "what was sent stays on the server";
  EXPECT_EQ(ReadFile(local).substr(0, partial.size()), partial);

  // The connection goes on: the next file is stored in full.
  c.progressWindow = nullptr;
  std::string next = MakeLocal("after-cancel.bin", 4000);
  EXPECT_TRUE(c.StoreFile(plat::FromUtf8(next), u"\\My Documents\\after.bin", kFtpTypeBinary));
  EXPECT_TRUE(ReadFile(home_ + "/My Documents/after.bin") == ReadFile(next));
  EXPECT_TRUE(c.Quit());
}

}  // namespace
}  // namespace kestrin

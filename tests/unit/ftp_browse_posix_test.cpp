// The browsing operations against pyftpdlib on loopback (a real server, active mode, UTF-8 names),
// and against a server of the test's own that stalls in the middle of a listing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/net.h"
#include "platform/thread.h"
#include "pyftpd_server.h"
#include "transfer/ftp_browse.h"

namespace kestrin {
namespace {

// One fixed present moment for the listings here, so that no result hangs on the machine's clock.
// LIST lines in the style of ls can carry a month, day and time without a year, which can be dated
// only against such a moment.
constexpr CivilTime kNow{2030, 1, 1, 0, 0, 0};

// mkdtemp writes the folder's final name over the six X's in place, which is why the template is a
// writable string and is returned itself. A failure gives an empty string.
std::string TempRoot() {
  const char* t = std::getenv("TEST_TMPDIR");
  std::string tmpl = std::string(t ? t : "/tmp/") + "kestrin-browse.XXXXXX";
  return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

// A file that cannot be opened reads as an empty string, so a comparison with real data fails
// without a special case.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The pointer leads into the list, so it holds only until the list is changed or filled again. A
// missing name gives null, hence the ASSERT_NE before the first use of a result.
const RemoteEntry* Find(const std::vector<RemoteEntry>& list, std::u16string_view name) {
  for (const auto& e : list)
    if (e.name == name) return &e;
  return nullptr;
}

// The tests share one served folder tree and one server, made once because a thousand files are
// slow to write. A test that adds files must remove them again and must leave /many alone, whose
// entries are counted exactly.
class FtpBrowseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net::Startup();
    root_ = TempRoot();
    home_ = root_ + "/home";
    ::mkdir(home_.c_str(), 0755);
    std::string many = home_ + "/many";
    ::mkdir(many.c_str(), 0755);
    // These are "file 0.txt" to "file 997.txt". With the two names below and big.iso the folder
    // holds 998 + 2 + 1 = 1001 entries.
    for (int i = 0; i < 998; ++i) std::ofstream(many + "/file " + std::to_string(i) + ".txt") << i;
    // The sizes are counted in UTF-8 bytes: é takes two, so "café" is 5 bytes, and the two
    // characters of the next file take three each, 6 in all.
    std::ofstream(many + "/café.txt") << "café";
    std::ofstream(many + "/日本.txt") << "日本";
    // A 3 GiB file that takes no room.
    std::string big = many + "/big.iso";
    // The file has to exist before truncate can stretch it.
    std::ofstream(big).close();
    // 3 << 30 is 3221225472, more than a signed 32-bit number holds, so a size kept in 32 signed
    // bits would fail the checks. The ll suffix keeps the shift itself from overflowing an int.
    ASSERT_EQ(::truncate(big.c_str(), 3ll << 30), 0);
    server_ = new testing_ftp::PyFtpServer(home_, "pw");
  }
  static void TearDownTestSuite() {
    // The server goes first, while the folder it serves still exists.
    delete server_;
    std::system(("rm -rf '" + root_ + "'").c_str());
    net::Cleanup();
  }
  void SetUp() override {
    // Port 0 is taken as the sign that no server came up. A skip in SetUp keeps the test body from
    // running.
    if (server_->Port() == 0) GTEST_SKIP() << "pyftpdlib is not installed";
  }
  bool Open(FtpBrowseSession& s) { return s.Open(u"127.0.0.1", server_->Port(), u"admin", u"pw"); }

  // Static, because the suite's set-up runs without a fixture object and each test gets a new one.
  static std::string root_, home_;
  static testing_ftp::PyFtpServer* server_;
};
std::string FtpBrowseTest::root_, FtpBrowseTest::home_;
testing_ftp::PyFtpServer* FtpBrowseTest::server_;

TEST_F(FtpBrowseTest, ListsAThousandFilesByMlsdAndByList) {
  for (bool mlsd : {true, false}) {
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
    FtpBrowseSession s;
    // Set before Open, after which UsesMlsd tells which of the two listings the session settled
    // on. Both must give the same entries and sizes.
    s.preferMlsd = mlsd;
    ASSERT_TRUE(Open(s)) << plat::ToUtf8(s.Error());
    EXPECT_TRUE(s.Utf8());
    EXPECT_EQ(s.UsesMlsd(), mlsd);
    std::vector<RemoteEntry> list;
    ASSERT_TRUE(s.List(u"/many", kNow, &list)) << plat::ToUtf8(s.Error());
    EXPECT_EQ(list.size(), 1001u);
    ASSERT_NE(Find(list, u"big.iso"), nullptr);
    EXPECT_EQ(Find(list, u"big.iso")->size, 3ull << 30);
    ASSERT_NE(Find(list, u"café.txt"), nullptr);
    EXPECT_EQ(Find(list, u"café.txt")->size, 5u);
    ASSERT_NE(Find(list, u"日本.txt"), nullptr);
    EXPECT_NE(Find(list, u"file 997.txt"), nullptr);
    std::uint64_t size = 0;
    // A question about one file, on the connection that has just carried a listing: it gets the
    // right answer only if the listing's replies were all read.
    ASSERT_TRUE(s.Size(u"/many/日本.txt", &size));
    EXPECT_EQ(size, 6u);
    ASSERT_TRUE(s.Size(u"/many/big.iso", &size));
    EXPECT_EQ(size, 3ull << 30);
    // The root lists its folder.
    ASSERT_TRUE(s.List(u"/", kNow, &list));
    ASSERT_NE(Find(list, u"many"), nullptr);
    EXPECT_TRUE(Find(list, u"many")->folder);
  }
}

TEST_F(FtpBrowseTest, FetchesAndStoresEveryByte) {
  std::string data(100u << 20, '\0');
  // Bits 13 to 20 of the product make the byte: i = 1 gives 2654435761 >> 13 = 324027, whose low
  // byte is 187. The pattern repeats only after 2 MiB, so a smaller block that is lost, doubled or
  // out of place shows up in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  // The stream is a temporary that closes at the end of this statement, so the whole file is on
  // disk before the fetch begins.
  std::ofstream(home_ + "/ф big.bin", std::ios::binary).write(data.data(), std::streamsize(data.size()));

  FtpBrowseSession s;
  ASSERT_TRUE(Open(s));
  std::string got;
  std::uint64_t lastDone = 0;
  ASSERT_TRUE(s.Fetch(u"/ф big.bin", data.size(),
                      [&](const void* d, std::size_t n) { got.append(static_cast<const char*>(d), n); return true; },
                      [&](std::uint64_t done, std::uint64_t) { lastDone = done; return true; }))
      << plat::ToUtf8(s.Error());
  EXPECT_EQ(lastDone, data.size());
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 100 MiB strings on a mismatch.
  EXPECT_TRUE(got == data);

  // Store it back under another name in another script.
  std::size_t at = 0;
  ASSERT_TRUE(s.Store(u"/日本 copy.bin", data.size(),
                      [&](void* d, std::size_t cap) {
                        // Gives what fits, or what is left. Once at has reached the end this is 0,
                        // and the callback reports 0 bytes.
                        std::size_t n = std::min(cap, data.size() - at);
                        std::memcpy(d, data.data() + at, n);
                        at += n;
                        return long(n);
                      },
                      nullptr))
      << plat::ToUtf8(s.Error());
  // Read straight from the server's folder, so an error in Fetch cannot hide one in Store.
  EXPECT_TRUE(ReadAll(home_ + "/日本 copy.bin") == data);

  // A stop from the progress report ends the fetch with false; the session then needs reopening.
  got.clear();
  // The report returns true below 1048576 bytes and false from there on. Where exactly the fetch
  // ends depends on the size of the pieces, so the check below asks only for less than the whole.
  EXPECT_FALSE(s.Fetch(u"/ф big.bin", data.size(),
                       [&](const void* d, std::size_t n) { got.append(static_cast<const char*>(d), n); return true; },
                       [&](std::uint64_t done, std::uint64_t) { return done < (1u << 20); }));
  EXPECT_LT(got.size(), data.size());
  EXPECT_FALSE(s.IsOpen());
  ::unlink((home_ + "/ф big.bin").c_str());
  ::unlink((home_ + "/日本 copy.bin").c_str());
}

TEST_F(FtpBrowseTest, RenamesDeletesAndMakesFolders) {
  FtpBrowseSession s;
  ASSERT_TRUE(Open(s));
  ASSERT_TRUE(s.MakeFolder(u"/Новая папка")) << plat::ToUtf8(s.Error());
  EXPECT_TRUE(plat::DirectoryExists(plat::FromUtf8(home_ + "/Новая папка")));
  ASSERT_TRUE(s.MakeFolder(u"/Новая папка/inner"));
  // Written past the server, so that the rename starts from a name the client did not create.
  std::ofstream(home_ + "/Новая папка/inner/é.txt") << "x";
  ASSERT_TRUE(s.Rename(u"/Новая папка/inner/é.txt", u"/Новая папка/inner/日本.txt")) << plat::ToUtf8(s.Error());
  EXPECT_TRUE(plat::FileExists(plat::FromUtf8(home_ + "/Новая папка/inner/日本.txt")));
  // A folder with contents cannot go by itself...
  EXPECT_FALSE(s.RemoveFolder(u"/Новая папка/inner"));
  EXPECT_FALSE(s.Error().empty());
  // Unlike a stopped fetch, a refused command leaves the session usable, and the steps below need
  // it.
  ASSERT_TRUE(s.IsOpen());
  // ...but does after its contents.
  ASSERT_TRUE(s.Delete(u"/Новая папка/inner/日本.txt"));
  ASSERT_TRUE(s.RemoveFolder(u"/Новая папка/inner"));
  ASSERT_TRUE(s.RemoveFolder(u"/Новая папка"));
  EXPECT_FALSE(plat::DirectoryExists(plat::FromUtf8(home_ + "/Новая папка")));
  // Failures carry the server's words.
  EXPECT_FALSE(s.Delete(u"/not here.txt"));
  // Only the reply code is looked for, because the words after it are the server's own.
  EXPECT_NE(s.Error().find(u"550"), std::u16string::npos) << plat::ToUtf8(s.Error());
  // FTP commands end at a line break, so this name would reach the server as two commands. The
  // rename must fail.
  EXPECT_FALSE(s.Rename(u"/a", u"/b\nDELE x"));
}

// A server that logs in, opens the data connection for a listing and then sends nothing.
TEST(FtpBrowseStall, CancelEndsAStalledListingAtOnce) {
  net::Startup();
  net::Socket listener(net::CreateTcp());
  // Port 0 lets the system pick a free port, which LocalAddress then reads back for the client.
  ASSERT_TRUE(net::Bind(listener.get(), {net::kLoopback, 0}));
  ASSERT_TRUE(net::Listen(listener.get()));
  net::Endpoint at{};
  ASSERT_TRUE(net::LocalAddress(listener.get(), &at));
  // The server sets stalled once part of the listing is out; the test sets finished to let the
  // server's loop end.
  plat::ManualResetEvent stalled, finished;
  plat::Thread server;
  ASSERT_TRUE(server.Start([&] {
    net::Socket c(net::Accept(listener.get(), nullptr));
    auto say = [&](const std::string& s) { net::Send(c.get(), s.data(), s.size()); };
    say("220 hi\r\n");
    // TCP may split a command or join two, so bytes are kept here until a line feed completes a
    // line.
    std::string held;
    // Declared outside the loop so that it stays open after LIST. Closing it would end the listing
    // instead of stalling it.
    net::Socket data;
    char buf[512];
    while (!finished.IsSet()) {
      // Waits 100 ms at a time, so that finished is noticed even while the client is silent.
      if (net::WaitReadable(c.get(), 100) != net::WaitResult::Ready) continue;
      long n = net::Recv(c.get(), buf, sizeof buf);
      if (n <= 0) break;
      held.append(buf, std::size_t(n));
      std::size_t lf;
      while ((lf = held.find('\n')) != std::string::npos) {
        std::string line = held.substr(0, lf);
        held.erase(0, lf + 1);
        // Four letters are enough to tell the commands apart here. The carriage return left at the
        // line's end does no harm, and a shorter word such as PWD falls through to the plain 200.
        std::string word = line.substr(0, 4);
        if (word == "USER") say("331 pw\r\n");
        else if (word == "PASS") say("230 in\r\n");
        else if (word == "FEAT") say("211-Features:\r\n UTF8\r\n211 End\r\n");
        else if (word == "PORT") {
          unsigned a, b, c2, d, p1, p2;
          // Skips "PORT " and reads four address bytes and two port bytes: 195,80 means 195 << 8 |
          // 80 = 50000.
          std::sscanf(line.c_str() + 5, "%u,%u,%u,%u,%u,%u", &a, &b, &c2, &d, &p1, &p2);
          data = net::Socket(net::CreateTcp());
          net::Connect(data.get(), {net::MakeIp(a, b, c2, d), std::uint16_t(p1 << 8 | p2)});
          say("200 ok\r\n");
        } else if (word == "LIST") {
          say("150 here it comes\r\n");
          // One complete line and then neither a close nor a 226, so the client has data in hand
          // and must wait for more.
          std::string some = "-rw-r--r-- 1 u g 1 Jan 1 2020 a\r\n";
          net::Send(data.get(), some.data(), some.size());
          stalled.Set();
        } else say("200 ok\r\n");
      }
    }
  }));

  FtpBrowseSession s;
  ASSERT_TRUE(s.Open(u"127.0.0.1", at.port, u"admin", u"pw")) << plat::ToUtf8(s.Error());
  // The FEAT reply above does not name MLSD, so the session falls back to LIST.
  EXPECT_FALSE(s.UsesMlsd());
  // Starts as true, so that the false checked below can only have come from List.
  bool listed = true;
  std::vector<RemoteEntry> list;
  plat::Thread worker;
  // List blocks until it is cancelled, so it runs on a thread of its own.
  ASSERT_TRUE(worker.Start([&] { listed = s.List(u"/", kNow, &list); }));
  // A cancel before this point would meet the list command at some earlier stage and not the
  // stall.
  ASSERT_TRUE(stalled.Wait(10000));
  s.Cancel();
  // Five seconds bound the wait, so a cancel without effect fails the test. The join also makes it
  // sound to read listed here.
  ASSERT_TRUE(worker.Join(5000));
  EXPECT_FALSE(listed);
  EXPECT_TRUE(s.Cancelled());
  EXPECT_EQ(s.Error(), u"Cancelled.");
  // Ends the server's loop even if the session still holds its connection; without it the join
  // could wait for ever.
  finished.Set();
  server.Join();
  net::Cleanup();
}

}  // namespace
}  // namespace kestrin

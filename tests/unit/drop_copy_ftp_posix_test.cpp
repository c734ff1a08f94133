// The FTP road of a drop against a real FTP server (pyftpdlib) on loopback. The dropped paths
// are Windows paths: natively each is one file name, backslashes and all, in the test's folder,
// so that the texts built from it are the ones a Windows drop gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "drop_copy_fakes.h"
#include "platform/thread.h"
#include "pyftpd_server.h"
#include "transfer/drop_copy.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing_drops::CopyLog;
using testing_drops::FakeDrop;
using testing_drops::FakeEvents;
using testing_drops::FakeFailures;
using testing_drops::FakeProgress;
using Lines = std::vector<std::string>;

std::u16string FolderFor(std::u16string_view ext) {
  return ext == u"jpg" ? u"My Pictures" : u"My Documents";
}

std::string Contents(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class FtpCopyThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("kestrin-ftp-drop-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "handset" / "My Pictures");
    fs::create_directories(root_ / "handset" / "My Documents");
    fs::create_directories(root_ / "local");
    server_ = std::make_unique<testing_ftp::PyFtpServer>((root_ / "handset").string(), "qzmvx");
    if (server_->Port() == 0) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    ASSERT_TRUE(net::Startup());
  }
  void TearDown() override {
    if (server_ && server_->Port()) net::Cleanup();
    server_.reset();
    fs::remove_all(root_);
  }

  // A local file named by its Windows path, with size bytes of varied content.
  std::u16string Local(const std::string& windowsPath, std::size_t size) {
    std::string data(size, '\0');
    std::mt19937 gen{unsigned(size)};
    for (auto& b : data) b = char(gen());
    fs::path p = root_ / "local" / windowsPath;
    std::ofstream(p, std::ios::binary) << data;
    return p.u16string();
  }
  std::u16string Missing(const std::string& windowsPath) { return (root_ / "local" / windowsPath).u16string(); }
  std::string Sent(const std::string& windowsPath) { return Contents(root_ / "local" / windowsPath); }
  fs::path Handset(const std::string& rel) { return root_ / "handset" / rel; }

  Lines Run(std::vector<std::u16string> paths, std::u16string password = u"qzmvx", std::uint16_t port = 0) {
    DropCopyJob job(std::make_unique<FakeDrop>(log_, std::move(paths)), events_, progress_, FolderFor, failures_);
    job.handsetAddress = net::kLoopback;
    job.password = password;
    job.ftpPort = port ? port : server_->Port();
    EXPECT_EQ(0u, FtpCopyThread(job));
    return log_.Take();
  }

  Lines Events(const Lines& lines) {
    Lines out;
    for (auto& l : lines)
      if (l.rfind("report", 0) != 0) out.push_back(l);
    return out;
  }

  fs::path root_;
  std::unique_ptr<testing_ftp::PyFtpServer> server_;
  CopyLog log_;
  FakeEvents events_{log_};
  FakeProgress progress_{log_};
  FakeFailures failures_{log_};
};

TEST_F(FtpCopyThreadTest, OneFileLandsInItsFolderByteForByte) {
  std::u16string photo = Local("C:\\Data\\photo.jpg", 3000);
  Lines lines = Run({photo});
  EXPECT_EQ((Lines{"count 1", "started 1", "file 0 Connecting... | Desktop | Mobile", "report 0/100",
                   "file 0 photo.jpg | Data | My Pictures", "report 1460/3000", "report 2920/3000",
                   "report 3000/3000", "copied \\My Pictures\\photo.jpg", "finished", "closed", "released"}),
            lines);
  EXPECT_EQ(Sent("C:\\Data\\photo.jpg"), Contents(Handset("My Pictures/photo.jpg")));
}

TEST_F(FtpCopyThreadTest, TwoFilesAndLetterCase) {
  Lines lines = Events(Run({Local("C:\\Data\\photo.JPG", 10), Local("C:\\Data\\b.jpg", 0)}));
  EXPECT_EQ((Lines{"count 2", "started 2", "file 0 Connecting... | Desktop | Mobile",
                   "file 0 photo.JPG | Data | My Documents", "copied \\My Documents\\photo.JPG",
                   "file 1 b.jpg | Data | My Pictures", "copied \\My Pictures\\b.jpg", "finished", "closed",
                   "released"}),
            lines);
  EXPECT_EQ(Sent("C:\\Data\\photo.JPG"), Contents(Handset("My Documents/photo.JPG")));
  EXPECT_TRUE(fs::exists(Handset("My Pictures/b.jpg")));
  EXPECT_EQ(0u, fs::file_size(Handset("My Pictures/b.jpg")));
}

TEST_F(FtpCopyThreadTest, FailuresEndTheDropAndAreTold) {
  std::uint16_t downPort;
  {
    net::Socket s(net::CreateTcp());
    net::Bind(s.get(), {net::kLoopback, 0});
    net::Endpoint e;
    net::LocalAddress(s.get(), &e);
    downPort = e.port;  // nothing listens there once the socket is closed
  }
  struct Row {
    const char* name;
    std::vector<std::u16string> paths;
    std::u16string password;
    std::uint16_t port;
    Lines copied;
    std::string told;
  };
  const Row rows[] = {
      {"refused login", {Local("C:\\a\\one.txt", 100)}, u"wrong", 0, {},
       "told Copy to mobile device failed: one.txt | 530 Authentication failed."},
      {"server down", {Local("C:\\a\\one.txt", 100)}, u"qzmvx", downPort, {},
       "told Copy to mobile device failed: one.txt | Connection refused."},
      {"unreadable second file", {Local("C:\\a\\one.txt", 100), Missing("C:\\a\\gone.txt"), Local("C:\\a\\three.txt", 5)},
       u"qzmvx", 0, {"copied \\My Documents\\one.txt"},
       "told Copy to mobile device failed: gone.txt | OpenFile error: the file cannot be read on this computer"},
  };
  for (const Row& row : rows) {
    fs::remove_all(Handset("My Documents"));
    fs::create_directories(Handset("My Documents"));
    Lines lines = Run(row.paths, row.password, row.port);
    log_.lines.clear();
    Lines copied;
    for (auto& l : lines)
      if (l.rfind("copied", 0) == 0) copied.push_back(l);
    EXPECT_EQ(row.copied, copied) << row.name;
    ASSERT_GE(lines.size(), 4u) << row.name;
    EXPECT_EQ((Lines{"finished", "closed"}), Lines(lines.end() - 4, lines.end() - 2)) << row.name;
    EXPECT_EQ(row.told, lines.end()[-2].substr(0, row.told.size())) << row.name << ": told after the window closed";
    EXPECT_EQ("released", lines.back()) << row.name;
    EXPECT_EQ(row.copied.size(), std::size_t(std::distance(fs::directory_iterator(Handset("My Documents")), {})))
        << row.name << ": nothing after the failure reaches the handset";
  }
}

TEST_F(FtpCopyThreadTest, CancelInTheSecondOfThreeFiles) {
  std::u16string one = Local("C:\\a\\one.txt", 5000), two = Local("C:\\a\\two.txt", 200000),
                 three = Local("C:\\a\\three.txt", 10);
  bool inSecond = false;
  progress_.logReports = false;
  progress_.answer = [&](std::uint64_t done, std::uint64_t total) {
    if (total == 200000 && done >= 14600) inSecond = true;
    return inSecond ? -1L : 0L;
  };
  std::ofstream(Handset("My Documents/two.txt")) << "an older two.txt, replaced by the upload";
  Lines lines = Events(Run({one, two, three}));
  EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("copied", 0) == 0; }));
  EXPECT_EQ(Sent("C:\\a\\one.txt"), Contents(Handset("My Documents/one.txt")));
  EXPECT_FALSE(fs::exists(Handset("My Documents/two.txt"))) << "no part of it stays under its name";
  EXPECT_FALSE(fs::exists(Handset("My Documents/three.txt")));
  EXPECT_EQ((Lines{"finished", "closed",
                   "told Copy to mobile device cancelled: two.txt | Cancel was pressed. | The files after it were not copied.",
                   "released"}),
            Lines(lines.end() - 4, lines.end()));
}

TEST_F(FtpCopyThreadTest, NamesLandAsThemselvesAndTheRunRequestNamesThem) {
  // pyftpdlib speaks UTF-8. "\u012e" and "\u012f" have "." and "/" as their low bytes.
  const std::pair<std::string, std::string> rows[] = {
      {"C:\\a\\caf\u00e9.txt", "My Documents/caf\u00e9.txt"},
      {"C:\\a\\\u0444.txt", "My Documents/\u0444.txt"},
      {"C:\\a\\\u65e5\u672c.txt", "My Documents/\u65e5\u672c.txt"},
      {"C:\\a\\\u012e\u012e\u012f\u012e\u012e\u012f" "escape.txt",
       "My Documents/\u012e\u012e\u012f\u012e\u012e\u012f" "escape.txt"},
  };
  for (const auto& [dropped, landed] : rows) {
    Lines lines = Events(Run({Local(dropped, 2000)}));
    EXPECT_EQ(Sent(dropped), Contents(Handset(landed))) << landed;
    std::u16string handsetPath = u"\\" + fs::path(landed).parent_path().u16string() + u"\\" +
                                 fs::path(landed).filename().u16string();
    EXPECT_EQ("copied " + Narrow(handsetPath), lines[4]) << landed;
    log_.lines.clear();
  }
  EXPECT_EQ(4, std::distance(fs::directory_iterator(Handset("My Documents")), {}))
      << "four names, four files, all in their folder";
  EXPECT_FALSE(fs::exists(Handset("escape.txt")));
}

TEST_F(FtpCopyThreadTest, AbandonedCopyEndsWithoutTellingAnyone) {
  std::u16string big = Local("C:\\a\\big.bin", 4 << 20);
  plat::ManualResetEvent reporting;
  progress_.logReports = false;
  progress_.answer = [&](std::uint64_t, std::uint64_t total) {
    if (total == 4u << 20) reporting.Set();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return 0L;
  };
  DropCopyJob job(std::make_unique<FakeDrop>(log_, std::vector<std::u16string>{big, Local("C:\\a\\b.txt", 1)}),
                  events_, progress_, FolderFor, failures_);
  job.handsetAddress = net::kLoopback;
  job.password = u"qzmvx";
  job.ftpPort = server_->Port();
  std::thread t([&] { FtpCopyThread(job); });
  ASSERT_TRUE(reporting.Wait(20000));
  job.Abandon();
  t.join();
  EXPECT_EQ(0, log_.Count("copied"));
  EXPECT_EQ(0, log_.Count("finished"));
  EXPECT_EQ(0, log_.Count("closed")) << "the window goes with the view";
  EXPECT_EQ(0, log_.Count("told")) << "nor is a notice shown";
  EXPECT_EQ(1, log_.Count("released"));
  EXPECT_FALSE(fs::exists(Handset("My Documents/b.txt")));
}

}  // namespace
}  // namespace kestrin

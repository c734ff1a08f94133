// The file browser's FTP road against pyftpdlib and vsftpd on loopback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "brelt/ftp_road.h"
#include "platform/net.h"
#include "pyftpd_server.h"
#include "road_cases.h"
#include "vsftpd_server.h"

namespace kestrin {
namespace {

std::filesystem::path Root(const char* name) {
  const char* t = std::getenv("TEST_TMPDIR");
  return std::filesystem::path(t ? t : "/tmp/") / name;
}

TEST(FtpRoad, PullPushRenameDelete) {
  net::Startup();
  std::filesystem::path root = Root("kestrin-ftp-road");
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "handset");
  {
    testing_ftp::PyFtpServer server((root / "handset").string(), "pw");
    if (server.Port() == 0) GTEST_SKIP() << "pyftpdlib is not installed";
    FtpRoad road(u"127.0.0.1", server.Port(), u"admin", u"pw");
    road_cases::PullPushRenameDelete(road, root / "handset");
  }
  std::filesystem::remove_all(root);
  net::Cleanup();
}

TEST(FtpRoad, PullPushRenameDeleteOnVsftpd) {
  net::Startup();
  std::filesystem::path root = Root("kestrin-ftp-road-vsftpd");
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "handset");
  {
    testing_ftp::VsftpdServer server((root / "handset").string());
    if (server.Port() == 0) GTEST_SKIP() << server.WhyNot();
    FtpRoad road(u"127.0.0.1", server.Port(), u"admin", u"pw");
    road_cases::PullPushRenameDelete(road, root / "handset");
  }
  std::filesystem::remove_all(root);
  net::Cleanup();
}

}  // namespace
}  // namespace kestrin

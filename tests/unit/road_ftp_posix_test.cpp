// The file browser's FTP road against pyftpdlib on loopback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "brelt/ftp_road.h"
#include "platform/net.h"
#include "pyftpd_server.h"
#include "road_cases.h"

namespace kestrin {
namespace {

TEST(FtpRoad, PullPushRenameDelete) {
  net::Startup();
  const char* t = std::getenv("TEST_TMPDIR");
  std::filesystem::path root = std::filesystem::path(t ? t : "/tmp/") / "kestrin-ftp-road";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "handset");
  {
    testing_ftp::PyFtpServer server((root / "handset").string(), "pw");
    if (server.port() == 0) GTEST_SKIP() << "pyftpdlib is not installed";
    FtpRoad road(u"127.0.0.1", server.port(), u"admin", u"pw");
    road_cases::PullPushRenameDelete(road, root / "handset");
  }
  std::filesystem::remove_all(root);
  net::Cleanup();
}

}  // namespace
}  // namespace kestrin

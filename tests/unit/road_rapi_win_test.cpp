// The file browser's remote-API road against the simulated ActiveSync link (its rapi.dll, copied
// into a folder of the test's with a rapisim.ini naming the handset's folder).
#include <gtest/gtest.h>

#include <windows.h>

#include "brelt/rapi_files_win.h"
#include "brelt/rapi_road.h"
#include "road_cases.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

TEST(RapiRoad, PullPushRenameDelete) {
  fs::path root = fs::temp_directory_path() / "kestrin-rapi-road";
  fs::remove_all(root);
  fs::create_directories(root / "handset");
  fs::path dll = fs::path(KESTRIN_BINARY_DIR) / "simulated-handset" / "rapi.dll";
  if (!fs::exists(dll)) dll = fs::path(KESTRIN_BINARY_DIR) / "tools" / "rapisim" / "rapi.dll";
  ASSERT_TRUE(fs::exists(dll)) << dll;
  fs::copy_file(dll, root / "rapi.dll");
  road_cases::Write(root / "rapisim.ini", "[handset]\r\nFolder=" + (root / "handset").string() + "\r\n");
  {
    CRapiFiles files((root / "rapi.dll").c_str());
    ASSERT_TRUE(files.Loaded());
    RapiRoad road(files);
    road_cases::PullPushRenameDelete(road, root / "handset");
  }
  fs::remove_all(root);
}

TEST(RapiRoad, FileTimesAsCivilTimes) {
  EXPECT_EQ(CivilFromFileTime(116444736000000000ull), (CivilTime{1970, 1, 1, 0, 0, 0}));
  // 2024-02-29 13:45:30 UTC.
  EXPECT_EQ(CivilFromFileTime((1709214330ull + 11644473600ull) * 10000000ull), (CivilTime{2024, 2, 29, 13, 45, 30}));
  EXPECT_FALSE(CivilFromFileTime(0).Known());
}

}  // namespace
}  // namespace kestrin

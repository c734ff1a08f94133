#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "tools/rapisim/handset_paths.h"
#include "tools/rapisim/handset_registry.h"
#include "tools/rapisim/sim_settings.h"

namespace kestrin::rapisim {
namespace {

TEST(RapisimPaths, MapsIntoTheFolderAndRefusesWhatLeavesIt) {
  struct Row {
    const char16_t* handset;
    const char16_t* mapped;  // null: refused
  } rows[] = {
      {u"\\Windows\\tarvo.exe", u"/h/Windows/tarvo.exe"},
      {u"\\windows\\Start Menu\\Kestrin.lnk", u"/h/windows/Start Menu/Kestrin.lnk"},
      {u"\\Windows\\..\\My Documents\\a.txt", u"/h/My Documents/a.txt"},
      {u"\\\\Windows\\.\\x", u"/h/Windows/x"},
      {u"\\", u"/h"},
      {u"\\..\\etc\\passwd", nullptr},
      {u"\\Windows\\..\\..\\outside", nullptr},
      {u"Windows\\tarvo.exe", nullptr},          // relative
      {u"", nullptr},
      {u"\\C:\\x", nullptr},                     // a drive
      {u"\\Windows\\tarvo.exe:stream", nullptr},  // a stream
      {u"\\a\x01" u"b", nullptr},
  };
  for (const Row& r : rows) {
    auto got = MapHandsetPath(u"/h/", r.handset, u'/');
    if (!r.mapped) {
      EXPECT_FALSE(got) << plat::ToUtf8(r.handset);
    } else {
      ASSERT_TRUE(got) << plat::ToUtf8(r.handset);
      EXPECT_EQ(*got, r.mapped) << plat::ToUtf8(r.handset);
    }
  }
}

TEST(RapisimSettings, SectionsKeysCommentsAndRelativePaths) {
  SimSettings s;
  s.Parse("\xEF\xBB\xBF; comment\r\n[Handset]\r\nFolder = phone \r\nMajorVersion=4\r\nInitDelayMs=-1\r\n"
          "[agent]\nOptions=--fps 10 --quiet\nbroken line\n");
  EXPECT_EQ(s.Get("handset", "folder"), "phone");
  EXPECT_EQ(s.GetInt("HANDSET", "majorversion", 5), 4);
  EXPECT_EQ(s.GetInt("handset", "InitDelayMs", 0), -1);
  EXPECT_EQ(s.GetInt("handset", "Attached", 1), 1);  // missing: the default
  EXPECT_EQ(s.Get("agent", "Options"), "--fps 10 --quiet");
  EXPECT_FALSE(s.Has("agent", "Log"));
  EXPECT_EQ(s.ResolvePath("/abs/x"), u"/abs/x");
  EXPECT_EQ(s.ResolvePath("C:\\abs"), u"C:\\abs");
}

TEST(RapisimRegistry, ValuesSurviveTheFileAndNamesIgnoreLetterCase) {
  const std::u16string path = plat::FromUtf8(::testing::TempDir() + "rapisim_registry_test.txt");
  plat::DeleteFilePath(path);
  HandsetRegistry a(path);
  EXPECT_TRUE(a.Reload());  // no file: empty
  EXPECT_FALSE(a.KeyExists(kAgentKey));
  EXPECT_FALSE(a.DeleteValue(kAgentKey, kAgentPasswordValue));
  ASSERT_TRUE(a.SetValue(kAgentKey, kAgentPasswordValue, "sha256:00:11"));
  ASSERT_TRUE(a.SetValue("HKEY_LOCAL_MACHINE\\Other", "x", "1"));

  HandsetRegistry b(path);  // another process's view of the same file
  ASSERT_TRUE(b.Reload());
  EXPECT_TRUE(b.KeyExists("hkey_local_machine\\software\\QUENDA\\remote"));
  EXPECT_EQ(b.GetValue(kAgentKey, "password"), "sha256:00:11");
  EXPECT_TRUE(b.DeleteValue(kAgentKey, "PASSWORD"));
  EXPECT_FALSE(b.DeleteValue(kAgentKey, kAgentPasswordValue));

  ASSERT_TRUE(a.Reload());
  EXPECT_TRUE(a.KeyExists(kAgentKey));  // the key stays without its value
  EXPECT_FALSE(a.GetValue(kAgentKey, kAgentPasswordValue));
  EXPECT_EQ(a.GetValue("HKEY_LOCAL_MACHINE\\Other", "X"), "1");
  plat::DeleteFilePath(path);
}

}  // namespace
}  // namespace kestrin::rapisim

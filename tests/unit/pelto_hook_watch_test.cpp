#include "modules/pelto/hook_watch.h"

#include <gtest/gtest.h>

namespace pelto {
namespace {

TEST(PeltoHookWatch, InstallsAgainOnlyAfterInputWentUnseenTwice) {
  const struct {
    const char* name;
    std::uint32_t lastInput, lastHook;
    bool unseen;
  } cases[] = {
      {"the hook saw the last input", 1000, 1000, false},
      {"the hook saw it a little later", 1000, 1010, false},
      {"input newer within the margin", 1250, 1000, false},
      {"input newer past the margin", 1251, 1000, true},
      {"across the tick wrap, seen", 5, 0xFFFFFFF0u, false},
      {"across the tick wrap, unseen", 300, 0xFFFFFFF0u, true},
      {"hook tick past the wrap, seen", 0xFFFFFFF0u, 20, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InputUnseen(c.lastInput, c.lastHook), c.unseen) << c.name;
    HookWatch watch;
    EXPECT_FALSE(watch.Check(c.lastInput, c.lastHook)) << c.name;  // one check is never enough
    EXPECT_EQ(watch.Check(c.lastInput, c.lastHook), c.unseen) << c.name;
  }

  HookWatch watch;
  EXPECT_FALSE(watch.Check(2000, 1000));
  EXPECT_FALSE(watch.Check(2000, 2000));  // the pending call came: the count starts over
  EXPECT_FALSE(watch.Check(3000, 2000));
  EXPECT_TRUE(watch.Check(3000, 2000));
  EXPECT_FALSE(watch.Check(3000, 2000));  // after a reinstall the count starts over
}

TEST(PeltoHookWatch, SideModifierKeysAreReportedAsThePlainOnes) {
  EXPECT_EQ(ReportedKey(0xA0), 0x10u);
  EXPECT_EQ(ReportedKey(0xA1), 0x10u);
  EXPECT_EQ(ReportedKey(0xA2), 0x11u);
  EXPECT_EQ(ReportedKey(0xA3), 0x11u);
  EXPECT_EQ(ReportedKey(0xA4), 0x12u);
  EXPECT_EQ(ReportedKey(0xA5), 0x12u);
  EXPECT_EQ(ReportedKey('A'), std::uint32_t('A'));
  EXPECT_EQ(ReportedKey(0x1A5), 0x12u);  // only the low 8 bits
}

}  // namespace
}  // namespace pelto

#include "app/command_line.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

struct CommandLineCase {
  const char* name;
  std::u16string_view text;
  bool activeSync;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, SetsActiveSyncStartOnlyForTheWord) {
  EXPECT_EQ(ParseCommandLine(GetParam().text).activeSyncStart, GetParam().activeSync);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(CommandLineCase{"Empty", u"", false},
                      CommandLineCase{"FiveCharactersIgnored", u"-acti", false},
                      CommandLineCase{"Lower", u"-activesync", true},
                      CommandLineCase{"Upper", u"-ACTIVESYNC", true},
                      CommandLineCase{"Mixed", u"-ActiveSync", true},
                      CommandLineCase{"WithoutDash", u"activesync", true},
                      CommandLineCase{"AfterOtherWords", u"-foo -activesync", true},
                      CommandLineCase{"QuotedPathBefore", u"\"C:\\x\" -activesync", true},
                      CommandLineCase{"PrefixMatchIsEnough", u"-activesyncnow", true},
                      CommandLineCase{"WordMustStartThePiece", u"-xactivesync", false},
                      CommandLineCase{"BrokenWord", u"-active-sync", false},
                      CommandLineCase{"OtherWords", u"-minimized -tray", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineStats, TakesThePathAfterTheWord) {
  const struct {
    std::u16string_view text;
    std::u16string_view file;
  } cases[] = {
      {u"-stats C:\\t\\a-b.csv", u"C:\\t\\a-b.csv"},
      {u"-STATS   \"C:\\my files\\s.csv\" -activesync", u"C:\\my files\\s.csv"},
      {u"-activesync -stats s.csv", u"s.csv"},
      {u"-stats", u""},
      {u"-statsfile x", u""},
      {u"-activesync", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCommandLine(c.text).statsFile, c.file);
  EXPECT_TRUE(ParseCommandLine(u"-activesync -stats s.csv").activeSyncStart);
}

}  // namespace
}  // namespace kestrin

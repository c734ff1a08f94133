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

}  // namespace
}  // namespace kestrin

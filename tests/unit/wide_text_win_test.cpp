// Texts through a real W call and back: every script arrives as itself, and a counted part of a
// longer text arrives cut where the part ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/wide_text.h"

namespace kestrin {
namespace {

constexpr char16_t kVariable[] = u"KESTRIN_WIDE_TEXT_TEST";

// The variable's value as the system hands it back.
std::u16string Read() {
  wchar_t buffer[256] = {};
  DWORD n = GetEnvironmentVariableW(plat::Wide(kVariable), buffer, DWORD(std::size(buffer)));
  return std::u16string(plat::Utf16View(std::wstring_view(buffer, n)));
}

TEST(WideText, EveryScriptCrossesAsItself) {
  const struct {
    const char* row;
    std::u16string text;
  } rows[] = {
      {"ascii", u"plain"},
      {"latin", u"\u00e9t\u00e9"},
      {"cyrillic", u"\u0444\u043e\u0442\u043e"},
      {"cjk", u"\u65e5\u672c"},
      {"surrogate pair", u"\U0001F600 face"},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(SetEnvironmentVariableW(plat::Wide(kVariable), plat::Wide(r.text))) << r.row;
    EXPECT_EQ(r.text, Read()) << r.row;
    EXPECT_EQ(r.text, plat::Utf16String(plat::WideString(r.text))) << r.row;
  }
}

TEST(WideText, ACountedPartEndsWhereThePartEnds) {
  const std::u16string whole = u"\u65e5\u672c\u8a9e\\My Documents";
  for (std::size_t cut : {std::size_t(0), std::size_t(2), std::size_t(4), whole.size()}) {
    const std::u16string_view part = std::u16string_view(whole).substr(0, cut);
    const std::wstring terminated = plat::WideString(part);
    ASSERT_EQ(cut, terminated.size()) << cut;
    ASSERT_TRUE(SetEnvironmentVariableW(plat::Wide(kVariable), cut ? terminated.c_str() : L"-")) << cut;
    EXPECT_EQ(cut ? std::u16string(part) : u"-", Read()) << cut;
  }
  SetEnvironmentVariableW(plat::Wide(kVariable), nullptr);
}

}  // namespace
}  // namespace kestrin

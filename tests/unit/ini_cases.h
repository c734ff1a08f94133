// Ini files and lookups shared by the IniFile tests and the comparison with the platform's
// private-profile calls, plus a scratch folder for test files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"

namespace kestrin::testing_ini {

using namespace std::string_literals;

// Bytes in a std::string so that NULs and BOMs can be written inline ("..."s).
inline std::string Utf16Le(std::u16string_view text, bool bom = true) {
  std::string out = bom ? "\xFF\xFE"s : ""s;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}
inline std::string Utf16Be(std::u16string_view text) {
  std::string out = "\xFE\xFF"s;
  for (char16_t c : text) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

// A file and what reading one key of it gives; nullopt means the default comes back.
struct ReadCase {
  const char* name;
  std::string file;
  std::u16string section, key;
  std::optional<std::u16string> value;
};

// Cases on which this reader and the platform's agree (checked under Wine by the comparison test).
inline std::vector<ReadCase> SharedReadCases() {
  const std::string blanks = "[S]\r\n  key \t=  value  \r\nq1=\"v\"\r\nq2='v'\r\nq3=\"v'\r\n"
                             "q4=\"\r\nq5=\"\"\r\nq6= \" a \" \r\nnov\r\na b=1\r\n";
  const std::string sections = "top=1\r\n[ A ]\r\nk=1\r\n[A] junk\r\nk=2\r\nj=3\r\n  [B]\r\n"
                               "b=1\r\n[C\r\nc=1\r\n[D]]\r\nd=1\r\n";
  const std::string endings = "[S]\na=1\nb=2\r[T]\rc=3\r\nd=4";
  return {
      {"BlanksAroundKeyAndValue", blanks, u"S", u"key", u"value"},
      {"LetterCaseOfNames", blanks, u"s", u"KEY", u"value"},
      {"BlanksAroundRequestedNames", blanks, u" S ", u" key ", u"value"},
      {"DoubleQuotesDropped", blanks, u"S", u"q1", u"v"},
      {"SingleQuotesDropped", blanks, u"S", u"q2", u"v"},
      {"UnmatchedQuotesKept", blanks, u"S", u"q3", u"\"v'"},
      {"LoneQuoteKept", blanks, u"S", u"q4", u"\""},
      {"EmptyQuotes", blanks, u"S", u"q5", u""},
      {"BlanksInsideQuotesKept", blanks, u"S", u"q6", u" a "},
      {"LineWithoutEqualsHasNoValue", blanks, u"S", u"nov", std::nullopt},
      {"BlankInsideKey", blanks, u"S", u"a b", u"1"},
      {"MissingKey", blanks, u"S", u"zz", std::nullopt},
      {"MissingSection", blanks, u"X", u"key", std::nullopt},
      {"FirstOfTwoSections", sections, u"A", u"k", u"1"},
      {"SecondSectionOfSameNameUnread", sections, u"A", u"j", std::nullopt},
      {"IndentedHeader", sections, u"B", u"b", u"1"},
      {"UnclosedHeaderIsNoSection", sections, u"B", u"c", u"1"},
      {"LastBracketClosesHeader", sections, u"D]", u"d", u"1"},
      {"KeyBeforeAnySection", sections, u"A", u"top", std::nullopt},
      {"LfEndings", endings, u"S", u"b", u"2"},
      {"CrEndings", endings, u"T", u"c", u"3"},
      {"LastLineWithoutEnd", endings, u"T", u"d", u"4"},
      {"FirstOfTwoKeys", "[S]\r\nk=1\r\nK=2\r\n", u"S", u"k", u"1"},
      {"NulEndsValue", "[S]\r\nk=a\0b\r\nj=2\r\n"s, u"S", u"k", u"a"},
      {"NulDoesNotEndFile", "[S]\r\nk=a\0b\r\nj=2\r\n"s, u"S", u"j", u"2"},
      {"LongValue", "[S]\r\nk=" + std::string(100000, 'x') + "\r\n", u"S", u"k",
       std::u16string(100000, u'x')},
      {"Utf16Le", Utf16Le(u"[S]\r\nk=\u00e9\u4e2d\r\n"), u"S", u"k", u"\u00e9\u4e2d"},
      {"Utf16Be", Utf16Be(u"[S]\r\nk=\u00e9\u4e2d\r\n"), u"S", u"k", u"\u00e9\u4e2d"},
      {"Utf8WithMark", "\xEF\xBB\xBF[S]\r\nk=\xC3\xA9\r\n", u"S", u"k", u"\u00e9"},
      {"AnsiCodePage", "[S]\r\nk=caf\xE9\r\n", u"S", u"k", u"caf\u00e9"},
      {"MarkOnly", "\xFF\xFE", u"S", u"k", std::nullopt},
      {"Empty", "", u"S", u"k", std::nullopt},
  };
}

// A folder of its own for each test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrin-ini-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::u16string File(const std::string& name) const { return (dir_ / name).u16string(); }

  static void Put(const std::u16string& path, const std::string& bytes) {
    ASSERT_TRUE(plat::WriteWholeFile(path, bytes.data(), bytes.size()));
  }
  static std::string Bytes(const std::u16string& path) {
    auto data = plat::ReadWholeFile(path);
    return data ? std::string(data->begin(), data->end()) : "<missing>";
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace kestrin::testing_ini

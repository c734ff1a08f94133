// IniFile against the platform's private-profile calls: the same files read through both give the
// same texts, and files written by either are read back the same by the other.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ini_file.h"
#include "platform/user_folders.h"
#include "platform/wide_text.h"
#include "ini_cases.h"

namespace kestrin {
namespace {

using namespace std::string_literals;
using testing_ini::ScratchFolder;
using testing_ini::Utf16Le;

std::u16string PlatformGet(const std::u16string& path, const std::u16string& section,
                           const std::u16string& key, const std::u16string& def = u"<default>") {
  std::vector<wchar_t> buf(200000);
  DWORD n = ::GetPrivateProfileStringW(plat::Wide(section), plat::Wide(key), plat::Wide(def), buf.data(),
                                       static_cast<DWORD>(buf.size()), plat::Wide(path));
  return std::u16string(plat::Utf16(buf.data()), n);
}

bool PlatformWrite(const std::u16string& path, const std::u16string& section,
                   const std::u16string& key, const std::u16string& value) {
  bool ok = ::WritePrivateProfileStringW(plat::Wide(section), plat::Wide(key), plat::Wide(value), plat::Wide(path)) != 0;
  ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, plat::Wide(path));  // flush any cached copy
  return ok;
}

struct Write {
  std::u16string section, key, value;
};

// Writes both sides can store exactly: new and existing keys and sections, empty values and the
// code page's own characters.
const std::vector<Write>& CommonWrites() {
  static const std::vector<Write> writes = {
      {u"Varlo", u"Zoom", u"200"},          {u"varlo", u"NewKey", u"x y"},
      {u"Third", u"a", u"1"},               {u"Other", u"k", u""},
      {u"Varlo", u"Text", u"caf\u00e9"},    {u"Third", u"b", u"\"quoted\" inside"},
  };
  return writes;
}

// Starting files: ANSI with comments, blank lines and LF ends, the same as UTF-16, and none.
struct Fixture {
  const char* name;
  std::optional<std::string> bytes;
};
std::vector<Fixture> Fixtures() {
  const std::u16string text = u"; settings\r\n[Varlo]\r\nZoom = 150\r\nkeep=me\r\n\r\n[Other]\nk=1\n";
  return {{"Ansi", std::string(text.begin(), text.end())},
          {"Utf16", Utf16Le(text)},
          {"NoFile", std::nullopt}};
}

struct Lookup {
  std::u16string section, key;
};
const std::vector<Lookup>& Lookups() {
  static const std::vector<Lookup> lookups = {
      {u"Varlo", u"Zoom"}, {u"Varlo", u"NewKey"}, {u"Varlo", u"Text"}, {u"Varlo", u"keep"},
      {u"Other", u"k"},    {u"Third", u"a"},      {u"Third", u"b"},    {u"Varlo", u"missing"},
  };
  return lookups;
}

class IniProfileTest : public ::testing::Test {
 protected:
  std::u16string NewFile(const std::optional<std::string>& bytes) {
    std::u16string path = scratch_.File("p" + std::to_string(n_++) + ".ini");
    if (bytes) ScratchFolder::Put(path, *bytes);
    return path;
  }
  ScratchFolder scratch_;
  int n_ = 0;
};

TEST_F(IniProfileTest, ReadsTheSameFilesTheSame) {
  for (const auto& c : testing_ini::SharedReadCases()) {
    SCOPED_TRACE(c.name);
    std::u16string path = NewFile(c.file);
    std::u16string platform = PlatformGet(path, c.section, c.key);
    EXPECT_EQ(platform, IniFile(path).GetString(c.section, c.key, u"<default>"));
    EXPECT_EQ(c.value.value_or(u"<default>"), platform);
  }
}

TEST_F(IniProfileTest, ReadsWhatThePlatformWrites) {
  for (const auto& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    std::u16string path = NewFile(f.bytes);
    for (const auto& w : CommonWrites()) ASSERT_TRUE(PlatformWrite(path, w.section, w.key, w.value));
    IniFile ini(path);
    for (const auto& l : Lookups()) {
      EXPECT_EQ(PlatformGet(path, l.section, l.key), ini.GetString(l.section, l.key, u"<default>"))
          << plat::ToUtf8(l.section) << "/" << plat::ToUtf8(l.key);
    }
  }
}

TEST_F(IniProfileTest, PlatformReadsWhatIniFileWrites) {
  for (const auto& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    std::u16string before = NewFile(f.bytes);
    std::u16string ours = NewFile(f.bytes);
    std::u16string theirs = NewFile(f.bytes);
    IniFile ini(ours);
    for (const auto& w : CommonWrites()) {
      ASSERT_TRUE(ini.WriteString(w.section, w.key, std::u16string_view(w.value)));
      ASSERT_TRUE(PlatformWrite(theirs, w.section, w.key, w.value));
    }
    for (const auto& l : Lookups()) {
      // Written keys read as the platform's own writes do; untouched keys as before.
      std::u16string expected = PlatformGet(theirs, l.section, l.key);
      EXPECT_EQ(expected, PlatformGet(ours, l.section, l.key))
          << plat::ToUtf8(l.section) << "/" << plat::ToUtf8(l.key);
      EXPECT_EQ(expected, ini.GetString(l.section, l.key, u"<default>"));
    }
    EXPECT_EQ(PlatformGet(before, u"Varlo", u"keep"), PlatformGet(ours, u"Varlo", u"keep"));
  }
}

TEST_F(IniProfileTest, TextsThePlatformWouldChangeReadBackAsWritten) {
  // The platform's own write would lose these: the blanks and quotes at the ends, and in an ANSI
  // file any character of another script. IniFile quotes the first and turns the file into
  // UTF-16 for the second; the platform then reads each back as written.
  const std::vector<Write> writes = {
      {u"Varlo", u"pass", u"  secret "},
      {u"Varlo", u"quoted", u"'x'"},
      {u"Varlo", u"ImageFolder", u"C:\\Users\\\u0414\u043c\u0438\u0442\u0440\u0438\u0439\\Pictures\\"},
      {u"Varlo", u"MobileName", u"\u624b\u673a"},
  };
  for (const auto& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    std::u16string path = NewFile(f.bytes);
    IniFile ini(path);
    for (const auto& w : writes) ASSERT_TRUE(ini.WriteString(w.section, w.key, std::u16string_view(w.value)));
    for (const auto& w : writes) {
      EXPECT_EQ(w.value, PlatformGet(path, w.section, w.key)) << plat::ToUtf8(w.key);
      EXPECT_EQ(w.value, ini.GetString(w.section, w.key)) << plat::ToUtf8(w.key);
    }
    if (f.bytes) {  // the rest of the file survives its change of encoding
      EXPECT_EQ(u"1", PlatformGet(path, u"Other", u"k"));
      EXPECT_EQ(u"me", PlatformGet(path, u"Varlo", u"keep"));
    }
  }
}

TEST_F(IniProfileTest, NumbersAndBooleansAsThePlatformReadsThem) {
  // (The platform's integer call gives 0 for a negative number; GetInt keeps the sign.)
  std::u16string path = NewFile("[S]\r\nn= 42 \r\nlead=12abc\r\nword=abc\r\n"s);
  IniFile ini(path);
  for (const char16_t* key : {u"n", u"lead", u"word", u"missing"}) {
    std::u16string k(key);
    EXPECT_EQ(static_cast<int>(::GetPrivateProfileIntW(L"S", plat::Wide(k), 5, plat::Wide(path))),
              ini.GetInt(u"S", key, 5))
        << plat::ToUtf8(k);
  }
}

TEST(SpecialFolders, PicturesFolderIsAnAbsolutePathWithoutTrailingSeparator) {
  std::u16string path = plat::PicturesFolder();
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(u":\\", path.substr(1, 2));
  EXPECT_TRUE(path.size() == 3 || path.back() != u'\\');
}

}  // namespace
}  // namespace kestrin

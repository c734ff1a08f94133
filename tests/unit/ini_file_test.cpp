#include "config/ini_file.h"
#include "config/settings.h"

#include <gtest/gtest.h>

#include <climits>

#include "ini_cases.h"

namespace kestrin {
namespace {

using namespace std::string_literals;
using testing_ini::ScratchFolder;
using testing_ini::Utf16Be;
using testing_ini::Utf16Le;

class IniFileTest : public ::testing::Test {
 protected:
  void Put(const std::string& bytes) { ScratchFolder::Put(path_, bytes); }
  std::string Bytes() const { return ScratchFolder::Bytes(path_); }

  ScratchFolder scratch_;
  std::u16string path_ = scratch_.File("t.ini");
  IniFile ini_{path_};
};

TEST_F(IniFileTest, ReadsAsThePlatformDoes) {
  for (const auto& c : testing_ini::SharedReadCases()) {
    SCOPED_TRACE(c.name);
    Put(c.file);
    EXPECT_EQ(c.value.value_or(u"<default>"), ini_.GetString(c.section, c.key, u"<default>"));
  }
}

TEST_F(IniFileTest, ReadsItsOwnWays) {
  struct Case {
    const char* name;
    std::string file;
    std::u16string section, key;
    std::u16string value;
  } cases[] = {
      // Comment lines never give a value (the platform's behaviour here is not documented).
      {"CommentIsNoKey", "[S]\r\n;k=1\r\n", u"S", u";k", u"<default>"},
      // The missing byte of a cut UTF-16 file reads as 0 (the platform here reads whatever lies
      // past the end of its buffer).
      {"Utf16CutInsideUnit", Utf16Le(u"[S]\r\nk=ab").substr(0, 19), u"S", u"k", u"ab"},
      {"LetterCaseBeyondAscii", Utf16Le(u"[\u00c4\u0416]\r\nk=1\r\n"), u"\u00e4\u0436", u"k", u"1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.file);
    EXPECT_EQ(c.value, ini_.GetString(c.section, c.key, u"<default>"));
  }
}

TEST_F(IniFileTest, GetStringCutsToCapacityAndTrimsTheDefault) {
  Put("[S]\r\nk=12345\r\n");
  char16_t buf[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(3u, ini_.GetString(u"S", u"k", buf, 4, u""));
  EXPECT_EQ(u"123", std::u16string(buf));
  EXPECT_EQ(0u, ini_.GetString(u"S", u"k", buf, 1, u""));
  EXPECT_EQ(u'\0', buf[0]);
  EXPECT_EQ(0u, ini_.GetString(u"S", u"k", buf, 0, u""));
  EXPECT_EQ(1u, ini_.GetString(u"S", u"missing", buf, 8, u"d  "));
  EXPECT_EQ(u"d", std::u16string(buf));
  EXPECT_EQ(u"d", ini_.GetString(u"S", u"missing", u"d  "));
}

TEST_F(IniFileTest, GetListSplitsTrimsAndCuts) {
  Put("[S]\r\nlist= a , b\t,,c \r\nsep=x::y::z\r\ncut=abc,defgh,ij\r\n");
  using V = std::vector<std::u16string>;
  EXPECT_EQ((V{u"a", u"b", u"c"}), ini_.GetList(u"S", u"list", 100, u",", true));
  EXPECT_EQ((V{u"a ", u" b\t", u"c"}), ini_.GetList(u"S", u"list", 100, u",", false));
  EXPECT_EQ((V{u"x", u"y", u"z"}), ini_.GetList(u"S", u"sep", 100, u"::", true));
  EXPECT_EQ((V{u"a , b\t,,c"}), ini_.GetList(u"S", u"list", 100, u"", true));
  EXPECT_EQ(V{}, ini_.GetList(u"S", u"missing", 100, u",", true));

  // "abc" fits whole; "defgh" is cut to the room left; nothing of "ij" fits.
  char16_t buf[8];
  EXPECT_EQ(7u, ini_.GetList(u"S", u"cut", buf, 8, u",", true));
  EXPECT_EQ(u"abc\0de\0\0"s, std::u16string(buf, 8));
  EXPECT_EQ(0u, ini_.GetList(u"S", u"cut", buf, 2, u",", true));
  EXPECT_EQ(u'\0', buf[0]);
}

TEST_F(IniFileTest, GetIntAndGetBool) {
  Put("[S]\r\nempty=\r\nword=abc\r\nlead=12abc\r\nneg= -5\r\nhex=FF\r\nhex0x=0x1F\r\n"
      "ver=7000201\r\nall=FFFFFFFF\r\nhuge=99999999999\r\noct=777\r\nbin=101\r\n"
      "long=" + std::string(62, '0') + "12\r\n"
      "yes=Yes\r\ntrue=TRUE\r\ntwo=2\r\nno=no\r\nfalse=false\r\nzero=0\r\nyesplease=yes please\r\n");
  struct IntCase {
    const char16_t* key;
    int base;
    int expected;
  } ints[] = {
      {u"missing", 10, 42}, {u"empty", 10, 42},  {u"word", 10, 0},     {u"lead", 10, 12},
      {u"neg", 10, -5},     {u"hex", 16, 255},   {u"hex0x", 16, 31},   {u"ver", 16, 0x07000201},
      {u"all", 16, -1},     {u"huge", 10, INT_MAX}, {u"oct", 8, 511},  {u"bin", 2, 5},
      {u"oct", 7, 777},     {u"long", 10, 1},    {u"hex", 10, 0},
  };
  for (const auto& c : ints) {
    EXPECT_EQ(c.expected, ini_.GetInt(u"S", c.key, 42, c.base))
        << std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)) << " base " << c.base;
  }
  struct BoolCase {
    const char16_t* key;
    bool def, expected;
  } bools[] = {
      {u"yes", false, true},  {u"true", false, true}, {u"two", false, true},
      {u"no", true, false},   {u"false", true, false}, {u"zero", true, false},
      {u"empty", true, true}, {u"empty", false, false}, {u"missing", true, true},
      {u"yesplease", true, false},
  };
  for (const auto& c : bools) {
    EXPECT_EQ(c.expected, ini_.GetBool(u"S", c.key, c.def))
        << std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)) << " default "
        << c.def;
  }
}

TEST(IniNumbers, FormatsAndReadsBackEveryBase) {
  struct Case {
    int value, base;
    const char16_t* text;
  } cases[] = {
      {255, 16, u"FF"},      {-1, 16, u"FFFFFFFF"}, {0x07000201, 16, u"7000201"},
      {8, 8, u"10"},         {5, 2, u"101"},        {0, 2, u"0"},
      {-7, 10, u"-7"},       {INT_MIN, 10, u"-2147483648"}, {12, 3, u"12"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, FormatIniInt(c.value, c.base)) << c.value;
  for (int base : {2, 8, 10, 16}) {
    for (int v : {0, 1, -1, 42, INT_MIN, INT_MAX, 0x07000201}) {
      EXPECT_EQ(v, ParseIniInt(FormatIniInt(v, base), 99, base)) << v << " base " << base;
    }
  }
}

TEST_F(IniFileTest, WritesChangeOnlyTheirLine) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file yet
    std::u16string section, key, value;
    std::string after;
  } cases[] = {
      {"ReplaceKeepsEverythingElse",
       "; head\r\n[S]\r\n  Zoom = 150 \r\n\r\n; about T\r\n[T]\nt=1\n", u"S", u"zoom", u"200",
       "; head\r\n[S]\r\nZoom=200\r\n\r\n; about T\r\n[T]\nt=1\n"},
      {"NewKeyAfterLastKeyOfSection", "[S]\r\na=1\r\n\r\n; about T\r\n[T]\r\nt=1\r\n", u"S",
       u"b", u"2", "[S]\r\na=1\r\nb=2\r\n\r\n; about T\r\n[T]\r\nt=1\r\n"},
      {"NewKeyUnderBareHeader", "[S]\r\n[T]\r\n", u"S", u"b", u"2", "[S]\r\nb=2\r\n[T]\r\n"},
      {"NewKeyAfterOpenLastLine", "[S]\r\na=1", u"S", u"b", u"2", "[S]\r\na=1\r\nb=2\r\n"},
      {"NewSectionAtEnd", "[S]\r\na=1", u"T", u"b", u"2", "[S]\r\na=1\r\n[T]\r\nb=2\r\n"},
      {"NewFile", std::nullopt, u"S", u"k", u"v", "[S]\r\nk=v\r\n"},
      {"FileLineEndsKept", "[S]\na=1\n", u"S", u"b", u"2", "[S]\na=1\nb=2\n"},
      {"FirstOfTwoSections", "[S]\r\na=1\r\n[s]\r\nb=1\r\n", u"S", u"b", u"2",
       "[S]\r\na=1\r\nb=2\r\n[s]\r\nb=1\r\n"},
      {"ValuelessLineGetsValue", "[S]\r\nk\r\n", u"S", u"k", u"1", "[S]\r\nk=1\r\n"},
      {"EmptyValue", "[S]\r\nk=1\r\n", u"S", u"k", u"", "[S]\r\nk=\r\n"},
      {"OuterBlanksQuoted", "", u"S", u"k", u"  sp  ", "[S]\r\nk=\"  sp  \"\r\n"},
      {"OuterQuotesQuoted", "", u"S", u"k", u"\"x\"", "[S]\r\nk=\"\"x\"\"\r\n"},
      {"Utf16LeStays", Utf16Le(u"[S]\r\nk=1\r\n"), u"S", u"j", u"\u4e2d",
       Utf16Le(u"[S]\r\nk=1\r\nj=\u4e2d\r\n")},
      {"Utf16BeStays", Utf16Be(u"[S]\r\nk=1\r\n"), u"S", u"k", u"\u4e2d",
       Utf16Be(u"[S]\r\nk=\u4e2d\r\n")},
      {"Utf8Stays", "\xEF\xBB\xBF[S]\r\nk=1\r\n", u"S", u"k", u"\u4e2d",
       "\xEF\xBB\xBF[S]\r\nk=\xE4\xB8\xAD\r\n"},
      {"AnsiTakesCodePageText", "[S]\r\nk=1\r\n", u"S", u"k", u"caf\u00e9", "[S]\r\nk=caf\xE9\r\n"},
      {"AnsiBecomesUtf16ForOtherText", "; caf\xE9\r\n[S]\r\nk=1\r\n", u"S", u"k", u"\u4e2d",
       Utf16Le(u"; caf\u00e9\r\n[S]\r\nk=\u4e2d\r\n")},
      {"NewFileUtf16ForOtherText", std::nullopt, u"S", u"k", u"\u0414",
       Utf16Le(u"[S]\r\nk=\u0414\r\n")},
      {"OddByteOfCutUtf16StoredWhole", Utf16Le(u"[S]\r\nk=1\r\n") + "\x41", u"T", u"k", u"2",
       Utf16Le(u"[S]\r\nk=1\r\nA\r\n[T]\r\nk=2\r\n")},
      {"OddByteOfCutUtf16BeStoredWhole", Utf16Be(u"[S]\r\nk=1\r\n") + "\x41", u"S", u"k", u"2",
       Utf16Be(u"[S]\r\nk=2\r\n\u4100")},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string path = scratch_.File("w" + std::to_string(n++) + ".ini");
    if (c.before) ScratchFolder::Put(path, *c.before);
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString(c.section, c.key, std::u16string_view(c.value)));
    EXPECT_EQ(c.after, ScratchFolder::Bytes(path));
    EXPECT_EQ(c.value, ini.GetString(c.section, c.key, u"<default>"));
  }
}

TEST_F(IniFileTest, WriteIntBoolAndNullText) {
  ASSERT_TRUE(ini_.WriteInt(u"S", u"d", -12));
  ASSERT_TRUE(ini_.WriteInt(u"S", u"x", 0x07000201, 16));
  ASSERT_TRUE(ini_.WriteInt(u"S", u"o", 8, 8));
  ASSERT_TRUE(ini_.WriteInt(u"S", u"b", 6, 2));
  ASSERT_TRUE(ini_.WriteBool(u"S", u"t", true));
  ASSERT_TRUE(ini_.WriteBool(u"S", u"f", false));
  ASSERT_TRUE(ini_.WriteString(u"S", u"n", static_cast<const char16_t*>(nullptr)));
  EXPECT_EQ("[S]\r\nd=-12\r\nx=7000201\r\no=10\r\nb=110\r\nt=1\r\nf=0\r\nn=\r\n", Bytes());
}

TEST_F(IniFileTest, RefusesTextsThatWouldMakeLinesOfTheirOwn) {
  Put("[S]\r\nk=1\r\n");
  struct Case {
    const char* name;
    std::u16string section, key, value;
  } cases[] = {
      {"LineBreakInValue", u"S", u"k", u"x\r\n[Other]\r\nk=2"},
      {"LfInValue", u"S", u"k", u"x\nk=2"},
      {"LineBreakInKey", u"S", u"a\r\nb", u"1"},
      {"LineBreakInSection", u"S]\r\n[T", u"k", u"1"},
      {"EqualsInKey", u"S", u"a=b", u"1"},
      {"EmptyKey", u"S", u"  ", u"1"},
      {"EmptySection", u"", u"k", u"1"},
      {"KeyLooksLikeHeader", u"S", u"[T]", u"1"},
      {"KeyLooksLikeComment", u"S", u";k", u"1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ini_.WriteString(c.section, c.key, std::u16string_view(c.value)));
    EXPECT_EQ("[S]\r\nk=1\r\n", Bytes());
  }
}

TEST_F(IniFileTest, SeesEditsMadeBetweenCalls) {
  ASSERT_TRUE(ini_.WriteString(u"S", u"a", u"1"));
  Put("[S]\r\na=1\r\n; added by hand\r\nhand=2\r\n");
  EXPECT_EQ(u"2", ini_.GetString(u"S", u"hand"));
  ASSERT_TRUE(ini_.WriteString(u"S", u"a", u"3"));
  EXPECT_EQ("[S]\r\na=3\r\n; added by hand\r\nhand=2\r\n", Bytes());
}

TEST_F(IniFileTest, BatchWritesOnceAtTheEnd) {
  Put("[S]\r\na=1\r\n");
  ini_.BeginBatch();
  ASSERT_TRUE(ini_.WriteString(u"S", u"a", u"2"));
  ASSERT_TRUE(ini_.WriteInt(u"T", u"b", 3));
  EXPECT_EQ(u"2", ini_.GetString(u"S", u"a"));
  EXPECT_EQ("[S]\r\na=1\r\n", Bytes());
  EXPECT_TRUE(ini_.EndBatch());
  EXPECT_EQ("[S]\r\na=2\r\n[T]\r\nb=3\r\n", Bytes());

  IniFile nowhere(scratch_.File("no/such/folder/t.ini"));
  nowhere.BeginBatch();
  EXPECT_TRUE(nowhere.WriteString(u"S", u"k", u"1"));
  EXPECT_FALSE(nowhere.EndBatch());
}

// Files well over a megabyte (a long drop-type list, many recent keys, a hand-edited file) read
// and write like any other.
TEST_F(IniFileTest, LargeFilesReadAndWrite) {
  std::string big = "[Varlo]\r\n";
  for (int i = 0; i < 100000; ++i) big += "Key" + std::to_string(i) + "=value number " + std::to_string(i) + "\r\n";
  big += "Zoom=150\r\n";
  ASSERT_GT(big.size(), std::size_t{1400000});
  Put(big);
  EXPECT_EQ(u"value number 99999", ini_.GetString(u"Varlo", u"Key99999"));
  EXPECT_EQ(150, ini_.GetInt(u"Varlo", u"Zoom", 100));
  ASSERT_TRUE(ini_.WriteString(u"Varlo", u"Zoom", u"70"));
  EXPECT_EQ(u"70", ini_.GetString(u"Varlo", u"Zoom"));
  EXPECT_EQ(u"value number 12345", ini_.GetString(u"Varlo", u"Key12345"));
  EXPECT_EQ(big.size() - 1, Bytes().size());

  AppSettings s;
  s.Load(ini_.Path());
  EXPECT_EQ(70, s.Zoom);
  s.Zoom = 200;
  EXPECT_TRUE(s.Save(ini_.Path()));
  EXPECT_EQ(u"200", ini_.GetString(u"Varlo", u"Zoom"));
  EXPECT_EQ(u"value number 0", ini_.GetString(u"Varlo", u"Key0"));
}

TEST_F(IniFileTest, OversizedOrUnwritableFilesAreLeftAlone) {
  std::string big = "[S]\r\nk=1\r\n" + std::string(IniFile::kMaxFileBytes, ';');
  Put(big);
  EXPECT_EQ(u"d", ini_.GetString(u"S", u"k", u"d"));
  EXPECT_FALSE(ini_.WriteString(u"S", u"k", u"2"));
  EXPECT_EQ(big.size(), Bytes().size());
  AppSettings s;
  s.Load(ini_.Path());
  EXPECT_FALSE(s.Save(ini_.Path()));
  EXPECT_EQ(big, Bytes());
  // A lower bound behaves the same.
  Put("[S]\r\nk=1\r\n");
  IniFile small(ini_.Path(), 8);
  EXPECT_EQ(u"d", small.GetString(u"S", u"k", u"d"));
  EXPECT_FALSE(small.WriteString(u"S", u"k", u"2"));
  EXPECT_EQ("[S]\r\nk=1\r\n", Bytes());

  IniFile nowhere(scratch_.File("no/such/folder/t.ini"));
  EXPECT_FALSE(nowhere.WriteString(u"S", u"k", u"1"));
  EXPECT_EQ(u"d", nowhere.GetString(u"S", u"k", u"d"));
}

TEST_F(IniFileTest, JunkParsesWithoutHarm) {
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) & 0xFF);
  for (const std::string& file : {junk, "\xFF\xFE" + junk, "\xFE\xFF" + junk,
                                  "\xEF\xBB\xBF" + junk, "\xFF\xFE[\x00"s, "[[[[]]]]=="s,
                                  std::string(50000, '['), std::string(50000, '\r')}) {
    Put(file);
    ini_.GetString(u"S", u"k");
    ASSERT_TRUE(ini_.WriteString(u"S", u"k", u"v"));
    EXPECT_EQ(u"v", ini_.GetString(u"S", u"k"));
  }
}

}  // namespace
}  // namespace kestrin

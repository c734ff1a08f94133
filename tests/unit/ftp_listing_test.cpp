// The listing parser against listings captured from real servers (tests/unit/ftp_listings, made by
// capture.sh there) and a table of single lines in the other styles servers send.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "transfer/ftp_listing.h"

namespace kestrin {
namespace {

std::string Fixture(const char* name) {
  std::ifstream in(std::string(KESTRIN_SOURCE_DIR) + "/tests/unit/ftp_listings/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Expected {
  std::u16string name;
  bool folder, link;
  std::uint64_t size;
  CivilTime modified;
};

// The captured folder, as every server must show it, with the stamps capture.sh gave it: its
// capture ran on 2027-01-04, and "today" is the stamp it printed. LIST shows the time of day only
// for this year's dates.
constexpr CivilTime kNow{2027, 1, 4, 15, 30, 0};
constexpr CivilTime kToday{2027, 1, 4, 14, 21, 0};
constexpr CivilTime kOld{2019, 3, 4, 5, 6, 7};
const std::vector<Expected> kFolder = {
    {u"Photos", true, false, 0, kOld},
    {u"big.iso", false, false, 3221225472ull, kToday},
    {u"café.txt", false, false, 5, {2027, 1, 2, 10, 20, 0}},
    {u"link to plain", false, true, 9, kToday},
    {u"name with  two spaces.bin", false, false, 123456, kToday},
    {u"plain.txt", false, false, 1, kOld},
    {u"sub folder", true, false, 0, kToday},
    {u"日本.txt", false, false, 5, kToday},
};

const RemoteEntry* Find(const std::vector<RemoteEntry>& list, std::u16string_view name) {
  for (const auto& e : list)
    if (e.name == name) return &e;
  return nullptr;
}

void ExpectFolder(const std::vector<RemoteEntry>& got, FtpListingStyle style, bool linksFollowed) {
  ASSERT_EQ(got.size(), kFolder.size());
  for (Expected x : kFolder) {
    SCOPED_TRACE(std::string(x.name.begin(), x.name.end()));
    const RemoteEntry* e = Find(got, x.name);
    ASSERT_NE(e, nullptr);
    if (x.link && linksFollowed) x = {x.name, false, false, 1, kOld};  // plain.txt's facts
    if (style == FtpListingStyle::List && x.modified.year != kNow.year)
      x.modified = {x.modified.year, x.modified.month, x.modified.day, 0, 0, 0};
    EXPECT_EQ(e->folder, x.folder);
    EXPECT_EQ(e->link, x.link);
    EXPECT_EQ(e->size, x.size);
    EXPECT_EQ(e->modified, x.modified);
    EXPECT_EQ(e->utc, style == FtpListingStyle::Mlsd);
  }
}

TEST(FtpListing, ListingsOfRealServers) {
  using S = FtpListingStyle;
  struct Capture {
    const char* file;
    S style;
    bool linksFollowed;
  };
  for (const Capture& c : {Capture{"pyftpdlib_list.txt", S::List, false}, {"vsftpd_list.txt", S::List, false},
                           {"proftpd_list.txt", S::List, false}, {"pureftpd_list.txt", S::List, false},
                           {"pyftpdlib_mlsd.txt", S::Mlsd, true}, {"proftpd_mlsd.txt", S::Mlsd, false},
                           {"pureftpd_mlsd.txt", S::Mlsd, false}}) {
    SCOPED_TRACE(c.file);
    ExpectFolder(ParseFtpListing(Fixture(c.file), c.style, kNow), c.style, c.linksFollowed);
  }
}

// A date without a year is this year unless that puts it ahead of now: then last year.
TEST(FtpListing, YearOfDatesWithATime) {
  const char* line = "-rw-r--r--   1 root root 5 Dec 31 23:59 a";
  EXPECT_EQ(ParseListLine(line, {2027, 1, 4, 0, 0, 0})->modified.year, 2026);
  EXPECT_EQ(ParseListLine(line, {2027, 12, 31, 8, 0, 0})->modified.year, 2027);
  // A server clock a few hours ahead of ours still gives this year.
  EXPECT_EQ(ParseListLine("-rw-r--r-- 1 a b 5 Jan 05 01:00 a", kNow)->modified.year, 2027);
}

struct Line {
  const char* what;
  FtpListingStyle style;
  const char* text;
  bool entry;
  std::u16string name;
  bool folder = false;
  std::uint64_t size = 0;
  CivilTime modified{};
};

TEST(FtpListing, Lines) {
  using S = FtpListingStyle;
  const Line kLines[] = {
      {"IIS folder, 12-hour clock", S::List, "03-04-19  05:06AM       <DIR>          My Photos", true,
       u"My Photos", true, 0, {2019, 3, 4, 5, 6, 0}},
      {"IIS file, noon", S::List, "12-31-2026  12:15PM              1048576 report  final.doc", true,
       u"report  final.doc", false, 1048576, {2026, 12, 31, 12, 15, 0}},
      {"IIS file, midnight", S::List, "01-02-03  12:00AM  7 a", true, u"a", false, 7, {2003, 1, 2, 0, 0, 0}},
      {"DOS 24-hour clock", S::List, "07-08-99  17:30  42 old.txt", true, u"old.txt", false, 42,
       {1999, 7, 8, 17, 30, 0}},
      {"no group column", S::List, "-rw-r--r--   1 ftp        512 Mar  4  2019 x y", true, u"x y", false,
       512, {2019, 3, 4, 0, 0, 0}},
      {"numeric owner, link", S::List, "lrwxrwxrwx 1 1000 1000 7 Jun 9 2020 cur -> ../v2", true, u"cur",
       false, 7, {2020, 6, 9, 0, 0, 0}},
      {"size over 4 GiB", S::List, "-rw-r--r-- 1 u g 68719476736 Feb 29 2024 huge", true, u"huge", false,
       68719476736ull, {2024, 2, 29, 0, 0, 0}},
      {"leading space kept", S::List, "-rw-r--r-- 1 u g 1 Jan 1 2020  lead", true, u" lead", false, 1,
       {2020, 1, 1, 0, 0, 0}},
      {"total line", S::List, "total 24", false, u""},
      {"dot", S::List, "drwxr-xr-x 2 u g 4096 Jan 1 2020 .", false, u""},
      {"dot dot", S::List, "drwxr-xr-x 2 u g 4096 Jan 1 2020 ..", false, u""},
      {"no name", S::List, "-rw-r--r-- 1 u g 1 Jan 1 2020", false, u""},
      {"garbage", S::List, "550 No files found", false, u""},
      {"bad DOS date", S::List, "13-45-19  05:06AM  1 a", false, u""},
      {"size overflow", S::List, "-rw-r--r-- 1 u g 99999999999999999999999 Jan 1 2020 a", false, u""},
      {"MLSD folder, upper-case facts", S::Mlsd, "Type=DIR;Modify=20200101000000; Docs", true, u"Docs",
       true, 0, {2020, 1, 1, 0, 0, 0}},
      {"MLSD sizd, fraction of a second", S::Mlsd, "type=file;sizd=9;modify=20200101020304.123; a;b", true,
       u"a;b", false, 9, {2020, 1, 1, 2, 3, 4}},
      {"MLSD current folder", S::Mlsd, "type=cdir;modify=20200101000000; /pub", false, u""},
      {"MLSD parent folder", S::Mlsd, "type=pdir; ..", false, u""},
      {"MLSD no facts", S::Mlsd, " bare", true, u"bare", false, 0, {}},
      {"MLSD bad date", S::Mlsd, "type=file;size=1;modify=20201341000000; a", true, u"a", false, 1, {}},
      {"MLSD no separator", S::Mlsd, "type=file;size=1;name", false, u""},
  };
  for (const Line& l : kLines) {
    SCOPED_TRACE(l.what);
    auto e = l.style == S::Mlsd ? ParseMlsdLine(l.text) : ParseListLine(l.text, kNow);
    ASSERT_EQ(e.has_value(), l.entry);
    if (!e) continue;
    EXPECT_EQ(e->name, l.name);
    EXPECT_EQ(e->folder, l.folder);
    EXPECT_EQ(e->size, l.size);
    EXPECT_EQ(e->modified, l.modified);
  }
}

TEST(FtpListing, NamesThatAreNotUtf8KeepTheirBytes) {
  std::string latin1 = "caf\xE9 \xFF.txt";
  std::u16string name = DecodeFtpName(latin1);
  EXPECT_EQ(name.size(), latin1.size());
  EXPECT_EQ(EncodeFtpName(name), latin1);
  EXPECT_EQ(EncodeFtpName(u"日本 é.txt"), "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9.txt");
  EXPECT_EQ(DecodeFtpName("\xE6\x97\xA5\xE6\x9C\xAC"), u"日本");
  // A cut-off sequence, an overlong form and an encoded surrogate are not UTF-8 either.
  for (std::string bytes : {"a\xE6\x97", "\xE0\x80\xAF", "\xED\xA0\x80x"})
    EXPECT_EQ(EncodeFtpName(DecodeFtpName(bytes)), bytes);
}

}  // namespace
}  // namespace kestrin

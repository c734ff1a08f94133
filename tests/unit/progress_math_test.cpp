#include <gtest/gtest.h>

#include <cstdint>

#include "transfer/copy_progress_math.h"

namespace kestrin {
namespace {

TEST(CopyProgressMath, Percentages) {
  struct Row {
    std::uint64_t done, total;
    std::uint32_t percent;
  };
  const Row rows[] = {
      {0, 100, 0},
      {50, 100, 50},
      {50'000'000, 100'000'000, 50},      // past 2^32 / 100 in the product
      {4'294'967'295, 8'589'934'591, 49},  // a file over 4 GiB
      {99, 100, 99},
      {100, 100, 100},
      {0, 0, 100},    // an empty file is complete
      {150, 100, 100},  // more than announced stays at 100
      {UINT64_MAX - 1, UINT64_MAX, 99},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.percent, CopyPercent(r.done, r.total)) << r.done << "/" << r.total;
}

TEST(CopyProgressMath, OverallAndBarTexts) {
  EXPECT_EQ(75u, OverallPercent(1, 2, 50));
  EXPECT_EQ(99u, OverallPercent(2, 3, 99));  // 66 + 33
  EXPECT_EQ(0u, OverallPercent(0, 0, 50)) << "no files: no division";
  EXPECT_EQ(100u, OverallPercent(5, 2, 100)) << "an index past the count stays at 100";

  EXPECT_EQ(u" 50% copied..", CurrentFileBarText(50));
  EXPECT_EQ(u" 51% copied...", CurrentFileBarText(51));
  EXPECT_EQ(u" 0% copied...", CurrentFileBarText(0));
  EXPECT_EQ(u" 75% (2/2 files) done..", OverallBarText(75, 1, 2, 50));
  EXPECT_EQ(u" 99% (3/3 files) done...", OverallBarText(99, 2, 3, 99));
  EXPECT_EQ(u"From 'Data' To 'My Pictures'", FromToText(u"Data", u"My Pictures"));
  EXPECT_EQ(u"From '' To ''", FromToText(u"", u""));
}

TEST(CopyProgressMath, BarFill) {
  EXPECT_EQ(120, BarFillRight(10, 230, 50));
  EXPECT_EQ(175, BarFillRight(10, 230, 75));
  EXPECT_EQ(10, BarFillRight(10, 230, 0));
  EXPECT_EQ(230, BarFillRight(10, 230, 100));
  EXPECT_EQ(230, BarFillRight(10, 230, 250)) << "never past the bar";
}

}  // namespace
}  // namespace kestrin

namespace kestrin {
namespace {

TEST(CopyProgressState, ReportsBeforeAndAfterCancel) {
  CopyProgressState s;
  s.Created();
  s.SetFileCount(2);
  s.SetCurrentFile(1, u"photo.jpg", u"Data", u"My Pictures");
  EXPECT_EQ(0, s.OnReport(50'000'000, 100'000'000));
  EXPECT_EQ(50u, s.percent);
  EXPECT_EQ(75u, s.Overall());
  EXPECT_EQ(u" 50% copied..", s.CurrentBar());
  EXPECT_EQ(u" 75% (2/2 files) done..", s.OverallBar());
  EXPECT_EQ(u"From 'Data' To 'My Pictures'", s.FromTo());
  EXPECT_EQ(0, s.OnReport(0, 0)) << "an empty file's report does not fail";
  EXPECT_EQ(100u, s.percent);

  s.cancelled = true;
  EXPECT_EQ(-1, s.OnReport(10, 100)) << "cancelled: stop, and nothing is taken";
  EXPECT_EQ(100u, s.percent);
  EXPECT_EQ(-1, s.OnReport(20, 100)) << "a cancel cannot be taken back";
  s.Created();  // the next drop's window
  EXPECT_EQ(0, s.OnReport(20, 100));
  EXPECT_EQ(u"photo.jpg", s.name) << "texts keep their last values between drops";
}

TEST(CopyProgressState, LongTextsAreHeldAs259Units) {
  CopyProgressState s;
  std::u16string longName(300, u'n');
  std::u16string pairAtTheCut = std::u16string(258, u'a') + u"\U0001F600tail";
  s.SetCurrentFile(0, longName, pairAtTheCut, u"to");
  EXPECT_EQ(259u, s.name.size());
  EXPECT_EQ(258u, s.from.size()) << "no half surrogate pair is kept";
  EXPECT_EQ(u"to", s.to);
}

}  // namespace
}  // namespace kestrin

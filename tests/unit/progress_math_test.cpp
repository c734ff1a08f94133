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

namespace kestrin {
namespace {

TEST(CopyProgressPicture, WhatEachReportDraws) {
  struct Row {
    const char* name;
    std::uint32_t index, count;
    std::uint64_t done, total;
    bool currentShown;
    int currentFillRight;
    const char16_t* currentText;
    bool overallShown;
    int overallFillRight;
    const char16_t* overallText;
  };
  const Row rows[] = {
      {"first report: no bars", 0, 1, 0, 100, false, 0, u"", false, 0, u""},
      {"half of the second of two", 1, 2, 50, 100, true, 120, u" 50% copied..", true, 175,
       u" 75% (2/2 files) done.."},
      {"99 % of the third of three", 2, 3, 99, 100, true, 227, u" 99% copied...", true, 227,
       u" 99% (3/3 files) done..."},
      {"a large file", 0, 1, 50'000'000, 100'000'000, true, 120, u" 50% copied..", true, 120,
       u" 50% (1/1 files) done.."},
      {"the second of three at 0 %", 1, 3, 0, 100, false, 0, u"", true, 82, u" 33% (2/3 files) done..."},
      {"an empty file", 0, 1, 0, 0, true, 230, u" 100% copied..", true, 230, u" 100% (1/1 files) done.."},
  };
  for (const Row& r : rows) {
    CopyProgressState s;
    s.Created();
    s.SetFileCount(r.count);
    s.SetCurrentFile(r.index, u"photo.jpg", u"Data", u"My Pictures");
    ASSERT_EQ(0, s.OnReport(r.done, r.total)) << r.name;
    CopyProgressPicture p = MakeCopyProgressPicture(s);
    EXPECT_EQ(u"photo.jpg", p.name) << r.name;
    EXPECT_EQ(u"From 'Data' To 'My Pictures'", p.fromTo) << r.name;
    EXPECT_EQ(r.currentShown, p.current.shown) << r.name;
    EXPECT_EQ(r.overallShown, p.overall.shown) << r.name;
    if (p.current.shown) {
      EXPECT_EQ((ProgressRect{10, 23, r.currentFillRight, 43}), p.current.fill) << r.name;
      EXPECT_EQ((ProgressRect{13, 26, 233, 46}), p.current.shadow) << r.name;
      EXPECT_EQ(kProgressCurrentBar, p.current.frame) << r.name;
      EXPECT_EQ(r.currentText, p.current.text) << r.name;
    }
    if (p.overall.shown) {
      EXPECT_EQ((ProgressRect{10, 68, r.overallFillRight, 88}), p.overall.fill) << r.name;
      EXPECT_EQ((ProgressRect{13, 71, 233, 91}), p.overall.shadow) << r.name;
      EXPECT_EQ(r.overallText, p.overall.text) << r.name;
    }
  }
}

TEST(CopyProgressPicture, EqualReportsDrawTheSamePicture) {
  // The window redraws only when the picture changes: 1460-byte reports of a large file give
  // one picture per percent.
  CopyProgressState s;
  s.SetFileCount(1);
  s.SetCurrentFile(0, u"big.bin", u"a", u"My Documents");
  s.OnReport(1460, 256u << 20);
  CopyProgressPicture a = MakeCopyProgressPicture(s);
  s.OnReport(2920, 256u << 20);
  EXPECT_EQ(a, MakeCopyProgressPicture(s));
  s.OnReport(256u << 19, 256u << 20);
  EXPECT_NE(a, MakeCopyProgressPicture(s));
}

}  // namespace
}  // namespace kestrin

namespace kestrin {
namespace {

TEST(ProgressSendFilter, OnlyReportsThatChangeThePictureCrossToTheWindow) {
  ProgressSendFilter f;
  f.Reset();
  struct Step {
    const char* what;
    std::uint64_t done, total;
    bool sent;
    long answer;  // when not sent
  };
  auto run = [&](const Step& s) {
    long answer = 12345;
    bool sent = f.NeedsWindow(s.done, s.total, &answer);
    EXPECT_EQ(s.sent, sent) << s.what;
    if (!sent) {
      EXPECT_EQ(s.answer, answer) << s.what;
    }
  };
  const std::uint64_t big = 256ull << 20;
  for (const Step& s : {Step{"the first report", 0, 100, true, 0},
                        Step{"still 0 %", 0, 100, false, 0},
                        Step{"the first piece of a large file: 0 %", 1460, big, false, 0},
                        Step{"1 %", big / 100 + 1, big, true, 0},
                        Step{"still 1 %", big / 100 + 1460, big, false, 0}})
    run(s);
  f.NewTexts();
  run({"a new file: its first report", big / 100 + 2920, big, true, 0});
  f.Invalidate();
  run({"after the window was uncovered", big / 100 + 4380, big, true, 0});
  run({"and then quiet again", big / 100 + 5840, big, false, 0});
  f.Cancelled();
  run({"cancelled: stop at once, not sent", big / 100 + 7300, big, false, -1});
  run({"a new percentage changes nothing", big / 2, big, false, -1});
  f.NewTexts();
  run({"nor a new file", big / 2, big, false, -1});
  f.Reset();
  run({"the next window starts afresh", 0, 100, true, 0});
}

}  // namespace
}  // namespace kestrin

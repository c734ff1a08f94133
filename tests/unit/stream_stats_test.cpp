// The stream's figures: counters, rates between two readings, percentiles and the two texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "session/stream_stats.h"

namespace kestrin {
namespace {

TEST(StreamStats, CountsFromEveryThreadAndStartsAgainAtReset) {
  StreamStats s;
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&s] {
      for (int i = 0; i < 1000; ++i) s.CountSent(8);
    });
  for (std::uint32_t size : {100u, 5000u, 300u}) s.CountUpdate(size);
  s.CountReceived(5424);
  s.CountRefresh();
  s.CountDrawn();
  for (auto& t : senders) t.join();
  StreamTotals t = s.Totals();
  EXPECT_EQ(3u, t.updates);
  EXPECT_EQ(5400u, t.payloadBytes);
  EXPECT_EQ(5000u, t.largestUpdate);
  EXPECT_EQ(5424u, t.bytesIn);
  EXPECT_EQ(32000u, t.bytesOut);
  EXPECT_EQ(1u, t.refreshes);
  EXPECT_EQ(1u, t.drawn);
  s.Reset();
  EXPECT_EQ(0u, s.Totals().updates);
  EXPECT_EQ(0u, s.Totals().largestUpdate);
}

TEST(StreamStats, TimesAreTakenOnceAndBounded) {
  StreamStats s;
  for (std::uint32_t i = 0; i < 5000; ++i) s.AddDecodeMicros(i);
  s.AddPaintMicros(7);
  std::vector<std::uint32_t> decode, paint;
  s.TakeTimes(&decode, &paint);
  EXPECT_EQ(4096u, decode.size());  // more between two reads are not kept
  EXPECT_EQ(std::vector<std::uint32_t>{7}, paint);
  s.TakeTimes(&decode, &paint);
  EXPECT_TRUE(decode.empty());
  EXPECT_TRUE(paint.empty());
}

TEST(StreamStats, PercentileByNearestRank) {
  const struct {
    std::vector<std::uint32_t> samples;
    int percent;
    std::uint32_t want;
  } cases[] = {
      {{}, 50, 0},
      {{9}, 95, 9},
      {{5, 1, 4, 2, 3}, 50, 3},
      {{5, 1, 4, 2, 3}, 0, 1},
      {{5, 1, 4, 2, 3}, 100, 5},
      {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200}, 95, 190},
  };
  for (auto c : cases) EXPECT_EQ(c.want, Percentile(c.samples, c.percent)) << c.percent;
}

TEST(StreamStats, RatesBetweenTwoReadings) {
  StreamTotals before{60, 10000, 800, 9000, 500, 0, 58};
  StreamTotals now{120, 30000, 1600, 27000, 900, 2, 118};
  StreamFigures f = FiguresBetween(before, now, 2.0, 75.5);
  EXPECT_DOUBLE_EQ(30.0, f.receivedPerSecond);
  EXPECT_DOUBLE_EQ(30.0, f.drawnPerSecond);
  EXPECT_DOUBLE_EQ(10000.0, f.bytesInPerSecond);
  EXPECT_DOUBLE_EQ(400.0, f.bytesOutPerSecond);
  EXPECT_DOUBLE_EQ(225.0, f.averageUpdateBytes);
  EXPECT_EQ(900u, f.largestUpdate);
  EXPECT_EQ(2u, f.refreshes);
  // A reading from before a new session (the counters went back to zero) gives no rate.
  StreamFigures reset = FiguresBetween(now, StreamTotals{3, 100, 8, 50, 20, 0, 3}, 0.5, 0.5);
  EXPECT_DOUBLE_EQ(0.0, reset.receivedPerSecond);
  EXPECT_DOUBLE_EQ(0.0, reset.bytesInPerSecond);
  EXPECT_DOUBLE_EQ(0.0, FiguresBetween(before, now, 0.0, 1).receivedPerSecond);
}

TEST(StreamStats, TextAndCsvCarryTheSameFigures) {
  StreamFigures f;
  f.seconds = 3723;
  f.receivedPerSecond = 29.96;
  f.drawnPerSecond = 30;
  f.bytesInPerSecond = 1536;
  f.bytesOutPerSecond = 3;
  f.averageUpdateBytes = 5 * 1024 * 1024;
  f.largestUpdate = 153600;
  f.decodeMedianUs = 110;
  f.decodeP95Us = 2500;
  f.refreshes = 4;
  StreamSource s{u"IP", u"192.168.1.20", u"version 0x07000201, PocketPC", 240, 320, 16};
  std::u16string text = StatisticsText(s, f);
  for (const char16_t* line :
       {u"Road: IP (192.168.1.20)\r\n", u"Screen: 240x320, 16 bits per pixel", u"Frames received: 30.0 per second",
        u"Received: 1.5 KB per second", u"Sent: 3 B per second", u"Update size: 5.0 MB on average, 150.0 KB largest",
        u"Decode: 0.11 ms median, 2.50 ms at 95%", u"Refreshed after a gap: 4", u"Recording: none",
        u"Session length: 1:02:03"})
    EXPECT_NE(std::u16string::npos, text.find(line)) << std::string(line, line + std::char_traits<char16_t>::length(line));
  EXPECT_EQ("3723.0,30.0,30.0,1536,3,5242880,153600,110,2500,0,0,4,0,0", StatisticsCsvLine(f));
  // One column a figure.
  const std::string header = StatisticsCsvHeader();
  EXPECT_EQ(std::count(header.begin(), header.end(), ','), 13);
}

}  // namespace
}  // namespace kestrin

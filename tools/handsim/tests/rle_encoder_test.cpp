#include "tools/handsim/rle_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "display/display_buffer.h"

namespace kestrin::handsim {
namespace {

std::vector<std::uint8_t> Encode(const std::vector<std::uint16_t>& units) {
  std::vector<std::uint8_t> out(MaxEncodedSize(units.size()));
  out.resize(EncodeScreenRuns(units.data(), units.size(), out.data()));
  return out;
}

// Decodes with the desktop's own decoder into a target of exactly `units` units.
std::vector<std::uint16_t> Decode(const std::vector<std::uint8_t>& payload, std::size_t units, bool* complete) {
  ScreenRunsScan scan = ScanScreenRuns(payload.data(), std::uint32_t(payload.size()));
  *complete = scan.complete && scan.units == units;
  std::vector<std::uint8_t> target(units * 2 + 2, 0xEE);
  std::uint32_t written = DecodeScreenRuns(payload.data(), std::uint32_t(payload.size()), target.data(),
                                           std::uint32_t(units * 2));
  EXPECT_EQ(written, std::uint32_t(units * 2));
  EXPECT_EQ(target[units * 2], 0xEE) << "decoder wrote past the image";
  std::vector<std::uint16_t> out(units);
  for (std::size_t i = 0; i < units; ++i) out[i] = std::uint16_t(target[2 * i] | target[2 * i + 1] << 8);
  return out;
}

struct Case {
  const char* name;
  std::vector<std::uint16_t> units;
};

std::vector<Case> Cases() {
  std::mt19937 rng(7);
  std::vector<Case> cases;
  auto runs = [&](std::vector<std::size_t> lengths) {
    std::vector<std::uint16_t> u;
    std::uint16_t v = 1;
    for (std::size_t n : lengths) {
      u.insert(u.end(), n, v);
      v = std::uint16_t(v * 31 + 7);
    }
    return u;
  };
  cases.push_back({"single unit", {0xABCD}});
  cases.push_back({"two equal", {5, 5}});
  cases.push_back({"run boundaries", runs({1, 2, 3, 127, 128, 129, 130, 131, 258, 259, 260, 1})});
  cases.push_back({"literal boundaries", [] {
                     std::vector<std::uint16_t> u;
                     for (int n : {126, 127, 128, 254, 255}) {
                       for (int i = 0; i < n; ++i) u.push_back(std::uint16_t(i));
                       u.push_back(0xFFFF);
                       u.push_back(0xFFFF);
                     }
                     return u;
                   }()});
  cases.push_back({"alternating pairs and singles", [] {
                     std::vector<std::uint16_t> u;
                     for (int i = 0; i < 3000; ++i) u.insert(u.end(), {7, 7, std::uint16_t(i)});
                     return u;
                   }()});
  cases.push_back({"no two neighbours equal", [] {
                     std::vector<std::uint16_t> u(20000);
                     for (std::size_t i = 0; i < u.size(); ++i) u[i] = std::uint16_t(i);
                     return u;
                   }()});
  std::vector<std::uint16_t> noise(76800);
  for (auto& x : noise) x = std::uint16_t(rng());
  cases.push_back({"random noise 240x320", noise});
  std::vector<std::uint16_t> patchy(76800, 0);
  for (int k = 0; k < 400; ++k) {
    std::size_t at = rng() % patchy.size(), len = rng() % 300;
    std::uint16_t v = std::uint16_t(rng() % 4);  // few colours: many short runs
    for (std::size_t i = at; i < std::min(patchy.size(), at + len); ++i) patchy[i] = (rng() % 3) ? v : std::uint16_t(rng());
  }
  cases.push_back({"random patches", patchy});
  return cases;
}

TEST(HandsimEncoder, RoundTripsThroughTheDesktopDecoder) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> payload = Encode(c.units);
    EXPECT_LE(payload.size(), MaxEncodedSize(c.units.size()));
    bool complete = false;
    EXPECT_EQ(Decode(payload, c.units.size(), &complete), c.units);
    EXPECT_TRUE(complete) << "payload is not made of whole records covering the image exactly";
  }
}

TEST(HandsimEncoder, FitsTheImageWhateverItHolds) {
  // Images with few or no equal neighbours, sized around the record limits, and images that end
  // one unit after a run. Whatever it holds, the payload fits 2 bytes a unit, decodes to what the
  // encoder left in the units, and loses at most one unit in 129; an image whose exact code fits
  // is coded exactly.
  std::mt19937 rng(3);
  auto noise = [&](std::size_t n) {
    std::vector<std::uint16_t> u(n);
    for (auto& x : u) x = std::uint16_t(rng());
    return u;
  };
  std::vector<Case> cases = Cases();
  cases.push_back({"noise 240x320", noise(240 * 320)});
  cases.push_back({"noise 1080x1920", noise(1080 * 1920)});
  for (std::size_t n = 2; n <= 400; ++n) cases.push_back({"short noise", noise(n)});
  for (std::size_t n : {127 * 2 + 1, 129 * 3 + 1, 129 * 3 + 2, 129 * 40 - 1}) cases.push_back({"noise at a boundary", noise(n)});
  for (std::size_t run : {2, 5, 128, 129, 130, 258}) {
    std::vector<std::uint16_t> u = noise(1000);
    u.insert(u.end(), run, 0x5555);
    u.push_back(0x1234);
    cases.push_back({"noise, a run and one unit", u});
  }
  std::vector<std::uint16_t> mixed = noise(20000);
  for (std::size_t i = 0; i < mixed.size(); i += 300) std::fill_n(mixed.begin() + std::ptrdiff_t(i), 4, 0);
  cases.push_back({"noise with a few short runs", mixed});

  for (const Case& c : cases) {
    if (c.units.size() < 2) continue;  // one unit needs a 3-byte record: nothing fits 2 bytes
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.units.size()) + " units");
    std::vector<std::uint16_t> units = c.units;
    std::vector<std::uint8_t> payload(MaxEncodedSize(units.size()));
    bool changed = true;
    payload.resize(EncodeScreenRunsToFit(units.data(), units.size(), payload.data(), &changed));
    ASSERT_LE(payload.size(), 2 * units.size());
    bool complete = false;
    ASSERT_EQ(Decode(payload, units.size(), &complete), units);
    EXPECT_TRUE(complete);
    std::size_t lost = 0;
    for (std::size_t i = 0; i < units.size(); ++i) lost += units[i] != c.units[i];
    EXPECT_EQ(changed, lost > 0);
    EXPECT_LE(lost, units.size() / 129 + 1);
    const std::vector<std::uint8_t> exact = Encode(c.units);
    if (exact.size() <= 2 * units.size()) {
      EXPECT_EQ(payload, exact);
      EXPECT_FALSE(changed);
    } else {
      EXPECT_TRUE(changed);
    }
  }
}

TEST(HandsimEncoder, UsesTheShortestRecords) {
  // 129 equal units are one run record; 130 are a run and a one-unit literal; two equal units are a
  // run; 127 distinct units are one literal record.
  EXPECT_EQ(Encode(std::vector<std::uint16_t>(129, 0x1234)), (std::vector<std::uint8_t>{0xFF, 0x34, 0x12}));
  EXPECT_EQ(Encode(std::vector<std::uint16_t>(130, 0x1234)),
            (std::vector<std::uint8_t>{0xFF, 0x34, 0x12, 0x01, 0x34, 0x12}));
  EXPECT_EQ(Encode({0xF800, 0x07E0}), (std::vector<std::uint8_t>{0x02, 0x00, 0xF8, 0xE0, 0x07}));
  EXPECT_EQ(Encode({0x001F, 0x001F}), (std::vector<std::uint8_t>{0x80, 0x1F, 0x00}));
  std::vector<std::uint16_t> distinct(127);
  for (std::size_t i = 0; i < distinct.size(); ++i) distinct[i] = std::uint16_t(i);
  auto lit = Encode(distinct);
  ASSERT_EQ(lit.size(), 1u + 2 * 127);
  EXPECT_EQ(lit[0], 127);
  EXPECT_TRUE(Encode({}).empty());
}

TEST(HandsimEncoder, FlatScreenIsSmall) {
  std::vector<std::uint16_t> flat(240 * 320, 0xEF7D);
  EXPECT_LT(Encode(flat).size(), 3000u);
}

TEST(HandsimEncoder, DeltasRebuildEveryFrameInTheDisplayBuffer) {
  // A key image and a chain of deltas, applied by the desktop's display buffer, reproduce every
  // frame exactly, including deltas that change nothing or everything.
  const int w = 64, h = 48;
  const std::size_t units = std::size_t(w) * h;
  DisplayBuffer display;
  ASSERT_TRUE(display.Open(w, h, 16));
  std::mt19937 rng(11);
  std::vector<std::uint16_t> prev(units), cur(units), scratch(units);
  std::vector<std::uint8_t> out(MaxEncodedSize(units));
  for (auto& u : cur) u = std::uint16_t(rng() % 3);
  for (int frame = 0; frame < 40; ++frame) {
    std::size_t n;
    std::uint16_t seq = std::uint16_t(frame);
    if (frame == 0)
      n = EncodeScreenRuns(cur.data(), units, out.data());
    else
      n = EncodeDeltaRuns(cur.data(), prev.data(), units, scratch.data(), out.data());
    ASSERT_LE(n, std::size_t(display.imageBytes()));
    std::copy(out.begin(), out.begin() + std::ptrdiff_t(n), display.receiveBuffer());
    ASSERT_EQ(display.ApplyUpdate(seq, std::uint32_t(n)), UpdateResult::Applied) << "frame " << frame;
    ASSERT_EQ(0, std::memcmp(display.pixels(), cur.data(), units * 2)) << "frame " << frame;
    prev = cur;
    switch (frame % 4) {
      case 0: break;  // an empty delta next
      case 1: for (auto& u : cur) u = std::uint16_t(~u); break;  // everything changes
      default:
        for (int k = 0; k < 30; ++k) cur[rng() % units] = std::uint16_t(rng());
    }
  }
}

}  // namespace
}  // namespace kestrin::handsim

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include <thread>
#include <atomic>

#include "display/display_buffer.h"
#include "display/draw.h"
#include "display/memory_surface.h"
#include "display/repaint_requests.h"
#include "display/scaler.h"

namespace kestrin {
namespace {

std::vector<std::uint32_t> WeightsOf(const ContributionList& l, int u) {
  return {l.Weights(u), l.Weights(u) + (l.right[std::size_t(u)] - l.left[std::size_t(u)] + 1)};
}

TEST(Contributions, HalfScaleRows) {
  const ContributionList l = CalcContributions(120, 240, 0.5);
  ASSERT_EQ(120, l.n);
  EXPECT_EQ(6, l.windowSize);
  EXPECT_EQ(0, l.left[0]);
  EXPECT_EQ(1, l.right[0]);
  EXPECT_EQ((std::vector<std::uint32_t>{43690, 21845}), WeightsOf(l, 0));
  for (int u = 1; u < 119; ++u) {
    EXPECT_EQ(2 * u - 1, l.left[std::size_t(u)]) << u;
    EXPECT_EQ(2 * u + 1, l.right[std::size_t(u)]) << u;
    EXPECT_EQ((std::vector<std::uint32_t>{16384, 32767, 16384}), WeightsOf(l, u)) << u;
  }
  EXPECT_EQ(237, l.left[119]);
  EXPECT_EQ(239, l.right[119]);
  EXPECT_EQ((std::vector<std::uint32_t>{16384, 32767, 16384}), WeightsOf(l, 119));
}

TEST(Contributions, UnitScaleHasOneFullTap) {
  const ContributionList l = CalcContributions(50, 50, 1.0);
  EXPECT_EQ(4, l.windowSize);
  for (int u = 0; u < 50; ++u) {
    EXPECT_EQ(u, l.left[std::size_t(u)]);
    EXPECT_EQ(u, l.right[std::size_t(u)]);
    EXPECT_EQ(65535u, l.Weights(u)[0]);
  }
}

TEST(Contributions, TapsStayInsideTheSourceAndWeightsAddUpToOne) {
  struct Row {
    int n, s;
  } rows[] = {{1, 1}, {1, 240}, {53, 240}, {168, 240}, {79, 240}, {2, 3}, {319, 320}, {48, 1080}, {400, 320}, {7, 2}};
  for (const Row& r : rows) {
    const ContributionList l = CalcContributions(r.n, r.s, double(r.n) / r.s);
    ASSERT_EQ(r.n, l.n) << r.n << "/" << r.s;
    for (int u = 0; u < r.n; ++u) {
      const int left = l.left[std::size_t(u)], right = l.right[std::size_t(u)];
      ASSERT_LE(0, left) << r.n << "/" << r.s << " u " << u;
      ASSERT_LE(left, right) << r.n << "/" << r.s << " u " << u;
      ASSERT_LT(right, r.s) << r.n << "/" << r.s << " u " << u;
      ASSERT_LE(right - left + 1, l.windowSize) << r.n << "/" << r.s << " u " << u;
      std::uint64_t sum = 0;
      for (std::uint32_t w : WeightsOf(l, u)) sum += w;
      ASSERT_EQ(65535u, sum) << r.n << "/" << r.s << " u " << u;
    }
  }
}

TEST(Contributions, RefusesNonsense) {
  for (auto [n, s, scale] : {std::tuple{0, 240, 0.5}, std::tuple{120, 0, 0.5}, std::tuple{-3, 240, 0.5},
                             std::tuple{120, 240, 0.0}, std::tuple{120, 240, -1.0},
                             std::tuple{120, 240, std::nan("")}, std::tuple{120, 240, 1e-300}}) {
    const ContributionList l = CalcContributions(n, s, scale);
    EXPECT_EQ(0, l.n) << n << " " << s << " " << scale;
    EXPECT_TRUE(l.left.empty());
  }
}

// A flat area keeps its exact colour through both passes, whatever the colour and the scale.
TEST(ScaleRowColumn, FlatAreasKeepTheirColour) {
  struct Row {
    int sw, sh, dw, dh;
  } rows[] = {{240, 320, 120, 160}, {240, 320, 79, 106}, {176, 220, 123, 154}, {33, 17, 5, 3}};
  const std::uint16_t colours[] = {0xFFFF, 0xEF7D, 0xF800, 0x07E0, 0x001F, 0x0841, 0x8410, 0x39E7, 0xC618};
  for (const Row& r : rows) {
    const ContributionList across = CalcContributions(r.dw, r.sw, double(r.dw) / r.sw);
    const ContributionList down = CalcContributions(r.dh, r.sh, double(r.dh) / r.sh);
    for (std::uint16_t c : colours) {
      std::vector<std::uint16_t> src(std::size_t(r.sw) * r.sh, c), mid(std::size_t(r.dw) * r.sh),
          out(std::size_t(r.dw) * r.dh);
      for (int y = 0; y < r.sh; ++y) ScaleRow(src.data(), r.sw, mid.data(), r.dw, y, across);
      for (std::uint16_t p : mid) ASSERT_EQ(c, p) << std::hex << c << std::dec << " " << r.dw << "x" << r.dh;
      for (int x = 0; x < r.dw; ++x) ScaleColumn(mid.data(), r.dw, out.data(), r.dw, r.dh, x, down);
      for (std::uint16_t p : out) ASSERT_EQ(c, p) << std::hex << c << std::dec << " " << r.dw << "x" << r.dh;
    }
  }
}

TEST(ScaleRowColumn, SumsAreWeightedAndRounded) {
  // Row 0 at half scale: 43690 * p0 + 21845 * p1 per channel field, rounded to the nearest level.
  const std::uint16_t src[4] = {PackRgb565(248, 0, 80), PackRgb565(0, 252, 160), 0, 0};
  std::uint16_t out[2] = {};
  ScaleRow(src, 4, out, 2, 0, CalcContributions(2, 4, 0.5));
  // Fields: red 31 and 0 -> 20.66 -> 21; green 0 and 63 -> 21.0 -> 21; blue 10 and 20 -> 13.33 -> 13.
  EXPECT_EQ(std::uint16_t(21 << 11 | 21 << 5 | 13), out[0]);
}

std::vector<std::uint16_t> RandomImage(std::mt19937& rng, int w, int h) {
  std::vector<std::uint16_t> img(std::size_t(w) * h);
  for (auto& p : img) p = std::uint16_t(rng());
  // Flat patches and extremes too, where the rounding and the clamps show.
  for (int i = 0; i < w * h / 5; ++i) img[std::size_t(rng() % img.size())] = (rng() & 1) ? 0xFFFF : 0;
  return img;
}

// The filtered reduction as ScaleRow and ScaleColumn define it, one row and one column at a time.
std::vector<std::uint16_t> ReferenceReduce(const std::vector<std::uint16_t>& src, int sw, int sh, int dw, int dh) {
  std::vector<std::uint16_t> mid(std::size_t(dw) * sh), out(std::size_t(dw) * dh);
  const ContributionList across = CalcContributions(dw, sw, double(dw) / sw);
  const ContributionList down = CalcContributions(dh, sh, double(dh) / sh);
  for (int y = 0; y < sh; ++y) ScaleRow(src.data(), sw, mid.data(), dw, y, across);
  for (int x = 0; x < dw; ++x) ScaleColumn(mid.data(), dw, out.data(), dw, dh, x, down);
  return out;
}

std::vector<ScalerPath> PathsHere() {
  std::vector<ScalerPath> paths{ScalerPath::Portable};
  if (BestScalerPath() != ScalerPath::Portable) paths.push_back(ScalerPath::Sse2);
  if (BestScalerPath() == ScalerPath::Avx2) paths.push_back(ScalerPath::Avx2);
  return paths;
}

TEST(ScalePaths, EveryPathGivesTheSamePixels) {
  std::mt19937 rng(77);
  struct Row {
    int sw, sh, dw, dh;
  } rows[] = {{240, 320, 120, 160}, {240, 320, 168, 224}, {240, 320, 79, 106}, {240, 320, 53, 71},
              {241, 317, 120, 158}, {33, 17, 32, 16},     {16, 16, 1, 1},      {480, 640, 96, 128},
              {100, 60, 99, 60},    {50, 40, 25, 80},     {1, 5, 1, 2},        {3, 200, 2, 199},
              {800, 480, 560, 336}};
  for (const Row& r : rows) {
    const auto src = RandomImage(rng, r.sw, r.sh);
    const auto want = ReferenceReduce(src, r.sw, r.sh, r.dw, r.dh);
    const ContributionList across = CalcContributions(r.dw, r.sw, double(r.dw) / r.sw);
    const ContributionList down = CalcContributions(r.dh, r.sh, double(r.dh) / r.sh);
    for (ScalerPath path : PathsHere()) {
      // Guard units after each block catch a pass that writes past its image.
      std::vector<std::uint16_t> mid(std::size_t(r.dw) * r.sh + 64, 0xABCD), out(std::size_t(r.dw) * r.dh + 64, 0xABCD);
      ScaleRows(path, src.data(), r.sw, r.sh, mid.data(), across);
      ScaleColumns(path, mid.data(), r.dw, out.data(), down);
      for (std::size_t i = 0; i < 64; ++i) {
        ASSERT_EQ(0xABCD, mid[mid.size() - 1 - i]) << ScalerPathName(path);
        ASSERT_EQ(0xABCD, out[out.size() - 1 - i]) << ScalerPathName(path);
      }
      out.resize(want.size());
      for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(want[i], out[i]) << ScalerPathName(path) << " " << r.sw << "x" << r.sh << " -> " << r.dw << "x"
                                   << r.dh << " at " << i % r.dw << "," << i / r.dw;
      // The workspace runs both passes interleaved, and twice to reuse what it keeps.
      ScaleWorkspace ws;
      for (int round = 0; round < 2; ++round) {
        std::vector<std::uint16_t> fused(want.size() + 64, 0xABCD);
        ASSERT_TRUE(ws.Reduce(path, src.data(), r.sw, r.sh, fused.data(), r.dw, r.dh));
        for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(0xABCD, fused[fused.size() - 1 - i]) << ScalerPathName(path);
        fused.resize(want.size());
        ASSERT_TRUE(fused == want) << ScalerPathName(path) << " workspace " << r.sw << "x" << r.sh << " -> " << r.dw
                                   << "x" << r.dh;
      }
    }
  }
}

void AppendLiterals(std::vector<std::uint8_t>& out, const std::uint16_t* units, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 127) {
    const std::size_t n = std::min<std::size_t>(127, count - i);
    out.push_back(std::uint8_t(n));
    for (std::size_t k = 0; k < n; ++k) {
      out.push_back(std::uint8_t(units[i + k]));
      out.push_back(std::uint8_t(units[i + k] >> 8));
    }
  }
}

void Send(DisplayBuffer& d, std::uint16_t seq, const std::vector<std::uint8_t>& payload) {
  ASSERT_LE(payload.size(), std::size_t(d.imageBytes()));
  std::memcpy(d.receiveBuffer(), payload.data(), payload.size());
  ASSERT_EQ(UpdateResult::Applied, d.ApplyUpdate(seq, std::uint32_t(payload.size())));
}

// A screen whose every pixel says where it is. All literals would not fit one payload, so the
// first half comes as a key image and the second as a delta over the black rest.
void FillGradient(DisplayBuffer& d) {
  const std::size_t units = std::size_t(d.width()) * d.height(), half = units / 2;
  std::vector<std::uint16_t> img(units);
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t x = std::uint32_t(i % d.width()), y = std::uint32_t(i / d.width());
    img[i] = PackRgb565(x * 255 / d.width(), y * 255 / d.height(), (x ^ y) & 0xFF);
  }
  std::vector<std::uint8_t> key, delta;
  AppendLiterals(key, img.data(), half);
  Send(d, 0, key);
  for (std::size_t i = 0; i < half; i += 129) {
    const std::size_t n = std::min<std::size_t>(129, half - i);
    if (n >= 2)
      delta.insert(delta.end(), {std::uint8_t(0x80 | (n - 2)), 0, 0});
    else
      delta.insert(delta.end(), {1, 0, 0});
  }
  AppendLiterals(delta, img.data() + half, units - half);
  Send(d, 1, delta);
  ASSERT_EQ(0, std::memcmp(d.pixels(), img.data(), 2 * units));
}

// Pixel (x, y) from the top of an image whose first row in memory is the bottom row.
std::uint16_t TopDown(const std::vector<std::uint16_t>& img, int w, int h, int x, int y) {
  return img[std::size_t(h - 1 - y) * w + x];
}

TEST(DrawScreen, ChoosesBetweenStretchAndFilter) {
  DisplayBuffer d;
  ASSERT_TRUE(d.Open(240, 320, 16));
  struct Row {
    const char* name;
    bool filter;
    int dw, dh;
    DrawResult want;
  } rows[] = {
      {"filter off, reduced", false, 120, 160, DrawResult::Stretched},
      {"filter off, enlarged", false, 480, 640, DrawResult::Stretched},
      {"filter on, 1:1", true, 240, 320, DrawResult::Stretched},
      {"filter on, enlarged", true, 720, 960, DrawResult::Stretched},
      {"filter on, one pixel narrower", true, 239, 320, DrawResult::Filtered},
      {"filter on, reduced", true, 48, 64, DrawResult::Filtered},
      {"empty destination", true, 0, 64, DrawResult::NotDrawn},
  };
  for (const Row& r : rows) {
    MemorySurface s(800, 1000);
    EXPECT_EQ(r.want, Draw(d, s, {0, 0, r.dw, r.dh}, {0, 0, 240, 320}, r.filter)) << r.name;
    EXPECT_EQ(r.want == DrawResult::Stretched ? 1 : 0, s.stretchCalls) << r.name;
    EXPECT_EQ(r.want == DrawResult::Filtered ? 1 : 0, s.blitCalls) << r.name;
  }
  EXPECT_NE(nullptr, d.scaledBuffer());
  d.Close();
  MemorySurface s(10, 10);
  EXPECT_EQ(DrawResult::NotDrawn, Draw(d, s, {0, 0, 5, 5}, {0, 0, 240, 320}, true));
}

TEST(DrawScreen, FilteredReductionLandsRowByRowAtItsPlace) {
  // Odd widths (53) give rows that are not 4-byte aligned; the vertical enlargement (60 -> 90
  // high while 40 -> 21 wide) gives a result larger than the image itself.
  struct Row {
    int sw, sh, dw, dh, x0, y0;
  } rows[] = {{240, 320, 53, 71, 7, 5}, {240, 320, 120, 160, 0, 0}, {40, 60, 21, 90, 3, 2}};
  for (const Row& r : rows) {
    DisplayBuffer d;
    ASSERT_TRUE(d.Open(r.sw, r.sh, 16));
    FillGradient(d);
    std::vector<std::uint16_t> src(std::size_t(r.sw) * r.sh);
    std::memcpy(src.data(), d.pixels(), src.size() * 2);
    const auto want = ReferenceReduce(src, r.sw, r.sh, r.dw, r.dh);
    for (ScalerPath path : PathsHere()) {
      MemorySurface s(r.dw + 20, r.dh + 20, 0x123456);
      ASSERT_EQ(DrawResult::Filtered,
                Draw(d, s, {r.x0, r.y0, r.x0 + r.dw, r.y0 + r.dh}, {0, 0, r.sw, r.sh}, true, path));
      for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
          const bool inside = x >= r.x0 && x < r.x0 + r.dw && y >= r.y0 && y < r.y0 + r.dh;
          if (inside)
            ASSERT_EQ(TopDown(want, r.dw, r.dh, x - r.x0, y - r.y0), s.At565(x, y))
                << ScalerPathName(path) << " " << r.dw << "x" << r.dh << " at " << x << "," << y;
          else
            ASSERT_EQ(0x123456u, s.At(x, y)) << x << "," << y;
        }
    }
  }
}

TEST(DrawScreen, WhiteScreenAtHalfStaysWhite) {
  DisplayBuffer d;
  ASSERT_TRUE(d.Open(240, 320, 16));
  std::uint8_t* p = d.receiveBuffer();
  std::uint32_t len = 0;
  for (int left = 240 * 320; left > 0;) {
    const int n = std::min(129, left);  // 76800 = 595 * 129 + 45
    p[len++] = std::uint8_t(0x80 | (n - 2));
    p[len++] = 0xFF;
    p[len++] = 0xFF;
    left -= n;
  }
  ASSERT_EQ(UpdateResult::Applied, d.ApplyUpdate(0, len));
  for (ScalerPath path : PathsHere()) {
    MemorySurface s(120, 160);
    ASSERT_EQ(DrawResult::Filtered, Draw(d, s, {0, 0, 120, 160}, {0, 0, 240, 320}, true, path));
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 120; ++x) ASSERT_EQ(0xFFFF, s.At565(x, y)) << ScalerPathName(path) << " " << x << "," << y;
  }
}

TEST(DrawScreen, BlackStaysBlackAndOtherDepthsAreStretched) {
  DisplayBuffer d;
  ASSERT_TRUE(d.Open(240, 320, 16));
  MemorySurface s(120, 160, 0xFFFFFF);
  ASSERT_EQ(DrawResult::Filtered, Draw(d, s, {0, 0, 120, 160}, {0, 0, 240, 320}, true));
  for (std::uint32_t p : s.pixels()) ASSERT_EQ(0u, p);
  ASSERT_TRUE(d.Open(240, 320, 8));  // the scaler would read past an 8-bit image
  EXPECT_EQ(DrawResult::Stretched, Draw(d, s, {0, 0, 120, 160}, {0, 0, 240, 320}, true));
}

TEST(DrawScreen, PlainStretchShowsTheTopRowOnTop) {
  DisplayBuffer d;
  ASSERT_TRUE(d.Open(4, 2, 16));
  // Memory row 0 is the bottom of the screen.
  const std::uint8_t payload[] = {0x82, 0x1F, 0x00, 0x82, 0x00, 0xF8};
  std::memcpy(d.receiveBuffer(), payload, sizeof payload);
  ASSERT_EQ(UpdateResult::Applied, d.ApplyUpdate(0, sizeof payload));
  MemorySurface s(8, 4);
  ASSERT_EQ(DrawResult::Stretched, Draw(d, s, {0, 0, 8, 4}, {0, 0, 4, 2}, true));
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(0xF800, s.At565(x, 0));
    EXPECT_EQ(0xF800, s.At565(x, 1));
    EXPECT_EQ(0x001F, s.At565(x, 2));
    EXPECT_EQ(0x001F, s.At565(x, 3));
  }
}

// Runs where a value repeats, literals elsewhere.
std::vector<std::uint8_t> EncodeUnits(const std::vector<std::uint16_t>& units) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0, pending = 0;
  auto flush = [&](std::size_t end) {
    AppendLiterals(out, units.data() + end - pending, pending);
    pending = 0;
  };
  while (i < units.size()) {
    std::size_t n = 1;
    while (i + n < units.size() && units[i + n] == units[i] && n < 129) ++n;
    if (n >= 2) {
      flush(i);
      out.insert(out.end(), {std::uint8_t(0x80 | (n - 2)), std::uint8_t(units[i]), std::uint8_t(units[i] >> 8)});
    } else {
      ++pending;
    }
    i += n;
  }
  flush(i);
  return out;
}

// The view's paints, drawn in parts, against a whole redraw after every paint: random updates
// (rectangles of flat colour or noise, sometimes a key image, sometimes a delta whose payload
// stops early so that the previous delta takes part), a few of them between paints, paints for
// other reasons, and changes of zoom, filter and scaler path on the way.
TEST(DrawInParts, EveryPaintEqualsAWholeRedraw) {
  std::mt19937 rng(2024);
  struct Row {
    int sw, sh;
  } rows[] = {{240, 320}, {97, 61}, {176, 220}};
  const int zooms[] = {50, 33, 70, 100, 150, 200, 47};
  for (const Row& r : rows) {
    DisplayBuffer d;
    ASSERT_TRUE(d.Open(r.sw, r.sh, 16));
    FillGradient(d);
    const int units = r.sw * r.sh;
    MemorySurface view(r.sw * 2 + 4, r.sh * 2 + 4, 0x654321);
    int zoom = 50;
    bool filter = true;
    ScalerPath path = PathsHere().back();
    PixelRect dest{0, 0, r.sw / 2, r.sh / 2};
    // The first paint draws everything, as the window's first WM_PAINT does.
    DrawUpdate first;
    first.changed.Add(PixelRect{0, 0, r.sw, r.sh});
    first.clip = PixelRect{0, 0, view.width(), view.height()};
    Draw(d, view, dest, {0, 0, r.sw, r.sh}, filter, first, path);
    for (int step = 0; step < 150; ++step) {
      DrawUpdate update;
      const int updates = int(rng() % 4);
      for (int k = 0; k < updates; ++k) {
        std::vector<std::uint16_t> delta(std::size_t(units), 0);
        const int x0 = int(rng() % r.sw), y0 = int(rng() % r.sh);
        const int x1 = std::min(r.sw, x0 + 1 + int(rng() % 40)), y1 = std::min(r.sh, y0 + 1 + int(rng() % 40));
        const bool noise = rng() % 2;
        const std::uint16_t flat = std::uint16_t(rng());
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) delta[std::size_t(y) * r.sw + x] = noise ? std::uint16_t(rng()) : flat;
        std::vector<std::uint8_t> payload = EncodeUnits(delta);
        std::uint16_t seq = std::uint16_t(1 + rng() % 1000);
        if (rng() % 12 == 0) {
          seq = 0;  // a key image of the first units
          payload.resize(std::min<std::size_t>(payload.size(), 3 * (rng() % 40)));
        } else if (rng() % 6 == 0) {
          payload.resize(payload.size() / 2);  // the previous delta takes part past the end
        }
        std::memcpy(d.receiveBuffer(), payload.data(), payload.size());
        d.ApplyUpdate(seq, std::uint32_t(payload.size()));
        update.changed.Add(d.LastChange());
      }
      if (rng() % 10 == 0) {
        zoom = zooms[rng() % std::size(zooms)];
        filter = rng() % 4 != 0;
        const std::vector<ScalerPath> paths = PathsHere();
        path = paths[rng() % paths.size()];
        dest = PixelRect{0, 0, (r.sw * zoom + 50) / 100, (r.sh * zoom + 50) / 100};
        update.clip = PixelRect{0, 0, view.width(), view.height()};  // the frame repaints all
      } else {
        update.clip = MapChangedArea(update.changed, dest, r.sw, r.sh).Bounds();
        if (rng() % 5 == 0) {  // uncovered by another window as well
          const int x = int(rng() % dest.right), y = int(rng() % dest.bottom);
          ChangedArea both;
          both.Add(update.clip);
          both.Add(PixelRect{x, y, x + 1 + int(rng() % 30), y + 1 + int(rng() % 30)});
          update.clip = both.Bounds();
        }
      }
      Draw(d, view, dest, {0, 0, r.sw, r.sh}, filter, update, path);

      MemorySurface whole(view.width(), view.height(), 0x654321);
      Draw(d, whole, dest, {0, 0, r.sw, r.sh}, filter, path);
      for (int y = 0; y < dest.bottom; ++y)
        for (int x = 0; x < dest.right; ++x)
          ASSERT_EQ(whole.At(x, y), view.At(x, y)) << r.sw << "x" << r.sh << " zoom " << zoom << " filter " << filter
                                                   << " " << ScalerPathName(path) << " step " << step << " at " << x
                                                   << "," << y;
    }
  }
}

// A paint after a small change draws little: the point of drawing in parts.
TEST(DrawInParts, ASmallChangeDrawsASmallPart) {
  for (int zoom : {50, 100, 200}) {
    DisplayBuffer d;
    ASSERT_TRUE(d.Open(240, 320, 16));
    FillGradient(d);
    const PixelRect dest{0, 0, 240 * zoom / 100, 320 * zoom / 100};
    MemorySurface view(dest.right, dest.bottom);
    DrawUpdate first;
    first.changed.Add(PixelRect{0, 0, 240, 320});
    first.clip = dest;
    Draw(d, view, dest, {0, 0, 240, 320}, true, first);
    std::vector<std::uint16_t> delta(240 * 320, 0);
    for (int y = 100; y < 110; ++y)
      for (int x = 60; x < 70; ++x) delta[std::size_t(y) * 240 + x] = 0x1234;
    const auto payload = EncodeUnits(delta);
    std::memcpy(d.receiveBuffer(), payload.data(), payload.size());
    ASSERT_EQ(UpdateResult::Applied, d.ApplyUpdate(5, std::uint32_t(payload.size())));
    DrawUpdate update;
    update.changed = d.LastChange();
    update.clip = MapChangedArea(update.changed, dest, 240, 320).Bounds();
    const std::int64_t before = view.pixelsDrawn;
    Draw(d, view, dest, {0, 0, 240, 320}, true, update);
    const std::int64_t drawn = view.pixelsDrawn - before;
    // 10 x 10 source pixels with a margin of a few destination pixels round them.
    const std::int64_t side = 10 * zoom / 100 + 8;
    EXPECT_GT(drawn, 0) << zoom;
    EXPECT_LE(drawn, side * side) << zoom;
  }
}

// Stretch spans: a stretch of the span alone maps every destination pixel in it to the same
// source pixel as the whole stretch does, for a stretch that picks floor((x + c) * s / d) for
// any fixed offset c, and the span covers the clip.
TEST(DrawInParts, StretchSpansSitOnTheWholeStretchesGrid) {
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    const int s = 1 + int(rng() % 400), d = 1 + int(rng() % 1200);
    const int a = int(rng() % d), b = a + 1 + int(rng() % (d - a));
    const StretchSpan span = StretchSpanFor(s, d, a, b);
    ASSERT_LE(span.destFirst, a) << s << " " << d;
    ASSERT_GE(span.destEnd, b) << s << " " << d;
    ASSERT_LE(span.destEnd, d);
    ASSERT_LE(span.sourceEnd, s);
    ASSERT_EQ(std::int64_t(span.destFirst) * s, std::int64_t(span.sourceFirst) * d);
    ASSERT_EQ(std::int64_t(span.destEnd) * s, std::int64_t(span.sourceEnd) * d);
    for (double c : {0.0, 0.5}) {
      const int ws = span.sourceEnd - span.sourceFirst, wd = span.destEnd - span.destFirst;
      for (int x = span.destFirst; x < span.destEnd; ++x) {
        const int whole = int(std::floor((x + c) * s / d));
        const int part = span.sourceFirst + int(std::floor((x - span.destFirst + c) * ws / wd));
        ASSERT_EQ(whole, part) << s << " " << d << " x " << x << " c " << c;
      }
    }
  }
}

// One request per paint, however many updates come meanwhile, and nothing lost between them: a
// session thread adding areas while a UI thread takes them ends with every area taken.
TEST(RepaintRequestsTest, OneRequestPerPaintAndNoAreaLost) {
  RepaintRequests r;
  ChangedArea a, b;
  a.Add(PixelRect{0, 0, 10, 10});
  b.Add(PixelRect{50, 50, 60, 70});
  EXPECT_TRUE(r.Add(a));
  EXPECT_FALSE(r.Add(b));
  EXPECT_FALSE(r.Add(a));
  ChangedArea got = r.Take();
  EXPECT_EQ(2, got.count);
  EXPECT_TRUE(r.Pending().Empty());
  EXPECT_TRUE(r.Add(b));  // the paint has begun: the next change asks again
  EXPECT_EQ(1, r.Pending().count);

  // Threads: every row added is taken exactly once overall, and requests never outnumber takes + 1.
  RepaintRequests shared;
  std::atomic<int> requests{0};
  std::atomic<bool> done{false};
  std::vector<char> seen(2000, 0);
  std::thread session([&] {
    for (int y = 0; y < 2000; ++y) {
      ChangedArea one;
      one.Add(PixelRect{0, y, 1, y + 1});
      if (shared.Add(one)) ++requests;
    }
    done = true;
  });
  int takes = 0;
  auto mark = [&](const ChangedArea& t) {
    for (int i = 0; i < t.count; ++i)
      for (int y = t.rects[i].top; y < t.rects[i].bottom; ++y) seen[std::size_t(y)] = 1;
  };
  while (!done.load()) {
    mark(shared.Take());
    ++takes;
    EXPECT_LE(requests.load(), takes + 1);
  }
  session.join();
  mark(shared.Take());
  for (int y = 0; y < 2000; ++y) ASSERT_EQ(1, seen[std::size_t(y)]) << y;
}

}  // namespace
}  // namespace kestrin

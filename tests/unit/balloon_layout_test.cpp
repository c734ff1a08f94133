#include "app/balloon_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

namespace kestrin::balloon {
namespace {

struct AnchorCase {
  const char* name;
  std::optional<Rect> area;
  Point expected;
};

TEST(BalloonAnchor, FollowsTheTaskbarEdge) {
  const AnchorCase cases[] = {
      {"no notification area", std::nullopt, {994, 738}},
      {"taskbar at the bottom", Rect{900, 728, 1024, 768}, {900, 728}},
      {"taskbar on the left", Rect{0, 700, 60, 768}, {60, 700}},
      {"taskbar at the top", Rect{900, 0, 1024, 40}, {900, 40}},
      {"taskbar on the right", Rect{964, 700, 1024, 768}, {964, 700}},
  };
  for (const AnchorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BalloonAnchor(c.area, 1024, 768), c.expected);
  }
}

Point TipOnScreen(const Layout& l) { return {l.window.left + l.stem[0].x, l.window.top + l.stem[0].y}; }

// What must hold for every layout: the announced size, the stem inside the body's width and on
// the right side, the window inside the work area sideways and the body inside it vertically.
void ExpectSound(const Layout& l, const Rect& wa) {
  const int w = l.window.Width(), h = l.window.Height();
  EXPECT_GE(l.window.left, wa.left);
  EXPECT_LE(l.window.right, wa.right);
  EXPECT_GE(l.window.top + l.body.top, wa.top);
  EXPECT_LE(l.window.top + l.body.bottom, wa.bottom);
  EXPECT_EQ(l.body.Width(), w);
  EXPECT_EQ(l.body.Height(), h - kStemBand);
  for (const Point& p : l.stem) {
    EXPECT_GE(p.x, kMargin);
    EXPECT_LE(p.x, w - kMargin);
  }
  // One vertical edge, 20 wide, 20 high, tip on the outer edge.
  EXPECT_EQ(l.stem[0].x, l.stem[1].x);
  EXPECT_EQ(std::abs(l.stem[2].x - l.stem[1].x), kStemBand);
  EXPECT_EQ(l.stem[0].y, l.stemAtTop ? 1 : h - 2);
  EXPECT_EQ(std::abs(l.stem[1].y - l.stem[0].y), kStemBand);
  EXPECT_EQ(l.stem[1].y, l.stem[2].y);
  // The text sits 8 in from the sides, inside the body.
  EXPECT_EQ(l.text.left, kMargin);
  EXPECT_EQ(l.text.right, w - kMargin);
  EXPECT_GE(l.text.top, l.body.top);
  EXPECT_LE(l.text.bottom, l.body.bottom);
}

struct LayoutCase {
  const char* name;
  Rect workArea;
  Point anchor;
  bool stemAtTop;
  bool tipOnAnchor;
};

TEST(BalloonLayout, PlacesBodyAwayFromTheTaskbarWithTheStemOnTheAnchor) {
  const LayoutCase cases[] = {
      // Wine's taskbar has no notification window: the fallback anchor.
      {"fallback anchor, bottom right", {0, 0, 1024, 748}, {994, 738}, false, true},
      {"taskbar at the bottom", {0, 0, 1024, 728}, {900, 728}, false, true},
      {"taskbar at the top", {0, 40, 1024, 768}, {900, 40}, true, true},
      {"upper left quadrant", {0, 0, 1024, 768}, {200, 100}, true, true},
      {"lower left quadrant", {0, 0, 1024, 768}, {200, 600}, false, true},
      // The anchor hugs the work area's left edge: the window is pushed right and the stem goes
      // as far left as the body allows.
      {"taskbar on the left", {60, 0, 1024, 768}, {60, 700}, false, false},
      {"anchor at the right edge", {0, 0, 1024, 728}, {1022, 728}, false, false},
      {"second monitor to the right", {1024, 0, 2048, 728}, {2000, 728}, false, true},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    Layout l = LayoutBalloon(c.anchor, c.workArea, 150, 28);
    EXPECT_EQ(l.window.Width(), 150 + 16);
    EXPECT_EQ(l.window.Height(), 28 + 44);
    EXPECT_EQ(l.stemAtTop, c.stemAtTop);
    ExpectSound(l, c.workArea);
    Point tip = TipOnScreen(l);
    if (c.tipOnAnchor) {
      EXPECT_EQ(tip, c.anchor);
    } else {
      EXPECT_LE(std::abs(tip.x - c.anchor.x), kMargin) << "tip x " << tip.x;
    }
    // With the stem at the bottom the body is above the anchor, with it at the top below.
    if (c.stemAtTop) {
      EXPECT_GE(l.window.top + l.body.top, c.anchor.y);
    } else {
      EXPECT_LE(l.window.top + l.body.bottom, c.anchor.y);
    }
  }
}

TEST(BalloonLayout, StemSitsAtAQuarterOrThreeQuartersOfTheWidth) {
  const Rect wa{0, 0, 1024, 768};
  // Width 216: (216 - 20) / 4 = 49 in the left half, 147 in the right half.
  Layout left = LayoutBalloon({300, 600}, wa, 200, 20);
  EXPECT_EQ(left.stem[0].x, 49);
  EXPECT_EQ(left.stem[2].x, 69);
  Layout right = LayoutBalloon({700, 600}, wa, 200, 20);
  EXPECT_EQ(right.stem[2].x, 147);
  EXPECT_EQ(right.stem[0].x, 167);
}

TEST(BalloonLayout, WrapsAtHalfTheWorkAreaAndFitsTallTextOnScreen) {
  const Rect wa{0, 0, 1024, 748};
  EXPECT_EQ(MaxTextWidth(wa), 512);
  // A measurement wider than the wrap width (one unbreakable word) is held to it.
  Layout wide = LayoutBalloon({994, 738}, wa, 900, 14);
  EXPECT_EQ(wide.window.Width(), 512 + 16);
  ExpectSound(wide, wa);
  // A text taller than the screen (a hostile handset label) is cut so the balloon still fits.
  Layout tall = LayoutBalloon({994, 738}, wa, 300, 5000);
  EXPECT_EQ(tall.window.Height(), 748);
  ExpectSound(tall, wa);
}

TEST(BalloonLayout, EmptyTextStillHoldsTheStem) {
  const Rect wa{0, 0, 1024, 748};
  for (Point anchor : {Point{994, 738}, Point{10, 10}, Point{1020, 5}}) {
    Layout l = LayoutBalloon(anchor, wa, 0, 0);
    EXPECT_EQ(l.window.Width(), kStemBand + 2 * kMargin);
    ExpectSound(l, wa);
  }
}

TEST(BalloonLayout, MarginsStemAndCornersGrowWithTheDpi) {
  const Rect wa{0, 0, 1536, 1128};
  struct Case {
    int dpi;
    Sizes sizes;
  };
  const Case cases[] = {{96, {8, 20, 24, 16, 44}}, {144, {12, 30, 36, 24, 66}}, {192, {16, 40, 48, 32, 88}},
                        {120, {10, 25, 30, 20, 55}}, {0, {8, 20, 24, 16, 44}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    const Sizes z = SizesFor(c.dpi);
    EXPECT_EQ(std::tie(z.margin, z.stemBand, z.cornerEllipse, z.extraWidth, z.extraHeight),
              std::tie(c.sizes.margin, c.sizes.stemBand, c.sizes.cornerEllipse, c.sizes.extraWidth,
                       c.sizes.extraHeight));
    const Layout l = LayoutBalloon({1500, 1100}, wa, 300, 60, c.dpi);
    EXPECT_EQ(l.window.Width(), 300 + z.extraWidth);
    EXPECT_EQ(l.window.Height(), 60 + z.extraHeight);
    EXPECT_EQ(l.body.Height(), l.window.Height() - z.stemBand);
    EXPECT_EQ(std::abs(l.stem[2].x - l.stem[1].x), z.stemBand);
    EXPECT_EQ(std::abs(l.stem[1].y - l.stem[0].y), z.stemBand);
    EXPECT_EQ(l.text.left, z.margin);
    EXPECT_EQ(l.text.Height(), 60);
    EXPECT_EQ(TipOnScreen(l), (Point{1500, 1100}));
  }
}

}  // namespace
}  // namespace kestrin::balloon

#include <gtest/gtest.h>

#include <vector>

#include "skin/skin_hit.h"

namespace kestrin::skin {
namespace {

TEST(SkinHit, MulDivRoundsHalvesAwayFromZero) {
  struct Row {
    int a, b, c, result;
  };
  const Row rows[] = {
      {150, 100, 200, 75}, {1, 100, 200, 1},      {3, 100, 200, 2},      {-1, 100, 200, -1},
      {-3, 100, 200, -2},  {2, 100, 300, 1},      {1, 100, 300, 0},      {5, 100, -200, -3},
      {7, 100, 0, -1},     {INT32_MAX, 2, 1, -1}, {INT32_MIN, 1, 1, -1}, {INT32_MAX, 100, 100, INT32_MAX},
  };
  for (const Row& r : rows) EXPECT_EQ(r.result, MulDiv(r.a, r.b, r.c)) << r.a << "*" << r.b << "/" << r.c;
}

TEST(SkinHit, MousePointWordsAreSigned) {
  EXPECT_EQ((Point{5, -1}), PointFromMouseParam(0xFFFF0005u));
  EXPECT_EQ((Point{-32768, 32767}), PointFromMouseParam(0x7FFF8000u));
}

std::vector<SkinButton> TwoButtons() {
  SkinButton a, b;
  a.text = u"a";
  a.rectangle = {10, 20, 30, 40};
  b.text = u"b";
  b.rectangle = {25, 20, 60, 40};  // overlaps a; a is first in the file
  return {a, b};
}

TEST(SkinHit, FindButtonMapsFramePointsToPictureCoordinates) {
  const std::vector<SkinButton> buttons = TwoButtons();
  struct Row {
    int x, y, zoom;
    Point shift;
    const char16_t* found;  // nullptr: none
  };
  const Row rows[] = {
      {10, 20, 100, {}, u"a"},   // left and top edges are inside
      {9, 20, 100, {}, nullptr},
      {29, 39, 100, {}, u"a"},
      {30, 39, 100, {}, u"b"},   // a's right edge is outside; b starts before it
      {27, 30, 100, {}, u"a"},   // the first button in the list wins
      {60, 30, 100, {}, nullptr},
      {59, 40, 100, {}, nullptr},  // bottom edge outside
      {20, 40, 200, {}, u"a"},     // 20 × 100 / 200 = 10
      {19, 40, 200, {}, u"a"},     // 9.5 rounds to 10
      {18, 40, 200, {}, nullptr},  // 9
      {5, 10, 50, {}, u"a"},       // 10, 20
      {4, 10, 50, {}, nullptr},
      {110, 220, 100, {100, 200}, u"a"},  // full-screen shift
      {10, 20, 100, {100, 200}, nullptr},
      {10, 20, 0, {}, nullptr},
  };
  for (const Row& r : rows) {
    const SkinButton* b = FindButton(buttons, Point{r.x, r.y}, r.zoom, r.shift);
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " at " << r.zoom);
    if (r.found == nullptr) {
      EXPECT_EQ(nullptr, b);
    } else {
      ASSERT_NE(nullptr, b);
      EXPECT_EQ(std::u16string(r.found), b->text);
    }
  }
}

TEST(SkinHit, FullScreenShiftAndScaledRectangles) {
  SkinControl screen;
  screen.rectangle = {21, 40, 261, 360};
  EXPECT_EQ((Point{0, 0}), PictureShift(false, Point{300, 100}, &screen, 200));
  EXPECT_EQ((Point{0, 0}), PictureShift(true, Point{300, 100}, nullptr, 200));
  EXPECT_EQ((Point{300 - 42, 100 - 80}), PictureShift(true, Point{300, 100}, &screen, 200));
  EXPECT_EQ((Point{300 - 32, 100 - 60}), PictureShift(true, Point{300, 100}, &screen, 150));  // 31.5 → 32

  EXPECT_EQ((SkinRect{15, 30, 45, 60}), ScaleRect(SkinRect{10, 20, 30, 40}, 150));
  EXPECT_EQ((SkinRect{3, 5, 8, 10}), ScaleRect(SkinRect{5, 9, 15, 19}, 50));  // halves round up
}

}  // namespace
}  // namespace kestrin::skin

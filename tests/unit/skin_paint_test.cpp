#include <gtest/gtest.h>

#include "skin/skin_paint.h"
#include "skin/skin_pointer.h"
#include "skin_fixture.h"

namespace kestrin::skin {
namespace {

// A 30 × 40 picture with a 30 × 40 hover picture; buttons inside, across the edge, outside and
// empty.
class SkinPaintTest : public SkinFiles {
 protected:
  void SetUp() override {
    SkinFiles::SetUp();
    WriteBytes(u"small.bmp", SolidBmp(20, 20, 0x778899));
    const std::string buttons =
        "<button position=\"3,7,10,5\"/>"     // inside
        "<button position=\"25,35,10,10\"/>"  // across the bottom-right corner
        "<button position=\"-4,-2,6,6\"/>"    // across the top-left corner
        "<button position=\"40,0,5,5\"/>"     // beside the picture
        "<button position=\"5,5,0,9\"/>";     // no width
    ASSERT_EQ(Skin::kOk, skin_.Load(WriteSkin("<s backgroundimage=\"NAME_bg.bmp\" hoverimage=\"NAME_hover.bmp\">"
                                              "<control position=\"4,6,20,20\"/>" + buttons + "</s>")));
    ASSERT_EQ(Skin::kOk, bare_.Load(WriteSkin("<s backgroundimage=\"NAME_bg.bmp\">" + buttons + "</s>", u"bare.xml")));
    ASSERT_EQ(Skin::kOk, smallHover_.Load(WriteSkin(
                             "<s backgroundimage=\"NAME_bg.bmp\" hoverimage=\"NAME_small.bmp\">" + buttons + "</s>",
                             u"smallhover.xml")));
  }
  Skin skin_, bare_, smallHover_;
};

TEST_F(SkinPaintTest, PictureAndDrawnRectangleFollowZoomAndShift) {
  struct Row {
    int zoom;
    Point shift;
    SkinRect picture, drawn;
  } rows[] = {
      {100, {0, 0}, {0, 0, 30, 40}, {0, 0, 30, 40}},
      {300, {0, 0}, {0, 0, 90, 120}, {0, 0, 90, 120}},
      {50, {0, 0}, {0, 0, 15, 20}, {0, 0, 15, 20}},
      {20, {0, 0}, {0, 0, 6, 8}, {0, 0, 6, 8}},
      {150, {0, 0}, {0, 0, 45, 60}, {0, 0, 45, 60}},
      {200, {-8, 300}, {0, 0, 60, 80}, {-8, 300, 52, 380}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.zoom);
    const SkinPaintPlan plan = PlanSkinPaint(skin_, r.zoom, r.shift, nullptr);
    EXPECT_EQ(r.picture, plan.picture);
    EXPECT_EQ(r.drawn, plan.drawn);
    EXPECT_EQ(r.shift, plan.shift);
    EXPECT_FALSE(plan.hover);
  }
}

TEST_F(SkinPaintTest, HoverPartIsTheButtonOnTheHoverPicture) {
  struct Row {
    const char* name;
    const Skin* skin;
    int button;
    int zoom;
    bool hover;
    SkinRect source, target;
  } rows[] = {
      {"inside", &skin_, 0, 100, true, {3, 7, 13, 12}, {3, 7, 13, 12}},
      {"inside at 300", &skin_, 0, 300, true, {3, 7, 13, 12}, {9, 21, 39, 36}},
      {"inside at 150 rounds", &skin_, 0, 150, true, {3, 7, 13, 12}, {5, 11, 20, 18}},
      {"cut at the bottom right", &skin_, 1, 200, true, {25, 35, 30, 40}, {50, 70, 60, 80}},
      {"cut at the top left", &skin_, 2, 100, true, {0, 0, 2, 4}, {0, 0, 2, 4}},
      {"beside the picture", &skin_, 3, 100, false, {}, {}},
      {"no width", &skin_, 4, 100, false, {}, {}},
      {"no hover picture", &bare_, 0, 100, false, {}, {}},
      {"smaller hover picture", &smallHover_, 1, 100, false, {}, {}},
      {"smaller hover picture, inside", &smallHover_, 0, 100, true, {3, 7, 13, 12}, {3, 7, 13, 12}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const SkinPaintPlan plan = PlanSkinPaint(*r.skin, r.zoom, {}, &r.skin->Buttons()[r.button]);
    EXPECT_EQ(r.hover, plan.hover);
    if (!r.hover) continue;
    EXPECT_EQ(r.source, plan.hoverSource);
    EXPECT_EQ(r.target, plan.hoverTarget);
  }
}

// The hover part lands where the mouse rules put the hover rectangle, and the shifted picture
// puts the hovered button under the pointer that found it.
TEST_F(SkinPaintTest, HoverTargetMatchesThePointersHoverRectangle) {
  for (int zoom : {50, 80, 100, 130, 200, 300}) {
    SCOPED_TRACE(zoom);
    const Point shift{37, -11};
    SkinPointer ptr;
    const SkinRect scaled = ScaleRect(skin_.Buttons()[0].rectangle, zoom);
    const Point p{scaled.left + shift.x + (scaled.right - scaled.left) / 2,
                  scaled.top + shift.y + (scaled.bottom - scaled.top) / 2};
    ASSERT_EQ(&skin_.Buttons()[0], ptr.OnMouseMove(skin_, p, 0, zoom, shift).showTip);
    const SkinPaintPlan plan = PlanSkinPaint(skin_, zoom, shift, ptr.Hovered());
    EXPECT_EQ(ptr.HoverRect(), plan.hoverTarget);
  }
}

TEST(SkinBackBuffer, MadeAnewOnlyWhenMissingOrOfAnotherSize) {
  const SkinRect s{0, 0, 90, 120};
  EXPECT_TRUE(NeedsNewBackBuffer(false, 90, 120, s));
  EXPECT_FALSE(NeedsNewBackBuffer(true, 90, 120, s));
  EXPECT_TRUE(NeedsNewBackBuffer(true, 90, 121, s));
  EXPECT_TRUE(NeedsNewBackBuffer(true, 30, 120, s));
}

}  // namespace
}  // namespace kestrin::skin

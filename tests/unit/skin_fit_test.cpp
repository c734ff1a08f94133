// Fitting skins to handsets: the shipped skin chosen for a screen, where the screen goes in the
// hole, turning a skin with the screen, and the picture at a zoom.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "skin/skin.h"
#include "skin/skin_fit.h"
#include "skin_fixture.h"

namespace kestrin::skin {
namespace {

// Each row names a screen size and the skin expected for it. Where no hole is big enough, the
// choice turns on the scale each hole allows: for 1920 x 1080 an 800 x 480 hole allows 800/1920 =
// 5/12 across and 480/1080 = 4/9 down, and the smaller of the two counts. A size of 0 x 0 still
// has to yield a skin, a fixed one for each kind of handset.
TEST(ChooseShippedSkin, TheHoleThatShowsTheScreenLargest) {
  struct Row {
    bool smartphone;
    int w, h;
    const char16_t* file;
  } rows[] = {
      {false, 240, 320, u"skins\\pocketpc\\pocketpc.xml"},
      {false, 320, 240, u"skins\\pocketpc_320x240\\pocketpc_320x240.xml"},
      {false, 480, 640, u"skins\\pocketpc_480x640\\pocketpc_480x640.xml"},
      {false, 800, 480, u"skins\\pocketpc_800x480\\pocketpc_800x480.xml"},
      {false, 240, 240, u"skins\\pocketpc_240x240\\pocketpc_240x240.xml"},
      // No hole fits: the one that shows it largest (WVGA shows 1080 x 1920 at 5/12).
      {false, 1080, 1920, u"skins\\pocketpc_480x800\\pocketpc_480x800.xml"},
      {false, 1920, 1080, u"skins\\pocketpc_800x480\\pocketpc_800x480.xml"},
      // Smaller than every hole: the smallest that holds it.
      {false, 200, 150, u"skins\\pocketpc_240x240\\pocketpc_240x240.xml"},
      {false, 0, 0, u"skins\\pocketpc\\pocketpc.xml"},
      {true, 176, 220, u"skins\\smartphone\\smartphone.xml"},
      {true, 220, 176, u"skins\\smartphone_320x240\\smartphone_320x240.xml"},
      {true, 240, 320, u"skins\\smartphone_240x320\\smartphone_240x320.xml"},
      {true, 480, 640, u"skins\\smartphone_240x320\\smartphone_240x320.xml"},
      {true, 0, 0, u"skins\\smartphone\\smartphone.xml"},
  };
  // The message names the handset kind and size because the loop runs every row under one test
  // name.
  for (const Row& r : rows) {
    EXPECT_EQ(std::u16string(r.file), ChooseShippedSkin(r.smartphone, r.w, r.h).file)
        << (r.smartphone ? "Smartphone " : "Pocket PC ") << r.w << "x" << r.h;
  }
}

// The expected rectangles are left, top, right, bottom within the box. The screen is first sized
// by the zoom, then shrunk with its proportions kept if the box is too small, and the space left
// over is halved. For 320 x 240 at 50 % in a 120 x 160 box, 160 x 120 shrinks to 120 x 90, which
// leaves 70 rows, so top is 35 and bottom 125. A screen smaller than the box is not enlarged: 200
// x 300 keeps its size and gets margins of 20 and 10.
TEST(FitScreen, WholeAndCentredInTheHole) {
  struct Row {
    const char* name;
    int w, h, zoom, boxW, boxH;
    SkinRect want;
  } rows[] = {
      {"equal", 240, 320, 100, 240, 320, {0, 0, 240, 320}},
      {"smaller, centred", 200, 300, 100, 240, 320, {20, 10, 220, 310}},
      {"at 200 %", 240, 320, 200, 480, 640, {0, 0, 480, 640}},
      {"taller: height limits", 1080, 1920, 100, 240, 320, {30, 0, 210, 320}},
      {"wider: width limits", 640, 480, 100, 240, 320, {0, 70, 240, 250}},
      {"turned into portrait", 320, 240, 50, 120, 160, {0, 35, 120, 125}},
      {"no screen", 0, 0, 100, 240, 320, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(r.want, FitScreen(r.w, r.h, r.zoom, r.boxW, r.boxH)) << r.name;
}

// The portrait hole is 240 wide and 320 high. A square screen or a square hole has no direction to
// disagree with, so neither counts as turned.
TEST(TurnedAgainstHole, OnlyWhenBothStandAndDiffer) {
  const SkinRect portrait{30, 66, 270, 386}, square{0, 0, 240, 240};
  EXPECT_TRUE(TurnedAgainstHole(320, 240, portrait));
  EXPECT_FALSE(TurnedAgainstHole(240, 320, portrait));
  EXPECT_FALSE(TurnedAgainstHole(240, 240, portrait));
  EXPECT_FALSE(TurnedAgainstHole(320, 240, square));
}

// Each pixel holds its own index, y * w + x, so an expected pixel list shows directly which source
// pixel landed where.
std::unique_ptr<PixelImage> Numbered(int w, int h) {
  std::vector<std::uint32_t> px;
  for (int i = 0; i < w * h; ++i) px.push_back(std::uint32_t(i));
  return std::make_unique<PixelImage>(w, h, std::move(px));
}

// A target pixel's centre is mapped back to the source and the fraction dropped. At 150 % the six
// columns map to (x + 0.5) * 4 / 6, giving 0, 1, 1, 2, 3, 3, and the three rows map to 0, 1, 1, so
// the second source row appears twice.
TEST(ScalePicture, TakesThePixelUnderEachCentre) {
  const auto picture = Numbered(4, 2);
  const auto half = ScalePicture(*picture, 50);  // 2 x 1: centres at source x 1 and 3, row 1
  ASSERT_NE(nullptr, half);
  EXPECT_EQ((std::vector<std::uint32_t>{5, 7}), half->Pixels());
  const auto one_and_half = ScalePicture(*picture, 150);  // 6 x 3
  ASSERT_NE(nullptr, one_and_half);
  EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7, 4, 5, 5, 6, 7, 7}),
            one_and_half->Pixels());
  EXPECT_EQ(picture->Pixels(), ScalePicture(*picture, 100)->Pixels());
  // A zoom that leaves no pixels yields a null pointer, so callers have to check the result before
  // using it.
  EXPECT_EQ(nullptr, ScalePicture(*picture, 10));  // 0 x 0
}

// Adds nothing to the fixture; it gives the turning tests a suite name of their own.
class SkinTurn : public SkinFiles {};

TEST_F(SkinTurn, PicturesButtonsAndHoleTurnAndComeBack) {
  // A 30 x 40 picture; the button at its top-left corner, the hole below it.
  Skin skin;
  ASSERT_EQ(Skin::kOk, skin.Load(WriteSkin(
                           "<s backgroundimage=\"NAME_bg.bmp\" hoverimage=\"NAME_hover.bmp\">"
                           "<button position=\"0,0,10,5\" command=\"home\"/><control position=\"2,10,20,25\"/></s>")));
  std::vector<std::uint32_t> before;
  ASSERT_TRUE(skin.Background()->CopyPixels(&before));

  // Clockwise, a point (x, y) goes to (40 - y, x), 40 being the height before the turn. The hole
  // 2,10,22,35 therefore becomes 5,2,30,22: its old bottom edge gives the new left one.
  ASSERT_TRUE(skin.Turn(1));  // a quarter clockwise: 40 x 30, the top-left corner goes top-right
  EXPECT_EQ(1, skin.QuarterTurns());
  EXPECT_EQ(40, skin.Width());
  EXPECT_EQ(30, skin.Height());
  EXPECT_EQ(40, skin.HoverImage()->Width());
  EXPECT_EQ((SkinRect{35, 0, 40, 10}), skin.Buttons()[0].rectangle);
  EXPECT_EQ((SkinRect{5, 2, 30, 22}), skin.Screen()->rectangle);

  // The argument counts quarters from the skin as loaded, not from its present state. Added to the
  // turn before, 3 would make a full circle and leave the button at 0,0,10,5.
  ASSERT_TRUE(skin.Turn(3));
  EXPECT_EQ((SkinRect{0, 20, 5, 30}), skin.Buttons()[0].rectangle);  // a quarter the other way: bottom-left
  ASSERT_TRUE(skin.Turn(0));
  EXPECT_EQ((SkinRect{0, 0, 10, 5}), skin.Buttons()[0].rectangle);
  EXPECT_EQ((SkinRect{2, 10, 22, 35}), skin.Screen()->rectangle);
  std::vector<std::uint32_t> after;
  ASSERT_TRUE(skin.Background()->CopyPixels(&after));
  // The pixels must match exactly after the round trip, so turning may not lose or resample
  // anything.
  EXPECT_EQ(before, after);
}

TEST_F(SkinTurn, PixelsTurnAQuarterClockwise) {
  // 3 x 2:  0 1 2      turned:  3 0
  //         3 4 5               4 1
  //                             5 2
  struct Loader final : SkinImageLoader {
    // The path is ignored, so the skin file can name a picture that does not exist.
    std::unique_ptr<SkinImage> Load(const std::u16string&) override { return Numbered(3, 2); }
  } loader;
  Skin skin(&loader);
  ASSERT_EQ(Skin::kOk, skin.Load(WriteSkin("<s backgroundimage=\"any.bmp\"/>")));
  ASSERT_TRUE(skin.Turn(1));
  std::vector<std::uint32_t> px;
  ASSERT_TRUE(skin.Background()->CopyPixels(&px));
  EXPECT_EQ(2, skin.Width());
  // Row by row, the target pixel (x, y) is the source pixel (y, 1 - x). Unequal sides make a
  // mix-up of width and height show.
  EXPECT_EQ((std::vector<std::uint32_t>{3, 0, 4, 1, 5, 2}), px);
}

}  // namespace
}  // namespace kestrin::skin

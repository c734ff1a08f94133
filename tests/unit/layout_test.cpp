#include "app/layout.h"

#include <gtest/gtest.h>

#include "commands/command_ids.h"

namespace kestrin::layout {
namespace {

struct ZoomCase {
  const char* name;
  unsigned command;
  int from;
  int to;
};

class ZoomCommandTest : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomCommandTest, GivesTheNewZoom) {
  EXPECT_EQ(ZoomAfterCommand(GetParam().command, GetParam().from), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomCommandTest,
    ::testing::Values(ZoomCase{"InFrom290CapsAt300", ID_ZOOM_IN, 290, 300},
                      ZoomCase{"InAt300Stays", ID_ZOOM_IN, 300, 300},
                      ZoomCase{"InFrom100", ID_ZOOM_IN, 100, 120},
                      ZoomCase{"OutFrom30CapsAt20", ID_ZOOM_OUT, 30, 20},
                      ZoomCase{"OutAt20Stays", ID_ZOOM_OUT, 20, 20},
                      ZoomCase{"OutFrom100Gives80", ID_ZOOM_OUT, 100, 80},
                      ZoomCase{"Preset50", ID_ZOOM_50, 80, 50},
                      ZoomCase{"Preset100", ID_ZOOM_100, 80, 100},
                      ZoomCase{"Preset200", ID_ZOOM_200, 80, 200},
                      ZoomCase{"Preset300", ID_ZOOM_300, 80, 300},
                      ZoomCase{"PresetEqualToCurrent", ID_ZOOM_200, 200, 200},
                      ZoomCase{"NotAZoomCommand", ID_ROTATE, 140, 140}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutScale, RoundsHalvesAwayFromZeroLikeMulDiv) {
  EXPECT_EQ(Scale(176, 70), 123);   // 123.2
  EXPECT_EQ(Scale(220, 70), 154);
  EXPECT_EQ(Scale(1, 50), 1);       // 0.5 rounds up
  EXPECT_EQ(Scale(3, 50), 2);       // 1.5
  EXPECT_EQ(Scale(-3, 50), -2);     // -1.5 rounds away from zero
  EXPECT_EQ(Scale(240, 150), 360);
  EXPECT_EQ(Scale(20000000, 300), 60000000);  // the product needs 64 bits
}

TEST(LayoutScale, ZoomedScreenIsCutTo16Bits) {
  EXPECT_EQ(ZoomedScreen(176, 220, 70), (Size{123, 154}));
  EXPECT_EQ(ZoomedScreen(240, 320, 300), (Size{720, 960}));
  EXPECT_EQ(ZoomedScreen(30000, 10, 300), (Size{90000 & 0xFFFF, 30}));
}

FrameMetrics Metrics() { return {4, 19, 19, 50, true}; }

TEST(LayoutOuterSize, WithoutSkinAndSessionTheClientIs240WideAndAsTallAsTheRebar) {
  OuterSizeInput in;
  in.metrics = Metrics();
  EXPECT_EQ(OuterWindowSize(in), (Size{240 + 8, 19 + 8 + 50}));
  in.metrics.rebarVisible = false;
  EXPECT_EQ(OuterWindowSize(in), (Size{248, 27}));
}

TEST(LayoutOuterSize, WithoutSkinFollowsTheZoomedScreen) {
  OuterSizeInput in;
  in.metrics = Metrics();
  in.connected = true;
  in.screenWidth = 240;
  in.screenHeight = 320;
  in.zoom = 150;
  EXPECT_EQ(OuterWindowSize(in), (Size{360 + 8, 480 + 19 + 8 + 50}));
  in.zoom = 70;
  in.screenWidth = 176;
  in.screenHeight = 220;
  EXPECT_EQ(OuterWindowSize(in), (Size{123 + 8, 154 + 77}));
}

TEST(LayoutOuterSize, WithSkinFollowsTheBackgroundAndNeedsASession) {
  OuterSizeInput in;
  in.metrics = Metrics();
  in.showSkin = true;
  in.skinBackground = {300, 600};
  in.zoom = 50;
  EXPECT_EQ(OuterWindowSize(in), std::nullopt);
  in.connected = true;
  EXPECT_EQ(OuterWindowSize(in), (Size{150 + 8, 300 + 19 + 19 + 8}));
  in.showMenu = false;
  EXPECT_EQ(OuterWindowSize(in), (Size{150, 300}));
}

TEST(LayoutViewPlacement, SitsDirectlyUnderTheRebar) {
  ViewPlacementInput in;
  in.client = {0, 0, 360, 530};
  in.rebarVisible = true;
  in.rebarHeight = 50;
  in.connected = true;
  in.screenWidth = 240;
  in.screenHeight = 320;
  in.zoom = 150;
  EXPECT_EQ(ViewPlacement(in), (Rect{0, 50, 360, 530}));
  in.connected = false;
  EXPECT_EQ(ViewPlacement(in), (Rect{0, 50, 0, 50}));
}

TEST(LayoutViewPlacement, SkinScreenControlIsZoomedAndIgnoresTheRebar) {
  ViewPlacementInput in;
  in.client = {0, 0, 400, 800};
  in.rebarVisible = true;
  in.rebarHeight = 50;
  in.showSkin = true;
  in.skinScreen = Rect{41, 101, 281, 421};
  in.zoom = 50;
  EXPECT_EQ(ViewPlacement(in), (Rect{21, 51, 141, 211}));
  in.skinScreen.reset();
  EXPECT_EQ(ViewPlacement(in), (Rect{0, 50, 400, 800}));
}

TEST(LayoutViewPlacement, FullScreenCentresAndMayGoNegative) {
  ViewPlacementInput in;
  in.client = {0, 0, 1034, 778};
  in.connected = true;
  in.screenWidth = 240;
  in.screenHeight = 320;
  in.zoom = 200;
  in.fullScreen = true;
  in.desktop = {1024, 768};
  EXPECT_EQ(ViewPlacement(in), (Rect{272, 64, 752, 704}));
  in.zoom = 300;  // 720 x 960: taller than the screen
  EXPECT_EQ(ViewPlacement(in), (Rect{152, -96, 872, 864}));
  in.desktop = {1025, 767};
  in.zoom = 100;  // (1025-240)/2 = 392, (767-320)/2 = 223 in integer division
  EXPECT_EQ(ViewPlacement(in), (Rect{392, 223, 632, 543}));
}

TEST(LayoutFullScreen, SecondEntryKeepsTheFirstSavedZoomAndLeavingSwapsBack) {
  ZoomState s{120, 200, 100, false};
  EXPECT_TRUE(EnterFullScreen(s));
  EXPECT_EQ(s.zoom, 200);
  EXPECT_EQ(s.savedZoom, 120);
  s.zoom = 260;  // zoomed while in full screen
  EXPECT_FALSE(EnterFullScreen(s));
  EXPECT_EQ(s.savedZoom, 120);
  EXPECT_EQ(s.zoom, 260);
  EXPECT_TRUE(LeaveFullScreen(s));
  EXPECT_EQ(s.zoom, 120);
  EXPECT_EQ(s.zoomOnMaximized, 260);
  EXPECT_FALSE(s.fullScreen);
  EXPECT_FALSE(LeaveFullScreen(s));
  EXPECT_EQ(s.zoom, 120);
}

}  // namespace
}  // namespace kestrin::layout

namespace kestrin::layout {
namespace {

// A window that grows past the work area's edge moves back just far enough; one inside stays put.
TEST(LayoutKeepInside, MovesOnlyAsFarAsItMust) {
  const Rect work{0, 0, 1024, 738};  // a taskbar below
  struct Row {
    const char* name;
    Rect window;
    Point at;
  } rows[] = {
      {"inside: stays", {100, 100, 500, 600}, {100, 100}},
      {"touching the edges: stays", {0, 0, 1024, 738}, {0, 0}},
      {"past the bottom", {100, 300, 580, 1000}, {100, 38}},
      {"past the right and bottom", {800, 500, 1200, 900}, {624, 338}},
      {"past the left and top", {-50, -20, 300, 200}, {0, 0}},
      {"taller than the work area: top on the top", {100, 50, 500, 1050}, {100, 0}},
      {"wider and taller: top-left on the corner", {200, 100, 1400, 1000}, {0, 0}},
  };
  for (const Row& r : rows) EXPECT_EQ(r.at, KeepInside(r.window, work)) << r.name;
  // A work area that does not start at 0 (a second monitor, a taskbar on the left).
  EXPECT_EQ((Point{1024 + 60, 10}), KeepInside({1000, 10, 1400, 700}, {1024 + 60, 0, 2048, 768}));
}

TEST(LayoutDpi, ZoomTurnsIntoMonitorPixelsAt96DpiPerHandsetPixel) {
  struct Row {
    int zoom, dpi, pixels;
  };
  const Row rows[] = {{100, 96, 100}, {100, 144, 150}, {100, 192, 200}, {50, 120, 63},  // 62.5 up
                      {20, 144, 30},  {300, 192, 600}, {33, 144, 50}};
  for (const Row& r : rows) EXPECT_EQ(PixelZoom(r.zoom, r.dpi), r.pixels) << r.zoom << "% at " << r.dpi;
  EXPECT_EQ(ScaleForDpi(16, 144), 24);
  EXPECT_EQ(ScaleForDpi(16, 120), 20);
  EXPECT_EQ(ScaleForDpi(-3, 144), -5);  // -4.5 away from zero, like Scale
}

struct FitCase {
  const char* name;
  int width, height;  // handset screen (0: no session)
  bool skin;
  int dpi;
  bool fullScreen;
  Size area;
  int fit;
};

class FitZoomTest : public ::testing::TestWithParam<FitCase> {};

// Frame metrics {4, 19, 19, 50}: 8 pixels of width and 77 of height around the view; a skin of
// 300 x 600 without decorations has none.
TEST_P(FitZoomTest, IsTheLargestZoomWhoseWindowFits) {
  const FitCase& c = GetParam();
  FitInput in;
  in.frame.metrics = Metrics();
  in.frame.connected = c.width > 0;
  in.frame.screenWidth = c.width;
  in.frame.screenHeight = c.height;
  in.frame.showSkin = c.skin;
  in.frame.showMenu = !c.skin;
  in.frame.skinBackground = {300, 600};
  in.dpi = c.dpi;
  in.fullScreen = c.fullScreen;
  in.area = c.area;
  const int fit = FitZoom(in);
  EXPECT_EQ(fit, c.fit);
  if (fit == kMaxZoom || fit == kMinZoom || !in.frame.connected) return;
  // One per cent more no longer fits.
  for (int z : {fit, fit + 1}) {
    OuterSizeInput at = in.frame;
    at.zoom = PixelZoom(z, c.dpi);
    Size need = c.fullScreen ? Size{Scale(c.width, at.zoom), Scale(c.height, at.zoom)} : *OuterWindowSize(at);
    EXPECT_EQ(need.cx <= c.area.cx && need.cy <= c.area.cy, z == fit) << "zoom " << z;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitZoomTest,
    ::testing::Values(FitCase{"TallHandsetOnSmallDesktop", 1080, 1920, false, 96, false, {1024, 748}, 34},
                      FitCase{"TallHandsetAt144Dpi", 1080, 1920, false, 144, false, {1024, 748}, 22},
                      FitCase{"SmallHandsetStopsShortOf300", 240, 320, false, 96, false, {1024, 748}, 209},
                      FitCase{"SmallHandsetAt192Dpi", 240, 320, false, 192, false, {2048, 1496}, 221},
                      FitCase{"WideHandsetIsHeldByTheWidth", 640, 240, false, 96, false, {1024, 748}, 158},
                      FitCase{"SkinFollowsItsPicture", 240, 320, true, 96, false, {1024, 748}, 124},
                      FitCase{"SkinWithoutSessionHasNothingToFit", 0, 0, true, 96, false, {1024, 748}, 300},
                      FitCase{"NoSessionHasNothingToFit", 0, 0, false, 96, false, {100, 100}, 300},
                      FitCase{"RoomyDesktopAllows300", 240, 320, false, 96, false, {1920, 1200}, 300},
                      FitCase{"NotEvenTheSmallestFits", 1080, 1920, false, 96, false, {200, 300}, 20},
                      FitCase{"FullScreenFitsTheScreenAlone", 240, 320, false, 96, true, {1024, 768}, 240}),
    [](const auto& info) { return std::string(info.param.name); });

struct WithinCase {
  const char* name;
  unsigned command;
  int shown, fit;
  ZoomChoice result;
};

class ZoomWithinTest : public ::testing::TestWithParam<WithinCase> {};

TEST_P(ZoomWithinTest, NeverGoesPastTheFit) {
  const WithinCase& c = GetParam();
  EXPECT_EQ(ZoomWithin(c.command, c.shown, c.fit), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomWithinTest,
    ::testing::Values(WithinCase{"FitGivesTheFit", ID_ZOOM_FIT, 100, 209, {209, false}},
                      WithinCase{"FitAtFitDoesNothing", ID_ZOOM_FIT, 34, 34, {34, false}},
                      WithinCase{"InBelowTheFit", ID_ZOOM_IN, 100, 209, {120, false}},
                      WithinCase{"InStopsAtTheFit", ID_ZOOM_IN, 200, 209, {209, false}},
                      WithinCase{"InAtTheFitDoesNothing", ID_ZOOM_IN, 34, 34, {34, false}},
                      WithinCase{"InStillStopsAt300", ID_ZOOM_IN, 290, 300, {300, false}},
                      WithinCase{"PresetAboveTheFitIsRefused", ID_ZOOM_300, 100, 209, {100, true}},
                      WithinCase{"EvenHalfSizeCanBeTooLarge", ID_ZOOM_50, 34, 34, {34, true}},
                      WithinCase{"PresetThatFits", ID_ZOOM_200, 100, 209, {200, false}},
                      WithinCase{"PresetEqualToTheShownZoom", ID_ZOOM_100, 100, 209, {100, false}},
                      WithinCase{"OutFromTheFit", ID_ZOOM_OUT, 34, 34, {20, false}},
                      WithinCase{"OutGoesOneStep", ID_ZOOM_OUT, 209, 209, {189, false}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin::layout

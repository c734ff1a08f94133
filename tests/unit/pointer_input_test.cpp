#include "input/pointer_input.h"

#include <gtest/gtest.h>

#include "input_test_sender.h"
#include "session/wire.h"

namespace kestrin {
namespace {

using testing_input::RecordingSender;
using testing_input::Sent;

struct MapCase {
  const char* name;
  int zoom;
  std::int16_t x, y;
  std::uint16_t param;
  std::uint32_t value;
};

TEST(PointerMapping, ThroughZoomRoundedHalvesAwayFromZero) {
  const MapCase cases[] = {
      {"zoom 200 halves", 200, 100, 50, 50, 25},
      {"zoom 50 doubles", 50, 10, 10, 20, 20},
      {"zoom 300 rounds a third down", 300, 1, 1, 0, 0},
      {"zoom 60 rounds 1.67 up", 60, 1, 1, 2, 2},
      {"zoom 200 half rounds away", 200, 1, 3, 1, 2},
      {"zoom 200 negative half rounds away", 200, -1, -3, 0xFFFF, 0xFFFE},
      {"negative travels as two's complement", 100, -3, -3, 0xFFFD, 0xFFFD},
      {"not clamped past the screen", 100, 5000, 32767, 5000, 32767},
      {"most negative at zoom 50", 50, -32768, 0, 0, 0},  // -65536 keeps only its low 16 bits
      {"zoom 60 large", 60, 30000, -30000, std::uint16_t(50000), std::uint16_t(-50000)},
  };
  for (const MapCase& c : cases) {
    HandsetPoint p = MapPointer(c.x, c.y, c.zoom);
    EXPECT_EQ(p.param, c.param) << c.name;
    EXPECT_EQ(p.value, c.value) << c.name;
    EXPECT_EQ(p.value & 0xFFFF0000u, 0u) << c.name;
  }
}

struct StripCase {
  const char* name;
  int width, height, zoom;
  std::int32_t x, y;
  std::uint16_t key;
};

TEST(PointerStrips, ZonesInOrderWithEdges) {
  const StripCase cases[] = {
      {"Soft1", 176, 220, 100, 10, 210, 0x70},
      {"Soft2", 176, 220, 100, 100, 210, 0x71},
      {"Back", 176, 220, 100, 170, 5, 0x1B},
      {"Talk", 176, 220, 100, 50, 5, 0x72},
      {"Home", 176, 220, 100, 0, 0, 0x7B},
      {"End", 176, 220, 100, 88, 25, 0x73},
      {"middle", 176, 220, 100, 88, 100, 0},
      {"top strip ends before s", 176, 220, 100, 10, 26, 0},
      {"bottom strip starts at H'-s", 176, 220, 100, 10, 194, 0x70},
      {"above the bottom strip", 176, 220, 100, 10, 193, 0},
      {"bottom edge is outside", 176, 220, 100, 10, 220, 0},
      {"right edge is outside", 176, 220, 100, 176, 210, 0},
      {"half belongs to Soft2", 176, 220, 100, 88, 219, 0x71},
      {"quarter belongs to Talk", 176, 220, 100, 44, 0, 0x72},
      {"left of the view", 176, 220, 100, -1, 210, 0},
      {"zoom 200 scales W', H' and s", 176, 220, 200, 300, 400, 0x71},
      {"zoom 200 middle", 176, 220, 200, 300, 380, 0},
      {"zoom 50: s 13", 176, 220, 50, 80, 12, 0x1B},
      {"zoom 50: below s", 176, 220, 50, 80, 13, 0},
      // W' 175: halves 87, quarters 43; End is 87..130 and Back 132..175, so 130 and 131 hit none.
      {"odd width gap", 175, 220, 100, 131, 5, 0},
      {"odd width End", 175, 220, 100, 129, 5, 0x73},
      {"odd width Back", 175, 220, 100, 132, 5, 0x1B},
  };
  for (const StripCase& c : cases)
    EXPECT_EQ(StripKeyAt(c.x, c.y, c.width, c.height, c.zoom), c.key) << c.name;
}

class PointerInputTest : public ::testing::Test {
 protected:
  PointerInputTest() : input(out, throttle, [this] { return now; }) {}
  RecordingSender out;
  MotionThrottle throttle;
  std::uint32_t now = 1000;
  PointerInput input;
  PointerContext pocketPc{100, false, 240, 320, {}};
};

TEST_F(PointerInputTest, ClickAtZoom200SendsMappedPressAndRelease) {
  PointerContext c{200, false, 240, 320, {}};
  input.OnLeftDown(100, 50, c);
  EXPECT_TRUE(input.LeftDown());
  input.OnLeftUp(100, 50, c);
  EXPECT_FALSE(input.LeftDown());
  EXPECT_EQ(out.sent, (std::vector<Sent>{{wire::kLButtonDown, 50, 25, {}}, {wire::kLButtonUp, 50, 25, {}}}));
}

TEST_F(PointerInputTest, SmartphoneReleasePressesItsStripKeyAfterTheRelease) {
  PointerContext phone{100, true, 176, 220, {}};
  input.OnLeftUp(10, 210, phone);
  EXPECT_EQ(out.sent, (std::vector<Sent>{{wire::kLButtonUp, 10, 210, {}},
                                         {wire::kKeyDown, 0x70, 0, {}},
                                         {wire::kKeyUp, 0x70, 0, {}}}));
  out.sent.clear();
  input.OnLeftUp(88, 100, phone);
  EXPECT_EQ(out.sent, (std::vector<Sent>{{wire::kLButtonUp, 88, 100, {}}}));
}

TEST_F(PointerInputTest, PocketPcReleaseInAStripPressesNothing) {
  PointerContext pocket{100, false, 176, 220, {}};
  input.OnLeftUp(10, 210, pocket);
  input.OnLeftUp(170, 5, pocket);
  EXPECT_EQ(out.sent.size(), 2u);
  for (const Sent& s : out.sent) EXPECT_EQ(s.type, wire::kLButtonUp);
}

TEST_F(PointerInputTest, SteadyDragIsThrottledTo50ms) {
  input.OnLeftDown(0, 0, pocketPc);
  out.sent.clear();
  throttle = {0, 0, now};
  std::vector<std::uint16_t> sentX;
  for (int i = 1; i <= 20; ++i) {
    now += 10;
    input.OnMove(kPointerLeftButton, std::int16_t(i), 0, pocketPc);
  }
  for (const Sent& s : out.sent) {
    EXPECT_EQ(s.type, wire::kMouseMove);
    sentX.push_back(s.param);
  }
  // More than 50 ms after the last one sent: 60 ms, 120 ms, 180 ms.
  EXPECT_EQ(sentX, (std::vector<std::uint16_t>{6, 12, 18}));
  EXPECT_EQ(throttle.lastX, 18);
  EXPECT_EQ(throttle.lastTime, 1000u + 180u);
}

TEST_F(PointerInputTest, JumpOfMoreThan50PixelsGoesAtOnce) {
  throttle = {10, 10, now};
  now += 10;
  input.OnMove(kPointerLeftButton, 70, 10, pocketPc);  // 60 pixels in 10 ms
  now += 1;
  input.OnMove(kPointerLeftButton, 70, 60, pocketPc);  // 50 pixels: not a jump
  now += 1;
  input.OnMove(kPointerLeftButton, 70, -41, pocketPc);  // 51 pixels up
  ASSERT_EQ(out.sent.size(), 2u);
  EXPECT_EQ(out.sent[0], (Sent{wire::kMouseMove, 70, 10, {}}));
  EXPECT_EQ(out.sent[1], (Sent{wire::kMouseMove, 70, 0xFFD7, {}}));
}

TEST_F(PointerInputTest, AfterThePauseTheSamePositionSendsNothing) {
  throttle = {5, 5, now};
  now += 200;
  input.OnMove(kPointerLeftButton, 5, 5, pocketPc);
  EXPECT_TRUE(out.sent.empty());
}

TEST_F(PointerInputTest, TickWrapUsesUnsignedDifference) {
  throttle = {0, 0, 0xFFFFFFF0u};
  now = 0x10;  // 32 ms later across the wrap
  input.OnMove(kPointerLeftButton, 1, 1, pocketPc);
  EXPECT_TRUE(out.sent.empty());
  now = 0x30;  // 64 ms later
  input.OnMove(kPointerLeftButton, 1, 1, pocketPc);
  EXPECT_EQ(out.sent.size(), 1u);
}

TEST_F(PointerInputTest, HoverSendsNothingAndModifiedDragSendsEveryMotion) {
  for (int i = 0; i < 5; ++i) input.OnMove(0, std::int16_t(i * 100), 0, pocketPc);
  EXPECT_TRUE(out.sent.empty());

  input.OnLeftDown(0, 0, pocketPc);
  out.sent.clear();
  const MotionThrottle before = throttle;
  const std::uint32_t flags[] = {kPointerLeftButton | 0x4 /*Shift*/, kPointerLeftButton | 0x8 /*Ctrl*/,
                                 kPointerLeftButton | 0x2 /*right*/, 0 /*left released outside*/};
  for (std::uint32_t f : flags) input.OnMove(f, 1, 1, pocketPc);
  EXPECT_EQ(out.sent.size(), 4u);
  EXPECT_EQ(throttle.lastTime, before.lastTime);
  EXPECT_EQ(throttle.lastX, before.lastX);

  input.OnLeftUp(1, 1, pocketPc);
  out.sent.clear();
  input.OnMove(0x4, 2, 2, pocketPc);
  EXPECT_TRUE(out.sent.empty());
}

// A 1080 x 1920 screen drawn whole, 180 x 320 at (30, 0), into a 240 x 320 hole: every shown
// pixel reaches the handset pixel under its centre, the last one the handset's last; a
// Smartphone's strips follow the shown screen, not the zoom.
TEST_F(PointerInputTest, ShownScreenMapsThroughItsOwnScale) {
  const PointerContext fitted{100, false, 1080, 1920, {30, 0, 180, 320}};
  struct Row {
    std::int16_t x, y;
    std::uint16_t hx;
    std::uint32_t hy;
  } rows[] = {{30, 0, 3, 3}, {209, 319, 1077, 1917}, {120, 160, 543, 963}, {29, 0, 0xFFFD, 3}};
  for (const Row& r : rows) {
    const HandsetPoint p = MapPointer(r.x, r.y, fitted);
    EXPECT_EQ(p.param, r.hx) << r.x << "," << r.y;
    EXPECT_EQ(p.value, r.hy) << r.x << "," << r.y;
  }
  const PointerContext phone{100, true, 352, 440, {20, 0, 176, 220}};
  input.OnLeftUp(30, 215, phone);  // handset (21, 431): Soft1's strip at the bottom
  EXPECT_EQ(out.sent, (std::vector<Sent>{{wire::kLButtonUp, 21, 431, {}},
                                         {wire::kKeyDown, 0x70, 0, {}},
                                         {wire::kKeyUp, 0x70, 0, {}}}));
}

TEST_F(PointerInputTest, RightPressAndWheel) {
  input.OnRightDown(20, 30, PointerContext{50, false, 240, 320, {}});
  input.OnWheel(120);
  input.OnWheel(0xFF88);
  EXPECT_EQ(out.sent, (std::vector<Sent>{{wire::kRButtonDown, 40, 60, {}},
                                         {wire::kMouseWheel, 120, 0, {}},
                                         {wire::kMouseWheel, 0xFF88, 0, {}}}));
  EXPECT_FALSE(input.LeftDown());
}

}  // namespace
}  // namespace kestrin

#include "input/cursor_handoff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/null_input_hook.h"

namespace kestrin {
namespace {

using Log = std::vector<std::string>;

// The desktop and the hook module write what is done to them into one log, in order.
class FakeHook final : public InputHook {
 public:
  explicit FakeHook(Log& log) : log_(log) {}
  ~FakeHook() override { log_.push_back("cleanup"); }
  void SetZone(int x, int y, int w, int h) override {
    log_.push_back("setZone " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                   std::to_string(h));
  }
  void SetMode(int mode) override { log_.push_back("mode " + std::to_string(mode)); }

 private:
  Log& log_;
};

class FakeHooks final : public InputHookService {
 public:
  explicit FakeHooks(Log& log) : log_(log) {}
  std::unique_ptr<InputHook> Load(std::uint32_t ui) override {
    log_.push_back("load " + std::to_string(ui));
    return std::make_unique<FakeHook>(log_);
  }

 private:
  Log& log_;
};

class FakeDesktop final : public HandoffDesktop {
 public:
  explicit FakeDesktop(Log& log) : log_(log) {}
  std::uint32_t UiThreadId() override { return 77; }
  int ScreenWidth() override { return 1024; }
  int ScreenHeight() override { return 768; }
  bool PointerButtonHeld() override { return buttonHeld; }
  HandoffPoint PointerPosition() override { return pointer; }
  std::uint32_t Ticks() override { return now; }
  void PlacePointer(int x, int y) override {
    pointer = {x, y};
    log_.push_back("place " + std::to_string(x) + "," + std::to_string(y));
  }
  void CreateCover() override { log_.push_back("cover created"); }
  void SizeCover(int w, int h) override { log_.push_back("cover " + std::to_string(w) + "x" + std::to_string(h)); }
  void DestroyCover() override { log_.push_back("cover destroyed"); }
  void Wait(std::uint32_t ms) override { log_.push_back("wait " + std::to_string(ms)); }

  bool buttonHeld = false;
  HandoffPoint pointer;
  std::uint32_t now = 1000;

 private:
  Log& log_;
};

// Desktop 1024 x 768, handset 240 x 320: zone (0, 0, 239, 319), desktop (0, 0, 1023, 767).
struct Rig {
  Log log;
  FakeDesktop desktop{log};
  FakeHooks hooks{log};
  CursorHandoff handoff{desktop, hooks};

  explicit Rig(int side) {
    handoff.Create();
    handoff.SetZone(0, 0, 239, 319);
    handoff.SetSide(side);
  }
  void Enter() {
    desktop.now += 3000;  // long after any earlier crossing
    int r = handoff.OnPointer(handoff.Side() == 1 ? 0 : 1023, 384);
    ASSERT_EQ(r, 2);
    desktop.pointer = {handoff.Side() == 1 ? 239 : 0, 159};
  }
  Log Take() { return std::exchange(log, {}); }
};

TEST(CursorHandoff, CreateLoadsTheModuleOnceAndGivesItTheWholeDesktop) {
  Rig rig(1);
  EXPECT_EQ(rig.Take(), (Log{"load 77", "cover created", "setZone 0,0,1024,768", "mode 1"}));
  EXPECT_TRUE(rig.handoff.IsCreated());
  EXPECT_EQ(rig.handoff.Zone(), (HandoffRect{0, 0, 239, 319}));
  EXPECT_EQ(rig.handoff.Desktop(), (HandoffRect{0, 0, 1023, 767}));

  rig.handoff.Create();  // already there: nothing again
  EXPECT_EQ(rig.handoff.SetSide(1), 1);
  EXPECT_EQ(rig.handoff.SetSide(5), 2);  // any other side is the right one
  EXPECT_EQ(rig.handoff.SetSide(0), 0);
  EXPECT_EQ(rig.Take(), (Log{"mode 1", "mode 0"}));
}

struct PointerCase {
  const char* name;
  int side;
  bool onHandset;  // handed over at (edge, 384) first
  bool buttonHeld;
  int x, y;
  int result;
  Log log;
  bool onHandsetAfter;
};

TEST(CursorHandoff, PointerArithmetic) {
  const PointerCase cases[] = {
      // Entering: the height maps onto the handset's, 319 * 384 / 767 = 159.
      {"side 1 enters at x 0", 1, false, false, 0, 384, 2, {"mode 2", "cover 1024x768", "place 239,159"}, true},
      {"side 1 enters left of the display", 1, false, false, -40, 767, 2,
       {"mode 2", "cover 1024x768", "place 239,319"}, true},
      {"side 1 at x 1 stays", 1, false, false, 1, 384, 0, {}, false},
      {"side 1 with a button held stays", 1, false, true, 0, 384, 0, {}, false},
      {"side 1 ignores the right edge", 1, false, false, 1023, 384, 0, {}, false},
      {"side 2 enters at x 1023", 2, false, false, 1023, 384, 2, {"mode 2", "cover 1024x768", "place 0,159"}, true},
      {"side 2 at x 1022 stays", 2, false, false, 1022, 384, 0, {}, false},
      {"side 2 with a button held stays", 2, false, true, 1023, 0, 0, {}, false},
      {"side 2 ignores the left edge", 2, false, false, 0, 384, 0, {}, false},
      {"side 0 never crosses", 0, false, false, 0, 384, 0, {}, false},

      // Leaving: 767 * y / 319, placed before and after the cover goes.
      {"side 1 leaves at x 239", 1, true, false, 239, 160, 1,
       {"mode 1", "place 0,384", "cover 0x0", "place 0,384"}, false},
      {"side 1 leaves at the top", 1, true, false, 300, 0, 1, {"mode 1", "place 0,0", "cover 0x0", "place 0,0"}, false},
      {"side 1 leaving low lands on the desktop's last row", 1, true, false, 245, 330, 1,
       {"mode 1", "place 0,767", "cover 0x0", "place 0,767"}, false},
      {"side 2 leaves at x 0", 2, true, false, 0, 318, 1,
       {"mode 1", "place 1023,764", "cover 0x0", "place 1023,764"}, false},
      {"side 2 leaves left of the zone", 2, true, false, -3, 100, 1,
       {"mode 1", "place 1023,240", "cover 0x0", "place 1023,240"}, false},

      // On the handset: kept inside the zone (the crossing side excepted).
      {"side 1 at x 238 moves freely", 1, true, false, 238, 318, 0, {}, true},
      {"side 1 below the zone goes to y 318", 1, true, false, 100, 400, 0, {"place 100,318"}, true},
      {"side 1 at y 319 goes to y 318", 1, true, false, 100, 319, 0, {"place 100,318"}, true},
      {"side 1 left of the zone goes to x 0", 1, true, false, -5, 100, 0, {"place 0,100"}, true},
      {"side 1 both at once in one placement", 1, true, false, -5, 500, 0, {"place 0,318"}, true},
      {"side 1 above the zone goes to y 0", 1, true, false, 10, -20, 0, {"place 10,0"}, true},
      {"side 2 at x 1 moves freely", 2, true, false, 1, 5, 0, {}, true},
      {"side 2 right of the zone goes to x 238", 2, true, false, 239, 100, 0, {"place 238,100"}, true},
      {"side 2 below and right in one placement", 2, true, false, 600, 400, 0, {"place 238,318"}, true},
      {"a held button does not matter on the handset", 1, true, true, 240, 159, 1,
       {"mode 1", "place 0,382", "cover 0x0", "place 0,382"}, false},
  };
  for (const PointerCase& c : cases) {
    Rig rig(c.side);
    if (c.onHandset) rig.Enter();
    rig.Take();
    rig.desktop.buttonHeld = c.buttonHeld;
    EXPECT_EQ(rig.handoff.OnPointer(c.x, c.y), c.result) << c.name;
    EXPECT_EQ(rig.Take(), c.log) << c.name;
    EXPECT_EQ(rig.handoff.OnHandset(), c.onHandsetAfter) << c.name;
  }
}

TEST(CursorHandoff, ReportsOfItsOwnPlacementsAndOfPositionsLeftBehindDoNothing) {
  Rig rig(1);
  rig.desktop.now = 10000;
  ASSERT_EQ(rig.handoff.OnPointer(0, 384), 2);  // places (239, 159)
  rig.Take();
  // Motion at the edge still queued when the pointer crossed (posted by then) does not pull the
  // pointer away from where the hand-over put it.
  EXPECT_EQ(rig.handoff.OnPointer(0, 386, 9999), 0);
  EXPECT_EQ(rig.handoff.OnPointer(0, 386, 10000), 0);
  // The system reports the placement as motion, and may report the position left once more:
  // neither is a push across the far side nor a move below the zone, even when they come late.
  rig.desktop.now = 11500;
  EXPECT_EQ(rig.handoff.OnPointer(239, 159, 11500), 0);
  EXPECT_EQ(rig.handoff.OnPointer(0, 384, 11500), 0);
  EXPECT_EQ(rig.Take(), Log{});
  EXPECT_TRUE(rig.handoff.OnHandset());
  // Later motion is clamped as usual; the way out is a move past the placement.
  EXPECT_EQ(rig.handoff.OnPointer(0, 386, 11501), 0);
  EXPECT_EQ(rig.Take(), (Log{"place 0,318"}));
  EXPECT_EQ(rig.handoff.OnPointer(240, 159, 11502), 1);
  EXPECT_EQ(rig.Take(), (Log{"mode 1", "place 0,382", "cover 0x0", "place 0,382"}));

  // Leaving placed the pointer twice on the desktop's left edge: its reports, however many, are
  // ours, and so is the position left reported once more (it is not a move off the edge)...
  EXPECT_EQ(rig.handoff.OnPointer(0, 382, 11503), 0);
  EXPECT_EQ(rig.handoff.OnPointer(240, 159, 11503), 0);
  EXPECT_EQ(rig.handoff.OnPointer(0, 382, 11504), 0);
  EXPECT_EQ(rig.handoff.OnPointer(0, 382, 11504), 0);
  EXPECT_FALSE(rig.handoff.OnHandset());
  // A push at another height is the user's.
  EXPECT_EQ(rig.handoff.OnPointer(0, 381, 11505), 2);

  // What was expected of one stay is forgotten at the crossing, and a placement whose report never
  // comes is forgotten after two seconds: the position is the user's again.
  rig.desktop.now = 30000;
  EXPECT_EQ(rig.handoff.OnPointer(239, 100, 30000), 1);  // places (0, 240)
  rig.desktop.now = 32001;
  EXPECT_EQ(rig.handoff.OnPointer(0, 240, 32001), 2);
}

TEST(CursorHandoff, ZoneOfOneRowMapsEveryHeightToZero) {
  Log log;
  FakeDesktop desktop(log);
  FakeHooks hooks(log);
  CursorHandoff handoff(desktop, hooks);
  handoff.Create();
  handoff.SetZone(0, 0, 239, 0);  // a handset that reports one row
  handoff.SetSide(1);
  ASSERT_EQ(handoff.OnPointer(0, 700), 2);
  log.clear();
  EXPECT_EQ(handoff.OnPointer(240, 0), 1);
  EXPECT_EQ(log, (Log{"mode 1", "place 0,0", "cover 0x0", "place 0,0"}));
}

TEST(CursorHandoff, ReturnSideChangeAndDestroy) {
  Rig rig(1);
  EXPECT_FALSE(rig.handoff.ReturnToDesktop());  // not on the handset: nothing
  rig.Enter();
  rig.desktop.pointer = {120, 100};
  rig.Take();
  EXPECT_TRUE(rig.handoff.ReturnToDesktop());
  EXPECT_EQ(rig.Take(), (Log{"mode 1", "place 0,240", "cover 0x0", "place 0,240"}));

  // Changing the side while on the handset brings the pointer back before the new mode.
  rig.Enter();
  rig.Take();
  EXPECT_EQ(rig.handoff.SetSide(0), 0);
  EXPECT_EQ(rig.Take(), (Log{"mode 1", "place 0,382", "cover 0x0", "place 0,382", "mode 0"}));
  EXPECT_FALSE(rig.handoff.OnHandset());

  // The filter takes the hook range only while a side is chosen.
  EXPECT_FALSE(rig.handoff.FiltersMessage(kWmHookMove));
  rig.handoff.SetSide(2);
  EXPECT_TRUE(rig.handoff.FiltersMessage(0x8012));
  EXPECT_TRUE(rig.handoff.FiltersMessage(0x8017));
  EXPECT_FALSE(rig.handoff.FiltersMessage(0x8011));
  EXPECT_FALSE(rig.handoff.FiltersMessage(0x8018));

  rig.Take();
  rig.handoff.Destroy();
  EXPECT_EQ(rig.Take(), (Log{"cleanup", "cover destroyed", "wait 500"}));
  EXPECT_FALSE(rig.handoff.IsCreated());
  rig.handoff.Destroy();  // twice: nothing more
  EXPECT_EQ(rig.Take(), Log{});
}

TEST(CursorHandoff, WithoutTheModuleNothingIsCalledButTheCoverStillComes) {
  Log log;
  FakeDesktop desktop(log);
  NullInputHookService hooks;
  CursorHandoff handoff(desktop, hooks);
  handoff.Create();
  handoff.SetZone(0, 0, 239, 319);
  EXPECT_EQ(handoff.SetSide(1), 1);
  EXPECT_TRUE(handoff.IsCreated());
  EXPECT_EQ(log, (Log{"cover created"}));
}

TEST(CursorHandoff, KeepPointerInZoneAfterTheZoneShrinks) {
  const struct {
    const char* name;
    int side;
    HandoffPoint at;
    Log log;
  } cases[] = {
      {"side 1 inside stays", 1, {100, 100}, {}},
      {"side 1 right of the new zone", 1, {300, 200}, {"place 238,200"}},
      {"side 1 below the new zone", 1, {100, 300}, {"place 100,238"}},
      {"side 2 at the crossing edge moves in", 2, {0, 10}, {"place 1,10"}},
      {"side 2 right and below", 2, {300, 300}, {"place 238,238"}},
  };
  for (const auto& c : cases) {
    Rig rig(c.side);
    rig.Enter();
    rig.handoff.SetZone(0, 0, 239, 239);
    rig.desktop.pointer = c.at;
    rig.Take();
    rig.handoff.KeepPointerInZone();
    EXPECT_EQ(rig.Take(), c.log) << c.name;
  }
}

// --- the frame's side ---------------------------------------------------------------------------

class FakeFrame final : public HandoffFrame {
 public:
  explicit FakeFrame(Log& log) : log_(log) {}
  bool FrameHidden() override { return hidden; }
  int Zoom() override { return zoom; }
  void SetZoom(int z) override { zoom = z; }
  int SavedZoom() override { return savedZoom; }
  void SetSavedZoom(int z) override { savedZoom = z; }
  void SendViewState(std::uint32_t v) override { log_.push_back("viewstate " + std::to_string(v)); }
  void TakeForeground() override { log_.push_back("foreground"); }
  void GiveBackForeground() override { log_.push_back("foreground back"); }
  void ViewPointer(std::uint32_t msg, std::uint32_t w, std::uint32_t l) override {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "view %04X %04X %d,%d", msg, w, int(std::int16_t(l & 0xFFFF)),
                  int(std::int16_t(l >> 16)));
    log_.push_back(buf);
  }
  void SendWheel(std::uint16_t d) override { log_.push_back("wheel " + std::to_string(std::int16_t(d))); }
  void ViewKey(bool pressed, std::uint32_t vk) override {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "key %s %02X", pressed ? "down" : "up", vk);
    log_.push_back(buf);
  }
  void Copy() override { log_.push_back("Copy"); }
  void Paste() override { log_.push_back("Paste"); }
  void Cut() override { log_.push_back("Cut"); }
  void ShowHandsetTip(bool on) override { log_.push_back(on ? "tip handset" : "tip usual"); }

  bool hidden = true;
  int zoom = 200;
  int savedZoom = 100;

 private:
  Log& log_;
};

struct FrameRig {
  Log log;
  FakeDesktop desktop{log};
  FakeHooks hooks{log};
  CursorHandoff handoff{desktop, hooks};
  FakeFrame frame{log};
  HandoffMessages messages{handoff, frame};

  explicit FrameRig(int side = 1) { messages.OnSessionRunning(240, 320, side); }
  // A motion report posted a millisecond after everything so far.
  void Move(int x, int y) { messages.OnHookMove(x, y, ++desktop.now); }
  void Enter() {
    desktop.now += 3000;
    Move(0, 384);
    ASSERT_TRUE(handoff.OnHandset());
    desktop.pointer = {239, 159};
  }
  Log Take() { return std::exchange(log, {}); }
  static std::uint32_t Released() { return 0xC0000001u; }
};

TEST(HandoffMessages, SessionRunningSetsUpTheZoneAndSide) {
  FrameRig rig(2);
  EXPECT_EQ(rig.Take(), (Log{"load 77", "cover created", "setZone 0,0,1024,768", "mode 1"}));
  EXPECT_EQ(rig.handoff.Zone(), (HandoffRect{0, 0, 239, 319}));
  EXPECT_EQ(rig.handoff.Side(), 2);
}

TEST(HandoffMessages, HandOverForcesZoom100AndLeavingRestoresIt) {
  FrameRig rig;
  rig.Take();
  rig.Move(0, 384);
  EXPECT_EQ(rig.frame.zoom, 100);
  EXPECT_EQ(rig.frame.savedZoom, 200);
  EXPECT_EQ(rig.Take(),
            (Log{"mode 2", "cover 1024x768", "place 239,159", "viewstate 1", "foreground", "tip handset"}));

  // Inside the zone the motion goes to the view as a left-button drag at the same position.
  rig.Move(120, 200);
  rig.Move(0, 0);
  rig.Move(238, 318);
  EXPECT_EQ(rig.Take(), (Log{"view 0200 0001 120,200", "view 0200 0001 0,0", "view 0200 0001 238,318"}));
  // Below the zone: put back, not forwarded (the placement's own motion follows).
  rig.Move(100, 400);
  EXPECT_EQ(rig.Take(), (Log{"place 100,318"}));

  rig.Move(239, 100);
  EXPECT_EQ(rig.frame.zoom, 200);
  EXPECT_EQ(rig.Take(), (Log{"mode 1", "place 0,240", "cover 0x0", "place 0,240", "viewstate 0", "foreground back", "tip usual"}));
  // Back on the desktop the motion is the desktop's.
  rig.Move(120, 200);
  EXPECT_EQ(rig.Take(), Log{});
}

TEST(HandoffMessages, ADragCarriedOutOfTheZoneIsReleasedWhereItLeft) {
  const struct {
    const char* name;
    int side;
    int enterX;
    int downX, dragX, outX, outY;
    Log expected;  // from the crossing report on
  } cases[] = {
      // Out across the right side at y 150: the stroke reaches x 238 and is let go there.
      {"left side", 1, 0, 20, 200, 250, 150, {"view 0200 0001 238,150", "view 0202 0202 238,150"}},
      // Out across the left side, below the zone: the edge point is kept inside it.
      {"right side", 2, 1023, 200, 30, 0, 400, {"view 0200 0001 0,318", "view 0202 0202 0,318"}},
      // Released where the last motion was when the crossing is at the same point.
      {"no motion left", 1, 0, 20, 238, 239, 40, {"view 0202 0202 238,40"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRig rig(c.side);
    rig.desktop.now += 3000;
    rig.Move(c.enterX, 384);
    ASSERT_TRUE(rig.handoff.OnHandset());
    rig.messages.OnHookButton(0x201, std::uint32_t(40 << 16 | c.downX));
    rig.Move(c.dragX, 40);
    rig.Take();
    rig.Move(c.outX, c.outY);
    ASSERT_FALSE(rig.handoff.OnHandset());
    Log got = rig.Take();
    Log views;
    for (const std::string& line : got)
      if (line.rfind("view ", 0) == 0) views.push_back(line);
    EXPECT_EQ(views, c.expected);
  }
}

TEST(HandoffMessages, WhileShownTheEdgeDoesNothingButTheHandsetKeepsItsMotion) {
  FrameRig rig;
  rig.frame.hidden = false;
  rig.Take();
  rig.Move(0, 384);
  EXPECT_FALSE(rig.handoff.OnHandset());
  EXPECT_EQ(rig.Take(), Log{});

  rig.frame.hidden = true;
  rig.Enter();
  rig.frame.hidden = false;  // shown while on the handset
  rig.Take();
  rig.Move(10, 20);
  rig.Move(239, 20);  // no crossing while shown: outside the zone, not forwarded
  EXPECT_EQ(rig.Take(), (Log{"view 0200 0001 10,20"}));
  EXPECT_TRUE(rig.handoff.OnHandset());
}

TEST(HandoffMessages, ButtonsAndWheelOnlyOnTheHandset) {
  FrameRig rig;
  rig.messages.OnHookButton(0x201, 0x00140010);
  rig.messages.OnHookWheel(0x00780000);
  rig.Enter();
  rig.Take();
  rig.messages.OnHookButton(0x201, 0x00140010);
  rig.messages.OnHookButton(0x202, 0x00140010);
  rig.messages.OnHookButton(0x204, 0x00050006);
  rig.messages.OnHookButton(0x205, 0x00050006);  // releases and middle buttons: no handler in the view
  rig.messages.OnHookButton(0x207, 0x00050006);
  rig.messages.OnHookButton(0x208, 0x00050006);
  rig.messages.OnHookWheel(0xFF880000);
  rig.messages.OnHookWheel(0x00780000);
  EXPECT_EQ(rig.Take(), (Log{"view 0201 0201 16,20", "view 0202 0202 16,20", "view 0204 0204 6,5", "wheel -120",
                             "wheel 120"}));
}

struct KeyStep {
  std::uint32_t vk;
  bool pressed;
};

TEST(HandoffMessages, KeysOnTheHandset) {
  const struct {
    const char* name;
    bool ctrlOnDesktop;
    std::vector<KeyStep> keys;
    Log log;
  } cases[] = {
      {"a and b as keys", false, {{'A', true}, {'A', false}, {'B', true}, {'B', false}},
       {"key down 41", "key up 41", "key down 42", "key up 42"}},
      {"Ctrl+C runs Copy and sends no C", false, {{0x11, true}, {'C', true}, {'C', false}, {0x11, false}},
       {"key down 11", "Copy", "key up 11"}},
      {"Ctrl+V pastes, Ctrl+X cuts", false, {{0x11, true}, {'V', true}, {'V', false}, {'X', true}, {'X', false}},
       {"key down 11", "Paste", "Cut"}},
      {"Ctrl held on the desktop only", true, {{'C', true}, {'C', false}}, {"Copy"}},
      {"Ctrl+A sends Ctrl and A", false, {{0x11, true}, {'A', true}, {'A', false}, {0x11, false}},
       {"key down 11", "key down 41", "key up 41", "key up 11"}},
      {"Ctrl with numpad 3, F7 and F9 stays keys", false,
       {{0x11, true}, {0x63, true}, {0x63, false}, {0x76, true}, {0x78, true}},
       {"key down 11", "key down 63", "key up 63", "key down 76", "key down 78"}},
      {"C without Ctrl is a key", false, {{'C', true}, {'C', false}}, {"key down 43", "key up 43"}},
      {"Home without Ctrl+Alt is a key", false, {{0x12, true}, {0x24, true}, {0x24, false}},
       {"key down 12", "key down 24", "key up 24"}},
  };
  for (const auto& c : cases) {
    FrameRig rig;
    rig.Enter();
    rig.Take();
    for (const KeyStep& k : c.keys) rig.messages.OnHookKey(k.vk, k.pressed ? 1u : FrameRig::Released(), c.ctrlOnDesktop);
    EXPECT_EQ(rig.Take(), c.log) << c.name;
  }

  FrameRig rig;  // on the desktop: keys are not the hand-off's
  rig.Take();
  rig.messages.OnHookKey('A', 1, false);
  EXPECT_EQ(rig.Take(), Log{});
}

TEST(HandoffMessages, CtrlAltHomeBringsThePointerBackAndLetsGoOfWhatWasHeld) {
  FrameRig rig;
  rig.Enter();
  rig.messages.OnHookButton(0x201, 0x00200030);  // the left button pressed on the handset
  rig.desktop.pointer = {48, 100};
  rig.Take();
  rig.messages.OnHookKey(0x11, 1, false);
  rig.messages.OnHookKey(0x12, 1, false);
  rig.messages.OnHookKey(0x24, 1, false);
  EXPECT_FALSE(rig.handoff.OnHandset());
  EXPECT_EQ(rig.frame.zoom, 200);
  EXPECT_EQ(rig.Take(), (Log{"key down 11", "key down 12", "mode 1", "place 0,240", "cover 0x0", "place 0,240",
                             "key up 11", "key up 12", "view 0202 0202 48,32", "viewstate 0", "foreground back", "tip usual"}));
  // The releases that follow are the desktop's.
  rig.messages.OnHookKey(0x24, FrameRig::Released(), false);
  rig.messages.OnHookKey(0x11, FrameRig::Released(), false);
  EXPECT_EQ(rig.Take(), Log{});
}

TEST(HandoffMessages, SessionClosedOnTheHandsetRestoresTheZoomAndFreesThePointer) {
  FrameRig rig;
  rig.Enter();
  rig.Take();
  rig.messages.OnSessionClosed();
  EXPECT_EQ(rig.frame.zoom, 200);
  EXPECT_FALSE(rig.handoff.OnHandset());
  EXPECT_FALSE(rig.handoff.IsCreated());
  EXPECT_EQ(rig.Take(), (Log{"mode 1", "place 0,382", "cover 0x0", "place 0,382", "viewstate 0", "foreground back", "tip usual",
                             "mode 0", "cleanup", "cover destroyed", "wait 500"}));

  // The next session sets everything up again.
  rig.messages.OnSessionRunning(240, 320, 1);
  EXPECT_EQ(rig.Take(), (Log{"load 77", "cover created", "setZone 0,0,1024,768", "mode 1"}));
}

TEST(HandoffMessages, BeforeASessionNothingIsTouched) {
  Log log;
  FakeDesktop desktop(log);
  FakeHooks hooks(log);
  CursorHandoff handoff(desktop, hooks);
  FakeFrame frame(log);
  HandoffMessages messages(handoff, frame);
  messages.OnSideCommand(1);
  messages.OnSessionClosed();
  messages.OnHookMove(0, 384, 5000);
  EXPECT_EQ(log, Log{});

  // The side chosen before the session reaches the module the session loads.
  messages.OnSessionRunning(240, 320, 1);
  EXPECT_EQ(log, (Log{"load 77", "cover created", "setZone 0,0,1024,768", "mode 1"}));
}

TEST(HandoffMessages, SideCommandsAndScreenSize) {
  FrameRig rig;
  rig.Enter();
  rig.Take();
  // The same size again (the frame lays itself out after the zoom changed): nothing moves.
  rig.desktop.pointer = {200, 300};
  rig.messages.OnScreenSize(240, 320);
  EXPECT_EQ(rig.Take(), Log{});
  // The screen turns (320 x 240): the zone follows and the pointer stays inside it.
  rig.messages.OnScreenSize(320, 240);
  EXPECT_EQ(rig.handoff.Zone(), (HandoffRect{0, 0, 319, 239}));
  EXPECT_EQ(rig.Take(), (Log{"setZone 0,0,1024,768", "place 200,238"}));
  EXPECT_TRUE(rig.handoff.OnHandset());

  // Another side while on the handset: back first, zoom restored.
  rig.desktop.pointer = {200, 100};
  rig.messages.OnSideCommand(2);
  EXPECT_EQ(rig.frame.zoom, 200);
  EXPECT_EQ(rig.handoff.Side(), 2);
  EXPECT_EQ(rig.Take(),
            (Log{"mode 1", "place 0,320", "cover 0x0", "place 0,320", "viewstate 0", "foreground back", "tip usual", "mode 1"}));
  rig.messages.OnSideCommand(0);
  rig.Move(1023, 384);
  EXPECT_EQ(rig.Take(), (Log{"mode 0"}));
}

}  // namespace
}  // namespace kestrin

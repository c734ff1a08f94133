#include "tools/handsim/screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrin::handsim {
namespace {

struct Image {
  int w, h;
  std::vector<std::uint16_t> px;  // bottom row first, as sent
  std::uint16_t at(int x, int y) const { return px[std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)]; }
};

Image Render(HandsetScreen& s) {
  Image i{s.width(), s.height(), std::vector<std::uint16_t>(std::size_t(s.width()) * std::size_t(s.height()))};
  s.Render(i.px.data());
  return i;
}

std::size_t Count(const Image& i, std::uint16_t c) { return std::size_t(std::count(i.px.begin(), i.px.end(), c)); }

TEST(HandsimScreen, LayoutTopToBottomAndSoftKeysOnlyOnSmartphone) {
  HandsetScreen pocket({240, 320, false, "Handsim", false});
  Image p = Render(pocket);
  EXPECT_EQ(p.at(120, 1), color::kTitle);        // title bar at the top (row order flipped right)
  EXPECT_EQ(p.at(120, 300), color::kDrawing);
  EXPECT_EQ(p.at(120, 319), color::kDrawing);
  EXPECT_EQ(Count(p, color::kSoftKeys), 0u);

  HandsetScreen phone({176, 220, true, "Phone", false});
  Image s = Render(phone);
  EXPECT_EQ(s.at(88, 219), color::kSoftKeys);
  EXPECT_EQ(s.at(88, 150), color::kDrawing);
}

TEST(HandsimScreen, TapsStrokesAndMarksShowWhereTheyLand) {
  HandsetScreen s({240, 320, false, "Handsim", false});
  Image before = Render(s);
  EXPECT_EQ(before.at(50, 100), color::kDrawing);

  s.PointerDown(50, 100);
  s.PointerMove(150, 100);  // the stroke's line runs through the points in between
  s.PointerUp(150, 200);
  s.RightClick(200, 280);
  s.PointerMove(10, 310);   // hovering draws nothing
  Image after = Render(s);
  EXPECT_EQ(after.at(50, 100), color::kInk);
  EXPECT_EQ(after.at(100, 100), color::kInk);
  EXPECT_EQ(after.at(150, 150), color::kInk);
  EXPECT_EQ(after.at(200, 280), color::kMark);
  EXPECT_EQ(after.at(10, 310), color::kDrawing);
  // Ink lands on the title bar too, and far-off points are clipped without harm.
  s.PointerDown(5, 5);
  s.PointerUp(-30000, 32000);
  EXPECT_EQ(Render(s).at(5, 5), color::kInk);
}

TEST(HandsimScreen, KeysEditTheTextLine) {
  struct Row {
    const char* name;
    std::vector<std::uint16_t> keys;  // key presses; 0x10 toggles Shift (down, later up)
    std::u16string text;
    std::size_t cursor;
  };
  const std::vector<Row> rows = {
      {"letters and digits", {'H', 'I', '4', 0x20, 0xBE}, u"hi4 .", 5},
      {"shift", {0x10, 'A', '1', 0x10, 'B'}, u"A!b", 3},
      {"backspace", {'A', 'B', 'C', 0x08}, u"ab", 2},
      {"left then insert", {'A', 'C', 0x25, 'B'}, u"abc", 2},
      {"home and delete", {'A', 'B', 0x24, 0x2E}, u"b", 0},
      {"backspace at start", {0x08, 0x25}, u"", 0},
      {"enter clears the line", {'X', 0x0D}, u"", 0},
      {"hardware keys type nothing", {0x70, 0x71, 0x7B, 0x1B, 'Z'}, u"z", 1},
      {"shift+left selects, typing replaces", {'A', 'B', 'C', 0x10, 0x25, 0x25, 0x10, 'X'}, u"ax", 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    HandsetScreen s({240, 320, false, "Handsim", false});
    bool shift = false;
    for (std::uint16_t k : r.keys) {
      if (k == 0x10) {
        shift = !shift;
        if (shift)
          s.KeyDown(0x10, 0);
        else
          s.KeyUp(0x10);
        continue;
      }
      s.KeyDown(k, 0);
      s.KeyUp(k);
    }
    EXPECT_EQ(s.Text(), r.text);
    EXPECT_EQ(s.Cursor(), r.cursor);
  }
}

TEST(HandsimScreen, CharactersAndClipboardOperations) {
  HandsetScreen s({240, 320, false, "Handsim", false});
  for (char16_t c : std::u16string(u"hello w\u00e9")) s.Char(c);
  s.Char(8);     // backspace as a character
  s.Char(0x1B);  // control codes are ignored
  EXPECT_EQ(s.Text(), u"hello w");
  EXPECT_EQ(s.CopyText(), u"hello w");  // nothing selected: the whole line
  s.Select(0, 5);
  EXPECT_EQ(s.CopyText(), u"hello");
  EXPECT_EQ(s.CutText(), u"hello");
  EXPECT_EQ(s.Text(), u" w");
  s.Insert(u"HEY");  // at the cursor, where the cut was
  EXPECT_EQ(s.Text(), u"HEY w");
  s.Select(100, 2);  // clamped to the line
  s.Insert(u"");
  EXPECT_EQ(s.Text(), u"HE");
  EXPECT_EQ(s.CutText(), u"HE");
  EXPECT_EQ(s.Text(), u"");
  s.Insert(std::u16string(kMaxTextUnits + 50, u'x'));
  EXPECT_EQ(s.Text().size(), kMaxTextUnits);
}

TEST(HandsimScreen, TextAndSelectionAreVisible) {
  HandsetScreen s({240, 320, false, "Handsim", false});
  std::size_t emptyText = Count(Render(s), color::kText);
  s.SetText(u"visible");
  Image typed = Render(s);
  EXPECT_GT(Count(typed, color::kText), emptyText + 40);
  s.Select(0, 3);
  EXPECT_GT(Count(Render(s), color::kSelection), 100u);
  // A line longer than the box scrolls so the cursor stays in view.
  s.SetText(std::u16string(200, u'm'));
  Image longLine = Render(s);
  EXPECT_GT(Count(longLine, color::kText), Count(typed, color::kText));
}

TEST(HandsimScreen, HardwareKeyNoticeExpires) {
  HandsetScreen s({176, 220, true, "Phone", false});
  s.ShowNotice("Run: x");
  s.KeyDown(0x70, 1000);
  EXPECT_EQ(s.Notice(), "Key: Soft1");
  EXPECT_EQ(Render(s).at(10, 219), color::kTextBox);  // Soft1 lit
  EXPECT_EQ(s.Tick(1000 + kKeyNoticeMs - 1), 1000 + kKeyNoticeMs);
  EXPECT_FALSE(s.Dirty());
  s.Tick(1000 + kKeyNoticeMs);
  EXPECT_TRUE(s.Dirty());
  EXPECT_EQ(s.Notice(), "Run: x");
  EXPECT_EQ(Render(s).at(10, 219), color::kSoftKeys);
  EXPECT_EQ(s.Tick(5000), UINT64_MAX);

  for (std::uint16_t vk : {0x71, 0x72, 0x73, 0x75, 0x76, 0x77, 0x78, 0x7A, 0x7B, 0x1B}) {
    s.KeyDown(vk, 0);
    EXPECT_EQ(s.Notice(), "Key: " + HardwareKeyName(vk)) << vk;
  }
  s.Wheel(-120);
  s.Tick(UINT64_MAX - 1);
  EXPECT_EQ(s.Notice(), "Wheel -120 (total -120)");
}

TEST(HandsimScreen, RotationSwapsTheSize) {
  HandsetScreen s({240, 320, false, "Handsim", false});
  s.PointerDown(11, 2);
  EXPECT_FALSE(s.SetAngle(0));
  EXPECT_TRUE(s.ToggleRotation(270));
  EXPECT_EQ(s.width(), 320);
  EXPECT_EQ(s.height(), 240);
  EXPECT_EQ(s.Angle(), 270);
  EXPECT_FALSE(s.SetAngle(90));  // still landscape: no new size
  EXPECT_EQ(Render(s).at(11, 2), color::kTitle);  // the ink went with the old size
  EXPECT_TRUE(s.ToggleRotation(270));
  EXPECT_EQ(s.width(), 240);
  EXPECT_EQ(s.Angle(), 0);
}

TEST(HandsimScreen, AnimationChangesEveryFrame) {
  HandsetScreen s({96, 128, false, "A", true});
  Image a = Render(s);
  EXPECT_TRUE(s.Dirty());
  Image b = Render(s);
  EXPECT_NE(a.px, b.px);
  HandsetScreen still({96, 128, false, "A", false});
  Image c = Render(still);
  EXPECT_FALSE(still.Dirty());
  EXPECT_EQ(c.px, Render(still).px);
}

}  // namespace
}  // namespace kestrin::handsim

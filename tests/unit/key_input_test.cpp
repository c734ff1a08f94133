#include "input/key_input.h"

#include <gtest/gtest.h>

#include "input/handset_sender.h"
#include "input_test_sender.h"
#include "session/wire.h"

namespace kestrin {
namespace {

using testing_input::RecordingSender;
using testing_input::Sent;

constexpr std::uint16_t DOWN = wire::kKeyDown, UP = wire::kKeyUp, CHAR = wire::kChar;

// A US layout: letters (Shift makes capitals), digits, space, Tab, Enter, Backspace and Escape
// make their characters; the acute key (0xDE) is dead; Shift, Ctrl, arrows and F-keys make none.
class UsLayout final : public KeyboardLayout {
 public:
  bool ctrl = false;
  bool shift = false;
  int translations = 0;
  bool CtrlHeld() override { return ctrl; }
  int Translate(std::uint32_t vk, std::uint32_t, char16_t* unit) override {
    ++translations;
    if (vk >= 'A' && vk <= 'Z') return *unit = char16_t(shift ? vk : vk + 32), 1;
    if ((vk >= '0' && vk <= '9') || vk == ' ' || vk == 0x09 || vk == 0x0D || vk == 0x08 || vk == 0x1B)
      return *unit = char16_t(vk), 1;
    if (vk >= 0x60 && vk <= 0x69) return *unit = char16_t(vk - 0x30), 1;
    if (vk == 0xDE) return -1;
    return 0;
  }
};

// A desktop key event, as the view's handlers receive it: WM_KEYDOWN / WM_KEYUP / WM_CHAR.
struct Ev {
  std::uint16_t msg;
  std::uint32_t code;
  std::uint32_t data;
};

struct SequenceCase {
  const char* name;
  int mode;
  bool ctrl;
  bool shift;
  std::vector<Ev> events;
  std::vector<Sent> expected;
};

TEST(KeyInput, DesktopKeySequencesInBothModes) {
  const std::uint32_t a = 0x001E0001, aUp = 0xC01E0001;  // key data of A: scan code 0x1E
  const std::uint32_t ret = 0x001C0001, retUp = 0xC01C0001;
  const std::vector<SequenceCase> cases = {
      {"mode 1 A sends only its character", 1, false, false,
       {{DOWN, 'A', a}, {CHAR, 'a', a}, {UP, 'A', aUp}},
       {{CHAR, 'a', a, {}}}},
      {"mode 1 Shift+A: Shift as keys, the capital as character", 1, false, true,
       {{DOWN, 0x10, 0x002A0001}, {DOWN, 'A', a}, {CHAR, 'A', a}, {UP, 'A', aUp}, {UP, 0x10, 0xC02A0001}},
       {{DOWN, 0x10, 0x002A0001, {}}, {CHAR, 'A', a, {}}, {UP, 0x10, 0xC02A0001, {}}}},
      {"mode 1 Ctrl+A: four keys, no character", 1, true, false,
       {{DOWN, 0x11, 0x001D0001}, {DOWN, 'A', a}, {CHAR, 0x01, a}, {UP, 'A', aUp}, {UP, 0x11, 0xC01D0001}},
       {{DOWN, 0x11, 0x001D0001, {}}, {DOWN, 'A', a, {}}, {UP, 'A', aUp, {}}, {UP, 0x11, 0xC01D0001, {}}}},
      {"mode 1 Enter goes as keys", 1, false, false,
       {{DOWN, 0x0D, ret}, {CHAR, 0x0D, ret}, {UP, 0x0D, retUp}},
       {{DOWN, 0x0D, ret, {}}, {UP, 0x0D, retUp, {}}}},
      {"mode 1 Tab goes as keys", 1, false, false,
       {{DOWN, 0x09, 0x000F0001}, {CHAR, 0x09, 0x000F0001}, {UP, 0x09, 0xC00F0001}},
       {{DOWN, 0x09, 0x000F0001, {}}, {UP, 0x09, 0xC00F0001, {}}}},
      {"mode 1 Backspace goes as character 8", 1, false, false,
       {{DOWN, 0x08, 0x000E0001}, {CHAR, 0x08, 0x000E0001}, {UP, 0x08, 0xC00E0001}},
       {{CHAR, 0x08, 0x000E0001, {}}}},
      {"mode 1 Escape sends nothing", 1, false, false,
       {{DOWN, 0x1B, 0x00010001}, {CHAR, 0x1B, 0x00010001}, {UP, 0x1B, 0xC0010001}},
       {}},
      {"mode 1 space", 1, false, false,
       {{DOWN, ' ', 0x00390001}, {CHAR, ' ', 0x00390001}, {UP, ' ', 0xC0390001}},
       {{CHAR, ' ', 0x00390001, {}}}},
      {"mode 1 arrow and function keys go as keys", 1, false, false,
       {{DOWN, 0x25, 1}, {UP, 0x25, 2}, {DOWN, 0x70, 3}, {UP, 0x70, 4}},
       {{DOWN, 0x25, 1, {}}, {UP, 0x25, 2, {}}, {DOWN, 0x70, 3, {}}, {UP, 0x70, 4, {}}}},
      {"mode 1 dead key goes as key", 1, false, false,
       {{DOWN, 0xDE, 5}, {UP, 0xDE, 6}},
       {{DOWN, 0xDE, 5, {}}, {UP, 0xDE, 6, {}}}},
      {"mode 1 keypad 5 keeps its code and sends its character", 1, false, false,
       {{DOWN, 0x65, 7}, {CHAR, '5', 7}, {UP, 0x65, 8}},
       {{CHAR, '5', 7, {}}}},
      {"mode 1 repeats send each character", 1, false, false,
       {{DOWN, 'A', a}, {CHAR, 'a', a}, {DOWN, 'A', 0x401E0001}, {CHAR, 'a', 0x401E0001}, {UP, 'A', aUp}},
       {{CHAR, 'a', a, {}}, {CHAR, 'a', 0x401E0001, {}}}},
      {"mode 1 Ctrl+letter codes are not characters", 1, false, false,
       {{CHAR, 0x01, 0}, {CHAR, 0x1A, 0}, {CHAR, 0x1F, 0}, {CHAR, 0x7F, 9}, {CHAR, 0x4E2D, 10}},
       {{CHAR, 0x7F, 9, {}}, {CHAR, 0x4E2D, 10, {}}}},
      {"mode 0 A as keys with key data, no character", 0, false, false,
       {{DOWN, 'A', a}, {CHAR, 'a', a}, {UP, 'A', aUp}},
       {{DOWN, 'A', a, {}}, {UP, 'A', aUp, {}}}},
      {"mode 0 keypad digits as digit keys", 0, false, false,
       {{DOWN, 0x60, 1}, {DOWN, 0x65, 2}, {DOWN, 0x69, 3}, {DOWN, 0x35, 4}, {DOWN, 0x6A, 5}, {DOWN, 0x5F, 6}},
       {{DOWN, 0x30, 1, {}}, {DOWN, 0x35, 2, {}}, {DOWN, 0x39, 3, {}}, {DOWN, 0x35, 4, {}}, {DOWN, 0x6A, 5, {}},
        {DOWN, 0x5F, 6, {}}}},
      {"mode 0 Escape, Enter and Backspace as keys", 0, false, false,
       {{DOWN, 0x1B, 1}, {CHAR, 0x1B, 1}, {UP, 0x0D, 2}, {CHAR, 0x08, 3}},
       {{DOWN, 0x1B, 1, {}}, {UP, 0x0D, 2, {}}}},
      {"any mode other than 1 is key mode", 7, false, false,
       {{DOWN, 'A', a}, {CHAR, 'a', a}},
       {{DOWN, 'A', a, {}}}},
  };
  for (const SequenceCase& c : cases) {
    RecordingSender out;
    UsLayout layout;
    layout.ctrl = c.ctrl;
    layout.shift = c.shift;
    for (const Ev& e : c.events) {
      if (e.msg == CHAR)
        ForwardChar(out, c.mode, e.code, e.data);
      else
        ForwardKey(out, c.mode, e.msg == DOWN, e.code, e.data, layout);
    }
    EXPECT_EQ(out.sent, c.expected) << c.name;
  }
}

TEST(KeyInput, KeyModeNeverAsksTheLayoutAndCtrlSkipsTheTranslation) {
  RecordingSender out;
  UsLayout layout;
  ForwardKey(out, 0, true, 'A', 0, layout);
  EXPECT_EQ(layout.translations, 0);
  layout.ctrl = true;
  ForwardKey(out, 1, true, 'A', 0, layout);
  EXPECT_EQ(layout.translations, 0);
}

TEST(KeyInput, SystemKeyReleaseGoesAsReleaseWithValueZero) {
  // Alt+F: the presses are WM_SYSKEYDOWN and never reach the rules; the releases arrive as
  // WM_SYSKEYUP (while Alt is down) and WM_KEYUP or WM_SYSKEYUP for Alt itself.
  RecordingSender out;
  ForwardSysKeyUp(out, 'F');
  ForwardSysKeyUp(out, 0x12);
  EXPECT_EQ(out.sent, (std::vector<Sent>{{UP, 'F', 0, {}}, {UP, 0x12, 0, {}}}));
}

TEST(KeyInput, ImeResultSendsOnlyItsFirstUnitWithValueZero) {
  RecordingSender out;
  const char16_t two[] = {0x4E2D, 0x6587};
  ForwardImeResult(out, two, 2);
  ForwardImeResult(out, two, 0);
  EXPECT_EQ(out.sent, (std::vector<Sent>{{CHAR, 0x4E2D, 0, {}}}));
}

TEST(KeyInput, PressKeySendsDownAndUpOfTheLow16Bits) {
  RecordingSender out;
  PressKey(out, 0);
  PressKey(out, 0x10000);  // low 16 bits 0
  EXPECT_TRUE(out.sent.empty());
  PressKey(out, 0x70);
  PressKey(out, 0x1007B);
  EXPECT_EQ(out.sent, (std::vector<Sent>{{DOWN, 0x70, 0, {}}, {UP, 0x70, 0, {}}, {DOWN, 0x7B, 0, {}}, {UP, 0x7B, 0, {}}}));
}

TEST(KeyInput, TextCommandLengths) {
  struct Case {
    const char* name;
    std::u16string text;
    int length;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"length 0 means up to the end", u"\\Windows\\a.exe", 0, 28},
      {"length below 1 stops at a NUL", std::u16string(u"ab\0cd", 5), -1, 4},
      {"explicit length", u"abcdef", 2, 4},
      {"length past the text is cut", u"abc", 10, 6},
      {"empty", u"", 0, 0},
  };
  for (const Case& c : cases) {
    RecordingSender out;
    SendTextCommand(out, 0, c.text, c.length);
    ASSERT_EQ(out.sent.size(), 1u) << c.name;
    EXPECT_EQ(out.sent[0].type, wire::kCommand) << c.name;
    EXPECT_EQ(out.sent[0].param, 0) << c.name;
    EXPECT_EQ(out.sent[0].value, c.value) << c.name;
    EXPECT_EQ(out.sent[0].payload, EncodeUtf16Le(std::u16string_view(c.text).substr(0, c.value / 2))) << c.name;
  }
}

}  // namespace
}  // namespace kestrin

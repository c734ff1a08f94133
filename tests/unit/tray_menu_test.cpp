#include "app/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_ids.h"

namespace kestrin {
namespace {

// The menu as one line per item: "id text", "-" for a separator, "> text" for a sub-menu with
// its items indented; "*" marks the default item, "[x]"/"[ ]" a check state.
void Flatten(const std::vector<TrayMenuItem>& menu, const std::string& indent,
             std::vector<std::string>* out) {
  for (const TrayMenuItem& item : menu) {
    std::string text(item.text.begin(), item.text.end());
    std::string line;
    if (item.IsSeparator()) {
      line = "-";
    } else if (item.IsSubMenu()) {
      line = "> " + text;
    } else {
      line = std::to_string(item.id) + " " + text;
    }
    if (item.isDefault) line += " *";
    if (item.checked) line += *item.checked ? " [x]" : " [ ]";
    out->push_back(indent + line);
    if (item.IsSubMenu()) Flatten(item.subMenu, indent + "  ", out);
  }
}

std::vector<std::string> Flat(const std::vector<TrayMenuItem>& menu) {
  std::vector<std::string> out;
  Flatten(menu, "", &out);
  return out;
}

const std::vector<std::string> kTail = {
    "-",
    "32774 Auto Connect",
    "32840 &Reconnect",
    "-",
    "> Mouse Cursor To",
    "  32809 Left Side",
    "  32808 Right Side",
    "  -",
    "  32807 Disable",
    "> Configure Mobile",
    "  32797 Quit Mobile",
    "  -",
    "  32795 Install",
    "  32796 Uninstall",
    "-",
    "57664 About",
    "57665 Exit",
};

TEST(TrayMenu, OffersConnectItemsOnlyWithoutASession) {
  std::vector<std::string> idle = {"32800 &Open Kestrin *", "-", "32770 &Connect",
                                   "32788 &Connect IP...", "32852 Reset Password"};
  idle.insert(idle.end(), kTail.begin(), kTail.end());
  EXPECT_EQ(Flat(BuildTrayMenu(false)), idle);

  std::vector<std::string> connected = {"32800 &Open Kestrin *", "-", "32772 &Disconnect",
                                        "32870 S&tatistics..."};
  connected.insert(connected.end(), kTail.begin(), kTail.end());
  EXPECT_EQ(Flat(BuildTrayMenu(true)), connected);
}

TEST(TrayMenu, DefaultItemIsOpen) {
  EXPECT_EQ(DefaultCommand(BuildTrayMenu(false)), unsigned{ID_OPEN});
  EXPECT_EQ(DefaultCommand(BuildTrayMenu(true)), unsigned{ID_OPEN});
  EXPECT_EQ(DefaultCommand({}), 0u);
}

TEST(TrayMenu, ChecksComeFromTheSourceForTheItemsItKnows) {
  // As the frame's UI map would answer with AutoConnect set and Side 2.
  auto checks = [](unsigned id) -> std::optional<bool> {
    switch (id) {
      case ID_AUTO_CONNECT: return true;
      case ID_CURSOR_LEFT: return false;
      case ID_CURSOR_RIGHT: return true;
      case ID_CURSOR_DISABLE: return false;
      default: return std::nullopt;
    }
  };
  std::vector<std::string> flat = Flat(BuildTrayMenu(false, checks));
  EXPECT_EQ(flat[6], "32774 Auto Connect [x]");
  EXPECT_EQ(flat[7], "32840 &Reconnect");
  EXPECT_EQ(flat[10], "  32809 Left Side [ ]");
  EXPECT_EQ(flat[11], "  32808 Right Side [x]");
  EXPECT_EQ(flat[13], "  32807 Disable [ ]");
}

struct ClickCase {
  const char* name;
  std::vector<int> events;  // a mouse message, or -1 for the timer firing
  std::vector<TrayClick::Action> expected;
};

TEST(TrayClick, SingleClickWaitsForTheTimerAndDoubleClickRunsTheDefault) {
  using A = TrayClick::Action;
  constexpr int kTimer = -1;
  constexpr int kLeftUp = 0x0202, kMove = 0x0200, kRightDown = 0x0204;
  const ClickCase cases[] = {
      {"single click", {kTrayLeftButtonDown, kLeftUp, kTimer}, {A::StartTimer, A::None, A::ShowMenu}},
      {"double click",
       {kTrayLeftButtonDown, kLeftUp, kTrayLeftButtonDblClk, kLeftUp, kTimer},
       {A::StartTimer, A::None, A::RunDefault, A::None, A::None}},
      {"right click", {kRightDown, kTrayRightButtonUp}, {A::None, A::ShowMenu}},
      {"right click while a left click waits",
       {kTrayLeftButtonDown, kTrayRightButtonUp, kTimer},
       {A::StartTimer, A::ShowMenu, A::None}},
      {"moves are ignored", {kMove, kTimer}, {A::None, A::None}},
      {"second single click", {kTrayLeftButtonDown, kTimer, kTrayLeftButtonDown, kTimer},
       {A::StartTimer, A::ShowMenu, A::StartTimer, A::ShowMenu}},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrayClick click;
    std::vector<A> got;
    for (int e : c.events) got.push_back(e == kTimer ? click.OnTimer() : click.OnMouse(e));
    EXPECT_EQ(got, c.expected);
    EXPECT_FALSE(click.Pending());
  }
}

TEST(TrayTip, IsCutToWhatTheShellShows) {
  const std::u16string longTip(200, u'x');
  EXPECT_EQ(TrayTipText(longTip, 6).size(), 127u);
  EXPECT_EQ(TrayTipText(longTip, 5).size(), 127u);
  EXPECT_EQ(TrayTipText(longTip, 4).size(), 63u);
  EXPECT_EQ(TrayTipText(u"Not Connected", 6), u"Not Connected");
  // A pair that would straddle the cut is left out whole.
  std::u16string pairAtCut(126, u'a');
  pairAtCut += u"\U0001F4F1tail";
  EXPECT_EQ(TrayTipText(pairAtCut, 6), std::u16string(126, u'a'));
  // The shell's field ends at a NUL.
  EXPECT_EQ(TrayTipText(std::u16string(u"ab\0cd", 5), 6), u"ab");
}

TEST(TrayTip, RecordVersionFollowsTheShell) {
  EXPECT_EQ(NotifyRecordVersion(4), 1);
  EXPECT_EQ(NotifyRecordVersion(0), 1);
  EXPECT_EQ(NotifyRecordVersion(5), 2);
  EXPECT_EQ(NotifyRecordVersion(6), 3);
  EXPECT_EQ(NotifyRecordVersion(10), 3);
}

}  // namespace
}  // namespace kestrin

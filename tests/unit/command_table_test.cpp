// The command table against what the program promises: the fixed command numbers (skins, a
// second copy's hand-over and the tray use them), the texts of the main menu, the context menu,
// the toolbar's tooltips and the accelerator keys. Every surface is built from this table at run
// time, so these rows are what the user sees.
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "commands/command_ids.h"
#include "tests/support/narrow.h"
#include "tests/support/offered_commands.h"

namespace kestrin {
namespace {

// A menu tree as lines: "text id" per item, "-" per separator, "> text" per pop-up, with the
// pop-up's items indented by two spaces.
void Render(const std::vector<MenuNode>& nodes, const std::string& indent, std::vector<std::string>& out) {
  for (const MenuNode& n : nodes) {
    if (n.kind == MenuNode::kSeparator) {
      out.push_back(indent + "-");
    } else if (n.kind == MenuNode::kPopup) {
      out.push_back(indent + "> " + Narrow(n.text));
      Render(n.children, indent + "  ", out);
    } else {
      out.push_back(indent + Narrow(n.text) + " " + std::to_string(n.id));
    }
  }
}

std::vector<std::string> Lines(const std::vector<MenuNode>& nodes) {
  std::vector<std::string> out;
  Render(nodes, "", out);
  return out;
}

TEST(CommandTable, FixedNumbers) {
  struct Row {
    const char* name;
    unsigned value;
    unsigned expected;
  };
  const Row rows[] = {
      {"ID_CONNECT", ID_CONNECT, 32770},
      {"ID_DISCONNECT", ID_DISCONNECT, 32772},
      {"ID_AUTO_CONNECT", ID_AUTO_CONNECT, 32774},
      {"ID_ALWAYS_ON_TOP", ID_ALWAYS_ON_TOP, 32775},
      {"ID_ZOOM_100", ID_ZOOM_100, 32776},
      {"ID_ZOOM_200", ID_ZOOM_200, 32777},
      {"ID_ZOOM_300", ID_ZOOM_300, 32778},
      {"ID_SAVE_SCREEN_CLIPBOARD", ID_SAVE_SCREEN_CLIPBOARD, 32779},
      {"ID_SAVE_SCREEN_FILE", ID_SAVE_SCREEN_FILE, 32780},
      {"ID_KEYSOUND_MUTE", ID_KEYSOUND_MUTE, 32782},
      {"ID_KEYSOUND_SOFT", ID_KEYSOUND_SOFT, 32783},
      {"ID_KEYSOUND_LOUD", ID_KEYSOUND_LOUD, 32784},
      {"ID_CONNECT_AUTO", ID_CONNECT_AUTO, 32785},  // posted by a second copy
      {"ID_CONNECT_IP", ID_CONNECT_IP, 32788},
      {"ID_KEYINPUT_DEFAULT", ID_KEYINPUT_DEFAULT, 32790},
      {"ID_KEYINPUT_CHARACTER", ID_KEYINPUT_CHARACTER, 32791},
      {"ID_MOBILE_INSTALL", ID_MOBILE_INSTALL, 32795},
      {"ID_MOBILE_UNINSTALL", ID_MOBILE_UNINSTALL, 32796},
      {"ID_MOBILE_QUIT", ID_MOBILE_QUIT, 32797},
      {"ID_OPEN", ID_OPEN, 32800},  // the tray's default item
      {"ID_CURSOR_DISABLE", ID_CURSOR_DISABLE, 32807},
      {"ID_CURSOR_RIGHT", ID_CURSOR_RIGHT, 32808},
      {"ID_CURSOR_LEFT", ID_CURSOR_LEFT, 32809},
      {"ID_ZOOM_50", ID_ZOOM_50, 32812},
      {"ID_SHOW_SKIN", ID_SHOW_SKIN, 32814},
      {"ID_SHOW_MENU", ID_SHOW_MENU, 32816},
      {"ID_ZOOM_IN", ID_ZOOM_IN, 32817},
      {"ID_ZOOM_OUT", ID_ZOOM_OUT, 32818},
      {"ID_ROTATE", ID_ROTATE, 32819},
      {"ID_KEY_SOFT1", ID_KEY_SOFT1, 32820},
      {"ID_KEY_SOFT2", ID_KEY_SOFT2, 32821},
      {"ID_KEY_TALK", ID_KEY_TALK, 32822},
      {"ID_KEY_END", ID_KEY_END, 32823},
      {"ID_KEY_VOLUME_UP", ID_KEY_VOLUME_UP, 32824},
      {"ID_KEY_VOLUME_DOWN", ID_KEY_VOLUME_DOWN, 32825},
      {"ID_REFRESH", ID_REFRESH, 32828},
      {"ID_VIDEO_RECORD", ID_VIDEO_RECORD, 32829},
      {"ID_BRELT", ID_BRELT, 32834},
      {"ID_RECONNECT", ID_RECONNECT, 32840},
      {"ID_OPEN_SETTINGS", ID_OPEN_SETTINGS, 32841},
      {"ID_KEY_CTRL_TOGGLE", ID_KEY_CTRL_TOGGLE, 32846},
      {"ID_KEY_STAR", ID_KEY_STAR, 32847},
      {"ID_KEY_POUND", ID_KEY_POUND, 32848},
      {"ID_KEY_HOME", ID_KEY_HOME, 32849},
      {"ID_KEY_SCREEN_OFF", ID_KEY_SCREEN_OFF, 32850},
      {"ID_CHANGE_PASSWORD", ID_CHANGE_PASSWORD, 32851},
      {"ID_RESET_PASSWORD", ID_RESET_PASSWORD, 32852},
      {"ID_ZOOM_FIT", ID_ZOOM_FIT, 32853},
      {"ID_FILE_NEW", ID_FILE_NEW, 57600},
      {"ID_FILE_OPEN", ID_FILE_OPEN, 57601},
      {"ID_EDIT_COPY", ID_EDIT_COPY, 57634},
      {"ID_EDIT_CUT", ID_EDIT_CUT, 57635},
      {"ID_EDIT_PASTE", ID_EDIT_PASTE, 57637},
      {"ID_APP_ABOUT", ID_APP_ABOUT, 57664},
      {"ID_APP_EXIT", ID_APP_EXIT, 57665},
      {"ID_VIEW_TOOLBAR", ID_VIEW_TOOLBAR, 59392},
      {"WM_TRAY_NOTIFY", WM_TRAY_NOTIFY, 1123},
      {"WM_ADJUST_WINDOW_SIZE", WM_ADJUST_WINDOW_SIZE, 1124},
      {"WM_SESSION_EVENT", WM_SESSION_EVENT, 1125},
      {"TRAY_ICON_ID", TRAY_ICON_ID, 1000},
      {"TRAY_CLICK_TIMER", TRAY_CLICK_TIMER, 100},
      {"IDI_TRAY_IDLE", IDI_TRAY_IDLE, 207},
      {"IDI_TRAY_CONNECTED", IDI_TRAY_CONNECTED, 208},
      {"IDD_ABOUTBOX", IDD_ABOUTBOX, 100},
  };
  for (const Row& r : rows) EXPECT_EQ(r.expected, r.value) << r.name;
}

TEST(CommandTable, MainMenu) {
  const std::vector<std::string> expected = {
      "> &File",
      "  &Disconnect 32772",
      "  -",
      "  &Auto Connect 32774",
      "  &Reconnect 32840",
      "  -",
      "  > &Key",
      "    Soft1\tF1 32820",
      "    Soft2\tF2 32821",
      "    -",
      "    Talk\tF3 32822",
      "    End/Home\tF4 32823",
      "    -",
      "    Volume Up\tF6 32824",
      "    Volume Down\tF7 32825",
      "    -",
      "    Star ('*')\tF8 32847",
      "    Pound ('#')\tF9 32848",
      "    -",
      "    Screen Off\tF11 32850",
      "    Home\tF12 32849",
      "  > Key &Sound",
      "    &Mute 32782",
      "    So&ft 32783",
      "    &Loud 32784",
      "  > Key &Input",
      "    &Default 32790",
      "    &Character Input 32791",
      "  -",
      "  &Open Settings... 32841",
      "  Change &Password... 32851",
      "  -",
      "  E&xit 57665",
      "> &Edit",
      "  Cu&t\tCtrl+X 57635",
      "  &Copy\tCtrl+C 57634",
      "  &Paste\tCtrl+V 57637",
      "  -",
      "  Save &Screen to Clipboard \tCtrl+S 32779",
      "  Save Screen to &File...\tCtrl+F 32780",
      "  -",
      "  Video Record Start...\tCtrl+M 32829",
      "> View",
      "  Always On &Top 32775",
      "  Show &Skin 32814",
      "  Show Toolbar 59392",
      "  -",
      "  > Zoom",
      "    Zoom In\tCtrl+Up 32817",
      "    Zoom Out  \tCtrl+Down 32818",
      "    -",
      "    50%\tCtrl+0 32812",
      "    &100%\tCtrl+1 32776",
      "    &200%\tCtrl+2 32777",
      "    &300%\tCtrl+3 32778",
      "    -",
      "    &Fit to Screen\tCtrl+9 32853",
      "  &Rotate Screen 32819",
      "  -",
      "  Refresh\tF5 32828",
      "  S&tatistics... 32870",
      "  &Keep Window When Disconnected 32871",
      "> &Help",
      "  Brelt 32834",
      "  -",
      "  &About ... 57664",
  };
  EXPECT_EQ(expected, Lines(MainMenu()));
}

TEST(CommandTable, ContextMenu) {
  const std::vector<std::string> expected = {
      "Cut 57635",
      "Copy 57634",
      "Paste 57637",
      "-",
      "Save Screen To Clipboard 32779",
      "Save Screen To File... 32780",
      "-",
      "> Zoom",
      "  Zoom In\tCtrl+Up 32817",
      "  Zoom Out\tCtrl+Down 32818",
      "  -",
      "  50%\tCtrl+0 32812",
      "  100%\tCtrl+1 32776",
      "  200%\tCtrl+2 32777",
      "  300%\tCtrl+3 32778",
      "  -",
      "  Fit to Screen\tCtrl+9 32853",
      "> Tools",
      "  Brelt 32834",
      "-",
      "Show Skin 32814",
  };
  EXPECT_EQ(expected, Lines(ContextMenu()));
}

// The tray menu's texts and its choice by session state are pinned in tray_menu_test.cpp; here
// only that its connection items are marked for the right state.
TEST(CommandTable, TrayMenuConnectionItemsDependOnTheSession) {
  std::set<unsigned> whenDisconnected, whenConnected;
  for (const MenuNode& n : TrayMenu()) {
    if (n.when == MenuNode::kWhenDisconnected) whenDisconnected.insert(n.id);
    if (n.when == MenuNode::kWhenConnected) whenConnected.insert(n.id);
  }
  EXPECT_EQ((std::set<unsigned>{ID_CONNECT, ID_CONNECT_IP, ID_RESET_PASSWORD}), whenDisconnected);
  EXPECT_EQ((std::set<unsigned>{ID_DISCONNECT, ID_STATISTICS}), whenConnected);
  ASSERT_FALSE(TrayMenu().empty());
  EXPECT_EQ(unsigned{ID_OPEN}, TrayMenu().front().id);
}

TEST(CommandTable, Accelerators) {
  // "key/modifiers/command" with C for Ctrl and S for Shift.
  const std::set<std::string> expected = {
      "0/C/32812",      "1/C/32776",      "2/C/32777",      "3/C/32778",      "9/C/32853",
      "Up/C/32817",     "Add/C/32817",    "Down/C/32818",   "Subtract/C/32818",
      "S/C/32779",      "F/C/32780",      "M/C/32829",      "F5//32828",
      "F11//32850",     "F12//32849",     "C/C/57634",      "Insert/C/57634",
      "X/C/57635",      "Delete/S/57635", "V/C/57637",      "Insert/S/57637",
      "N/C/57600",      "O/C/57601",      "Tab/C/32846",
  };
  auto keyName = [](std::uint16_t vk) -> std::string {
    switch (vk) {
      case 0x09: return "Tab";
      case 0x26: return "Up";
      case 0x28: return "Down";
      case 0x2D: return "Insert";
      case 0x2E: return "Delete";
      case 0x6B: return "Add";
      case 0x6D: return "Subtract";
      case 0x74: return "F5";
      case 0x7A: return "F11";
      case 0x7B: return "F12";
      default: return std::string(1, char(vk));
    }
  };
  std::set<std::string> actual;
  for (const Accelerator& a : Accelerators()) {
    std::string mods = std::string(a.modifiers & kAccelCtrl ? "C" : "") + (a.modifiers & kAccelShift ? "S" : "");
    actual.insert(keyName(a.virtualKey) + "/" + mods + "/" + std::to_string(a.commandId));
  }
  EXPECT_EQ(expected, actual);
  EXPECT_EQ(expected.size(), Accelerators().size());  // no key listed twice
}

TEST(CommandTable, ToolbarAndItsTooltips) {
  EXPECT_EQ((std::vector<unsigned>{ID_DISCONNECT, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0,
                                    ID_SAVE_SCREEN_CLIPBOARD, ID_SAVE_SCREEN_FILE, ID_VIDEO_RECORD, 0,
                                    ID_ROTATE, ID_SHOW_SKIN}),
            std::vector<unsigned>(ToolbarLayout().begin(), ToolbarLayout().end()));
  std::vector<std::string> tips;
  for (unsigned id : ToolbarLayout())
    if (id) tips.push_back(Narrow(TooltipFromString(CommandString(id))));
  EXPECT_EQ(tips, (std::vector<std::string>{"Disconnect", "Cut", "Copy", "Paste", "Save screen to clipboard",
                                            "Save screen to file", "Video record", "Rotate screen",
                                            "Show Skin"}));
  EXPECT_EQ(TooltipFromString(u"no newline"), u"");
  EXPECT_EQ(TooltipFromString(u"a\n" + std::u16string(100, u'x')).size(), 79u);
  EXPECT_EQ(TooltipFromString(u"a\nb\nc"), u"b\nc");
}

// Each command that a menu, the toolbar or a handled accelerator offers has its text.
TEST(CommandTable, EveryOfferedCommandHasAString) {
  for (unsigned id : OfferedCommandIds()) {
    if (id == ID_FILE_NEW || id == ID_FILE_OPEN || id == ID_KEY_CTRL_TOGGLE) continue;  // swallowed keys
    EXPECT_FALSE(CommandString(id).empty()) << "command " << id;
  }
}

// The key texts menus show after a tab come from the accelerators (and, for the Key commands
// the view passes through, from their handset key).
TEST(CommandTable, KeyTexts) {
  struct Row {
    std::uint16_t vk;
    std::uint8_t modifiers;
    const char* text;
  } rows[] = {
      {'9', kAccelCtrl, "Ctrl+9"},     {'S', kAccelCtrl, "Ctrl+S"},          {0x26, kAccelCtrl, "Ctrl+Up"},
      {0x28, kAccelCtrl, "Ctrl+Down"}, {0x2E, kAccelShift, "Shift+Delete"},  {0x2D, kAccelShift, "Shift+Insert"},
      {0x09, kAccelCtrl, "Ctrl+Tab"},  {0x70, 0, "F1"},                      {0x78, 0, "F9"},
      {0x74, 0, "F5"},                 {0x7A, 0, "F11"},                     {0x7B, 0, "F12"},
      {'S', kAccelCtrl | kAccelShift, "Ctrl+Shift+S"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.text, Narrow(KeyText(r.vk, r.modifiers))) << r.text;
  for (const Accelerator& a : Accelerators())
    EXPECT_FALSE(KeyText(a.virtualKey, 0).empty()) << "the key of command " << a.commandId << " has a name";
  // A command with two accelerators shows its first; one with none shows nothing.
  EXPECT_EQ("Ctrl+Up", Narrow(ShortcutText(ID_ZOOM_IN)));
  EXPECT_EQ("Ctrl+C", Narrow(ShortcutText(ID_EDIT_COPY)));
  EXPECT_EQ("F3", Narrow(ShortcutText(ID_KEY_TALK)));
  EXPECT_EQ("", Narrow(ShortcutText(ID_ROTATE)));
}

TEST(CommandTable, HardwareKeysOfTheKeyCommands) {
  struct Row {
    unsigned id;
    std::uint8_t key;
  };
  const Row rows[] = {{ID_KEY_SOFT1, 0x70}, {ID_KEY_SOFT2, 0x71},    {ID_KEY_TALK, 0x72},
                      {ID_KEY_END, 0x73},   {ID_KEY_VOLUME_UP, 0x75}, {ID_KEY_VOLUME_DOWN, 0x76},
                      {ID_KEY_STAR, 0x77},  {ID_KEY_POUND, 0x78},     {ID_KEY_HOME, 0x7B},
                      {ID_KEY_SCREEN_OFF, 0x7A}, {ID_ROTATE, 0}};
  for (const Row& r : rows) EXPECT_EQ(r.key, HardwareKeyFor(r.id)) << "command " << r.id;
}

}  // namespace
}  // namespace kestrin

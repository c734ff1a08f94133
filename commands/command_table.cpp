#include "commands/command_table.h"

#include <string>

#include "commands/command_ids.h"

namespace kestrin {
namespace {

MenuNode Item(unsigned id, std::u16string_view text, MenuNode::When when = MenuNode::kAlways) {
  return {MenuNode::kItem, id, std::u16string(text), {}, when};
}
// An item that shows its command's key text after a tab.
MenuNode Keyed(unsigned id, std::u16string_view label) {
  const std::u16string keys = ShortcutText(id);
  return Item(id, keys.empty() ? std::u16string(label) : std::u16string(label) + u'\t' + keys);
}
MenuNode Sep() { return {MenuNode::kSeparator, 0, {}, {}}; }
MenuNode Popup(std::u16string_view text, std::vector<MenuNode> children) {
  return {MenuNode::kPopup, 0, std::u16string(text), std::move(children)};
}

// Win32 virtual-key codes used by the accelerators.
constexpr std::uint16_t kVkTab = 0x09, kVkUp = 0x26, kVkDown = 0x28, kVkInsert = 0x2D,
                        kVkDelete = 0x2E, kVkAdd = 0x6B, kVkSubtract = 0x6D, kVkF1 = 0x70,
                        kVkF5 = 0x74, kVkF11 = 0x7A, kVkF12 = 0x7B;

constexpr Accelerator kAccelerators[] = {
    {'0', kAccelCtrl, ID_ZOOM_50},
    {'1', kAccelCtrl, ID_ZOOM_100},
    {'2', kAccelCtrl, ID_ZOOM_200},
    {'3', kAccelCtrl, ID_ZOOM_300},
    {'9', kAccelCtrl, ID_ZOOM_FIT},
    {kVkUp, kAccelCtrl, ID_ZOOM_IN},
    {kVkAdd, kAccelCtrl, ID_ZOOM_IN},
    {kVkDown, kAccelCtrl, ID_ZOOM_OUT},
    {kVkSubtract, kAccelCtrl, ID_ZOOM_OUT},
    {'S', kAccelCtrl, ID_SAVE_SCREEN_CLIPBOARD},
    {'F', kAccelCtrl, ID_SAVE_SCREEN_FILE},
    {'M', kAccelCtrl, ID_VIDEO_RECORD},
    {kVkF5, 0, ID_REFRESH},
    {kVkF11, 0, ID_KEY_SCREEN_OFF},
    {kVkF12, 0, ID_KEY_HOME},
    {'C', kAccelCtrl, ID_EDIT_COPY},
    {kVkInsert, kAccelCtrl, ID_EDIT_COPY},
    {'X', kAccelCtrl, ID_EDIT_CUT},
    {kVkDelete, kAccelShift, ID_EDIT_CUT},
    {'V', kAccelCtrl, ID_EDIT_PASTE},
    {kVkInsert, kAccelShift, ID_EDIT_PASTE},
    {'N', kAccelCtrl, ID_FILE_NEW},
    {'O', kAccelCtrl, ID_FILE_OPEN},
    {kVkTab, kAccelCtrl, ID_KEY_CTRL_TOGGLE},
};

constexpr unsigned kToolbar[] = {ID_DISCONNECT,      0, ID_EDIT_CUT,          ID_EDIT_COPY,
                                 ID_EDIT_PASTE,      0, ID_SAVE_SCREEN_CLIPBOARD, ID_SAVE_SCREEN_FILE,
                                 ID_VIDEO_RECORD,    0, ID_ROTATE,            ID_SHOW_SKIN};

// Every command with a string; a Key command also names the handset key it presses.
constexpr CommandRow kCommands[] = {
    {ID_CONNECT, u"Connect to the mobile", u"Connect"},
    {ID_DISCONNECT, u"Disconnect from the mobile", u"Disconnect"},
    {ID_AUTO_CONNECT, u"Connect automatically when the mobile is attached", u"Auto Connect"},
    {ID_ALWAYS_ON_TOP, u"Keep the window above other windows", u"Always On Top"},
    {ID_ZOOM_100, u"Show the screen at its own size", u"Zoom 100%"},
    {ID_ZOOM_200, u"Show the screen at twice its size", u"Zoom 200%"},
    {ID_ZOOM_300, u"Show the screen at three times its size", u"Zoom 300%"},
    {ID_ZOOM_50, u"Show the screen at half its size", u"Zoom 50%"},
    {ID_ZOOM_IN, u"Enlarge the screen", u"Zoom In"},
    {ID_ZOOM_OUT, u"Reduce the screen", u"Zoom Out"},
    {ID_ZOOM_FIT, u"Show the largest zoom at which the window fits the screen", u"Fit to Screen"},
    {ID_SAVE_SCREEN_CLIPBOARD, u"Copy the mobile screen to the clipboard", u"Save screen to clipboard"},
    {ID_SAVE_SCREEN_FILE, u"Save the mobile screen to an image file", u"Save screen to file"},
    {ID_KEYSOUND_MUTE, u"Keys make no sound", u"Mute"},
    {ID_KEYSOUND_SOFT, u"Keys make a soft sound", u"Soft"},
    {ID_KEYSOUND_LOUD, u"Keys make a loud sound", u"Loud"},
    {ID_CONNECT_AUTO, u"Connect through ActiveSync", u"Connect Auto"},
    {ID_CONNECT_IP, u"Connect to the mobile by its IP address", u"Connect IP"},
    {ID_KEYINPUT_DEFAULT, u"Send keys as keys", u"Default"},
    {ID_KEYINPUT_CHARACTER, u"Send keys as characters", u"Character Input"},
    {ID_MOBILE_INSTALL, u"Install the agent on the mobile", u"Install"},
    {ID_MOBILE_UNINSTALL, u"Remove the agent from the mobile", u"Uninstall"},
    {ID_MOBILE_QUIT, u"Stop the agent on the mobile", u"Quit Mobile"},
    {ID_OPEN, u"Show the window", u"Open Kestrin"},
    {ID_CURSOR_DISABLE, u"Keep the mouse cursor on the desktop", u"Disable"},
    {ID_CURSOR_RIGHT, u"Hand the mouse cursor to the mobile at the right side", u"Right Side"},
    {ID_CURSOR_LEFT, u"Hand the mouse cursor to the mobile at the left side", u"Left Side"},
    {ID_SHOW_SKIN, u"Show the mobile's skin around the screen", u"Show Skin"},
    {ID_SHOW_MENU, u"Show or hide the window frame", u"Show Menu"},
    {ID_ROTATE, u"Rotate the mobile screen", u"Rotate screen"},
    {ID_KEY_SOFT1, u"Press Soft1", u"Soft1", 0x70},
    {ID_KEY_SOFT2, u"Press Soft2", u"Soft2", 0x71},
    {ID_KEY_TALK, u"Press Talk", u"Talk", 0x72},
    {ID_KEY_END, u"Press End/Home", u"End/Home", 0x73},
    {ID_KEY_VOLUME_UP, u"Press Volume Up", u"Volume Up", 0x75},
    {ID_KEY_VOLUME_DOWN, u"Press Volume Down", u"Volume Down", 0x76},
    {ID_KEY_STAR, u"Press Star", u"Star", 0x77},
    {ID_KEY_POUND, u"Press Pound", u"Pound", 0x78},
    {ID_KEY_HOME, u"Press Home", u"Home", 0x7B},
    {ID_KEY_SCREEN_OFF, u"Switch the mobile screen off", u"Screen Off", 0x7A},
    {ID_REFRESH, u"Fetch the whole screen again", u"Refresh"},
    {ID_STATISTICS, u"Show the figures of the stream from the handset", u"Statistics"},
    {ID_KEEP_WINDOW, u"Keep the window and reconnect when the connection is lost", u"Keep Window"},
    {ID_VIDEO_RECORD, u"Record the mobile screen to a video file", u"Video record"},
    {ID_BRELT, u"Browse the mobile's files", u"Brelt"},
    {ID_RECONNECT, u"Connect again", u"Reconnect"},
    {ID_OPEN_SETTINGS, u"Open the settings file", u"Open Settings"},
    {ID_CHANGE_PASSWORD, u"Change the mobile's password", u"Change Password"},
    {ID_RESET_PASSWORD, u"Reset the mobile's password", u"Reset Password"},
    {ID_EDIT_COPY, u"Copy on the mobile", u"Copy"},
    {ID_EDIT_CUT, u"Cut on the mobile", u"Cut"},
    {ID_EDIT_PASTE, u"Paste the desktop clipboard on the mobile", u"Paste"},
    {ID_APP_ABOUT, u"Show the program's version", u"About"},
    {ID_APP_EXIT, u"Quit the program", u"Exit"},
    {ID_VIEW_TOOLBAR, u"Show or hide the toolbar", u"Show Toolbar"},
};

}  // namespace

const std::vector<MenuNode>& MainMenu() {
  static const std::vector<MenuNode> menu = {
      Popup(u"&File",
            {Item(ID_DISCONNECT, u"&Disconnect"), Sep(), Item(ID_AUTO_CONNECT, u"&Auto Connect"),
             Item(ID_RECONNECT, u"&Reconnect"), Sep(),
             Popup(u"&Key", {Keyed(ID_KEY_SOFT1, u"Soft1"), Keyed(ID_KEY_SOFT2, u"Soft2"), Sep(),
                             Keyed(ID_KEY_TALK, u"Talk"), Keyed(ID_KEY_END, u"End/Home"), Sep(),
                             Keyed(ID_KEY_VOLUME_UP, u"Volume Up"),
                             Keyed(ID_KEY_VOLUME_DOWN, u"Volume Down"), Sep(),
                             Keyed(ID_KEY_STAR, u"Star ('*')"), Keyed(ID_KEY_POUND, u"Pound ('#')"),
                             Sep(), Keyed(ID_KEY_SCREEN_OFF, u"Screen Off"),
                             Keyed(ID_KEY_HOME, u"Home")}),
             Popup(u"Key &Sound", {Item(ID_KEYSOUND_MUTE, u"&Mute"), Item(ID_KEYSOUND_SOFT, u"So&ft"),
                                   Item(ID_KEYSOUND_LOUD, u"&Loud")}),
             Popup(u"Key &Input", {Item(ID_KEYINPUT_DEFAULT, u"&Default"),
                                   Item(ID_KEYINPUT_CHARACTER, u"&Character Input")}),
             Sep(), Item(ID_OPEN_SETTINGS, u"&Open Settings..."),
             Item(ID_CHANGE_PASSWORD, u"Change &Password..."), Sep(), Item(ID_APP_EXIT, u"E&xit")}),
      Popup(u"&Edit", {Keyed(ID_EDIT_CUT, u"Cu&t"), Keyed(ID_EDIT_COPY, u"&Copy"),
                       Keyed(ID_EDIT_PASTE, u"&Paste"), Sep(),
                       Keyed(ID_SAVE_SCREEN_CLIPBOARD, u"Save &Screen to Clipboard "),
                       Keyed(ID_SAVE_SCREEN_FILE, u"Save Screen to &File..."), Sep(),
                       Keyed(ID_VIDEO_RECORD, u"Video Record Start...")}),
      Popup(u"View",
            {Item(ID_ALWAYS_ON_TOP, u"Always On &Top"), Item(ID_SHOW_SKIN, u"Show &Skin"),
             Item(ID_VIEW_TOOLBAR, u"Show Toolbar"), Sep(),
             Popup(u"Zoom", {Keyed(ID_ZOOM_IN, u"Zoom In"), Keyed(ID_ZOOM_OUT, u"Zoom Out  "),
                             Sep(), Keyed(ID_ZOOM_50, u"50%"), Keyed(ID_ZOOM_100, u"&100%"),
                             Keyed(ID_ZOOM_200, u"&200%"), Keyed(ID_ZOOM_300, u"&300%"),
                             Sep(), Keyed(ID_ZOOM_FIT, u"&Fit to Screen")}),
             Item(ID_ROTATE, u"&Rotate Screen"), Sep(), Keyed(ID_REFRESH, u"Refresh"),
             Item(ID_STATISTICS, u"S&tatistics..."), Item(ID_KEEP_WINDOW, u"&Keep Window When Disconnected")}),
      Popup(u"&Help", {Item(ID_BRELT, u"Brelt"), Sep(), Item(ID_APP_ABOUT, u"&About ...")}),
  };
  return menu;
}

const std::vector<MenuNode>& ContextMenu() {
  static const std::vector<MenuNode> menu = {
      Item(ID_EDIT_CUT, u"Cut"),
      Item(ID_EDIT_COPY, u"Copy"),
      Item(ID_EDIT_PASTE, u"Paste"),
      Sep(),
      Item(ID_SAVE_SCREEN_CLIPBOARD, u"Save Screen To Clipboard"),
      Item(ID_SAVE_SCREEN_FILE, u"Save Screen To File..."),
      Sep(),
      Popup(u"Zoom", {Keyed(ID_ZOOM_IN, u"Zoom In"), Keyed(ID_ZOOM_OUT, u"Zoom Out"), Sep(),
                      Keyed(ID_ZOOM_50, u"50%"), Keyed(ID_ZOOM_100, u"100%"),
                      Keyed(ID_ZOOM_200, u"200%"), Keyed(ID_ZOOM_300, u"300%"), Sep(),
                      Keyed(ID_ZOOM_FIT, u"Fit to Screen")}),
      Popup(u"Tools", {Item(ID_BRELT, u"Brelt")}),
      Sep(),
      Item(ID_SHOW_SKIN, u"Show Skin"),
  };
  return menu;
}

const std::vector<MenuNode>& TrayMenu() {
  static const std::vector<MenuNode> menu = {
      Item(ID_OPEN, u"&Open Kestrin"),
      Sep(),
      Item(ID_CONNECT, u"&Connect", MenuNode::kWhenDisconnected),
      Item(ID_CONNECT_IP, u"&Connect IP...", MenuNode::kWhenDisconnected),
      Item(ID_RESET_PASSWORD, u"Reset Password", MenuNode::kWhenDisconnected),
      Item(ID_DISCONNECT, u"&Disconnect", MenuNode::kWhenConnected),
      Item(ID_STATISTICS, u"S&tatistics...", MenuNode::kWhenConnected),
      Sep(),
      Item(ID_AUTO_CONNECT, u"Auto Connect"),
      Item(ID_RECONNECT, u"&Reconnect"),
      Sep(),
      Popup(u"Mouse Cursor To", {Item(ID_CURSOR_LEFT, u"Left Side"), Item(ID_CURSOR_RIGHT, u"Right Side"),
                                 Sep(), Item(ID_CURSOR_DISABLE, u"Disable")}),
      Popup(u"Configure Mobile", {Item(ID_MOBILE_QUIT, u"Quit Mobile"), Sep(),
                                  Item(ID_MOBILE_INSTALL, u"Install"),
                                  Item(ID_MOBILE_UNINSTALL, u"Uninstall")}),
      Sep(),
      Item(ID_APP_ABOUT, u"About"),
      Item(ID_APP_EXIT, u"Exit"),
  };
  return menu;
}

std::span<const Accelerator> Accelerators() { return kAccelerators; }
std::span<const unsigned> ToolbarLayout() { return kToolbar; }
std::span<const CommandRow> Commands() { return kCommands; }

std::u16string KeyText(std::uint16_t vk, std::uint8_t modifiers) {
  std::u16string text;
  if (modifiers & kAccelCtrl) text += u"Ctrl+";
  if (modifiers & kAccelShift) text += u"Shift+";
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return text + char16_t(vk);
  if (vk >= kVkF1 && vk < kVkF1 + 12) {
    const int n = vk - kVkF1 + 1;
    text += u'F';
    if (n >= 10) text += u'1';
    return text + char16_t(u'0' + n % 10);
  }
  switch (vk) {
    case kVkTab: return text + u"Tab";
    case kVkUp: return text + u"Up";
    case kVkDown: return text + u"Down";
    case kVkInsert: return text + u"Insert";
    case kVkDelete: return text + u"Delete";
    case kVkAdd: return text + u"Num +";
    case kVkSubtract: return text + u"Num -";
    default: return {};
  }
}

std::u16string ShortcutText(unsigned commandId) {
  for (const Accelerator& a : kAccelerators)
    if (a.commandId == commandId) return KeyText(a.virtualKey, a.modifiers);
  if (std::uint8_t key = HardwareKeyFor(commandId)) return KeyText(key, 0);
  return {};
}

std::u16string TooltipFromString(std::u16string_view s) {
  std::size_t nl = s.find(u'\n');
  if (nl == std::u16string_view::npos) return {};
  std::u16string_view tip = s.substr(nl + 1);
  if (tip.size() > 79) tip = tip.substr(0, 79);
  return std::u16string(tip);
}

std::u16string CommandString(unsigned commandId) {
  for (const CommandRow& t : kCommands) {
    if (t.id != commandId) continue;
    std::u16string s(t.description);
    s += u'\n';
    s += t.tooltip;
    return s;
  }
  return {};
}

std::uint8_t HardwareKeyFor(unsigned commandId) {
  for (const CommandRow& c : kCommands)
    if (c.id == commandId) return c.hardwareKey;
  return 0;
}

}  // namespace kestrin

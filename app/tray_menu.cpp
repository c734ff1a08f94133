#include "app/tray_menu.h"

#include "commands/command_ids.h"

namespace kestrin {

namespace {

TrayMenuItem Item(unsigned id, const char16_t* text, const TrayCheckSource& checks) {
  TrayMenuItem item;
  item.id = id;
  item.text = text;
  if (checks) item.checked = checks(id);
  return item;
}

TrayMenuItem Separator() { return TrayMenuItem{}; }

TrayMenuItem SubMenu(const char16_t* text, std::vector<TrayMenuItem> items) {
  TrayMenuItem item;
  item.text = text;
  item.subMenu = std::move(items);
  return item;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

std::vector<TrayMenuItem> BuildTrayMenu(bool connected, const TrayCheckSource& checks) {
  std::vector<TrayMenuItem> menu;
  menu.push_back(Item(ID_OPEN, u"&Open Kestrin", checks));
  menu.back().isDefault = true;
  menu.push_back(Separator());
  if (connected) {
    menu.push_back(Item(ID_DISCONNECT, u"&Disconnect", checks));
  } else {
    menu.push_back(Item(ID_CONNECT, u"&Connect", checks));
    menu.push_back(Item(ID_CONNECT_IP, u"&Connect IP...", checks));
    menu.push_back(Item(ID_RESET_PASSWORD, u"Reset Password", checks));
  }
  menu.push_back(Separator());
  menu.push_back(Item(ID_AUTO_CONNECT, u"Auto Connect", checks));
  menu.push_back(Item(ID_RECONNECT, u"&Reconnect", checks));
  menu.push_back(Separator());
  menu.push_back(SubMenu(u"Mouse Cursor To", {Item(ID_CURSOR_LEFT, u"Left Side", checks),
                                              Item(ID_CURSOR_RIGHT, u"Right Side", checks),
                                              Separator(),
                                              Item(ID_CURSOR_DISABLE, u"Disable", checks)}));
  menu.push_back(SubMenu(u"Configure Mobile", {Item(ID_MOBILE_QUIT, u"Quit Mobile", checks),
                                               Separator(),
                                               Item(ID_MOBILE_INSTALL, u"Install", checks),
                                               Item(ID_MOBILE_UNINSTALL, u"Uninstall", checks)}));
  menu.push_back(Separator());
  menu.push_back(Item(ID_APP_ABOUT, u"About", checks));
  menu.push_back(Item(ID_APP_EXIT, u"Exit", checks));
  return menu;
}

unsigned DefaultCommand(const std::vector<TrayMenuItem>& menu) {
  for (const TrayMenuItem& item : menu) {
    if (item.isDefault && item.id != 0) return item.id;
    if (unsigned id = DefaultCommand(item.subMenu)) return id;
  }
  return 0;
}

TrayClick::Action TrayClick::OnMouse(unsigned mouseMessage) {
  switch (mouseMessage) {
    case kTrayLeftButtonDown:
      pending_ = true;
      return Action::StartTimer;
    case kTrayRightButtonUp:
      pending_ = false;
      return Action::ShowMenu;
    case kTrayLeftButtonDblClk:
      pending_ = false;
      return Action::RunDefault;
    default:
      return Action::None;
  }
}

TrayClick::Action TrayClick::OnTimer() {
  if (!pending_) return Action::None;
  pending_ = false;
  return Action::ShowMenu;
}

std::u16string TrayTipText(const std::u16string& tip, unsigned shellMajorVersion) {
  const std::size_t limit = shellMajorVersion < 5 ? kTrayTipMaxOldShell : kTrayTipMax;
  // The shell's field ends at the first NUL; so does the tip.
  std::size_t n = tip.find(u'\0');
  if (n == std::u16string::npos) n = tip.size();
  if (n > limit) {
    n = limit;
    if (IsHighSurrogate(tip[n - 1])) --n;
  }
  return tip.substr(0, n);
}

int NotifyRecordVersion(unsigned shellMajorVersion) {
  if (shellMajorVersion < 5) return 1;
  if (shellMajorVersion == 5) return 2;
  return 3;
}

}  // namespace kestrin

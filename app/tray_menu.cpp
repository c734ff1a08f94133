#include "app/tray_menu.h"

#include "commands/command_table.h"

namespace kestrin {

namespace {

std::vector<TrayMenuItem> Items(const std::vector<MenuNode>& nodes, bool connected,
                                const TrayCheckSource& checks) {
  std::vector<TrayMenuItem> out;
  for (const MenuNode& n : nodes) {
    if (n.when == (connected ? MenuNode::kWhenDisconnected : MenuNode::kWhenConnected)) continue;
    TrayMenuItem item;
    if (n.kind == MenuNode::kPopup) {
      item.text = std::u16string(n.text);
      item.subMenu = Items(n.children, connected, checks);
    } else if (n.kind == MenuNode::kItem) {
      item.id = n.id;
      item.text = std::u16string(n.text);
      if (checks) item.checked = checks(n.id);
    }
    out.push_back(std::move(item));
  }
  return out;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

std::vector<TrayMenuItem> BuildTrayMenu(bool connected, const TrayCheckSource& checks) {
  std::vector<TrayMenuItem> menu = Items(TrayMenu(), connected, checks);
  if (!menu.empty()) menu.front().isDefault = true;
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

#include "app/menus_win.h"

#include <string>

#include "platform/wide_text.h"

namespace kestrin {

bool AppendMenuNodes(HMENU menu, const std::vector<MenuNode>& nodes, const MenuCheck& check) {
  for (const MenuNode& n : nodes) {
    // AppendMenu copies the text: a terminated copy need only live for the call.
    std::wstring text = plat::WideString(n.text);
    if (n.kind == MenuNode::kSeparator) {
      if (!AppendMenuW(menu, MF_SEPARATOR, 0, nullptr)) return false;
    } else if (n.kind == MenuNode::kPopup) {
      win::Menu sub(CreatePopupMenu());
      if (!sub || !AppendMenuNodes(sub.get(), n.children, check) ||
          !AppendMenuW(menu, MF_POPUP | MF_STRING, UINT_PTR(sub.get()), text.c_str()))
        return false;
      sub.release();  // the parent menu owns it now
    } else {
      UINT flags = MF_STRING;
      if (check) {
        if (std::optional<bool> c = check(n.id)) flags |= *c ? MF_CHECKED : MF_UNCHECKED;
      }
      if (!AppendMenuW(menu, flags, n.id, text.c_str())) return false;
    }
  }
  return true;
}

win::Menu CreateMenuBar(const std::vector<MenuNode>& nodes) {
  win::Menu bar(CreateMenu());
  if (bar && !AppendMenuNodes(bar.get(), nodes)) return {};
  return bar;
}

win::Menu CreatePopupFromNodes(const std::vector<MenuNode>& nodes, const MenuCheck& check) {
  win::Menu popup(CreatePopupMenu());
  if (popup && !AppendMenuNodes(popup.get(), nodes, check)) return {};
  return popup;
}

win::AcceleratorTable CreateAcceleratorTableFrom(std::span<const Accelerator> keys) {
  std::vector<ACCEL> table;
  table.reserve(keys.size());
  for (const Accelerator& k : keys) {
    ACCEL a{};
    a.fVirt = FVIRTKEY | FNOINVERT;
    if (k.modifiers & kAccelCtrl) a.fVirt |= FCONTROL;
    if (k.modifiers & kAccelShift) a.fVirt |= FSHIFT;
    a.key = k.virtualKey;
    a.cmd = WORD(k.commandId);
    table.push_back(a);
  }
  if (table.empty()) return {};
  return win::AcceleratorTable(CreateAcceleratorTableW(table.data(), int(table.size())));
}

}  // namespace kestrin

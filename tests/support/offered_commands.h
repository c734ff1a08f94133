// The command ids the program offers the user: every item of the main, context and tray menus,
// every toolbar button, every accelerator and every row of the command table.
#pragma once

#include <set>
#include <vector>

#include "commands/command_table.h"

namespace kestrin {

inline std::set<unsigned> OfferedCommandIds() {
  std::set<unsigned> offered;
  std::vector<const std::vector<MenuNode>*> pending = {&MainMenu(), &ContextMenu(), &TrayMenu()};
  while (!pending.empty()) {
    const std::vector<MenuNode>* nodes = pending.back();
    pending.pop_back();
    for (const MenuNode& n : *nodes) {
      if (n.kind == MenuNode::kItem) offered.insert(n.id);
      if (n.kind == MenuNode::kPopup) pending.push_back(&n.children);
    }
  }
  for (unsigned id : ToolbarLayout())
    if (id) offered.insert(id);
  for (const Accelerator& a : Accelerators()) offered.insert(a.commandId);
  for (const CommandRow& c : Commands()) offered.insert(c.id);
  return offered;
}

}  // namespace kestrin

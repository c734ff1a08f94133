// The command table's menus and accelerators as Win32 objects, built at run time.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/win_handles.h"
#include "commands/command_table.h"

namespace kestrin {

// A command id's check state, or nothing when its item shows none.
using MenuCheck = std::function<std::optional<bool>(unsigned commandId)>;

// Appends nodes (pop-ups as sub-menus, recursively) to menu; items whose check is known get it.
// False when the system ran out of menus.
bool AppendMenuNodes(HMENU menu, const std::vector<MenuNode>& nodes, const MenuCheck& check = {});
// A menu bar holding nodes (its pop-ups); empty when it could not be made.
win::Menu CreateMenuBar(const std::vector<MenuNode>& nodes);
// A pop-up menu holding nodes; empty when it could not be made.
win::Menu CreatePopupFromNodes(const std::vector<MenuNode>& nodes, const MenuCheck& check = {});
// An accelerator table of the given keys (every entry a virtual key); empty when none.
win::AcceleratorTable CreateAcceleratorTableFrom(std::span<const Accelerator> keys);

}  // namespace kestrin

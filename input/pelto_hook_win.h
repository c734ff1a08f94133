// The input hook service of the program: the module pelto.dll from the program's own folder, or
// the null service where that folder has none.
#pragma once

#include <memory>

#include "input/input_hook.h"

namespace kestrin {

std::unique_ptr<InputHookService> MakeInputHookService();

}  // namespace kestrin

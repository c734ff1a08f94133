#include "input/null_input_hook.h"

namespace kestrin {

std::unique_ptr<InputHook> NullInputHookService::Load(std::uint32_t) { return std::make_unique<NullInputHook>(); }

}  // namespace kestrin

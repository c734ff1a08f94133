// The input hook of a machine without the module: nothing is watched, nothing crosses, and
// nothing fails.
#pragma once

#include "input/input_hook.h"

namespace kestrin {

class NullInputHook final : public InputHook {
 public:
  void SetZone(int, int, int, int) override {}
  void SetMode(int) override {}
};

class NullInputHookService final : public InputHookService {
 public:
  std::unique_ptr<InputHook> Load(std::uint32_t uiThread) override;
};

}  // namespace kestrin

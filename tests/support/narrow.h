// Narrow: UTF-16 text as UTF-8, for test logs, assertions and failure messages.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace kestrin {

inline std::string Narrow(std::u16string_view text) { return plat::ToUtf8(text); }

}  // namespace kestrin

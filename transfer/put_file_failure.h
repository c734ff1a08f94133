// What the user is told when a file does not reach the handset through ActiveSync: the reason
// behind a PutFile fault, in words, and the failure notice of a dropped file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/failure_sink.h"
#include "transfer/rapi_bridge.h"

namespace kestrin {

inline constexpr char16_t kHandsetFullText[] = u"the handset is full";

// The reason in words ("the handset is full"); empty for None and Stopped, which are no failure
// to tell.
std::u16string PutFileFaultText(RapiBridge::PutFileFault fault, std::u16string_view handsetPath);

// The notice of a dropped file that failed: its name, the reason, and what to do; notTried is
// the number of dropped files after it that were not tried.
Failure DropFileFailure(std::u16string_view name, std::u16string_view handsetPath,
                        RapiBridge::PutFileFault fault, std::uint32_t notTried);

}  // namespace kestrin

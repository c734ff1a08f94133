// The figures and texts of the copy-progress window: the current file's percentage, the overall
// one, and the two bar texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

// done * 100 / total in 64 bits, at most 100. A total of 0 (an empty file) counts as complete.
std::uint32_t CopyPercent(std::uint64_t done, std::uint64_t total);
// index * 100 / count + percent / count (integer divisions), at most 100; 0 when count is 0.
std::uint32_t OverallPercent(std::uint32_t index, std::uint32_t count, std::uint32_t percent);
// "..." when percent is a multiple of 3, otherwise "..".
std::u16string_view ProgressDots(std::uint32_t percent);
// " %d%% copied%s"
std::u16string CurrentFileBarText(std::uint32_t percent);
// " %d%% (%d/%d files) done%s" with overall, index + 1, count and the dots of percent.
std::u16string OverallBarText(std::uint32_t overall, std::uint32_t index, std::uint32_t count,
                              std::uint32_t percent);
// "From '%s' To '%s'"
std::u16string FromToText(std::u16string_view from, std::u16string_view to);
// The right edge of a bar's fill: left + v * (right - left) / 100, v at most 100.
int BarFillRight(int left, int right, std::uint32_t v);

}  // namespace kestrin

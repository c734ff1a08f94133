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

// What the copy-progress window knows between two reports: the copy thread sets the file count
// and the current file, each WM_COPY_PROGRESS report is answered through OnReport, and the
// window draws from the rest. Texts are held as at most 259 units (a 260-unit field).
struct CopyProgressState {
  std::uint32_t percent = 0;
  bool cancelled = false;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::u16string name, from, to;

  // A new window: not cancelled. The other fields keep their last values.
  void Created() { cancelled = false; }
  void SetFileCount(std::uint32_t n) { count = n; }
  void SetCurrentFile(std::uint32_t i, std::u16string_view fileName, std::u16string_view source,
                      std::u16string_view target);
  // The answer to a report: -1 (stop, draw nothing) once cancelled; otherwise the percentage is
  // taken and the answer is 0 (go on, draw).
  long OnReport(std::uint64_t done, std::uint64_t total);

  std::uint32_t Overall() const { return OverallPercent(index, count, percent); }
  std::u16string CurrentBar() const { return CurrentFileBarText(percent); }
  std::u16string OverallBar() const { return OverallBarText(Overall(), index, count, percent); }
  std::u16string FromTo() const { return FromToText(from, to); }
};

}  // namespace kestrin

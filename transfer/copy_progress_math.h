// The figures and texts of the copy-progress window: the current file's percentage, the overall
// one, and the two bar texts.
#pragma once

#include <atomic>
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

// What the window draws for one report, in its client coordinates. The window file only paints
// this: every rectangle, colour and text comes from here.
struct ProgressRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ProgressRect&) const = default;
};
struct ProgressColor {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const ProgressColor&) const = default;
};

inline constexpr ProgressRect kProgressArea{0, 0, 237, 100};
inline constexpr ProgressRect kProgressNameRect{10, 3, 230, 23};
inline constexpr ProgressRect kProgressCurrentBar{10, 23, 230, 43};
inline constexpr ProgressRect kProgressFromToRect{10, 48, 230, 68};
inline constexpr ProgressRect kProgressOverallBar{10, 68, 230, 88};
inline constexpr int kProgressRuleY = 98, kProgressRuleLeft = 1, kProgressRuleRight = 236;
inline constexpr int kProgressShadowOffset = 3;
inline constexpr int kProgressFontPoints = 9;  // "Arial"
inline constexpr ProgressColor kProgressBackground{255, 255, 255};
inline constexpr ProgressColor kProgressText{0, 0, 0};
inline constexpr ProgressColor kProgressShadow{128, 128, 128};
inline constexpr ProgressColor kProgressBarText{96, 96, 96};
inline constexpr ProgressColor kProgressFill{0, 0, 128};
inline constexpr ProgressColor kProgressFillText{255, 255, 255};

struct ProgressBarPicture {
  bool shown = false;     // a bar at 0 % is not drawn at all
  ProgressRect shadow;    // filled with kProgressShadow
  ProgressRect frame;     // black border, white inside
  ProgressRect fill;      // filled with kProgressFill; the text is drawn again in white inside it
  std::u16string text;    // in frame, kProgressBarText
  bool operator==(const ProgressBarPicture&) const = default;
};

struct CopyProgressPicture {
  std::u16string name;    // in kProgressNameRect, black
  std::u16string fromTo;  // in kProgressFromToRect, black
  ProgressBarPicture current, overall;
  bool operator==(const CopyProgressPicture&) const = default;
};

ProgressBarPicture MakeProgressBar(const ProgressRect& bar, std::uint32_t value, std::u16string text);
CopyProgressPicture MakeCopyProgressPicture(const CopyProgressState& state);

// Which reports need the window. A copy sends a report for every 1460 or 4096 bytes, far more
// often than the picture can change (once per percent or file); a synchronous message to the UI
// thread for each would make the window the copy's bottleneck. The copy thread asks NeedsWindow
// first: a report whose picture would be the one already drawn is answered at once from the
// window's cancel state; the first report of a file, a change of percentage and any report after
// the window was uncovered go to the window, which answers and draws. Every report is answered,
// and a Cancel is seen at the very next one.
class ProgressSendFilter {
 public:
  // Copy thread.
  // True when the report must be sent to the window; otherwise *answer is the window's answer.
  bool NeedsWindow(std::uint64_t done, std::uint64_t total, long* answer);
  // A new file or file count: the next report goes to the window.
  void NewTexts() { fresh_ = true; }

  // UI thread.
  void Cancelled() { cancelled_ = true; }
  // The window was painted over (uncovered): the next report redraws it.
  void Invalidate() { stale_ = true; }
  // A new window.
  void Reset() {
    cancelled_ = false;
    stale_ = false;
    fresh_ = true;
  }

 private:
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> stale_{false};
  bool fresh_ = true;        // copy thread only
  std::uint32_t sentPercent_ = 0;
};

}  // namespace kestrin

#include "transfer/copy_progress_math.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestrin {
namespace {

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

constexpr std::size_t kFieldUnits = 259;

// At most 259 units, without leaving half a surrogate pair at the end.
std::u16string Field(std::u16string_view text) {
  if (text.size() <= kFieldUnits) return std::u16string(text);
  std::size_t n = kFieldUnits;
  if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return std::u16string(text.substr(0, n));
}

}  // namespace

std::uint32_t CopyPercent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 100;
  if (done >= total) return 100;
  // The product needs more than 64 bits for sizes above 2^64 / 100.
  return static_cast<std::uint32_t>(static_cast<unsigned __int128>(done) * 100 / total);
}

std::uint32_t OverallPercent(std::uint32_t index, std::uint32_t count, std::uint32_t percent) {
  if (count == 0) return 0;
  std::uint64_t overall = std::uint64_t(index) * 100 / count + percent / count;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(overall, 100));
}

std::u16string_view ProgressDots(std::uint32_t percent) {
  return percent % 3 == 0 ? u"..." : u"..";
}

std::u16string CurrentFileBarText(std::uint32_t percent) {
  char text[32];
  std::snprintf(text, sizeof text, " %u%% copied", percent);
  return Ascii(text) + std::u16string(ProgressDots(percent));
}

std::u16string OverallBarText(std::uint32_t overall, std::uint32_t index, std::uint32_t count,
                              std::uint32_t percent) {
  char text[64];
  std::snprintf(text, sizeof text, " %u%% (%u/%u files) done", overall, index + 1, count);
  return Ascii(text) + std::u16string(ProgressDots(percent));
}

std::u16string FromToText(std::u16string_view from, std::u16string_view to) {
  std::u16string t = u"From '";
  t += from;
  t += u"' To '";
  t += to;
  t += u"'";
  return t;
}

int BarFillRight(int left, int right, std::uint32_t v) {
  std::int64_t width = std::int64_t(right) - left;
  return static_cast<int>(left + std::int64_t(std::min<std::uint32_t>(v, 100)) * width / 100);
}

void CopyProgressState::SetCurrentFile(std::uint32_t i, std::u16string_view fileName,
                                       std::u16string_view source, std::u16string_view target) {
  index = i;
  name = Field(fileName);
  from = Field(source);
  to = Field(target);
}

long CopyProgressState::OnReport(std::uint64_t done, std::uint64_t total) {
  if (cancelled) return -1;
  percent = CopyPercent(done, total);
  return 0;
}

ProgressBarPicture MakeProgressBar(const ProgressRect& bar, std::uint32_t value, std::u16string text) {
  ProgressBarPicture p;
  if (value == 0) return p;
  p.shown = true;
  p.shadow = {bar.left + kProgressShadowOffset, bar.top + kProgressShadowOffset,
              bar.right + kProgressShadowOffset, bar.bottom + kProgressShadowOffset};
  p.frame = bar;
  p.fill = {bar.left, bar.top, BarFillRight(bar.left, bar.right, value), bar.bottom};
  p.text = std::move(text);
  return p;
}

CopyProgressPicture MakeCopyProgressPicture(const CopyProgressState& state) {
  CopyProgressPicture p;
  p.name = state.name;
  p.fromTo = state.FromTo();
  p.current = MakeProgressBar(kProgressCurrentBar, state.percent, state.CurrentBar());
  p.overall = MakeProgressBar(kProgressOverallBar, state.Overall(), state.OverallBar());
  return p;
}

bool ProgressSendFilter::NeedsWindow(std::uint64_t done, std::uint64_t total, long* answer) {
  std::uint32_t percent = CopyPercent(done, total);
  if (cancelled_) {
    *answer = -1;  // what the window answers once cancelled, without drawing
    return false;
  }
  if (!fresh_ && !stale_.exchange(false) && percent == sentPercent_) {
    *answer = 0;
    return false;
  }
  fresh_ = false;
  sentPercent_ = percent;
  return true;
}

}  // namespace kestrin

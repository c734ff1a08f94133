#include "session/stream_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrin {

namespace {

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Format(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// 1536 -> "1.5 KB", 3 -> "3 B", 5e6 -> "4.8 MB".
std::string Bytes(double b) {
  if (b < 1024) return Format("%.0f B", b);
  if (b < 1024 * 1024) return Format("%.1f KB", b / 1024);
  return Format("%.1f MB", b / (1024 * 1024));
}

std::string Millis(std::uint32_t us) { return Format("%.2f ms", us / 1000.0); }

std::string Clock(double seconds) {
  long s = static_cast<long>(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

}  // namespace

StreamTotals StreamStats::Totals() const {
  StreamTotals t;
  t.updates = updates_.load(std::memory_order_relaxed);
  t.bytesIn = bytesIn_.load(std::memory_order_relaxed);
  t.bytesOut = bytesOut_.load(std::memory_order_relaxed);
  t.payloadBytes = payloadBytes_.load(std::memory_order_relaxed);
  t.largestUpdate = largest_.load(std::memory_order_relaxed);
  t.refreshes = refreshes_.load(std::memory_order_relaxed);
  t.drawn = drawn_.load(std::memory_order_relaxed);
  return t;
}

void StreamStats::Add(std::vector<std::uint32_t>& to, std::uint32_t us) {
  std::lock_guard<std::mutex> lock(timesMutex_);
  if (to.size() < kMaxSamples) to.push_back(us);
}

void StreamStats::TakeTimes(std::vector<std::uint32_t>* decode, std::vector<std::uint32_t>* paint) {
  std::lock_guard<std::mutex> lock(timesMutex_);
  decode->swap(decode_);
  paint->swap(paint_);
  decode_.clear();
  paint_.clear();
}

void StreamStats::Reset() {
  for (auto* c : {&updates_, &bytesIn_, &bytesOut_, &payloadBytes_, &largest_, &refreshes_, &drawn_})
    c->store(0, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(timesMutex_);
  decode_.clear();
  paint_.clear();
}

std::uint32_t Percentile(std::vector<std::uint32_t>& samples, int percent) {
  if (samples.empty()) return 0;
  percent = std::clamp(percent, 0, 100);
  // Nearest rank: the smallest value with at least percent % of the samples at or below it.
  std::size_t rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * samples.size()));
  std::size_t index = rank == 0 ? 0 : rank - 1;
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
  return samples[index];
}

StreamFigures FiguresBetween(const StreamTotals& before, const StreamTotals& now, double intervalSeconds,
                             double sessionSeconds) {
  StreamFigures f;
  f.seconds = sessionSeconds;
  if (intervalSeconds > 0) {
    auto rate = [intervalSeconds](std::uint64_t a, std::uint64_t b) {
      return b >= a ? static_cast<double>(b - a) / intervalSeconds : 0.0;
    };
    f.receivedPerSecond = rate(before.updates, now.updates);
    f.drawnPerSecond = rate(before.drawn, now.drawn);
    f.bytesInPerSecond = rate(before.bytesIn, now.bytesIn);
    f.bytesOutPerSecond = rate(before.bytesOut, now.bytesOut);
  }
  f.averageUpdateBytes = now.updates ? static_cast<double>(now.payloadBytes) / now.updates : 0;
  f.largestUpdate = now.largestUpdate;
  f.refreshes = now.refreshes;
  return f;
}

std::u16string StatisticsText(const StreamSource& s, const StreamFigures& f) {
  std::string screen = std::to_string(s.width) + "x" + std::to_string(s.height) + ", " +
                       std::to_string(s.bitsPerPixel) + " bits per pixel";
  std::string lines[] = {
      "Frames received: " + Format("%.1f per second", f.receivedPerSecond),
      "Frames drawn: " + Format("%.1f per second", f.drawnPerSecond),
      "Received: " + Bytes(f.bytesInPerSecond) + " per second",
      "Sent: " + Bytes(f.bytesOutPerSecond) + " per second",
      "Update size: " + Bytes(f.averageUpdateBytes) + " on average, " +
          Bytes(static_cast<double>(f.largestUpdate)) + " largest",
      "Decode: " + Millis(f.decodeMedianUs) + " median, " + Millis(f.decodeP95Us) + " at 95%",
      "Paint: " + Millis(f.paintMedianUs) + " median, " + Millis(f.paintP95Us) + " at 95%",
      "Round trip: not measured (the agent sends no echo)",
      "Refreshed after a gap: " + std::to_string(f.refreshes),
      f.recording ? "Recording: " + std::to_string(f.recordedPictures) + " pictures, " +
                        std::to_string(f.recordingDrops) + " dropped"
                  : std::string("Recording: none"),
      "Session length: " + Clock(f.seconds),
  };
  std::u16string text = u"Road: " + s.road + u" (" + s.peer + u")\r\nAgent: " + s.agent +
                        u"\r\nScreen: " + Ascii(screen);
  for (const std::string& line : lines) text += u"\r\n" + Ascii(line);
  return text;
}

std::string StatisticsCsvHeader() {
  return "seconds,frames_received_per_s,frames_drawn_per_s,bytes_in_per_s,bytes_out_per_s,"
         "average_update_bytes,largest_update_bytes,decode_median_us,decode_p95_us,"
         "paint_median_us,paint_p95_us,refreshes,recorded_pictures,recording_drops";
}

std::string StatisticsCsvLine(const StreamFigures& f) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.1f,%.1f,%.1f,%.0f,%.0f,%.0f,%llu,%u,%u,%u,%u,%llu,%llu,%llu",
                f.seconds, f.receivedPerSecond, f.drawnPerSecond, f.bytesInPerSecond,
                f.bytesOutPerSecond, f.averageUpdateBytes,
                static_cast<unsigned long long>(f.largestUpdate), f.decodeMedianUs, f.decodeP95Us,
                f.paintMedianUs, f.paintP95Us, static_cast<unsigned long long>(f.refreshes),
                static_cast<unsigned long long>(f.recordedPictures),
                static_cast<unsigned long long>(f.recordingDrops));
  return buf;
}

}  // namespace kestrin

// StreamStats: the figures of one session's stream, for the Statistics window and the -stats
// file. The hot path pays one relaxed counter per update (and per send); the timings of decode
// and paint are taken only while someone reads them (SetTiming), so a session nobody watches
// pays no clock.
//
// Writers: the session thread (updates, refreshes, decode times), any sending thread (bytes
// sent), the UI thread (pictures drawn, paint times). Readers: the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kestrin {

struct StreamTotals {
  std::uint64_t updates = 0;       // screen updates received
  std::uint64_t bytesIn = 0;       // every byte read from the socket: headers and payloads
  std::uint64_t bytesOut = 0;      // every byte written to it
  std::uint64_t payloadBytes = 0;  // screen payload bytes (the update sizes)
  std::uint64_t largestUpdate = 0;
  std::uint64_t refreshes = 0;     // full images asked for after a gap or an update not applied
  std::uint64_t drawn = 0;         // pictures painted
};

class StreamStats {
 public:
  void CountUpdate(std::uint32_t payloadBytes) {
    updates_.fetch_add(1, std::memory_order_relaxed);
    payloadBytes_.fetch_add(payloadBytes, std::memory_order_relaxed);
    std::uint64_t largest = largest_.load(std::memory_order_relaxed);
    if (payloadBytes > largest) largest_.store(payloadBytes, std::memory_order_relaxed);  // one writer
  }
  void CountReceived(std::size_t bytes) { bytesIn_.fetch_add(bytes, std::memory_order_relaxed); }
  void CountSent(std::size_t bytes) { bytesOut_.fetch_add(bytes, std::memory_order_relaxed); }
  void CountRefresh() { refreshes_.fetch_add(1, std::memory_order_relaxed); }
  void CountDrawn() { drawn_.fetch_add(1, std::memory_order_relaxed); }

  // Whether decode and paint times are wanted now.
  bool Timing() const { return timing_.load(std::memory_order_relaxed); }
  void SetTiming(bool on) { timing_.store(on, std::memory_order_relaxed); }
  void AddDecodeMicros(std::uint32_t us) { Add(decode_, us); }
  void AddPaintMicros(std::uint32_t us) { Add(paint_, us); }

  StreamTotals Totals() const;
  // The decode and paint times since the last call, in microseconds.
  void TakeTimes(std::vector<std::uint32_t>* decode, std::vector<std::uint32_t>* paint);
  // A new session starts from zero.
  void Reset();

 private:
  static constexpr std::size_t kMaxSamples = 4096;  // between two reads; more are not kept
  void Add(std::vector<std::uint32_t>& to, std::uint32_t us);

  std::atomic<std::uint64_t> updates_{0}, bytesIn_{0}, bytesOut_{0}, payloadBytes_{0}, largest_{0},
      refreshes_{0}, drawn_{0};
  std::atomic<bool> timing_{false};
  std::mutex timesMutex_;
  std::vector<std::uint32_t> decode_, paint_;
};

// What the window and the file show, worked out from the totals at two moments.
struct StreamFigures {
  double seconds = 0;              // the session's length
  double receivedPerSecond = 0;    // updates
  double drawnPerSecond = 0;
  double bytesInPerSecond = 0;
  double bytesOutPerSecond = 0;
  double averageUpdateBytes = 0;   // over the session
  std::uint64_t largestUpdate = 0;
  std::uint32_t decodeMedianUs = 0, decodeP95Us = 0, paintMedianUs = 0, paintP95Us = 0;
  std::uint64_t refreshes = 0;
  std::uint64_t recordedPictures = 0, recordingDrops = 0;
  bool recording = false;
};

// The figures between two readings taken intervalSeconds apart (rates), and the totals of now.
StreamFigures FiguresBetween(const StreamTotals& before, const StreamTotals& now, double intervalSeconds,
                             double sessionSeconds);
// The value at percent (0-100) of the samples (nearest rank), 0 when there are none. Reorders them.
std::uint32_t Percentile(std::vector<std::uint32_t>& samples, int percent);

// The description of the session that heads the figures.
struct StreamSource {
  std::u16string road;      // "IP road", "ActiveSync road", "Listening road"
  std::u16string peer;      // "192.168.1.20:1004"
  std::u16string agent;     // the agent's version and platform
  int width = 0, height = 0, bitsPerPixel = 0;
};

// The text the window shows and Copy puts on the clipboard: one "Name: value" line each, "\r\n"
// between them.
std::u16string StatisticsText(const StreamSource& source, const StreamFigures& f);
// The -stats file: its header line and one line of figures (no line ends).
std::string StatisticsCsvHeader();
std::string StatisticsCsvLine(const StreamFigures& f);

}  // namespace kestrin

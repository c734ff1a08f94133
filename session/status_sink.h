// StatusSink: where every status text of the program goes ("Connecting...", "Not Connected", the
// connection summary, installation and password messages).
//
// The Win32 shell implements it with the status balloon near the notification area
// (app/status_balloon_win.h); tests implement it with a recorder. Calls are made on the UI thread
// only: a worker thread that has something to say reaches the UI thread first (through the
// session's event sink) and lets it call ShowStatus.
#pragma once

#include <cstdint>
#include <string>

namespace kestrin {

inline constexpr std::uint32_t kStatusDefaultMs = 2000;  // how long a status text stays up
inline constexpr std::uint32_t kStatusLongMs = 4000;     // for the long ActiveSync advice

class StatusSink {
 public:
  virtual ~StatusSink() = default;
  // Shows text for ms milliseconds, replacing any text still on screen and restarting its time.
  virtual void ShowStatus(const std::u16string& text, std::uint32_t ms) = 0;
  void ShowStatus(const std::u16string& text) { ShowStatus(text, kStatusDefaultMs); }
};

// Swallows every text; for callers that run without a window.
class NullStatusSink final : public StatusSink {
 public:
  using StatusSink::ShowStatus;
  void ShowStatus(const std::u16string&, std::uint32_t) override {}
};

}  // namespace kestrin

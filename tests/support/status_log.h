// StatusLog: a status sink for tests that keeps every text shown, with its time, in order. Given a
// line log shared with other fakes, it also writes "<text> @<ms>" there so that the order shows.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "session/status_sink.h"
#include "tests/support/narrow.h"

namespace kestrin {

class StatusLog final : public StatusSink {
 public:
  struct Shown {
    std::u16string text;
    std::uint32_t ms = kStatusDefaultMs;
    bool operator==(const Shown&) const = default;
    friend void PrintTo(const Shown& s, std::ostream* os) { *os << '"' << Narrow(s.text) << "\" @" << s.ms; }
  };

  using StatusSink::ShowStatus;
  void ShowStatus(const std::u16string& text, std::uint32_t ms) override {
    shown.push_back(Shown{text, ms});
    if (log) log->push_back(Narrow(text) + " @" + std::to_string(ms));
  }

  std::vector<std::string>* log = nullptr;
  std::vector<Shown> shown;
};

}  // namespace kestrin

// FakeWait: a pumped wait for tests that takes no time. It counts its waits and pumps, writes
// "wait <ms>" into a line log shared with other fakes (when given one) so that the order shows, and
// runs the test's code inside a wait or a pump, as a message handled meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "session/session_events.h"

namespace kestrin {

class FakeWait : public WaitPump {
 public:
  std::vector<std::string>* log = nullptr;
  std::function<void(int)> during;  // inside every wait, with the wait's number (from 1)
  std::function<void()> next;       // inside the next wait only
  std::function<void()> pumped;     // inside every Pump
  std::atomic<int> waits{0}, pumps{0};

  void Wait(std::uint32_t ms) override {
    if (log) log->push_back("wait " + std::to_string(ms));
    const int n = ++waits;
    if (auto once = std::exchange(next, nullptr)) once();
    if (during) during(n);
  }
  void Pump() override {
    ++pumps;
    if (pumped) pumped();
  }
};

}  // namespace kestrin

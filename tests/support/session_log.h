// SessionLog: a session event sink for tests that keeps everything the session told the frame, in
// order, as lines: "event <code>", "adjust", "invalidate", "clip"; and apart from them the agents the
// listening road turned away. Calls come from the session's threads; a test waits on what proves the
// state it needs (WaitCount, WaitRefused). The screen itself (ScreenAccepted, ScreenChanged) is not
// logged.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "session/session_events.h"

namespace kestrin {

inline const std::string kOpened = "event 1", kRunning = "event 2", kClosed = "event 3",
                         kMismatch = "event 10", kInvalidated = "invalidate";

class SessionLog : public SessionEventSink {
 public:
  void SessionEvent(SessionEventCode code) override { Push("event " + std::to_string(code)); }
  void AgentVersionSeen(std::uint32_t version) override { versionMobile = static_cast<int>(version); }
  void AgentRefused(std::uint32_t ip) override {
    std::lock_guard<std::mutex> lock(m_);
    refused_.push_back(ip);
    cv_.notify_all();
  }
  void AdjustWindowSize() override { Push("adjust"); }
  void InvalidateView() override { Push(kInvalidated); }
  void PutClipboardText(std::u16string_view text) override {
    if (throwOnClip) throw std::runtime_error("no room for the clipboard text");
    std::lock_guard<std::mutex> lock(m_);
    clips_.emplace_back(text);
    log_.push_back("clip");
    cv_.notify_all();
  }

  std::atomic<int> versionMobile{0};       // the last version reported
  std::atomic<bool> throwOnClip{false};

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(m_);
    return log_;
  }
  std::vector<std::u16string> Clips() {
    std::lock_guard<std::mutex> lock(m_);
    return clips_;
  }
  int Count(const std::string& entry) {
    std::lock_guard<std::mutex> lock(m_);
    return static_cast<int>(std::count(log_.begin(), log_.end(), entry));
  }
  // Waits until entry has been recorded n times; false when that has not happened within the time.
  bool WaitCount(const std::string& entry, int n, std::chrono::seconds within = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, within, [&] { return std::count(log_.begin(), log_.end(), entry) >= n; });
  }
  // Waits until n agents have been turned away; false when that has not happened within the time.
  bool WaitRefused(int n, std::chrono::seconds within = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, within, [&] { return static_cast<int>(refused_.size()) >= n; });
  }
  std::vector<std::uint32_t> Refused() {  // the agents' addresses, network byte order
    std::lock_guard<std::mutex> lock(m_);
    return refused_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_);
    log_.clear();
    clips_.clear();
    refused_.clear();
  }

 private:
  void Push(std::string s) {
    std::lock_guard<std::mutex> lock(m_);
    log_.push_back(std::move(s));
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
  std::vector<std::u16string> clips_;
  std::vector<std::uint32_t> refused_;
};

}  // namespace kestrin

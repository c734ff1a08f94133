// The log that end-to-end tests read: one JSON object per line, flushed line by line.
//
//   {"t":12,"dir":"in","type":512,"name":"WM_MOUSEMOVE","param":10,"value":20,"len":0,"payload":""}
//   {"t":13,"dir":"out","type":86,"name":"KV_SCREEN","param":1,"value":2391,"len":2391}
//   {"t":0,"event":"session_start","session":1,"road":"listen","peer":"127.0.0.1:40112"}
//
// "t" is milliseconds since the log was opened. Received payloads are logged as hex, except the
// CMD_PASSWORD text, which carries a secret and is logged as "redacted":true with its length only.
// The login line is never logged, only its length and the result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "session/wire.h"

namespace kestrin::handsim {

// Name of a message type ("KV_SCREEN", "WM_CHAR", ...), or "unknown".
const char* MessageName(std::uint16_t type);
// A JSON string literal (quotes included) of UTF-8 text.
std::string JsonString(std::string_view text);

class EventLog {
 public:
  EventLog() = default;
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Opens (and empties) the file; false when it cannot be created. Without Open the log is off.
  bool Open(const std::string& pathUtf8);
  bool Enabled() const { return file_ != nullptr; }

  void Received(const MessageHeader& h, const std::uint8_t* payload, std::size_t length);
  // payloadBytes: the payload bytes that actually followed the header (a fault may announce more).
  void Sent(const MessageHeader& h, std::size_t payloadBytes);
  // A line {"t":...,"event":name,<fields>}; fields is a JSON fragment such as "\"a\":1,\"b\":2" or
  // empty.
  void Event(std::string_view name, std::string_view fields = {});

 private:
  void Line(const std::string& body);

  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::uint64_t start_ = 0;
};

}  // namespace kestrin::handsim

#include "tools/handsim/event_log.h"

#include <chrono>

#include "platform/thread.h"

namespace kestrin::handsim {

const char* MessageName(std::uint16_t type) {
  switch (type) {
    case KV_KEEPALIVE: return "KV_KEEPALIVE";
    case KV_DISCONNECT: return "KV_DISCONNECT";
    case KV_COPY: return "KV_COPY";
    case KV_CUT: return "KV_CUT";
    case KV_PASTE: return "KV_PASTE";
    case KV_CLIPTEXT: return "KV_CLIPTEXT";
    case KV_GETCLIP: return "KV_GETCLIP";
    case KV_SCREEN: return "KV_SCREEN";
    case KV_SCREENSIZE: return "KV_SCREENSIZE";
    case KV_CONTROL: return "KV_CONTROL";
    case KV_RESPONSE: return "KV_RESPONSE";
    case wire::kKeyDown: return "WM_KEYDOWN";
    case wire::kKeyUp: return "WM_KEYUP";
    case wire::kChar: return "WM_CHAR";
    case wire::kCommand: return "WM_COMMAND";
    case wire::kMouseMove: return "WM_MOUSEMOVE";
    case wire::kLButtonDown: return "WM_LBUTTONDOWN";
    case wire::kLButtonUp: return "WM_LBUTTONUP";
    case wire::kRButtonDown: return "WM_RBUTTONDOWN";
    case wire::kMouseWheel: return "WM_MOUSEWHEEL";
    default: return "unknown";
  }
}

std::string JsonString(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
  return out;
}

EventLog::~EventLog() {
  if (file_) std::fclose(file_);
}

bool EventLog::Open(const std::string& pathUtf8) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = std::fopen(pathUtf8.c_str(), "wb");
  start_ = plat::TickCount64();
  return file_ != nullptr;
}

void EventLog::Line(const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_) return;
  // "us": the monotonic clock in microseconds, which a benchmark on this machine can set beside
  // its own (the same clock as Python's time.monotonic on Linux).
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch()).count();
  std::string line = "{\"t\":" + std::to_string(plat::TickCount64() - start_) + ",\"us\":" +
                     std::to_string(us) + "," + body + "}\n";
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void EventLog::Received(const MessageHeader& h, const std::uint8_t* payload, std::size_t length) {
  if (!Enabled()) return;
  std::string body = "\"dir\":\"in\",\"type\":" + std::to_string(h.type) + ",\"name\":\"" +
                     MessageName(h.type) + "\",\"param\":" + std::to_string(h.param) +
                     ",\"value\":" + std::to_string(h.value) + ",\"len\":" + std::to_string(length);
  if (h.type == wire::kCommand && h.param == CMD_PASSWORD) {
    body += ",\"redacted\":true";
  } else {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
      hex += kHex[payload[i] >> 4];
      hex += kHex[payload[i] & 15];
    }
    body += ",\"payload\":\"" + hex + "\"";
  }
  Line(body);
}

void EventLog::Sent(const MessageHeader& h, std::size_t length) {
  if (!Enabled()) return;
  Line("\"dir\":\"out\",\"type\":" + std::to_string(h.type) + ",\"name\":\"" + MessageName(h.type) +
       "\",\"param\":" + std::to_string(h.param) + ",\"value\":" + std::to_string(h.value) +
       ",\"len\":" + std::to_string(length));
}

void EventLog::Event(std::string_view name, std::string_view fields) {
  if (!Enabled()) return;
  std::string body = "\"event\":" + JsonString(name);
  if (!fields.empty()) {
    body += ',';
    body += fields;
  }
  Line(body);
}

}  // namespace kestrin::handsim

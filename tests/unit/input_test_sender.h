// Records what the input code sends to the handset, for the pointer, key, character and
// clipboard tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "input/handset_sender.h"

namespace kestrin::testing_input {

struct Sent {
  std::uint16_t type = 0;
  std::uint16_t param = 0;
  std::uint32_t value = 0;
  std::vector<std::uint8_t> payload;
  friend bool operator==(const Sent&, const Sent&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Sent& s) {
    o << "{type 0x" << std::hex << s.type << ", param 0x" << s.param << ", value 0x" << s.value << std::dec;
    if (!s.payload.empty()) o << ", " << s.payload.size() << " payload bytes";
    return o << "}";
  }
};

class RecordingSender final : public HandsetSender {
 public:
  void Send(std::uint16_t type, std::uint16_t param, std::uint32_t value) override {
    sent.push_back({type, param, value, {}});
  }
  void SendWithPayload(std::uint16_t type, std::uint16_t param, const std::uint8_t* payload,
                       std::uint32_t size) override {
    sent.push_back({type, param, size, std::vector<std::uint8_t>(payload, payload + size)});
  }
  std::vector<Sent> sent;
};

}  // namespace kestrin::testing_input

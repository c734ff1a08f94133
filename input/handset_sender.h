// The input code's way to the handset: header-only messages and messages with a payload, sent
// through the session. The shell's implementation drops everything while no session is connected
// (the session's own send does too); tests record what was sent.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrin {

class HandsetSender {
 public:
  virtual ~HandsetSender() = default;
  // A header-only message.
  virtual void Send(std::uint16_t type, std::uint16_t param, std::uint32_t value) = 0;
  // A header with value = size, followed by size bytes, as one unit: nothing from another thread
  // comes between the header and its payload.
  virtual void SendWithPayload(std::uint16_t type, std::uint16_t param, const std::uint8_t* payload,
                               std::uint32_t size) = 0;
};

// WM_KEYDOWN then WM_KEYUP with the low 16 bits of code and value 0; nothing when those bits are 0.
void PressKey(HandsetSender& out, std::uint32_t code);

// WM_COMMAND with param = code and the text's first `length` code units as UTF-16LE (value = 2 *
// length), without terminator. A length below 1 means up to the text's first NUL (or its end); a
// length past the text's end is cut to the text.
void SendTextCommand(HandsetSender& out, std::uint16_t code, std::u16string_view text, int length);

}  // namespace kestrin

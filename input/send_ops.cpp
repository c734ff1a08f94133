#include "input/handset_sender.h"

#include <vector>

#include "session/wire.h"

namespace kestrin {

void PressKey(HandsetSender& out, std::uint32_t code) {
  std::uint16_t key = std::uint16_t(code & 0xFFFF);
  if (key == 0) return;
  out.Send(wire::kKeyDown, key, 0);
  out.Send(wire::kKeyUp, key, 0);
}

void SendTextCommand(HandsetSender& out, std::uint16_t code, std::u16string_view text, int length) {
  std::size_t n = text.size();
  if (length < 1) {
    std::size_t nul = text.find(u'\0');
    if (nul != std::u16string_view::npos) n = nul;
  } else if (std::size_t(length) < n) {
    n = std::size_t(length);
  }
  std::vector<std::uint8_t> bytes = EncodeUtf16Le(text.substr(0, n));
  out.SendWithPayload(wire::kCommand, code, bytes.data(), std::uint32_t(bytes.size()));
}

}  // namespace kestrin

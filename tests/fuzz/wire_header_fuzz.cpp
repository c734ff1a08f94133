// Decodes any bytes as a stream of message headers, as the receive loop frames them, and checks
// the pieces that judge them: round trip of the header, the screen-size value, the sequence rule,
// the login reply and UTF-16 payloads.
#include <cstdint>
#include <cstring>

#include "session/wire.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrin;
  using fuzz::Check;
  Check(IsLoginAccepted(data, size) == (size > 0 && data[0] == '2'));
  std::uint16_t last = 0;
  std::size_t pos = 0;
  while (size - pos >= kHeaderSize) {
    const MessageHeader h = DecodeHeader(data + pos);
    Check(std::memcmp(EncodeHeader(h).data(), data + pos, kHeaderSize) == 0);
    pos += kHeaderSize;

    const ScreenSize s = DecodeScreenSize(h.value);
    Check(EncodeScreenSize(s.width, s.height) == h.value);
    Check(s.width >= -32768 && s.width <= 32767 && s.height >= -32768 && s.height <= 32767);

    const std::uint16_t before = last;
    const SequenceResult r = CheckSequence(h.param, &last);
    if (h.param == 0 || (before != 0xFFFF && h.param == before + 1)) {
      Check(r == SequenceResult::Accepted && last == h.param);
    } else {
      Check(r == SequenceResult::Gap && last == before);
    }

    if (HasPayload(h.type)) {
      // The payload as far as the input holds it.
      const std::size_t n = h.value < size - pos ? h.value : size - pos;
      const std::u16string text = DecodeUtf16Le(data + pos, n);
      Check(text.size() == n / 2);
      Check(EncodeUtf16Le(text).size() == 2 * (n / 2));
      pos += n;
    }
  }
  return 0;
}

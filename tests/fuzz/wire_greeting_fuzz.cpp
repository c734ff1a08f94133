// Validates any 304 bytes as a device greeting, checks that a valid one encodes back to the same
// fields, and opens a display buffer at its size as the session would.
#include <cstdint>
#include <cstring>

#include "display/display_buffer.h"
#include "session/wire.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrin;
  using fuzz::Check;
  std::uint8_t bytes[kGreetingSize] = {};
  std::memcpy(bytes, data, size < kGreetingSize ? size : kGreetingSize);

  DeviceGreeting g;
  const GreetingResult r = ValidateGreeting(bytes, &g);
  const std::uint32_t size0 = std::uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24);
  Check(g.size == size0);
  if (r != GreetingResult::Valid) return 0;
  Check(g.size == kGreetingSize && g.version == KVP_VERSION);
  Check(g.platform.size() <= 256 && g.label.size() <= 20);
  Check(g.platform.find('\0') == std::string::npos && g.label.find('\0') == std::string::npos);

  DeviceGreeting again;
  Check(ValidateGreeting(EncodeGreeting(g).data(), &again) == GreetingResult::Valid);
  Check(again.width == g.width && again.height == g.height && again.bitsPerPixel == g.bitsPerPixel);
  Check(again.platform == g.platform && again.label == g.label && again.smartphone == g.smartphone);

  // The screen size is the peer's word: absurd sizes must fail to open, not exhaust memory.
  DisplayBuffer d;
  if (d.Open(std::int32_t(g.width), std::int32_t(g.height), std::int32_t(g.bitsPerPixel))) {
    Check(d.imageBytes() > 0 && d.imageBytes() <= DisplayBuffer::kMaxImageBytes);
    Check(std::int64_t(d.width()) * d.height() * d.bitsPerPixel() / 8 == d.imageBytes());
  }
  return 0;
}

#include "session/wire.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_reader.h"

namespace kestrin {
namespace {

void WriteU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

constexpr std::size_t kPlatformOffset = 28;
constexpr std::size_t kPlatformWidth = 256;
constexpr std::size_t kLabelOffset = 284;
constexpr std::size_t kLabelWidth = 20;

}  // namespace

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const MessageHeader& h) {
  std::array<std::uint8_t, kHeaderSize> b{};
  b[0] = std::uint8_t(h.type);
  b[1] = std::uint8_t(h.type >> 8);
  b[2] = std::uint8_t(h.param);
  b[3] = std::uint8_t(h.param >> 8);
  WriteU32(b.data() + 4, h.value);
  return b;
}

MessageHeader DecodeHeader(const std::uint8_t* b) {
  ByteReader r(b, kHeaderSize);
  MessageHeader h;
  h.type = r.U16();
  h.param = r.U16();
  h.value = r.U32();
  return h;
}

bool HasPayload(std::uint16_t type) {
  return type == KV_SCREEN || type == KV_CLIPTEXT || type == wire::kCommand;
}

GreetingResult ValidateGreeting(const std::uint8_t* bytes, DeviceGreeting* out) {
  ByteReader r(bytes, kGreetingSize);
  DeviceGreeting g;
  g.size = r.U32();
  g.version = r.U32();
  if (g.size != kGreetingSize) {
    *out = g;
    return GreetingResult::BadSize;
  }
  if (g.version != KVP_VERSION) {
    *out = g;
    return GreetingResult::VersionMismatch;
  }
  g.width = r.U32();
  g.height = r.U32();
  g.bitsPerPixel = r.U32();
  r.Seek(kPlatformOffset);
  g.platform = std::string(r.FieldText(kPlatformWidth));
  r.Seek(kLabelOffset);
  g.label = std::string(r.FieldText(kLabelWidth));
  g.smartphone = EqualsAsciiNoCase(g.platform, "Smartphone");
  *out = std::move(g);
  return GreetingResult::Valid;
}

std::array<std::uint8_t, kGreetingSize> EncodeGreeting(const DeviceGreeting& g) {
  std::array<std::uint8_t, kGreetingSize> b{};
  WriteU32(b.data(), g.size);
  WriteU32(b.data() + 4, g.version);
  WriteU32(b.data() + 8, g.width);
  WriteU32(b.data() + 12, g.height);
  WriteU32(b.data() + 16, g.bitsPerPixel);
  std::memcpy(b.data() + kPlatformOffset, g.platform.data(),
              std::min(g.platform.size(), kPlatformWidth));
  std::memcpy(b.data() + kLabelOffset, g.label.data(), std::min(g.label.size(), kLabelWidth));
  return b;
}

ScreenSize DecodeScreenSize(std::uint32_t value) {
  return ScreenSize{static_cast<std::int16_t>(value & 0xFFFF),
                    static_cast<std::int16_t>(value >> 16)};
}

std::uint32_t EncodeScreenSize(int width, int height) {
  return (std::uint32_t(std::uint16_t(height)) << 16) | std::uint16_t(width);
}

bool IsLoginAccepted(const std::uint8_t* reply, std::size_t size) {
  return size >= 1 && reply[0] == 0x32;
}

std::size_t LoginReplyLength(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] == '\n') return i + 1;
  return size;
}

std::vector<std::uint8_t> EncodeUtf16Le(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(std::uint8_t(c));
    out.push_back(std::uint8_t(c >> 8));
  }
  return out;
}

std::vector<std::uint8_t> EncodeLogin(std::u16string_view password) { return EncodeUtf16Le(password); }

std::u16string DecodeUtf16Le(const std::uint8_t* bytes, std::size_t size) {
  ByteReader r(bytes, size);
  std::u16string out;
  out.reserve(size / 2);
  while (r.Has(2)) out += char16_t(r.U16());
  return out;
}

std::u16string PasswordCommandText(std::u16string_view newPassword) {
  std::u16string text = u"PWD:";
  text += newPassword;
  return text;
}

SequenceResult CheckSequence(std::uint16_t sequence, std::uint16_t* lastAccepted) {
  if (sequence == 0 || std::uint32_t(sequence) == std::uint32_t(*lastAccepted) + 1) {
    *lastAccepted = sequence;
    return SequenceResult::Accepted;
  }
  return SequenceResult::Gap;
}

}  // namespace kestrin

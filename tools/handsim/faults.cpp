#include "tools/handsim/faults.h"

#include <algorithm>
#include <random>

namespace kestrin::handsim {
namespace {

void Append(std::vector<std::uint8_t>& out, const MessageHeader& h) {
  auto b = EncodeHeader(h);
  out.insert(out.end(), b.begin(), b.end());
}

// Run records that write `units` units of v.
std::vector<std::uint8_t> FlatRuns(std::size_t units, std::uint16_t v) {
  std::vector<std::uint8_t> p;
  while (units >= 2) {
    std::size_t n = std::min<std::size_t>(units, 129);
    p.push_back(std::uint8_t(0x80 | (n - 2)));
    p.push_back(std::uint8_t(v));
    p.push_back(std::uint8_t(v >> 8));
    units -= n;
  }
  if (units == 1) p.insert(p.end(), {1, std::uint8_t(v), std::uint8_t(v >> 8)});
  return p;
}

FaultBytes ScreenMessage(std::vector<std::uint8_t> payload, std::uint32_t announced) {
  FaultBytes f;
  f.header = {KV_SCREEN, 0, announced};
  f.hasHeader = true;
  Append(f.bytes, f.header);
  f.bytes.insert(f.bytes.end(), payload.begin(), payload.end());
  f.resendImage = true;
  return f;
}

FaultBytes SizeMessage(int w, int h) {
  FaultBytes f;
  f.header = {KV_SCREENSIZE, 0, EncodeScreenSize(w, h)};
  f.hasHeader = true;
  Append(f.bytes, f.header);
  f.resendImage = true;
  f.restoreSize = true;
  return f;
}

}  // namespace

const std::vector<FaultInfo>& AllFaults() {
  static const std::vector<FaultInfo> all = {
      {Fault::ScreenTooLong, "screen-too-long", "KV_SCREEN whose payload is longer than the image"},
      {Fault::ScreenCutRun, "screen-cut-run", "KV_SCREEN whose payload ends inside a run record"},
      {Fault::ScreenCutLiteral, "screen-cut-literal", "KV_SCREEN whose payload ends inside a literal record"},
      {Fault::ScreenOverflow, "screen-overflow", "KV_SCREEN that decodes past the end of the image"},
      {Fault::SizeZero, "size-zero", "KV_SCREENSIZE 0x0"},
      {Fault::SizeNegative, "size-negative", "KV_SCREENSIZE of minus the screen size"},
      {Fault::SizeHuge, "size-huge", "KV_SCREENSIZE 32767x32767"},
      {Fault::ClipHuge, "clip-huge", "KV_CLIPTEXT announcing 0xFFFFFFF0 bytes, 64 sent, then silence"},
      {Fault::UnknownType, "unknown-type", "type 0x7777 with 8 payload bytes (a KV_KEEPALIVE 0 header)"},
      {Fault::StallMidPayload, "stall-mid-payload", "KV_SCREEN that stops half-way through its payload"},
      {Fault::SlowBytes, "slow-bytes", "everything after the greeting one byte per --fault-interval ms"},
      {Fault::Garbage, "garbage", "4096 random bytes after the greeting, then silence"},
  };
  return all;
}

bool ParseFault(std::string_view name, Fault* out) {
  for (const FaultInfo& f : AllFaults())
    if (name == f.name) {
      *out = f.fault;
      return true;
    }
  return false;
}

const char* FaultName(Fault f) {
  for (const FaultInfo& i : AllFaults())
    if (i.fault == f) return i.name;
  return "?";
}

FaultBytes MakeFault(Fault f, int width, int height, std::uint32_t seed) {
  const std::size_t units = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
  const std::size_t imageBytes = units * 2;
  switch (f) {
    case Fault::ScreenTooLong: {
      // Literal records of zeros until the payload is longer than the image.
      std::vector<std::uint8_t> p;
      while (p.size() <= imageBytes) {
        p.push_back(127);
        p.insert(p.end(), 254, 0);
      }
      return ScreenMessage(p, std::uint32_t(p.size()));
    }
    case Fault::ScreenCutRun: {
      std::vector<std::uint8_t> p = FlatRuns(units / 2, 0x001F);
      p.insert(p.end(), {0x85, 0x1F});  // a run of 7 with one byte of its value
      return ScreenMessage(p, std::uint32_t(p.size()));
    }
    case Fault::ScreenCutLiteral: {
      std::vector<std::uint8_t> p = FlatRuns(units / 2, 0x07E0);
      p.insert(p.end(), {0x05, 0x00, 0xF8, 0x00, 0xF8});  // five units announced, two given
      return ScreenMessage(p, std::uint32_t(p.size()));
    }
    case Fault::ScreenOverflow: {
      std::vector<std::uint8_t> p = FlatRuns(units + 10 * 129, 0xF800);
      return ScreenMessage(p, std::uint32_t(p.size()));
    }
    case Fault::SizeZero: return SizeMessage(0, 0);
    case Fault::SizeNegative: return SizeMessage(-width, -height);
    case Fault::SizeHuge: return SizeMessage(32767, 32767);
    case Fault::ClipHuge: {
      FaultBytes b;
      b.header = {KV_CLIPTEXT, 0, 0xFFFFFFF0u};
      b.hasHeader = true;
      Append(b.bytes, b.header);
      for (int i = 0; i < 32; ++i) b.bytes.insert(b.bytes.end(), {'A', 0});
      b.silenceAfter = true;
      return b;
    }
    case Fault::UnknownType: {
      FaultBytes b;
      b.header = {0x7777, 0, 8};
      b.hasHeader = true;
      Append(b.bytes, b.header);
      Append(b.bytes, {KV_KEEPALIVE, 0, 0});
      return b;
    }
    case Fault::StallMidPayload: {
      std::vector<std::uint8_t> p = FlatRuns(units, 0xFFFF);
      FaultBytes b;
      b.header = {KV_SCREEN, 0, std::uint32_t(p.size())};
      b.hasHeader = true;
      Append(b.bytes, b.header);
      b.bytes.insert(b.bytes.end(), p.begin(), p.begin() + std::ptrdiff_t(p.size() / 2));
      b.silenceAfter = true;
      return b;
    }
    case Fault::SlowBytes: return {};
    case Fault::Garbage: {
      FaultBytes b;
      std::mt19937 rng(seed);
      b.bytes.resize(4096);
      for (auto& x : b.bytes) x = std::uint8_t(rng());
      b.silenceAfter = true;
      return b;
    }
  }
  return {};
}

}  // namespace kestrin::handsim

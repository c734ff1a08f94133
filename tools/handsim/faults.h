// Faults on demand: byte sequences a broken or hostile agent might send, for the desktop's
// reliability tests. Each fault is a ready-made piece of the stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/wire.h"

namespace kestrin::handsim {

enum class Fault {
  ScreenTooLong,    // KV_SCREEN key image whose payload is longer than the image in bytes
  ScreenCutRun,     // KV_SCREEN key image whose payload ends inside a run record (value cut)
  ScreenCutLiteral, // KV_SCREEN key image whose payload ends inside a literal record
  ScreenOverflow,   // KV_SCREEN key image no longer than the image that decodes past its end
  SizeZero,         // KV_SCREENSIZE 0 x 0
  SizeNegative,     // KV_SCREENSIZE -width x -height
  SizeHuge,         // KV_SCREENSIZE 32767 x 32767
  ClipHuge,         // KV_CLIPTEXT announcing 0xFFFFFFF0 bytes, 64 bytes of text, then silence
  UnknownType,      // a message of type 0x7777 with 8 payload bytes (which read as a header are
                    // KV_KEEPALIVE 0, so a desktop that does not skip them stays in step)
  StallMidPayload,  // a KV_SCREEN key image cut off half-way through its payload, then silence
  SlowBytes,        // from now on every byte goes out alone, one per interval (100 ms default)
  Garbage,          // 4096 random bytes (seeded), then silence
};

struct FaultInfo {
  Fault fault;
  const char* name;
  const char* help;
};
const std::vector<FaultInfo>& AllFaults();
bool ParseFault(std::string_view name, Fault* out);
const char* FaultName(Fault f);

// What a fault puts on the wire and what the agent does after it.
struct FaultBytes {
  std::vector<std::uint8_t> bytes;   // empty for SlowBytes
  MessageHeader header{};            // the header at the start of bytes (for the log), if any
  bool hasHeader = false;
  bool silenceAfter = false;         // the stream is broken: send nothing more, only read
  bool resendImage = false;          // the desktop's copy is no longer known: send a key image
  bool restoreSize = false;          // announce the real size again before that image
};

// The bytes of fault f for a screen of width x height at 16 bits per pixel.
FaultBytes MakeFault(Fault f, int width, int height, std::uint32_t seed);

}  // namespace kestrin::handsim

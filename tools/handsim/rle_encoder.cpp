#include "tools/handsim/rle_encoder.h"

#include <algorithm>
#include <cstring>

namespace kestrin::handsim {
namespace {

inline std::uint8_t* PutUnit(std::uint8_t* o, std::uint16_t v) {
  o[0] = std::uint8_t(v);
  o[1] = std::uint8_t(v >> 8);
  return o + 2;
}

// Literal records for units [begin, end), 127 units at most per record.
inline std::uint8_t* PutLiterals(std::uint8_t* o, const std::uint16_t* begin, const std::uint16_t* end) {
  while (begin < end) {
    std::size_t n = std::min<std::size_t>(std::size_t(end - begin), kMaxLiteralUnits);
    *o++ = std::uint8_t(n);
    for (std::size_t k = 0; k < n; ++k) o = PutUnit(o, begin[k]);
    begin += n;
  }
  return o;
}

// Length of the run of units equal to units[i] starting at i. Long runs (a still screen's delta is
// one run of zeros) are scanned four units at a time.
inline std::size_t RunLength(const std::uint16_t* units, std::size_t i, std::size_t count) {
  const std::uint16_t v = units[i];
  std::size_t j = i + 1;
  if (j + 4 <= count && units[j] == v) {
    std::uint64_t pattern = 0x0001000100010001ull * v;
    while (j + 4 <= count) {
      std::uint64_t w;
      std::memcpy(&w, units + j, sizeof w);
      if (w != pattern) break;
      j += 4;
    }
  }
  while (j < count && units[j] == v) ++j;
  return j - i;
}

}  // namespace

std::size_t EncodeScreenRuns(const std::uint16_t* units, std::size_t count, std::uint8_t* out) {
  std::uint8_t* o = out;
  std::size_t literalStart = 0;
  std::size_t i = 0;
  while (i < count) {
    std::size_t run = RunLength(units, i, count);
    if (run < 2) {
      ++i;
      continue;
    }
    o = PutLiterals(o, units + literalStart, units + i);
    const std::uint16_t v = units[i];
    while (run >= 2) {
      std::size_t n = std::min(run, kMaxRunUnits);
      *o++ = std::uint8_t(0x80 | (n - 2));
      o = PutUnit(o, v);
      run -= n;
      i += n;
    }
    // A single unit left over from a long run opens the next literal.
    literalStart = i;
    i += run;
  }
  o = PutLiterals(o, units + literalStart, units + count);
  return std::size_t(o - out);
}

std::size_t EncodeDeltaRuns(const std::uint16_t* current, const std::uint16_t* previous,
                            std::size_t count, std::uint16_t* scratch, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) scratch[i] = std::uint16_t(current[i] ^ previous[i]);
  return EncodeScreenRuns(scratch, count, out);
}

}  // namespace kestrin::handsim

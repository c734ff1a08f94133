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

std::size_t EncodeScreenRunsToFit(std::uint16_t* units, std::size_t count, std::uint8_t* out, bool* changed) {
  if (changed) *changed = false;
  const std::size_t exact = EncodeScreenRuns(units, count, out);
  if (exact <= 2 * count) return exact;
  if (changed) *changed = true;

  // Every literal record costs a byte more than its units and every run record at least a byte
  // less, so a literal that is always followed by a run keeps the code within 2 bytes a unit.
  std::uint8_t* o = out;
  std::size_t i = 0;
  std::size_t lastRun = 0;  // units of the last run record written
  while (i < count) {
    std::size_t run = RunLength(units, i, count);
    if (run >= 2) {
      const std::uint16_t v = units[i];
      while (run >= 2) {
        lastRun = std::min(run, kMaxRunUnits);
        *o++ = std::uint8_t(0x80 | (lastRun - 2));
        o = PutUnit(o, v);
        run -= lastRun;
        i += lastRun;
      }
      continue;
    }
    if (i + 1 == count) {
      // One unit after a run: the run takes it when it has room; a full run saved enough for a
      // literal of one.
      if (i > 0 && lastRun < kMaxRunUnits) {
        units[i] = units[i - 1];
        ++o[-3];
      } else {
        o = PutLiterals(o, units + i, units + count);
      }
      break;
    }
    // A literal up to the next run, at most 127 units.
    std::size_t k = 1;
    while (k < kMaxLiteralUnits && i + k < count && !(i + k + 1 < count && units[i + k] == units[i + k + 1])) ++k;
    if (count - (i + k) < 2) {
      // Too few units left for a pair after it: shorten it so that the last two units are one.
      k = count - i - 2;
      o = PutLiterals(o, units + i, units + i + k);
      units[count - 1] = units[count - 2];
      *o++ = 0x80;
      o = PutUnit(o, units[count - 2]);
      break;
    }
    o = PutLiterals(o, units + i, units + i + k);
    i += k;
    units[i + 1] = units[i];  // a no-op when a run starts here anyway
  }
  return std::size_t(o - out);
}

std::size_t EncodeDeltaRuns(const std::uint16_t* current, const std::uint16_t* previous,
                            std::size_t count, std::uint16_t* scratch, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) scratch[i] = std::uint16_t(current[i] ^ previous[i]);
  return EncodeScreenRuns(scratch, count, out);
}

}  // namespace kestrin::handsim

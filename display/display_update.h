// Internal to the display buffer: the blocks an update pass works on, the bookkeeping of
// deltaBuffer's chunks, and the passes of each instruction set (display_update.inl).
#pragma once

#include <cstdint>
#include <cstring>

namespace kestrin {

// Bit c of `dirty` (64-bit words) is set when chunk c of deltaBuffer (units 32c to 32c + 31)
// may hold a non-zero unit; a clear bit means the chunk is all zero.
inline constexpr std::uint32_t kChunkShift = 5;
inline constexpr std::uint32_t kChunkUnits = 1u << kChunkShift;

// Where a delta changed pixels: bands of memory rows (bottom-up), each with the columns its
// changes reach, in the order the rows come. A pass notes every unit it XORs with a value that
// may be non-zero; units are columns at 16 bits per pixel. rowUnits 0 turns the notes off.
inline constexpr std::uint32_t kMaxChangeBands = 4;
// Changes fewer rows apart than this join one band: a band's cost is its area.
inline constexpr std::uint32_t kChangeBandGap = 16;

struct ChangeBands {
  struct Band {
    std::uint32_t firstRow, lastRow, firstColumn, lastColumn;  // inclusive
  };
  std::uint32_t rowUnits = 0;
  // The row the last note began in, as units [rowStart, rowEnd); notes come in rising order.
  std::uint32_t row = 0, rowStart = 0, rowEnd = 0;
  std::uint32_t count = 0;
  Band bands[kMaxChangeBands];
};

struct UpdateTarget {
  std::uint16_t* pixels;
  std::uint16_t* delta;
  std::uint64_t* dirty;
  std::uint32_t units;  // whole 16-bit units of the image
  ChangeBands* changes = nullptr;  // the delta pass notes its changes here when given
};

// Internal linkage on purpose: each instruction set's file keeps its own copy.
static inline std::uint16_t GetU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// Five maximal zero runs in a row, the bulk of a delta's unchanged screen: 15 bytes, 645 units.
static constexpr std::uint8_t kZeroRuns[15] = {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
static constexpr std::uint32_t kZeroRunsUnits = 5 * 129;
static inline bool AtZeroRuns(const std::uint8_t* p) { return std::memcmp(p, kZeroRuns, sizeof kZeroRuns) == 0; }

// Where a walk over part of a delta payload ended: the next record (or the end, or the bad
// record), the unit it would go to, and false when it stopped at a bad record.
struct DeltaRange {
  const std::uint8_t* p;
  std::uint32_t pos;
  bool whole;
};

// The passes: false when the payload was malformed (applied up to its first bad record).
// ApplyDelta is DecodeDeltaRange over the whole payload followed by ApplyDeltaRest; the split
// decode (split_delta.h) runs DecodeDeltaRange over parts of the payload at once.
#define KESTRIN_UPDATE_PASSES                                                                                \
  bool ApplyKey(const UpdateTarget& t, const std::uint8_t* src, std::uint32_t length);                       \
  bool ApplyDelta(const UpdateTarget& t, const std::uint8_t* src, std::uint32_t length);                     \
  DeltaRange DecodeDeltaRange(const UpdateTarget& t, ChangeBands& changes, const std::uint8_t* p,           \
                              const std::uint8_t* stop, const std::uint8_t* end, std::uint32_t pos);         \
  void ApplyDeltaRest(const UpdateTarget& t, std::uint32_t pos, ChangeBands& changes);
namespace update {
KESTRIN_UPDATE_PASSES
}  // namespace update
namespace update_avx2 {
KESTRIN_UPDATE_PASSES
}  // namespace update_avx2
#undef KESTRIN_UPDATE_PASSES

}  // namespace kestrin

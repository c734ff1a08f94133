#include "display/split_delta.h"

#include <cassert>
#include <cstring>

namespace kestrin {

namespace {

// Steps over the record at p (before end), counting its units; false when the payload cuts it
// short.
inline bool Step(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& units) {
  const std::uint32_t c = *p;
  if (c & 0x80) {
    if (end - p < 3) return false;
    units += (c & 0x7F) + 2;
    p += 3;
  } else {
    if (std::size_t(end - p - 1) < 2 * std::size_t(c)) return false;
    units += c;
    p += 1 + 2 * c;
  }
  return true;
}

// A walk from a range's first byte: where it left the range, the units it counted, and whether it
// stopped at a record the payload cuts short.
struct Guess {
  const std::uint8_t* exit;
  std::uint64_t units;
  bool cut;
};

struct Job {
  const UpdateTarget* t;
  const DeltaPasses* passes;
  const SplitWork* work;
  const std::uint8_t* end;
  unsigned parts;
  const std::uint8_t* bounds[kMaxDecodeParts + 1];  // range k is [bounds[k], bounds[k + 1])
  Guess guess[kMaxDecodeParts];
  // Known after the serial step: each range's true first record and unit, and the end of its
  // units (at most the image's units).
  const std::uint8_t* entry[kMaxDecodeParts];
  std::uint32_t first[kMaxDecodeParts];
  std::uint32_t last[kMaxDecodeParts];
  ChangeBands bands[kMaxDecodeParts];
  DeltaRange result[kMaxDecodeParts];
};

void GuessPart(void* context, unsigned k) {
  Job& j = *static_cast<Job*>(context);
  const std::uint8_t* p = j.bounds[k];
  const std::uint8_t* const stop = j.bounds[k + 1];
  std::uint64_t units = 0;
  bool cut = false;
  while (p < stop)
    if (!Step(p, j.end, units)) {
      cut = true;
      break;
    }
  j.guess[k] = {p, units, cut};
}

// The words of the chunk bits that units [first, last) reach, as [*from, *to]; false when none.
bool Words(std::uint32_t first, std::uint32_t last, std::uint32_t* from, std::uint32_t* to) {
  if (last <= first) return false;
  *from = first >> (kChunkShift + 6);
  *to = (last - 1) >> (kChunkShift + 6);
  return true;
}

void DecodePart(void* context, unsigned k) {
  Job& j = *static_cast<Job*>(context);
  const UpdateTarget& t = *j.t;
  std::uint64_t* const copy = j.work->dirtyCopies[k];
  std::uint32_t from = 0, to = 0;
  const bool words = Words(j.first[k], j.last[k], &from, &to);
  // This range's chunk bits are read and written in a private copy: the words at either end may
  // be shared with the neighbouring ranges, and are merged after every range is done.
  if (words) std::memcpy(copy + from, t.dirty + from, 8 * std::size_t(to - from + 1));
  UpdateTarget own = t;
  own.dirty = copy;
  own.changes = nullptr;
  j.bands[k] = ChangeBands{};
  j.bands[k].rowUnits = t.changes ? t.changes->rowUnits : 0;
  const std::uint8_t* stop = k + 1 < j.parts ? j.bounds[k + 1] : j.end;
  j.result[k] = j.passes->decodeRange(own, j.bands[k], j.entry[k], stop, j.end, j.first[k]);
  // The words between the ends are this range's alone.
  if (words && to > from + 1) std::memcpy(t.dirty + from + 1, copy + from + 1, 8 * std::size_t(to - from - 1));
}

// Adds a band of notes that come after every band already there.
void AppendBand(ChangeBands& c, const ChangeBands::Band& b) {
  if (c.count == 0 || (b.firstRow > c.bands[c.count - 1].lastRow + kChangeBandGap && c.count < kMaxChangeBands)) {
    c.bands[c.count++] = b;
    return;
  }
  ChangeBands::Band& l = c.bands[c.count - 1];
  if (b.lastRow > l.lastRow) l.lastRow = b.lastRow;
  if (b.firstColumn < l.firstColumn) l.firstColumn = b.firstColumn;
  if (b.lastColumn > l.lastColumn) l.lastColumn = b.lastColumn;
}

// The true chain through range k from entry, its true first record: walked beside the guess
// that began at the range's first byte (whichever is behind steps) until both stand on the same
// byte, from where the guess's figures hold. Where the chain leaves the range, the units it
// counted there, and whether it stopped at a record the payload cuts short.
Guess TrueWalk(const Job& j, unsigned k, const std::uint8_t* entry) {
  const Guess& g = j.guess[k];
  const std::uint8_t* const stop = j.bounds[k + 1];
  const std::uint8_t* tp = entry;
  const std::uint8_t* gp = j.bounds[k];
  std::uint64_t tu = 0, gu = 0;
  bool tcut = false, gstuck = false;
  while (tp < stop) {
    if (tp == gp) return {g.exit, tu + (g.units - gu), g.cut};
    if (tp < gp || gstuck) {
      if (!Step(tp, j.end, tu)) {
        tcut = true;
        break;
      }
    } else if (!Step(gp, j.end, gu)) {
      gstuck = true;  // the guess ends here; only the true walk goes on
    }
  }
  return {tp, tu, tcut};
}

// The true chain, range by range, from the exit of the range before: each range's first record
// and its units. Returns how many ranges are decoded: all, or up to the one that holds the first
// bad record.
unsigned JoinChain(Job& j, const std::uint8_t* src) {
  const std::uint8_t* entry = src;
  std::uint64_t unit = 0;
  for (unsigned k = 0; k < j.parts; ++k) {
    const Guess walk = TrueWalk(j, k, entry);
    j.entry[k] = entry;
    j.first[k] = std::uint32_t(unit);
    const std::uint64_t total = unit + walk.units;
    if (walk.cut || total > j.t->units) {
      // The first bad record is in this range: it is decoded with its checks, which stop there,
      // and the ranges after it are not applied.
      j.last[k] = j.t->units;
      return k + 1;
    }
    j.last[k] = std::uint32_t(total);
    entry = walk.exit;
    unit = total;
  }
  return j.parts;
}

// The words shared by ranges that meet inside them: a bit set in any copy stays set (a chunk
// that one range cleared may be left marked, which costs a pass over zeros and nothing else).
void MergeSharedWords(const Job& j, unsigned parts) {
  const UpdateTarget& t = *j.t;
  const SplitWork& work = *j.work;
  bool pending = false;
  std::uint32_t word = 0;
  std::uint64_t bits = 0;
  const auto take = [&](std::uint32_t w, unsigned k) {
    if (pending && w == word) {
      bits |= work.dirtyCopies[k][w];
      return;
    }
    if (pending) t.dirty[word] = bits;
    pending = true;
    word = w;
    bits = work.dirtyCopies[k][w];
  };
  for (unsigned k = 0; k < parts; ++k) {
    std::uint32_t from, to;
    if (!Words(j.first[k], j.last[k], &from, &to)) continue;
    take(from, k);
    if (to != from) take(to, k);
  }
  if (pending) t.dirty[word] = bits;
}

// The target's change notes followed by each range's, in order.
ChangeBands JoinBands(const Job& j, unsigned parts) {
  ChangeBands changes;
  if (j.t->changes) changes = *j.t->changes;
  for (unsigned k = 0; k < parts; ++k)
    for (std::uint32_t b = 0; b < j.bands[k].count; ++b) AppendBand(changes, j.bands[k].bands[b]);
  changes.row = changes.rowStart = changes.rowEnd = 0;  // the next note finds its row afresh
  return changes;
}

}  // namespace

bool ApplyDeltaSplit(const UpdateTarget& t, const std::uint8_t* src, std::uint32_t length, const SplitWork& work,
                     const DeltaPasses& passes) {
  Job j;
  j.t = &t;
  j.passes = &passes;
  j.work = &work;
  j.end = src + length;
  j.parts = work.parts;
  for (unsigned k = 0; k <= j.parts; ++k) j.bounds[k] = src + std::uint64_t(length) * k / j.parts;

  work.runner->Run(&GuessPart, &j, j.parts, true);
  const unsigned decodeParts = JoinChain(j, src);
  j.parts = decodeParts;

  work.runner->Run(&DecodePart, &j, decodeParts, false);
  // Each range ended where the next began: no two ranges touched the same unit.
  for (unsigned k = 0; k + 1 < decodeParts; ++k)
    assert(j.result[k].p == j.entry[k + 1] && j.result[k].pos == j.first[k + 1] && j.result[k].whole);

  MergeSharedWords(j, decodeParts);
  ChangeBands changes = JoinBands(j, decodeParts);
  const DeltaRange& r = j.result[decodeParts - 1];
  passes.rest(t, r.pos, changes);
  if (t.changes) *t.changes = changes;
  return r.whole;
}

}  // namespace kestrin

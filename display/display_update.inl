// The two update passes over a display buffer's blocks, written once over a block type.
// Included by display_buffer.cpp (16-byte blocks, the x86-64 baseline, in namespace update) and
// display_update_avx2.cpp (32-byte blocks, in namespace update_avx2), each of which first
// defines Block, LoadBlock, StoreBlock, XorBlock, SplatBlock and kBlockUnits inside an anonymous
// namespace. Nothing here may use the standard library's inline functions or templates: a copy
// compiled for AVX2 could be picked by the linker for callers on processors without it.
//
// Every store is exact to the unit: nothing outside a record's units is written, since pixels
// past a short payload keep their values.

namespace {

inline std::uint32_t Min(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }


inline void Store64(void* p, std::uint64_t v) { std::memcpy(p, &v, 8); }
inline std::uint64_t Load64(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Xor64(void* p, std::uint64_t v) { Store64(p, Load64(p) ^ v); }

// dst = v. From a block up the last block overlaps the one before; below, two overlapping
// stores of the largest size that fits.
inline void FillUnits(std::uint16_t* dst, std::uint16_t v, std::uint32_t n) {
  const std::uint64_t v4 = 0x0001000100010001ull * v;
  if (n >= kBlockUnits) {
    const Block b = SplatBlock(v);
    std::uint32_t i = 0;
    for (; i + kBlockUnits <= n; i += kBlockUnits) StoreBlock(dst + i, b);
    if (i < n) StoreBlock(dst + n - kBlockUnits, b);
  } else if (n >= 8) {
    Store64(dst, v4);
    Store64(dst + 4, v4);
    Store64(dst + n - 8, v4);
    Store64(dst + n - 4, v4);
  } else if (n >= 4) {
    Store64(dst, v4);
    Store64(dst + n - 4, v4);
  } else if (n >= 2) {
    const std::uint32_t v2 = 0x00010001u * v;
    std::memcpy(dst, &v2, 4);
    std::memcpy(dst + n - 2, &v2, 4);
  } else if (n == 1) {
    dst[0] = v;
  }
}

// dst = the n units at src.
inline void CopyUnits(std::uint16_t* dst, const std::uint8_t* src, std::uint32_t n) {
  const std::uint32_t bytes = 2 * n, blockBytes = 2 * kBlockUnits;
  auto* d = reinterpret_cast<std::uint8_t*>(dst);
  if (bytes >= blockBytes) {
    std::uint32_t i = 0;
    for (; i + blockBytes <= bytes; i += blockBytes) StoreBlock(d + i, LoadBlock(src + i));
    if (i < bytes) StoreBlock(d + bytes - blockBytes, LoadBlock(src + bytes - blockBytes));
  } else if (bytes >= 16) {
    const std::uint64_t a = Load64(src), b = Load64(src + 8), c = Load64(src + bytes - 16), e = Load64(src + bytes - 8);
    Store64(d, a);
    Store64(d + 8, b);
    Store64(d + bytes - 16, c);
    Store64(d + bytes - 8, e);
  } else if (bytes >= 8) {
    const std::uint64_t a = Load64(src), b = Load64(src + bytes - 8);
    Store64(d, a);
    Store64(d + bytes - 8, b);
  } else if (bytes >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + bytes - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + bytes - 4, &b, 4);
  } else if (bytes == 2) {
    std::memcpy(d, src, 2);
  }
}

// XOR is not idempotent, so an XOR store never writes a unit twice with different values. The
// last, overlapping block (or 4 units) is worked out from the pixels as they were before the
// others are stored: its units in the overlap get the same values as the stores before it give
// them, and its load does not wait on those stores.
// delta = src and pix ^= src.
inline void XorCopyUnits(std::uint16_t* pix, std::uint16_t* delta, const std::uint8_t* src, std::uint32_t n) {
  if (n >= kBlockUnits) {
    const std::uint32_t last = n - kBlockUnits;
    const Block lv = LoadBlock(src + 2 * last);
    const Block lp = XorBlock(LoadBlock(pix + last), lv);
    for (std::uint32_t i = 0; i < last; i += kBlockUnits) {
      const Block v = LoadBlock(src + 2 * i);
      StoreBlock(delta + i, v);
      StoreBlock(pix + i, XorBlock(LoadBlock(pix + i), v));
    }
    StoreBlock(delta + last, lv);
    StoreBlock(pix + last, lp);
  } else if (n >= 4) {
    const std::uint32_t last = n - 4;
    const std::uint64_t lv = Load64(src + 2 * last);
    const std::uint64_t lp = Load64(pix + last) ^ lv;
    for (std::uint32_t i = 0; i < last; i += 4) {
      const std::uint64_t v = Load64(src + 2 * i);
      Store64(delta + i, v);
      Xor64(pix + i, v);
    }
    Store64(delta + last, lv);
    Store64(pix + last, lp);
  } else {
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint16_t v = GetU16(src + 2 * i);
      delta[i] = v;
      pix[i] ^= v;
    }
  }
}

// delta = v and pix ^= v.
inline void XorFillUnits(std::uint16_t* pix, std::uint16_t* delta, std::uint16_t v, std::uint32_t n) {
  FillUnits(delta, v, n);
  if (n >= kBlockUnits) {
    const Block b = SplatBlock(v);
    const std::uint32_t last = n - kBlockUnits;
    const Block lp = XorBlock(LoadBlock(pix + last), b);
    for (std::uint32_t i = 0; i < last; i += kBlockUnits) StoreBlock(pix + i, XorBlock(LoadBlock(pix + i), b));
    StoreBlock(pix + last, lp);
  } else if (n >= 4) {
    const std::uint64_t v4 = 0x0001000100010001ull * v;
    const std::uint32_t last = n - 4;
    const std::uint64_t lp = Load64(pix + last) ^ v4;
    for (std::uint32_t i = 0; i < last; i += 4) Xor64(pix + i, v4);
    Store64(pix + last, lp);
  } else {
    for (std::uint32_t i = 0; i < n; ++i) pix[i] ^= v;
  }
}

// pix ^= delta.
inline void XorUnits(std::uint16_t* pix, const std::uint16_t* delta, std::uint32_t n) {
  std::uint32_t i = 0;
  for (; i + kBlockUnits <= n; i += kBlockUnits) StoreBlock(pix + i, XorBlock(LoadBlock(pix + i), LoadBlock(delta + i)));
  for (; i + 4 <= n; i += 4) Xor64(pix + i, Load64(delta + i));
  for (; i < n; ++i) pix[i] ^= delta[i];
}

}  // namespace

namespace KESTRIN_UPDATE_NAMESPACE {

// Stops before the first record that the payload cuts short or that would pass the image's end.
bool ApplyKey(const UpdateTarget& t, const std::uint8_t* src, std::uint32_t length) {
  std::uint16_t* out = t.pixels;
  std::uint32_t room = t.units;
  const std::uint8_t* p = src;
  const std::uint8_t* const end = src + length;
  // A record takes at most 255 bytes and writes at most 129 units: while four of the largest fit
  // both in what is left of the payload and of the image, four records go without a check.
  const auto record = [&] {
    const std::uint32_t c = *p;
    if (c & 0x80) {
      const std::uint32_t n = (c & 0x7F) + 2;
      FillUnits(out, GetU16(p + 1), n);
      out += n;
      room -= n;
      p += 3;
    } else {
      CopyUnits(out, p + 1, c);
      out += c;
      room -= c;
      p += 1 + 2 * c;
    }
  };
  while (end - p >= 4 * 255 && room >= 4 * 129) {
    record();
    record();
    record();
    record();
  }
  while (p < end) {
    const std::uint32_t c = *p;
    if (c & 0x80) {
      const std::uint32_t n = (c & 0x7F) + 2;
      if (end - p < 3 || n > room) return false;
      FillUnits(out, GetU16(p + 1), n);
      out += n;
      room -= n;
      p += 3;
    } else {
      if (std::size_t(end - p - 1) < 2 * std::size_t(c) || c > room) return false;
      CopyUnits(out, p + 1, c);
      out += c;
      room -= c;
      p += 1 + 2 * c;
    }
  }
  return true;
}

}  // namespace KESTRIN_UPDATE_NAMESPACE

namespace {

// The bookkeeping of deltaBuffer's chunks: bit c of the words is set when chunk c (units 32c to
// 32c + 31) may hold a non-zero unit.
inline bool IsDirty(const std::uint64_t* dirty, std::uint32_t chunk) { return (dirty[chunk >> 6] >> (chunk & 63)) & 1; }
inline void ClearDirty(std::uint64_t* dirty, std::uint32_t chunk) { dirty[chunk >> 6] &= ~(std::uint64_t(1) << (chunk & 63)); }
// Writes a word only when a bit changes: records in a row mostly land in chunks already marked,
// and a store on every one would chain each record to the last through memory.
inline void MarkDirty(std::uint64_t* dirty, std::uint32_t from, std::uint32_t n) {
  const std::uint32_t first = from >> kChunkShift, last = (from + n - 1) >> kChunkShift;
  if ((first >> 6) == (last >> 6)) {  // every record but the longest: the bits of one word
    const std::uint64_t m = (~std::uint64_t(0) >> (63 - (last & 63))) & (~std::uint64_t(0) << (first & 63));
    const std::uint64_t w = dirty[first >> 6];
    if ((w & m) != m) dirty[first >> 6] = w | m;
    return;
  }
  for (std::uint32_t c = first; c <= last; ++c) {
    const std::uint64_t bit = std::uint64_t(1) << (c & 63);
    if (!(dirty[c >> 6] & bit)) dirty[c >> 6] |= bit;
  }
}

// Notes that units [pos, pos + n) changed (n > 0, pos not below the last note's).
inline void NoteChange(ChangeBands& c, std::uint32_t pos, std::uint32_t n) {
  if (pos >= c.rowEnd) {  // a division only where a note lands on a row of its own
    c.row = pos / c.rowUnits;
    c.rowStart = c.row * c.rowUnits;
    c.rowEnd = c.rowStart + c.rowUnits;
  }
  std::uint32_t lastRow = c.row, first = pos - c.rowStart, last = pos + n - 1 - c.rowStart;
  if (pos + n > c.rowEnd) {  // into the next rows: every column
    lastRow = (pos + n - 1) / c.rowUnits;
    first = 0;
    last = c.rowUnits - 1;
  }
  if (c.count == 0 || (c.row > c.bands[c.count - 1].lastRow + kChangeBandGap && c.count < kMaxChangeBands)) {
    c.bands[c.count++] = {c.row, lastRow, first, last};
    return;
  }
  ChangeBands::Band* b = c.bands + (c.count - 1);
  b->lastRow = lastRow;
  if (first < b->firstColumn) b->firstColumn = first;
  if (last > b->lastColumn) b->lastColumn = last;
}

void ClearLongStretch(std::uint16_t* delta, std::uint64_t* dirty, std::uint32_t from, std::uint32_t to);

// Makes delta[from, to) zero. A stretch of a chunk or less, and the first and last chunk's worth
// of a longer one, are stored whatever the chunk bits say: a look at the bits costs more than the
// stores. The whole chunks of a longer one are stored only where a chunk may hold something, and
// lose their bit; so does a stretch that is exactly one chunk.
inline void ClearStretch(std::uint16_t* delta, std::uint64_t* dirty, std::uint32_t from, std::uint32_t to) {
  const std::uint32_t n = to - from;
  if (n <= kChunkUnits) {  // the gaps between strokes of text
    FillUnits(delta + from, 0, n);
    if (n == kChunkUnits && !(from & (kChunkUnits - 1))) ClearDirty(dirty, from >> kChunkShift);
    return;
  }
  ClearLongStretch(delta, dirty, from, to);
}

// Makes delta[from, to) zero before a record that writes delta[to, recordEnd) next. A gap of up
// to 8 units is two stores of 4 zero units, whatever its length and whether its chunk may hold
// something: the first from its start (past a gap shorter than 4 units, into the record's units,
// which the record's own stores cover next), the second ending at its end.
inline void ClearGap(std::uint16_t* delta, std::uint64_t* dirty, std::uint32_t from, std::uint32_t to,
                     std::uint32_t recordEnd) {
  const std::uint32_t n = to - from;
  if (n <= 8 && from + 4 <= recordEnd) {
    Store64(delta + from, 0);
    Store64(delta + (n >= 4 ? to - 4 : from), 0);
    return;
  }
  ClearStretch(delta, dirty, from, to);
}

void ClearLongStretch(std::uint16_t* delta, std::uint64_t* dirty, std::uint32_t from, std::uint32_t to) {
  FillUnits(delta + from, 0, kChunkUnits);
  FillUnits(delta + to - kChunkUnits, 0, kChunkUnits);
  // The whole chunks, [wholeFirst, wholeLast].
  const std::uint32_t wholeFirst = (from + kChunkUnits - 1) >> kChunkShift, wholeEnd = to >> kChunkShift;
  if (wholeFirst >= wholeEnd) return;
  const std::uint32_t wholeLast = wholeEnd - 1;
  // Visit only the set bits of the whole chunks, a word at a time.
  for (std::uint32_t word = wholeFirst >> 6; word <= wholeLast >> 6; ++word) {
    std::uint64_t mask = ~std::uint64_t(0);
    if (word == wholeFirst >> 6) mask &= ~std::uint64_t(0) << (wholeFirst & 63);
    if (word == wholeLast >> 6) mask &= ~std::uint64_t(0) >> (63 - (wholeLast & 63));
    std::uint64_t hit = dirty[word] & mask;
    if (!hit) continue;
    dirty[word] &= ~hit;
    while (hit) {
      const std::uint32_t chunk = word * 64 + std::uint32_t(__builtin_ctzll(hit));
      hit &= hit - 1;
      FillUnits(delta + (chunk << kChunkShift), 0, kChunkUnits);
    }
  }
}

}  // namespace

namespace KESTRIN_UPDATE_NAMESPACE {

// Decodes the records from p (a record start) while p is before stop, into deltaBuffer from unit
// pos on, XORing the image in the same pass; a record that starts before stop is decoded whole
// even when it reaches past it. Every record is checked against the payload's end and the
// image's: the walk stops before the first one that the payload cuts short or that would pass
// the image's end (whole false). Zero runs change no pixel; they are gathered into stretches, and
// only the chunks of deltaBuffer that may hold something are cleared. Reads and writes only the
// units the records reach and the chunk bits of those units.
DeltaRange DecodeDeltaRange(const UpdateTarget& t, ChangeBands& changes, const std::uint8_t* p,
                            const std::uint8_t* stop, const std::uint8_t* end, std::uint32_t pos) {
  std::uint16_t* const pix = t.pixels;
  std::uint16_t* const delta = t.delta;
  std::uint64_t* const dirty = t.dirty;
  const std::uint32_t units = t.units;
  const bool noting = changes.rowUnits != 0;

  std::uint32_t zeroFrom = pos;  // start of the pending stretch of zero runs (== pos when none)
  // Units below this (a chunk boundary) lie in marked chunks (or before this walk): the common
  // record lands in a marked chunk and costs one compare.
  std::uint32_t markedEnd = (pos >> kChunkShift) << kChunkShift;
  // The changed units not noted yet, [noteFrom, noteTo): records that follow each other, and
  // records after a gap that starts in the row of the last changed unit (the strokes of a line of
  // text), are noted as one: a note over the hull marks the same rows and columns as notes of the
  // pieces. noteRowEnd is the end of the row that held unit noteTo - 1 when last worked out; a
  // record before it needs no further look (noteTo <= pos < noteRowEnd: the same row). With notes
  // off it is past every unit.
  std::uint32_t noteFrom = pos, noteTo = pos, noteRowEnd = noting ? 0 : ~std::uint32_t(0);
  const std::uint32_t rowUnits = changes.rowUnits;
  // A record that starts at or below both of these needs no checks: one of the largest (255
  // bytes, 129 units) still fits in what is left of the range and of the image. They are bounds,
  // not a count, so a stretch of zero runs, which moves on by any amount, needs no further care.
  // (Addresses as integers, so that no pointer is formed outside the payload.)
  const std::uintptr_t safeP = stop - p > 255 && units >= 129 ? std::uintptr_t(stop - 255) : 0;
  const std::uint32_t safePos = units >= 129 ? units - 129 : 0;
  bool whole = true;
  while (p < stop) {
    const std::uint32_t c = *p;
    if (std::uintptr_t(p) > safeP || pos > safePos) {
      // Near an end: this record is checked.
      const std::size_t need = (c & 0x80) ? 3 : 1 + 2 * std::size_t(c);
      const std::uint32_t n = (c & 0x80) ? (c & 0x7F) + 2 : c;
      if (need > std::size_t(end - p) || n > units - pos) {
        whole = false;
        break;
      }
    }
    std::uint32_t n;
    if (c & 0x80) {
      n = (c & 0x7F) + 2;
      const std::uint16_t v = GetU16(p + 1);
      p += 3;
      if (v == 0) {
        pos += n;
        // An unchanged area: more whole zero runs are likely to follow. The last of the five
        // must start before stop, so that the walk ends on the first record at or past it.
        if (n == 129 && stop - p > 12 && end - p >= 15 && units - pos >= kZeroRunsUnits && AtZeroRuns(p)) {
          do {
            p += 15;
            pos += kZeroRunsUnits;
          } while (stop - p > 12 && end - p >= 15 && units - pos >= kZeroRunsUnits && AtZeroRuns(p));
        }
        continue;
      }
      if (zeroFrom < pos) ClearGap(delta, dirty, zeroFrom, pos, pos + n);
      if (n == 2) {  // the commonest record of moving content
        const std::uint32_t v2 = 0x00010001u * v;
        std::uint32_t old;
        std::memcpy(&old, pix + pos, 4);
        old ^= v2;
        std::memcpy(delta + pos, &v2, 4);
        std::memcpy(pix + pos, &old, 4);
      } else {
        XorFillUnits(pix + pos, delta + pos, v, n);
      }
    } else {
      n = c;
      p += 1;
      if (c == 0) continue;
      if (zeroFrom < pos) ClearGap(delta, dirty, zeroFrom, pos, pos + c);
      XorCopyUnits(pix + pos, delta + pos, p, c);
      p += 2 * c;
    }
    if (pos + n > markedEnd) {
      const std::uint32_t from = pos > markedEnd ? pos : markedEnd;
      MarkDirty(dirty, from, pos + n - from);
      markedEnd = (((pos + n - 1) >> kChunkShift) + 1) << kChunkShift;
    }
    if (pos >= noteRowEnd && pos != noteTo) {  // a gap that may reach into a later row
      // A division only once the changes have reached another row.
      if (noteTo > noteRowEnd) noteRowEnd = ((noteTo - 1) / rowUnits + 1) * rowUnits;
      if (pos >= noteRowEnd) {
        if (noteTo > noteFrom) NoteChange(changes, noteFrom, noteTo - noteFrom);
        noteFrom = pos;
      }
    }
    noteTo = pos + n;
    pos += n;
    zeroFrom = pos;
  }
  if (zeroFrom < pos) ClearStretch(delta, dirty, zeroFrom, pos);
  if (noting && noteTo > noteFrom) NoteChange(changes, noteFrom, noteTo - noteFrom);
  return {p, pos, whole};
}

// The units from pos on, which the payload did not reach, take the previous delta: only chunks
// that may be non-zero matter.
void ApplyDeltaRest(const UpdateTarget& t, std::uint32_t pos, ChangeBands& changes) {
  std::uint16_t* const pix = t.pixels;
  std::uint16_t* const delta = t.delta;
  std::uint64_t* const dirty = t.dirty;
  const std::uint32_t units = t.units;
  const bool noting = changes.rowUnits != 0;
  if (pos < units) {
    const std::uint32_t headEnd = Min(units, ((pos >> kChunkShift) + 1) << kChunkShift);
    if (IsDirty(dirty, pos >> kChunkShift)) {
      XorUnits(pix + pos, delta + pos, headEnd - pos);
      if (noting) NoteChange(changes, pos, headEnd - pos);
    }
    const std::uint32_t chunks = (units + kChunkUnits - 1) >> kChunkShift;
    for (std::uint32_t chunk = (pos >> kChunkShift) + 1; chunk < chunks;) {
      const std::uint64_t bits = dirty[chunk >> 6] >> (chunk & 63);
      if (!bits) {
        chunk = (chunk | 63) + 1;
        continue;
      }
      chunk += std::uint32_t(__builtin_ctzll(bits));
      if (chunk >= chunks) break;
      const std::uint32_t at = chunk << kChunkShift;
      XorUnits(pix + at, delta + at, Min(units, at + kChunkUnits) - at);
      if (noting) NoteChange(changes, at, Min(units, at + kChunkUnits) - at);
      ++chunk;
    }
  }
}

// Decodes into deltaBuffer and XORs the image in the same pass, up to the first record that the
// payload cuts short or that would pass the image's end; the image then takes the rest of the
// old delta as it does after any short payload.
bool ApplyDelta(const UpdateTarget& t, const std::uint8_t* src, std::uint32_t length) {
  // Notes go to a local copy and back at the end.
  ChangeBands changes;
  if (t.changes) changes = *t.changes;
  const DeltaRange r = DecodeDeltaRange(t, changes, src, src + length, src + length, 0);
  ApplyDeltaRest(t, r.pos, changes);
  if (t.changes) *t.changes = changes;
  return r.whole;
}

}  // namespace KESTRIN_UPDATE_NAMESPACE

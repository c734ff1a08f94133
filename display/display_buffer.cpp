#include "display/display_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrin {

static_assert(std::endian::native == std::endian::little, "pixels are little-endian u16 in memory");

namespace {

constexpr std::uint32_t kChunkShift = 5;  // 32 units per deltaBuffer chunk
constexpr std::uint32_t kChunkUnits = 1u << kChunkShift;

void PutU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

std::uint16_t GetU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// Five maximal zero runs in a row, the bulk of a delta's unchanged screen: 15 bytes, 645 units.
constexpr std::uint8_t kZeroRuns[15] = {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
constexpr std::uint32_t kZeroRunsUnits = 5 * 129;

inline bool AtZeroRuns(const std::uint8_t* p) { return std::memcmp(p, kZeroRuns, sizeof kZeroRuns) == 0; }

}  // namespace

ScreenRunsScan ScanScreenRuns(const std::uint8_t* source, std::uint32_t length) {
  ScreenRunsScan scan;
  const std::uint8_t* p = source;
  const std::uint8_t* const end = source + length;
  std::uint64_t units = 0;
  while (p < end) {
    // Run records are always 3 bytes, so a stretch of them walks without waiting on its data.
    while (end - p >= 3 && (*p & 0x80)) {
      if (*p == 0xFF && p[1] == 0 && p[2] == 0 && end - p >= 18 && AtZeroRuns(p + 3)) {
        p += 18;
        units += 6 * 129;
        continue;
      }
      units += (*p & 0x7Fu) + 2;
      p += 3;
    }
    if (p >= end) break;
    const std::uint32_t c = *p;
    if (c & 0x80) {  // a run with fewer than 3 bytes left
      scan.complete = false;
      break;
    }
    if (std::size_t(end - p) < 1 + 2 * std::size_t(c)) {
      scan.complete = false;
      break;
    }
    units += c;
    p += 1 + 2 * c;
    // Literal records jump over their data, which the line prefetcher does not follow; fetch
    // ahead so that the walk does not wait for every record.
    __builtin_prefetch(p + 512);
    __builtin_prefetch(p + 576);
  }
  scan.units = units;
  return scan;
}

std::uint32_t DecodeScreenRuns(const std::uint8_t* source, std::uint32_t length, std::uint8_t* target,
                               std::uint32_t targetBytes) {
  const std::uint32_t capacity = targetBytes / 2;
  std::uint32_t pos = 0;
  std::uint32_t units = 0;
  while (pos < length) {
    const std::uint32_t c = source[pos];
    if (c & 0x80) {
      const std::uint32_t n = (c & 0x7F) + 2;
      if (3 > length - pos || n > capacity - units) break;
      const std::uint8_t lo = source[pos + 1], hi = source[pos + 2];
      for (std::uint32_t i = 0; i < n; ++i) {
        target[2 * (units + i)] = lo;
        target[2 * (units + i) + 1] = hi;
      }
      units += n;
      pos += 3;
    } else {
      if (2 * c > length - pos - 1 || c > capacity - units) break;
      if (c) std::memcpy(target + 2 * units, source + pos + 1, 2 * c);
      units += c;
      pos += 1 + 2 * c;
    }
  }
  return 2 * units;
}

DisplayBuffer::DisplayBuffer() = default;
DisplayBuffer::~DisplayBuffer() = default;

std::size_t DisplayBuffer::rowBytes() const {
  return std::size_t(std::int64_t(width_) * bitsPerPixel_ / 8);
}

void DisplayBuffer::ReleaseBlocks() {
  pixels_.reset();
  receive_.reset();
  delta_.reset();
  scaled_.reset();
  scaledBytes_ = 0;
  deltaDirty_.reset();
  deltaChunks_ = 0;
  workspace_.Release();
}

bool DisplayBuffer::Open(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
  ReadLock lock(*this);
  ReleaseBlocks();
  // Depths are whole bytes, so that rows are whole bytes apart and the image holds every row.
  if (width <= 0 || height <= 0 || bitsPerPixel <= 0 || width > kMaxSide || height > kMaxSide ||
      bitsPerPixel > 32 || bitsPerPixel % 8 != 0)
    return false;
  const std::int64_t bytes = std::int64_t(width) * height * bitsPerPixel / 8;
  if (bytes <= 0 || bytes > kMaxImageBytes) return false;

  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel;
  header_.fill(0);
  std::uint8_t* h = header_.data();
  PutU32(h + 0, 40);
  PutU32(h + 4, std::uint32_t(width));
  PutU32(h + 8, std::uint32_t(height));
  PutU16(h + 12, 1);
  PutU16(h + 14, std::uint32_t(bitsPerPixel) & 0xFF);
  if (bitsPerPixel == 16) {
    PutU32(h + 16, 3);
    PutU32(h + 40, 0xF800);
    PutU32(h + 44, 0x07E0);
    PutU32(h + 48, 0x001F);
  }
  imageBytes_ = std::int32_t(bytes);

  const std::size_t n = std::size_t(bytes);
  const std::size_t units = n / 2;
  deltaChunks_ = (units + kChunkUnits - 1) >> kChunkShift;
  pixels_.reset(static_cast<std::uint8_t*>(std::calloc(n, 1)));
  receive_.reset(static_cast<std::uint8_t*>(std::calloc(n, 1)));
  delta_.reset(static_cast<std::uint8_t*>(std::calloc(n, 1)));
  deltaDirty_.reset(static_cast<std::uint8_t*>(std::calloc((deltaChunks_ + 63) / 64 + 1, 8)));
  if (!pixels_ || !receive_ || !delta_ || !deltaDirty_) {
    ReleaseBlocks();
    return false;
  }
  return true;
}

void DisplayBuffer::Close() {
  ReadLock lock(*this);
  ReleaseBlocks();
}

std::uint16_t* DisplayBuffer::EnsureScaledBuffer(std::size_t bytes) {
  if (!pixels_) return nullptr;
  bytes = std::max(bytes, std::size_t(imageBytes_));
  if (!scaled_ || scaledBytes_ < bytes) {
    // Whole units, so that the scaler may write every pixel of a bytes-sized image.
    const std::size_t alloc = (bytes + 1) & ~std::size_t(1);
    scaled_.reset(static_cast<std::uint8_t*>(std::calloc(alloc, 1)));
    scaledBytes_ = scaled_ ? alloc : 0;
  }
  return reinterpret_cast<std::uint16_t*>(scaled_.get());
}

UpdateResult DisplayBuffer::ApplyUpdate(std::uint16_t sequence, std::uint32_t length) {
  if (!pixels_) return UpdateResult::NotOpen;
  if (length > std::uint32_t(imageBytes_)) return UpdateResult::Dropped;
  const std::uint8_t* src = receive_.get();
  const bool whole = sequence == 0 ? ApplyKey(src, length) : ApplyDelta(src, length);
  return whole ? UpdateResult::Applied : UpdateResult::Truncated;
}

namespace {

// Block operations on units, exact to the unit: nothing outside [0, n) is read from the
// destination or written. The x86-64 baseline has SSE2; elsewhere 64-bit words do the work.
#if defined(__SSE2__)
using Block = __m128i;
inline Block LoadBlock(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void StoreBlock(void* p, Block v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline Block XorBlock(Block a, Block b) { return _mm_xor_si128(a, b); }
inline Block SplatBlock(std::uint16_t v) { return _mm_set1_epi16(std::int16_t(v)); }
#else
struct Block {
  std::uint64_t a, b;
};
inline Block LoadBlock(const void* p) {
  Block v;
  std::memcpy(&v, p, 16);
  return v;
}
inline void StoreBlock(void* p, Block v) { std::memcpy(p, &v, 16); }
inline Block XorBlock(Block x, Block y) { return {x.a ^ y.a, x.b ^ y.b}; }
inline Block SplatBlock(std::uint16_t v) {
  const std::uint64_t w = 0x0001000100010001ull * v;
  return {w, w};
}
#endif
constexpr std::uint32_t kBlockUnits = 8;

// dst = v. From 8 units up the last block overlaps the one before; below, two overlapping words.
inline void FillUnits(std::uint16_t* dst, std::uint16_t v, std::uint32_t n) {
  if (n >= kBlockUnits) {
    const Block b = SplatBlock(v);
    std::uint32_t i = 0;
    for (; i + kBlockUnits <= n; i += kBlockUnits) StoreBlock(dst + i, b);
    if (i < n) StoreBlock(dst + n - kBlockUnits, b);
  } else if (n >= 4) {
    const std::uint64_t v4 = 0x0001000100010001ull * v;
    std::memcpy(dst, &v4, 8);
    std::memcpy(dst + n - 4, &v4, 8);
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
  const std::uint32_t bytes = 2 * n;
  auto* d = reinterpret_cast<std::uint8_t*>(dst);
  if (bytes >= 16) {
    std::uint32_t i = 0;
    for (; i + 16 <= bytes; i += 16) StoreBlock(d + i, LoadBlock(src + i));
    if (i < bytes) StoreBlock(d + bytes - 16, LoadBlock(src + bytes - 16));
  } else if (bytes >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + bytes - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + bytes - 8, &b, 8);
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

// XOR is not idempotent, so the XOR forms never overlap blocks: whole blocks, then units.
// delta = src and pix ^= src.
inline void XorCopyUnits(std::uint16_t* pix, std::uint16_t* delta, const std::uint8_t* src, std::uint32_t n) {
  std::uint32_t i = 0;
  for (; i + kBlockUnits <= n; i += kBlockUnits) {
    const Block v = LoadBlock(src + 2 * i);
    StoreBlock(delta + i, v);
    StoreBlock(pix + i, XorBlock(LoadBlock(pix + i), v));
  }
  for (; i < n; ++i) {
    const std::uint16_t v = GetU16(src + 2 * i);
    delta[i] = v;
    pix[i] ^= v;
  }
}

// delta = v and pix ^= v.
inline void XorFillUnits(std::uint16_t* pix, std::uint16_t* delta, std::uint16_t v, std::uint32_t n) {
  FillUnits(delta, v, n);
  const Block b = SplatBlock(v);
  std::uint32_t i = 0;
  for (; i + kBlockUnits <= n; i += kBlockUnits) StoreBlock(pix + i, XorBlock(LoadBlock(pix + i), b));
  for (; i < n; ++i) pix[i] ^= v;
}

// pix ^= delta.
inline void XorUnits(std::uint16_t* pix, const std::uint16_t* delta, std::uint32_t n) {
  std::uint32_t i = 0;
  for (; i + kBlockUnits <= n; i += kBlockUnits) StoreBlock(pix + i, XorBlock(LoadBlock(pix + i), LoadBlock(delta + i)));
  for (; i < n; ++i) pix[i] ^= delta[i];
}

}  // namespace

// Stops before the first record that the payload cuts short or that would pass the image's end.
bool DisplayBuffer::ApplyKey(const std::uint8_t* src, std::uint32_t length) {
  std::uint16_t* out = reinterpret_cast<std::uint16_t*>(pixels_.get());
  std::uint32_t room = std::uint32_t(imageBytes_ / 2);
  const std::uint8_t* p = src;
  const std::uint8_t* const end = src + length;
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

namespace {

// The bookkeeping of deltaBuffer's chunks: bit c of the words is set when chunk c (units 32c to
// 32c + 31) may hold a non-zero unit.
inline bool IsDirty(const std::uint64_t* dirty, std::uint32_t chunk) { return (dirty[chunk >> 6] >> (chunk & 63)) & 1; }
inline void ClearDirty(std::uint64_t* dirty, std::uint32_t chunk) { dirty[chunk >> 6] &= ~(std::uint64_t(1) << (chunk & 63)); }
// Writes a word only when a bit changes: records in a row mostly land in chunks already marked,
// and a store on every one would chain each record to the last through memory.
inline void MarkDirty(std::uint64_t* dirty, std::uint32_t from, std::uint32_t n) {
  const std::uint32_t last = (from + n - 1) >> kChunkShift;
  for (std::uint32_t c = from >> kChunkShift; c <= last; ++c) {
    const std::uint64_t bit = std::uint64_t(1) << (c & 63);
    if (!(dirty[c >> 6] & bit)) dirty[c >> 6] |= bit;
  }
}

void ClearLongStretch(std::uint16_t* delta, std::uint64_t* dirty, std::uint32_t from, std::uint32_t to);

// Makes delta[from, to) zero, writing only where a chunk may hold something.
inline void ClearStretch(std::uint16_t* delta, std::uint64_t* dirty, std::uint32_t from, std::uint32_t to) {
  const std::uint32_t first = from >> kChunkShift, last = (to - 1) >> kChunkShift;
  if (first == last) {  // the gaps between strokes of text
    if (IsDirty(dirty, first)) {
      FillUnits(delta + from, 0, to - from);
      if (to - from == kChunkUnits) ClearDirty(dirty, first);
    }
    return;
  }
  ClearLongStretch(delta, dirty, from, to);
}

void ClearLongStretch(std::uint16_t* delta, std::uint64_t* dirty, std::uint32_t from, std::uint32_t to) {
  const std::uint32_t first = from >> kChunkShift, last = (to - 1) >> kChunkShift;
  // Partial chunks at either end keep their bit; the whole chunks between are cleared and lose it.
  std::uint32_t wholeFirst = first, wholeLast = last;
  if (from & (kChunkUnits - 1)) {
    if (IsDirty(dirty, first)) FillUnits(delta + from, 0, ((first + 1) << kChunkShift) - from);
    ++wholeFirst;
  }
  if (to & (kChunkUnits - 1)) {
    if (IsDirty(dirty, last)) FillUnits(delta + (last << kChunkShift), 0, to - (last << kChunkShift));
    --wholeLast;
  }
  if (wholeFirst > wholeLast || wholeFirst > last) return;
  // Visit only the set bits of the whole chunks, a word at a time.
  for (std::uint32_t word = wholeFirst >> 6; word <= wholeLast >> 6; ++word) {
    std::uint64_t mask = ~std::uint64_t(0);
    if (word == wholeFirst >> 6) mask &= ~std::uint64_t(0) << (wholeFirst & 63);
    if (word == wholeLast >> 6) mask &= ~std::uint64_t(0) >> (63 - (wholeLast & 63));
    std::uint64_t hit = dirty[word] & mask;
    if (!hit) continue;
    dirty[word] &= ~hit;
    while (hit) {
      const std::uint32_t chunk = word * 64 + std::uint32_t(std::countr_zero(hit));
      hit &= hit - 1;
      FillUnits(delta + (chunk << kChunkShift), 0, kChunkUnits);
    }
  }
}

}  // namespace

// Decodes into deltaBuffer and XORs the image in the same pass, up to the first record that the
// payload cuts short or that would pass the image's end; the image then takes the rest of the
// old delta as it does after any short payload. Zero runs change no pixel; they
// are gathered into stretches, and only the chunks of deltaBuffer that may hold something are
// cleared. After the payload, the units it did not reach take part with their old delta, which
// again matters only in chunks that may be non-zero.
bool DisplayBuffer::ApplyDelta(const std::uint8_t* src, std::uint32_t length) {
  std::uint16_t* const pix = reinterpret_cast<std::uint16_t*>(pixels_.get());
  std::uint16_t* const delta = reinterpret_cast<std::uint16_t*>(delta_.get());
  std::uint64_t* const dirty = reinterpret_cast<std::uint64_t*>(deltaDirty_.get());
  const std::uint32_t units = std::uint32_t(imageBytes_ / 2);

  std::uint32_t pos = 0;
  std::uint32_t zeroFrom = 0;  // start of the pending stretch of zero runs (== pos when none)
  bool whole = true;
  const std::uint8_t* p = src;
  const std::uint8_t* const end = src + length;
  while (p < end) {
    const std::uint32_t c = *p;
    if (c & 0x80) {
      const std::uint32_t n = (c & 0x7F) + 2;
      if (end - p < 3 || n > units - pos) {
        whole = false;
        break;
      }
      const std::uint16_t v = GetU16(p + 1);
      p += 3;
      if (v == 0) {
        pos += n;
        if (n == 129)  // an unchanged area: more whole zero runs are likely to follow
          while (end - p >= 15 && units - pos >= kZeroRunsUnits && AtZeroRuns(p)) {
            p += 15;
            pos += kZeroRunsUnits;
          }
        continue;
      }
      if (zeroFrom < pos) ClearStretch(delta, dirty, zeroFrom, pos);
      XorFillUnits(pix + pos, delta + pos, v, n);
      MarkDirty(dirty, pos, n);
      pos += n;
      zeroFrom = pos;
    } else {
      if (std::size_t(end - p - 1) < 2 * std::size_t(c) || c > units - pos) {
        whole = false;
        break;
      }
      p += 1;
      if (c == 0) continue;
      if (zeroFrom < pos) ClearStretch(delta, dirty, zeroFrom, pos);
      XorCopyUnits(pix + pos, delta + pos, p, c);
      MarkDirty(dirty, pos, c);
      p += 2 * c;
      pos += c;
      zeroFrom = pos;
    }
  }
  if (zeroFrom < pos) ClearStretch(delta, dirty, zeroFrom, pos);

  // The rest of the image takes the previous delta: only chunks that may be non-zero matter.
  if (pos < units) {
    const std::uint32_t headEnd = std::min(units, ((pos >> kChunkShift) + 1) << kChunkShift);
    if (IsDirty(dirty, pos >> kChunkShift)) XorUnits(pix + pos, delta + pos, headEnd - pos);
    const std::uint32_t chunks = (units + kChunkUnits - 1) >> kChunkShift;
    for (std::uint32_t chunk = (pos >> kChunkShift) + 1; chunk < chunks;) {
      const std::uint64_t bits = dirty[chunk >> 6] >> (chunk & 63);
      if (!bits) {
        chunk = (chunk | 63) + 1;
        continue;
      }
      chunk += std::uint32_t(std::countr_zero(bits));
      if (chunk >= chunks) break;
      const std::uint32_t at = chunk << kChunkShift;
      XorUnits(pix + at, delta + at, std::min(units, at + kChunkUnits) - at);
      ++chunk;
    }
  }
  return whole;
}

}  // namespace kestrin

#include "display/display_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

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

void Fill16(std::uint16_t* dst, std::uint16_t v, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) dst[i] = v;
}

}  // namespace

ScreenRunsScan ScanScreenRuns(const std::uint8_t* source, std::uint32_t length) {
  ScreenRunsScan scan;
  std::uint32_t pos = 0;
  while (pos < length) {
    const std::uint32_t c = source[pos];
    const std::uint32_t need = (c & 0x80) ? 3 : 1 + 2 * c;
    if (need > length - pos) {
      scan.complete = false;
      break;
    }
    scan.units += (c & 0x80) ? (c & 0x7F) + 2 : c;
    pos += need;
  }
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
      std::memcpy(target + 2 * units, source + pos + 1, 2 * c);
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
  if (width <= 0 || height <= 0 || bitsPerPixel <= 0 || width > kMaxSide || height > kMaxSide ||
      bitsPerPixel > 32)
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
  deltaDirty_.reset(static_cast<std::uint8_t*>(std::calloc(deltaChunks_ + 1, 1)));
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
  const ScreenRunsScan scan = ScanScreenRuns(src, length);
  if (!scan.complete || scan.units > std::uint64_t(imageBytes_ / 2)) return UpdateResult::Dropped;
  if (sequence == 0)
    ApplyKey(src, length);
  else
    ApplyDelta(src, length);
  return UpdateResult::Applied;
}

// The payload has been checked: every record is whole and the units fit in the image.
void DisplayBuffer::ApplyKey(const std::uint8_t* src, std::uint32_t length) {
  std::uint16_t* out = reinterpret_cast<std::uint16_t*>(pixels_.get());
  const std::uint8_t* end = src + length;
  while (src < end) {
    const std::uint32_t c = *src;
    if (c & 0x80) {
      const std::uint32_t n = (c & 0x7F) + 2;
      Fill16(out, GetU16(src + 1), n);
      out += n;
      src += 3;
    } else {
      std::memcpy(out, src + 1, 2 * c);
      out += c;
      src += 1 + 2 * c;
    }
  }
}

// Decodes into deltaBuffer and XORs the image in the same pass. Zero runs change no pixel; they
// are gathered into stretches and only the chunks of deltaBuffer that may hold something are
// cleared. After the payload, the units it did not reach take part with their old delta, which
// again matters only in chunks that may be non-zero.
void DisplayBuffer::ApplyDelta(const std::uint8_t* src, std::uint32_t length) {
  std::uint16_t* pix = reinterpret_cast<std::uint16_t*>(pixels_.get());
  std::uint16_t* delta = reinterpret_cast<std::uint16_t*>(delta_.get());
  std::uint8_t* dirty = deltaDirty_.get();
  const std::uint32_t units = std::uint32_t(imageBytes_ / 2);

  auto markDirty = [dirty](std::uint32_t from, std::uint32_t n) {
    const std::uint32_t first = from >> kChunkShift, last = (from + n - 1) >> kChunkShift;
    std::memset(dirty + first, 1, last - first + 1);
  };
  // Makes delta[from, to) zero.
  auto clearStretch = [dirty, delta](std::uint32_t from, std::uint32_t to) {
    while (from < to) {
      const std::uint32_t chunk = from >> kChunkShift;
      const std::uint32_t chunkEnd = (chunk + 1) << kChunkShift;
      const std::uint32_t stop = std::min(to, chunkEnd);
      if (dirty[chunk]) {
        std::memset(delta + from, 0, 2 * (stop - from));
        if (from == chunk << kChunkShift && stop == chunkEnd) dirty[chunk] = 0;
      }
      from = stop;
    }
  };

  std::uint32_t pos = 0;
  std::uint32_t zeroFrom = 0;  // start of the pending stretch of zero runs (== pos when none)
  const std::uint8_t* end = src + length;
  while (src < end) {
    const std::uint32_t c = *src;
    if (c & 0x80) {
      const std::uint32_t n = (c & 0x7F) + 2;
      const std::uint16_t v = GetU16(src + 1);
      src += 3;
      if (v == 0) {
        pos += n;
        continue;
      }
      clearStretch(zeroFrom, pos);
      std::uint16_t* d = delta + pos;
      std::uint16_t* p = pix + pos;
      for (std::uint32_t i = 0; i < n; ++i) {
        d[i] = v;
        p[i] ^= v;
      }
      markDirty(pos, n);
      pos += n;
      zeroFrom = pos;
    } else {
      src += 1;
      if (c == 0) continue;
      clearStretch(zeroFrom, pos);
      std::memcpy(delta + pos, src, 2 * c);
      std::uint16_t* d = delta + pos;
      std::uint16_t* p = pix + pos;
      for (std::uint32_t i = 0; i < c; ++i) p[i] ^= d[i];
      markDirty(pos, c);
      src += 2 * c;
      pos += c;
      zeroFrom = pos;
    }
  }
  clearStretch(zeroFrom, pos);

  // The rest of the image takes the previous delta.
  while (pos < units) {
    const std::uint32_t chunk = pos >> kChunkShift;
    const std::uint32_t stop = std::min(units, (chunk + 1) << kChunkShift);
    if (dirty[chunk])
      for (std::uint32_t i = pos; i < stop; ++i) pix[i] ^= delta[i];
    pos = stop;
  }
}

}  // namespace kestrin

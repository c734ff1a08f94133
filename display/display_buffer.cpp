#include "display/display_buffer.h"

#include "display/display_update.h"
#include "display/split_delta.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrin {

static_assert(std::endian::native == std::endian::little, "pixels are little-endian u16 in memory");

namespace {

void PutU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// Times the scope into *to, when to is given.
class ApplyClock {
 public:
  explicit ApplyClock(std::uint32_t* to) : to_(to) {
    if (to_) start_ = std::chrono::steady_clock::now();
  }
  ~ApplyClock() {
    if (!to_) return;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    *to_ = static_cast<std::uint32_t>(std::min<std::int64_t>(us.count(), UINT32_MAX));
  }
  ApplyClock(const ApplyClock&) = delete;
  ApplyClock& operator=(const ApplyClock&) = delete;

 private:
  std::uint32_t* to_;
  std::chrono::steady_clock::time_point start_;
};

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
DisplayBuffer::~DisplayBuffer() { FinishUpdate(); }

std::size_t DisplayBuffer::RowBytes() const {
  return std::size_t(std::int64_t(width_) * bitsPerPixel_ / 8);
}

void DisplayBuffer::ReleaseBlocks() {
  FinishUpdate();
  pixels_.reset();
  receive_.reset();
  delta_.reset();
  scaled_.reset();
  scaledBytes_ = 0;
  deltaDirty_.reset();
  deltaChunks_ = 0;
  dirtyCopies_.reset();
  splitParts_ = 0;
  spare_.reset();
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
  const std::size_t dirtyWords = (deltaChunks_ + 63) / 64 + 1;
  deltaDirty_.reset(static_cast<std::uint8_t*>(std::calloc(dirtyWords, 8)));
  if (!pixels_ || !receive_ || !delta_ || !deltaDirty_) {
    ReleaseBlocks();
    return false;
  }
  // The split decode's work areas, when a payload of this screen can be large enough for it. A
  // screen without them decodes on one thread.
  const unsigned threads = runner_ ? std::min(runner_->Threads(), kMaxDecodeParts) : 1;
  if (threads >= 2 && n >= splitBytes_) {
    dirtyCopies_.reset(static_cast<std::uint8_t*>(std::calloc(dirtyWords * threads, 8)));
    spare_.reset(static_cast<std::uint8_t*>(std::calloc(n, 1)));
    if (dirtyCopies_) splitParts_ = threads;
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


// The update passes themselves, with 16-byte blocks; display_update_avx2.cpp builds them again
// with 32-byte blocks for processors that have AVX2.
namespace {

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

}  // namespace

#define KESTRIN_UPDATE_NAMESPACE update
#include "display/display_update.inl"
#undef KESTRIN_UPDATE_NAMESPACE

UpdateResult DisplayBuffer::ApplyUpdate(std::uint16_t sequence, std::uint32_t length) {
  FinishUpdate();
  return Apply(sequence, length, receive_.get());
}

void DisplayBuffer::BeginUpdate(std::uint16_t sequence, std::uint32_t length) {
  FinishUpdate();
  begun_ = true;
  if (spare_ && runner_ && length >= overlapBytes_ && length <= std::uint32_t(imageBytes_)) {
    receive_.swap(spare_);  // the payload is in spare_ now; the next one goes to the other block
    pendingSequence_ = sequence;
    pendingLength_ = length;
    if (runner_->Begin(&DisplayBuffer::ApplyPending, this)) {
      running_ = true;
      return;
    }
    pendingResult_ = Apply(sequence, length, spare_.get());
    return;
  }
  pendingResult_ = Apply(sequence, length, receive_.get());
}

void DisplayBuffer::ApplyPending(void* self) {
  auto* d = static_cast<DisplayBuffer*>(self);
  d->pendingResult_ = d->Apply(d->pendingSequence_, d->pendingLength_, d->spare_.get());
}

UpdateResult DisplayBuffer::FinishUpdate() {
  if (!begun_) return UpdateResult::NotOpen;
  if (running_) {
    runner_->Wait();
    running_ = false;
  }
  begun_ = false;
  return pendingResult_;
}

UpdateResult DisplayBuffer::Apply(std::uint16_t sequence, std::uint32_t length, const std::uint8_t* src) {
  ApplyClock clock(timeUpdates_ ? &lastApplyMicros_ : nullptr);
  lastChange_.Clear();
  if (!pixels_) return UpdateResult::NotOpen;
  if (length > std::uint32_t(imageBytes_)) return UpdateResult::Dropped;
  // Units are columns only at 16 bits per pixel; other depths report the whole screen.
  const bool units16 = bitsPerPixel_ == 16;
  ChangeBands bands;
  bands.rowUnits = units16 && sequence != 0 ? std::uint32_t(width_) : 0;
  UpdateTarget t{reinterpret_cast<std::uint16_t*>(pixels_.get()), reinterpret_cast<std::uint16_t*>(delta_.get()),
                 reinterpret_cast<std::uint64_t*>(deltaDirty_.get()), std::uint32_t(imageBytes_ / 2), &bands};
  bool whole;
  const unsigned parts = runner_ ? std::min(splitParts_, runner_->Threads()) : 0;
  if (sequence != 0 && parts >= 2 && length >= splitBytes_) {
    std::uint64_t* copies[kMaxDecodeParts];
    const std::size_t words = (deltaChunks_ + 63) / 64 + 1;
    for (unsigned k = 0; k < parts; ++k) copies[k] = reinterpret_cast<std::uint64_t*>(dirtyCopies_.get()) + k * words;
    DeltaPasses passes{&update::DecodeDeltaRange, &update::ApplyDeltaRest};
#if defined(__x86_64__) || defined(_M_X64)
    if (BestScalerPath() == ScalerPath::Avx2) passes = {&update_avx2::DecodeDeltaRange, &update_avx2::ApplyDeltaRest};
#endif
    whole = ApplyDeltaSplit(t, src, length, SplitWork{runner_, parts, copies}, passes);
  } else {
#if defined(__x86_64__) || defined(_M_X64)
    if (BestScalerPath() == ScalerPath::Avx2)
      whole = sequence == 0 ? update_avx2::ApplyKey(t, src, length) : update_avx2::ApplyDelta(t, src, length);
    else
#endif
      whole = sequence == 0 ? update::ApplyKey(t, src, length) : update::ApplyDelta(t, src, length);
  }
  if (bands.rowUnits == 0) {
    lastChange_.Add(PixelRect{0, 0, width_, height_});
  } else {
    for (std::uint32_t i = 0; i < bands.count; ++i) {
      const ChangeBands::Band& b = bands.bands[i];
      // Memory row r is screen row height - 1 - r.
      lastChange_.Add(PixelRect{std::int32_t(b.firstColumn), height_ - 1 - std::int32_t(b.lastRow),
                                std::int32_t(b.lastColumn) + 1, height_ - std::int32_t(b.firstRow)});
    }
  }
  return whole ? UpdateResult::Applied : UpdateResult::Truncated;
}

}  // namespace kestrin

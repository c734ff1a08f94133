#include "display/scaler_simd.h"

#include <new>

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#define KESTRIN_X86 1
#endif

namespace kestrin::simd {

ScalerPath DetectBestPath() {
#ifdef KESTRIN_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return ScalerPath::Sse2;
  const bool osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
  if (!osxsave || !avx) return ScalerPath::Sse2;
  // The operating system must save the YMM registers (XCR0 bits 1 and 2).
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6) != 6) return ScalerPath::Sse2;
  if (__get_cpuid_max(0, nullptr) < 7) return ScalerPath::Sse2;
  __cpuid_count(7, 0, a, b, c, d);
  return ((b >> 5) & 1) ? ScalerPath::Avx2 : ScalerPath::Sse2;
#else
  return ScalerPath::Portable;
#endif
}

void TapPlan::Build(const ContributionList& list) {
  n = list.n;
  start.assign(std::size_t(n) + 1, 0);
  index.clear();
  weight.clear();
  std::vector<std::int32_t> pieceIndex;
  std::vector<std::int32_t> pieceWeight;
  for (std::int32_t u = 0; u < n; ++u) {
    pieceIndex.clear();
    pieceWeight.clear();
    const std::int32_t left = list.left[std::size_t(u)];
    const std::uint32_t* w = list.Weights(u);
    for (std::int32_t k = 0; k <= list.right[std::size_t(u)] - left; ++k) {
      std::uint32_t rest = w[k];
      while (rest > 0) {
        const std::uint32_t piece = rest > 32767 ? 32767 : rest;
        pieceIndex.push_back(left + k);
        pieceWeight.push_back(std::int32_t(piece));
        rest -= piece;
      }
    }
    if (pieceIndex.size() % 2) {
      pieceIndex.push_back(pieceIndex.back());
      pieceWeight.push_back(0);
    }
    for (std::size_t i = 0; i < pieceIndex.size(); i += 2) {
      index.push_back(pieceIndex[i]);
      index.push_back(pieceIndex[i + 1]);
      weight.push_back(pieceWeight[i] | pieceWeight[i + 1] << 16);
    }
    start[std::size_t(u) + 1] = std::int32_t(weight.size());
  }
}

bool ScaleScratch::ReservePortable(std::int32_t sourceWidth, std::int32_t width, std::int32_t windowSize) {
  try {
    if (spread.size() < std::size_t(sourceWidth)) spread.resize(std::size_t(sourceWidth));
    if (ring.size() < std::size_t(windowSize) * std::size_t(width)) ring.resize(std::size_t(windowSize) * width);
  } catch (const std::bad_alloc&) {
    spread = {};
    ring = {};
    return false;
  }
  return true;
}

bool ScaleScratch::Reserve(std::int32_t sourceWidth, std::int32_t targetWidth) {
  try {
    if (columns.size() < std::size_t(sourceWidth) * 16) columns.resize(std::size_t(sourceWidth) * 16);
    if (outputs.size() < std::size_t(targetWidth) * 16) outputs.resize(std::size_t(targetWidth) * 16);
  } catch (const std::bad_alloc&) {
    columns = {};
    outputs = {};
    return false;
  }
  return true;
}

namespace {

// The three fields of a pixel spread over one 64-bit word, far enough apart that the weighted
// sum of a whole window cannot carry from one into the next (weights add up to kWeightUnit):
// red at bit 0, blue at bit 21, green at bit 42.
inline std::uint64_t Spread(std::uint16_t p) {
  return std::uint64_t(p >> 11) | std::uint64_t(p & 0x1F) << 21 | std::uint64_t((p >> 5) & 0x3F) << 42;
}
// The rounding half of every field's sum.
constexpr std::uint64_t kSpreadHalf = std::uint64_t(kRounding) | std::uint64_t(kRounding) << 21 |
                                      std::uint64_t(kRounding) << 42;
inline std::uint16_t Gather(std::uint64_t s) {
  return std::uint16_t(((s >> 16) & 0x1F) << 11 | ((s >> 58) & 0x3F) << 5 | ((s >> 37) & 0x1F));
}

}  // namespace

void ScaleRowsPortable(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                       std::uint16_t* target, const ContributionList& list, ScaleScratch& scratch) {
  const std::int32_t targetWidth = list.n;
  std::uint64_t* spread = scratch.spread.data();
  for (std::int32_t y = 0; y < sourceHeight; ++y) {
    const std::uint16_t* row = source + std::size_t(y) * sourceWidth;
    for (std::int32_t i = 0; i < sourceWidth; ++i) spread[i] = Spread(row[i]);
    std::uint16_t* out = target + std::size_t(y) * targetWidth;
    for (std::int32_t x = 0; x < targetWidth; ++x) {
      const std::int32_t left = list.left[std::size_t(x)], taps = list.right[std::size_t(x)] - left + 1;
      const std::uint32_t* w = list.Weights(x);
      const std::uint64_t* p = spread + left;
      std::uint64_t s = kSpreadHalf;
      for (std::int32_t k = 0; k < taps; ++k) s += w[k] * p[k];
      out[x] = Gather(s);
    }
  }
}

void ScaleColumnsPortable(const std::uint16_t* source, std::int32_t width, std::uint16_t* target,
                          const ContributionList& list, ScaleScratch& scratch) {
  // Source row r is spread once, into slot r % windowSize of the ring; the rows of one
  // destination row are at most windowSize consecutive rows, so they never share a slot.
  const std::int32_t window = list.windowSize;
  std::uint64_t* ring = scratch.ring.data();
  std::int32_t slotRow[64];
  std::vector<std::int32_t> bigSlotRow;
  std::int32_t* held = slotRow;
  if (window > 64) {
    bigSlotRow.assign(std::size_t(window), -1);
    held = bigSlotRow.data();
  } else {
    for (std::int32_t i = 0; i < window; ++i) slotRow[i] = -1;
  }
  const std::uint64_t* rows[64];
  std::vector<const std::uint64_t*> bigRows(window > 64 ? std::size_t(window) : 0);
  const std::uint64_t** taps = window > 64 ? bigRows.data() : rows;

  for (std::int32_t y = 0; y < list.n; ++y) {
    const std::int32_t left = list.left[std::size_t(y)], count = list.right[std::size_t(y)] - left + 1;
    for (std::int32_t k = 0; k < count; ++k) {
      const std::int32_t r = left + k, slot = r % window;
      std::uint64_t* dst = ring + std::size_t(slot) * width;
      if (held[slot] != r) {
        const std::uint16_t* src = source + std::size_t(r) * width;
        for (std::int32_t x = 0; x < width; ++x) dst[x] = Spread(src[x]);
        held[slot] = r;
      }
      taps[k] = dst;
    }
    const std::uint32_t* w = list.Weights(y);
    std::uint16_t* out = target + std::size_t(y) * width;
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint64_t s = kSpreadHalf;
      for (std::int32_t k = 0; k < count; ++k) s += w[k] * taps[k][x];
      out[x] = Gather(s);
    }
  }
}

void ScaleRowsPart(const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t y0, std::int32_t y1,
                   std::uint16_t* target, const ContributionList& list, std::int32_t u0, std::int32_t u1) {
  const std::int32_t targetWidth = list.n;
  for (std::int32_t y = y0; y < y1; ++y) {
    const std::uint16_t* row = source + std::size_t(y) * sourceWidth;
    std::uint16_t* out = target + std::size_t(y) * targetWidth;
    for (std::int32_t x = u0; x < u1; ++x) {
      const std::int32_t left = list.left[std::size_t(x)], taps = list.right[std::size_t(x)] - left + 1;
      const std::uint32_t* w = list.Weights(x);
      const std::uint16_t* p = row + left;
      std::uint64_t s = kSpreadHalf;
      for (std::int32_t k = 0; k < taps; ++k) s += w[k] * Spread(p[k]);
      out[x] = Gather(s);
    }
  }
}

void ScaleColumnsPart(const std::uint16_t* source, std::int32_t width, std::uint16_t* target,
                      const ContributionList& list, std::int32_t v0, std::int32_t v1, std::int32_t x0,
                      std::int32_t x1) {
  for (std::int32_t y = v0; y < v1; ++y) {
    const std::int32_t left = list.left[std::size_t(y)], count = list.right[std::size_t(y)] - left + 1;
    const std::uint32_t* w = list.Weights(y);
    const std::uint16_t* first = source + std::size_t(left) * width;
    std::uint16_t* out = target + std::size_t(y) * width;
    for (std::int32_t x = x0; x < x1; ++x) {
      std::uint64_t s = kSpreadHalf;
      for (std::int32_t k = 0; k < count; ++k) s += w[k] * Spread(first[std::size_t(k) * width + x]);
      out[x] = Gather(s);
    }
  }
}

void ScaleRowsWith(ScalerPath path, const std::uint16_t* source, std::int32_t sourceWidth,
                   std::int32_t sourceHeight, std::uint16_t* target, const ContributionList& list,
                   const TapPlan& plan, ScaleScratch& scratch) {
#ifdef KESTRIN_X86
  if (path != ScalerPath::Portable && scratch.Reserve(sourceWidth, list.n)) {
    if (path == ScalerPath::Avx2 && BestScalerPath() == ScalerPath::Avx2) {
      avx2::ScaleRows(source, sourceWidth, sourceHeight, target, list.n, View(plan), scratch.columns.data(),
                      scratch.outputs.data());
      return;
    }
    sse2::ScaleRows(source, sourceWidth, sourceHeight, target, list.n, View(plan), scratch.columns.data(),
                    scratch.outputs.data());
    return;
  }
#endif
  ScaleRowsPortable(source, sourceWidth, sourceHeight, target, list, scratch);
}

void ScaleColumnsWith(ScalerPath path, const std::uint16_t* source, std::int32_t width, std::uint16_t* target,
                      const ContributionList& list, const TapPlan& plan, ScaleScratch& scratch) {
#ifdef KESTRIN_X86
  if (path == ScalerPath::Avx2 && BestScalerPath() == ScalerPath::Avx2) {
    avx2::ScaleColumns(source, width, target, View(plan));
    return;
  }
  if (path != ScalerPath::Portable) {
    sse2::ScaleColumns(source, width, target, View(plan));
    return;
  }
#endif
  ScaleColumnsPortable(source, width, target, list, scratch);
}

void ScaleRowsPartWith(ScalerPath path, const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t y0,
                       std::int32_t y1, std::uint16_t* target, const ContributionList& list, const TapPlan& plan,
                       ScaleScratch& scratch, std::int32_t u0, std::int32_t u1) {
#ifdef KESTRIN_X86
  if (path != ScalerPath::Portable && y0 < y1 && scratch.Reserve(sourceWidth, list.n)) {
    // The rows are independent: the part's rows are a picture of their own.
    const std::uint16_t* rows = source + std::ptrdiff_t(y0) * sourceWidth;
    std::uint16_t* out = target + std::ptrdiff_t(y0) * list.n;
    auto run = path == ScalerPath::Avx2 && BestScalerPath() == ScalerPath::Avx2 ? avx2::ScaleRows : sse2::ScaleRows;
    run(rows, sourceWidth, y1 - y0, out, list.n, View(plan), scratch.columns.data(), scratch.outputs.data());
    return;
  }
#endif
  (void)plan;
  (void)scratch;
  ScaleRowsPart(source, sourceWidth, y0, y1, target, list, u0, u1);
}

void ScaleColumnsPartWith(ScalerPath path, const std::uint16_t* source, std::int32_t width, std::uint16_t* target,
                          const ContributionList& list, const TapPlan& plan, std::int32_t v0, std::int32_t v1,
                          std::int32_t x0, std::int32_t x1) {
#ifdef KESTRIN_X86
  if (path != ScalerPath::Portable && v0 < v1 && plan.n == list.n) {
    // Target rows v0..v1 of the plan: its offsets into the pairs and the source rows it names are
    // absolute, so only the first offset and the target move.
    const PlanView whole = View(plan);
    const PlanView part{v1 - v0, whole.start + v0, whole.index, whole.weight};
    auto run = path == ScalerPath::Avx2 && BestScalerPath() == ScalerPath::Avx2 ? avx2::ScaleColumns
                                                                               : sse2::ScaleColumns;
    run(source, width, target + std::ptrdiff_t(v0) * width, part);
    return;
  }
#endif
  (void)plan;
  ScaleColumnsPart(source, width, target, list, v0, v1, x0, x1);
}

void ReduceWith(ScalerPath path, const std::uint16_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                std::uint16_t* intermediate, std::uint16_t* target, const ContributionList& across,
                const TapPlan& acrossPlan, const ContributionList& down, const TapPlan& downPlan,
                ScaleScratch& scratch) {
#ifdef KESTRIN_X86
  if (path != ScalerPath::Portable && scratch.Reserve(sourceWidth, across.n)) {
    auto run = path == ScalerPath::Avx2 && BestScalerPath() == ScalerPath::Avx2 ? avx2::Reduce : sse2::Reduce;
    run(source, sourceWidth, sourceHeight, intermediate, across.n, target, View(acrossPlan), View(downPlan),
        down.right.data(), scratch.columns.data(), scratch.outputs.data());
    return;
  }
#endif
  ScaleRowsPortable(source, sourceWidth, sourceHeight, intermediate, across, scratch);
  ScaleColumnsPortable(intermediate, across.n, target, down, scratch);
}

}  // namespace kestrin::simd

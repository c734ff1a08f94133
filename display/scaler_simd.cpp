#include "display/scaler_simd.h"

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

bool ScaleRowsFast(ScalerPath, const std::uint16_t*, std::int32_t, std::int32_t, std::uint16_t*,
                   const ContributionList&) {
  return false;
}

bool ScaleColumnsFast(ScalerPath, const std::uint16_t*, std::int32_t, std::uint16_t*, const ContributionList&) {
  return false;
}

}  // namespace kestrin::simd

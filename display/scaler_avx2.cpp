// The AVX2 passes: 16 units per vector, strips of 16 rows (rows r and r + 8 share a vector, one
// in each 128-bit lane). Compiled with -mavx2 and run only where the processor has AVX2.
#include "display/scaler_simd.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

#include <cstddef>

namespace kestrin::simd::avx2 {
namespace {

using V = __m256i;
constexpr std::int32_t kLanes = 16;

inline V Set16(std::int16_t v) { return _mm256_set1_epi16(v); }
inline V Set32(std::int32_t v) { return _mm256_set1_epi32(v); }
inline V Load(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline void Store(std::uint16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
// Row r into the low lane, row r + 8 (half units further) into the high lane.
inline V LoadRows(const std::uint16_t* p, std::ptrdiff_t half) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + half));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
inline void StoreRows(std::uint16_t* p, std::ptrdiff_t half, V v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + half), _mm256_extracti128_si256(v, 1));
}
template <int n> inline V Srli16(V v) { return _mm256_srli_epi16(v, n); }
template <int n> inline V Slli16(V v) { return _mm256_slli_epi16(v, n); }
template <int n> inline V Srli32(V v) { return _mm256_srli_epi32(v, n); }
inline V And(V a, V b) { return _mm256_and_si256(a, b); }
inline V Or(V a, V b) { return _mm256_or_si256(a, b); }
inline V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
inline V Madd(V a, V b) { return _mm256_madd_epi16(a, b); }
// Unpacks and packs work within each 128-bit lane, so a pack after the two unpacks restores
// the original order.
inline V Packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
inline V Unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
inline V Unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
inline V Unpacklo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
inline V Unpackhi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
inline V Unpacklo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
inline V Unpackhi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }

}  // namespace

#include "display/scaler_kernels.inl"

}  // namespace kestrin::simd::avx2
#endif

// The SSE2 passes (the x86-64 baseline): 8 units per vector, strips of 8 rows.
#include "display/scaler_simd.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

#include <cstddef>

namespace kestrin::simd::sse2 {
namespace {

using V = __m128i;
constexpr std::int32_t kLanes = 8;

inline V Set16(std::int16_t v) { return _mm_set1_epi16(v); }
inline V Set32(std::int32_t v) { return _mm_set1_epi32(v); }
inline V Load(const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline void Store(std::uint16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
// A strip is 8 rows: the second half does not exist.
inline V LoadRows(const std::uint16_t* p, std::ptrdiff_t) { return Load(p); }
inline void StoreRows(std::uint16_t* p, std::ptrdiff_t, V v) { Store(p, v); }
template <int n> inline V Srli16(V v) { return _mm_srli_epi16(v, n); }
template <int n> inline V Slli16(V v) { return _mm_slli_epi16(v, n); }
template <int n> inline V Srli32(V v) { return _mm_srli_epi32(v, n); }
inline V And(V a, V b) { return _mm_and_si128(a, b); }
inline V Or(V a, V b) { return _mm_or_si128(a, b); }
inline V Add32(V a, V b) { return _mm_add_epi32(a, b); }
inline V Madd(V a, V b) { return _mm_madd_epi16(a, b); }
inline V Packs32(V a, V b) { return _mm_packs_epi32(a, b); }
inline V Unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
inline V Unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
inline V Unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
inline V Unpackhi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
inline V Unpacklo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
inline V Unpackhi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }

}  // namespace

#include "display/scaler_kernels.inl"

}  // namespace kestrin::simd::sse2
#endif

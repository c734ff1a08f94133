// The update passes with 32-byte blocks. Compiled with -mavx2 and run only where the processor
// has AVX2 (DisplayBuffer::ApplyUpdate asks BestScalerPath).
#include "display/display_update.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

namespace kestrin {
namespace {

using Block = __m256i;
inline Block LoadBlock(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void StoreBlock(void* p, Block v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
inline Block XorBlock(Block a, Block b) { return _mm256_xor_si256(a, b); }
inline Block SplatBlock(std::uint16_t v) { return _mm256_set1_epi16(std::int16_t(v)); }
constexpr std::uint32_t kBlockUnits = 16;

}  // namespace

#define KESTRIN_UPDATE_NAMESPACE update_avx2
#include "display/display_update.inl"
#undef KESTRIN_UPDATE_NAMESPACE

}  // namespace kestrin
#endif

// The AVX2 refill path (level avx2): the eight blocks of a refill in one
// pass of hash/prng_x8.h, rotations by 16 and 8 as byte shuffles.
#include <immintrin.h>

#include <cstdint>

#include "hash/hash_internal.h"
#include "hash/prng_x8.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.
#include "base/target_avx2_begin.h"

namespace ostrel {

namespace {

#define AVX_ROL(x, n) _mm256_or_si256(_mm256_slli_epi32((x), (n)), _mm256_srli_epi32((x), 32 - (n)))

// Uses the byte-shuffle masks r16 and r8 of the enclosing function.
#define AVX_QROUND(a, b, c, d)                            \
    a = _mm256_add_epi32(a, b);                           \
    d = _mm256_shuffle_epi8(_mm256_xor_si256(d, a), r16); \
    c = _mm256_add_epi32(c, d);                           \
    b = AVX_ROL(_mm256_xor_si256(b, c), 12);              \
    a = _mm256_add_epi32(a, b);                           \
    d = _mm256_shuffle_epi8(_mm256_xor_si256(d, a), r8);  \
    c = _mm256_add_epi32(c, d);                           \
    b = AVX_ROL(_mm256_xor_si256(b, c), 7);

PRNG_X8_HELPERS

// Sixteen state vectors do not fit in sixteen registers, so these rounds
// spill state words to the stack (prng_wipe_after_refill).
[[gnu::noinline]] void avx2_blocks(prng_state& p, uint8_t* out) {
    // Byte shuffles for rotations by 16 and 8 within each 32-bit lane.
    const __m256i r16 = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3,
                                         0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    const __m256i r8 = _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 3, 0,
                                        1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14);
    EIGHT_BLOCK_REFILL(AVX_QROUND, out)
}

}  // namespace

void prng_blocks_avx2(prng_state& p, uint8_t* out) {
    avx2_blocks(p, out);
}

void prng_refill_avx2(prng_state& p) {
    avx2_blocks(p, p.buf.data());
    prng_wipe_after_refill();
}

}  // namespace ostrel

#include "base/target_end.h"

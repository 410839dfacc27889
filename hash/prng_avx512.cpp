// The AVX-512VL refill path (level avx512): the pass of hash/prng_x8.h on
// 256-bit vectors, where every rotation is one instruction and the state
// fits in the 32 vector registers.
#include <immintrin.h>

#include <cstdint>

#include "hash/hash_internal.h"
#include "hash/prng_x8.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.
#include "base/target_avx512_begin.h"

namespace ostrel {

namespace {

#define AVX512_QROUND(a, b, c, d)                     \
    a = _mm256_add_epi32(a, b);                       \
    d = _mm256_rol_epi32(_mm256_xor_si256(d, a), 16); \
    c = _mm256_add_epi32(c, d);                       \
    b = _mm256_rol_epi32(_mm256_xor_si256(b, c), 12); \
    a = _mm256_add_epi32(a, b);                       \
    d = _mm256_rol_epi32(_mm256_xor_si256(d, a), 8);  \
    c = _mm256_add_epi32(c, d);                       \
    b = _mm256_rol_epi32(_mm256_xor_si256(b, c), 7);

PRNG_X8_HELPERS

[[gnu::noinline]] void avx512_blocks(prng_state& p, uint8_t* out) {
    EIGHT_BLOCK_REFILL(AVX512_QROUND, out)
}

}  // namespace

void prng_blocks_avx512(prng_state& p, uint8_t* out) {
    avx512_blocks(p, out);
}

void prng_refill_avx512(prng_state& p) {
    avx512_blocks(p, p.buf.data());
    prng_wipe_after_refill();
}

}  // namespace ostrel

#include "base/target_end.h"

// The AVX-512 refill paths (level avx512): the eight-block pass of
// hash/prng_x8.h on 256-bit vectors, where every rotation is one
// instruction and the state fits in the 32 vector registers, and a
// sixteen-block pass on 512-bit vectors for draws that take two buffers or
// more at once.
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

// GCC 12 reports the self-initialised placeholder of its own 512-bit
// intrinsic headers (_mm512_undefined_epi32) as uninitialised here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Sixteen blocks, lane j of every vector carrying block cc + j: lanes 0-7
// are one buffer (cc .. cc + 7), lanes 8-15 the next, each in the layout of
// the eight-block pass.
#define X16_QROUND(a, b, c, d)                        \
    a = _mm512_add_epi32(a, b);                       \
    d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 16); \
    c = _mm512_add_epi32(c, d);                       \
    b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 12); \
    a = _mm512_add_epi32(a, b);                       \
    d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 8);  \
    c = _mm512_add_epi32(c, d);                       \
    b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 7);

inline __m512i key_word16(const uint8_t* key, unsigned i) {
    return _mm512_set1_epi32(int(load_le32(key + 4 * i)));
}

// Input words 14 and 15 of blocks cc .. cc + 15: the 64-bit counters cc + j,
// their low and high halves gathered into one vector each.
inline void counter_words16(__m512i& w14, __m512i& w15, const uint8_t* key) {
    const __m512i base = _mm512_set1_epi64(int64_t(load_le64(key + 48)));
    const __m512i c0 = _mm512_add_epi64(base, _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
    const __m512i c1 = _mm512_add_epi64(base, _mm512_setr_epi64(8, 9, 10, 11, 12, 13, 14, 15));
    const __m512i even =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    w14 = _mm512_xor_si512(key_word16(key, 10), _mm512_permutex2var_epi32(c0, even, c1));
    w15 = _mm512_xor_si512(key_word16(key, 11), _mm512_permutex2var_epi32(c0, odd, c1));
}

[[gnu::noinline]] void avx512_blocks16(prng_state& p, uint8_t* out0, uint8_t* out1) {
    const uint8_t* key = p.state.data();
    __m512i x0 = _mm512_set1_epi32(0x61707865);
    __m512i x1 = _mm512_set1_epi32(0x3320646E);
    __m512i x2 = _mm512_set1_epi32(0x79622D32);
    __m512i x3 = _mm512_set1_epi32(0x6B206574);
    __m512i x4 = key_word16(key, 0), x5 = key_word16(key, 1), x6 = key_word16(key, 2);
    __m512i x7 = key_word16(key, 3), x8 = key_word16(key, 4), x9 = key_word16(key, 5);
    __m512i x10 = key_word16(key, 6), x11 = key_word16(key, 7);
    __m512i x12 = key_word16(key, 8), x13 = key_word16(key, 9), x14, x15;
    counter_words16(x14, x15, key);
    for (unsigned r = 0; r < 10; r++) {
        X16_QROUND(x0, x4, x8, x12)
        X16_QROUND(x1, x5, x9, x13)
        X16_QROUND(x2, x6, x10, x14)
        X16_QROUND(x3, x7, x11, x15)
        X16_QROUND(x0, x5, x10, x15)
        X16_QROUND(x1, x6, x11, x12)
        X16_QROUND(x2, x7, x8, x13)
        X16_QROUND(x3, x4, x9, x14)
    }
    // As in the eight-block pass: the input words are read again, one at a
    // time, so that the final state stays in registers.
    asm volatile("" ::: "memory");
    const auto put = [out0, out1](unsigned v, __m512i a, __m512i b) {
        const __m512i w = _mm512_add_epi32(a, b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out0 + 32 * v), _mm512_castsi512_si256(w));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out1 + 32 * v),
                            _mm512_extracti64x4_epi64(w, 1));
    };
    put(0, x0, _mm512_set1_epi32(0x61707865));
    put(1, x1, _mm512_set1_epi32(0x3320646E));
    put(2, x2, _mm512_set1_epi32(0x79622D32));
    put(3, x3, _mm512_set1_epi32(0x6B206574));
    put(4, x4, key_word16(key, 0));
    put(5, x5, key_word16(key, 1));
    put(6, x6, key_word16(key, 2));
    put(7, x7, key_word16(key, 3));
    put(8, x8, key_word16(key, 4));
    put(9, x9, key_word16(key, 5));
    put(10, x10, key_word16(key, 6));
    put(11, x11, key_word16(key, 7));
    put(12, x12, key_word16(key, 8));
    put(13, x13, key_word16(key, 9));
    __m512i in14, in15;
    counter_words16(in14, in15, key);
    put(14, x14, in14);
    put(15, x15, in15);
    store_le64(p.state.data() + 48, load_le64(key + 48) + 16);
    p.pos = 0;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

void prng_blocks16_avx512(prng_state& p, uint8_t* out0, uint8_t* out1) {
    avx512_blocks16(p, out0, out1);
}

void prng_blocks_avx512(prng_state& p, uint8_t* out) {
    avx512_blocks(p, out);
}

void prng_refill_avx512(prng_state& p) {
    avx512_blocks(p, p.buf.data());
    prng_wipe_after_refill();
}

}  // namespace ostrel

#include "base/target_end.h"

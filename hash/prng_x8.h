// The eight-block ChaCha20 pass shared by hash/prng_avx2.cpp and
// hash/prng_avx512.cpp. Lane j of every vector carries block j, so each lane
// runs exactly the scalar sequence and the interleaved buffer layout (word v
// of block u at buffer word u + 8v) becomes plain contiguous stores. Written
// as macros so that each of those files expands it inside its own target
// region: functions defined in a header keep the baseline target.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "hash/hash_internal.h"
#include "poly/types.h"

// Defines, in the including file:
// - key_word: key word i broadcast to all lanes;
// - counter_words: input words 14 and 15 of blocks cc .. cc + 7, k10 and k11
//   XOR the low and high halves of the counters (added in 64-bit lanes, then
//   their halves gathered into one vector each);
// - store_blocks: adds the input words to the final state and stores the
//   eight blocks word by word; advances the counter and resets the position.
#define PRNG_X8_HELPERS                                                                            \
    inline __m256i key_word(const uint8_t* key, unsigned i) {                                      \
        return _mm256_set1_epi32(int(load_le32(key + 4 * i)));                                     \
    }                                                                                              \
                                                                                                   \
    inline void counter_words(__m256i& w14, __m256i& w15, const uint8_t* key) {                    \
        const __m256i base = _mm256_set1_epi64x(int64_t(load_le64(key + 48)));                     \
        const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);                           \
        const __m256i ca = _mm256_permutevar8x32_epi32(                                            \
            _mm256_add_epi64(base, _mm256_setr_epi64x(0, 1, 2, 3)), split);                        \
        const __m256i cb = _mm256_permutevar8x32_epi32(                                            \
            _mm256_add_epi64(base, _mm256_setr_epi64x(4, 5, 6, 7)), split);                        \
        w14 = _mm256_xor_si256(key_word(key, 10), _mm256_permute2x128_si256(ca, cb, 0x20));        \
        w15 = _mm256_xor_si256(key_word(key, 11), _mm256_permute2x128_si256(ca, cb, 0x31));        \
    }                                                                                              \
                                                                                                   \
    inline void store_blocks(prng_state& p, uint8_t* out, __m256i x0, __m256i x1, __m256i x2,      \
                             __m256i x3, __m256i x4, __m256i x5, __m256i x6, __m256i x7,           \
                             __m256i x8, __m256i x9, __m256i x10, __m256i x11, __m256i x12,        \
                             __m256i x13, __m256i x14, __m256i x15) {                              \
        const uint8_t* key = p.state.data();                                                       \
        __m256i in14, in15;                                                                        \
        counter_words(in14, in15, key);                                                            \
        const auto put = [out](unsigned v, __m256i a, __m256i b) {                                 \
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * v), _mm256_add_epi32(a, b)); \
        };                                                                                         \
        put(0, x0, _mm256_set1_epi32(0x61707865));                                                 \
        put(1, x1, _mm256_set1_epi32(0x3320646E));                                                 \
        put(2, x2, _mm256_set1_epi32(0x79622D32));                                                 \
        put(3, x3, _mm256_set1_epi32(0x6B206574));                                                 \
        put(4, x4, key_word(key, 0));                                                              \
        put(5, x5, key_word(key, 1));                                                              \
        put(6, x6, key_word(key, 2));                                                              \
        put(7, x7, key_word(key, 3));                                                              \
        put(8, x8, key_word(key, 4));                                                              \
        put(9, x9, key_word(key, 5));                                                              \
        put(10, x10, key_word(key, 6));                                                            \
        put(11, x11, key_word(key, 7));                                                            \
        put(12, x12, key_word(key, 8));                                                            \
        put(13, x13, key_word(key, 9));                                                            \
        put(14, x14, in14);                                                                        \
        put(15, x15, in15);                                                                        \
        store_le64(p.state.data() + 48, load_le64(key + 48) + 8);                                  \
        p.pos = 0;                                                                                 \
    }

// The pass itself on p, with QR the quarter-round, writing to out. The
// sixteen state vectors are named locals so that the compiler can keep them
// in registers. The input words are computed again from the key for the
// final additions rather than kept alive across the rounds, where they would
// take registers or stack slots.
#define EIGHT_BLOCK_REFILL(QR, out)                                              \
    const uint8_t* key = p.state.data();                                         \
    __m256i x0 = _mm256_set1_epi32(0x61707865);                                  \
    __m256i x1 = _mm256_set1_epi32(0x3320646E);                                  \
    __m256i x2 = _mm256_set1_epi32(0x79622D32);                                  \
    __m256i x3 = _mm256_set1_epi32(0x6B206574);                                  \
    __m256i x4 = key_word(key, 0), x5 = key_word(key, 1), x6 = key_word(key, 2); \
    __m256i x7 = key_word(key, 3), x8 = key_word(key, 4), x9 = key_word(key, 5); \
    __m256i x10 = key_word(key, 6), x11 = key_word(key, 7);                      \
    __m256i x12 = key_word(key, 8), x13 = key_word(key, 9), x14, x15;            \
    counter_words(x14, x15, key);                                                \
    for (unsigned r = 0; r < 10; r++) {                                          \
        QR(x0, x4, x8, x12)                                                      \
        QR(x1, x5, x9, x13)                                                      \
        QR(x2, x6, x10, x14)                                                     \
        QR(x3, x7, x11, x15)                                                     \
        QR(x0, x5, x10, x15)                                                     \
        QR(x1, x6, x11, x12)                                                     \
        QR(x2, x7, x8, x13)                                                      \
        QR(x3, x4, x9, x14)                                                      \
    }                                                                            \
    /* The compiler must read the key words again after this point. */           \
    asm volatile("" ::: "memory");                                               \
    store_blocks(p, out, x0, x1, x2, x3, x4, x5, x6, x7, x8, x9, x10, x11, x12, x13, x14, x15);

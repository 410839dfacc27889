// Vector refill paths: lane j of every vector carries block j of a group, so
// each lane runs exactly the scalar ChaCha20 sequence and the interleaved
// buffer layout (word v of block u at buffer word u + 8v) becomes plain
// contiguous stores. SSE2 does two groups of four blocks, AVX2 one of eight.
#include "hash/hash.h"
#include "poly/poly.h"

#if defined(__x86_64__) && defined(__SSE2__)
#define OSTREL_X86_SIMD 1
#include <immintrin.h>
#else
#define OSTREL_X86_SIMD 0
#endif

namespace ostrel {

#if OSTREL_X86_SIMD

namespace {

// Input words 0..13 (constants and k0..k9) and k10, k11 for words 14, 15.
void load_input(uint32_t (&in)[16], const prng_state& p) {
    in[0] = 0x61707865;
    in[1] = 0x3320646E;
    in[2] = 0x79622D32;
    in[3] = 0x6B206574;
    for (unsigned i = 0; i < 12; i++) in[4 + i] = load_le32(p.state.data() + 4 * i);
}

#define SSE_ROL(x, n) _mm_or_si128(_mm_slli_epi32((x), (n)), _mm_srli_epi32((x), 32 - (n)))

#define SSE_QROUND(a, b, c, d)            \
    a = _mm_add_epi32(a, b);              \
    d = SSE_ROL(_mm_xor_si128(d, a), 16); \
    c = _mm_add_epi32(c, d);              \
    b = SSE_ROL(_mm_xor_si128(b, c), 12); \
    a = _mm_add_epi32(a, b);              \
    d = SSE_ROL(_mm_xor_si128(d, a), 8);  \
    c = _mm_add_epi32(c, d);              \
    b = SSE_ROL(_mm_xor_si128(b, c), 7);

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

// Four column quarter-rounds, then four diagonal ones.
#define CHACHA_DOUBLE_ROUND(QR, x) \
    QR(x[0], x[4], x[8], x[12])    \
    QR(x[1], x[5], x[9], x[13])    \
    QR(x[2], x[6], x[10], x[14])   \
    QR(x[3], x[7], x[11], x[15])   \
    QR(x[0], x[5], x[10], x[15])   \
    QR(x[1], x[6], x[11], x[12])   \
    QR(x[2], x[7], x[8], x[13])    \
    QR(x[3], x[4], x[9], x[14])

}  // namespace

bool prng_refill_sse2_available() {
    return true;
}

void prng_refill_sse2(prng_state& p) {
    uint32_t in[16];
    load_input(in, p);
    const uint64_t cc = load_le64(p.state.data() + 48);
    __m128i init[16];
    __m128i x[16];
    uint32_t lo[4];
    uint32_t hi[4];
    for (unsigned g = 0; g < 2; g++) {
        for (unsigned i = 0; i < 14; i++) init[i] = _mm_set1_epi32(int(in[i]));
        for (unsigned j = 0; j < 4; j++) {
            const uint64_t ctr = cc + 4 * g + j;
            lo[j] = in[14] ^ uint32_t(ctr);
            hi[j] = in[15] ^ uint32_t(ctr >> 32);
        }
        init[14] = _mm_setr_epi32(int(lo[0]), int(lo[1]), int(lo[2]), int(lo[3]));
        init[15] = _mm_setr_epi32(int(hi[0]), int(hi[1]), int(hi[2]), int(hi[3]));
        for (unsigned i = 0; i < 16; i++) x[i] = init[i];
        for (unsigned r = 0; r < 10; r++) {
            CHACHA_DOUBLE_ROUND(SSE_QROUND, x)
        }
        for (unsigned v = 0; v < 16; v++) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p.buf.data() + 4 * (8 * v + 4 * g)),
                             _mm_add_epi32(x[v], init[v]));
        }
    }
    store_le64(p.state.data() + 48, cc + 8);
    p.pos = 0;
    wipe_obj(init);
    wipe_obj(x);
    wipe_obj(lo);
    wipe_obj(hi);
    wipe_obj(in);
}

bool prng_refill_avx2_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

__attribute__((target("avx2"))) void prng_refill_avx2(prng_state& p) {
    uint32_t in[16];
    load_input(in, p);
    const uint64_t cc = load_le64(p.state.data() + 48);
    __m256i init[16];
    __m256i x[16];
    for (unsigned i = 0; i < 14; i++) init[i] = _mm256_set1_epi32(int(in[i]));
    uint32_t lo[8];
    uint32_t hi[8];
    for (unsigned j = 0; j < 8; j++) {
        const uint64_t ctr = cc + j;
        lo[j] = in[14] ^ uint32_t(ctr);
        hi[j] = in[15] ^ uint32_t(ctr >> 32);
    }
    init[14] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo));
    init[15] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi));
    // Byte shuffles for rotations by 16 and 8 within each 32-bit lane.
    const __m256i r16 = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3,
                                         0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    const __m256i r8 = _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 3, 0,
                                        1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14);
    for (unsigned i = 0; i < 16; i++) x[i] = init[i];
    for (unsigned r = 0; r < 10; r++) {
        CHACHA_DOUBLE_ROUND(AVX_QROUND, x)
    }
    for (unsigned v = 0; v < 16; v++) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.buf.data() + 32 * v),
                            _mm256_add_epi32(x[v], init[v]));
    }
    store_le64(p.state.data() + 48, cc + 8);
    p.pos = 0;
    wipe_obj(init);
    wipe_obj(x);
    wipe_obj(lo);
    wipe_obj(hi);
    wipe_obj(in);
}

#else  // no x86 vector unit: the vector entry points run the scalar path

bool prng_refill_sse2_available() {
    return false;
}
void prng_refill_sse2(prng_state& p) {
    prng_refill_scalar(p);
}
bool prng_refill_avx2_available() {
    return false;
}
void prng_refill_avx2(prng_state& p) {
    prng_refill_scalar(p);
}

#endif

}  // namespace ostrel

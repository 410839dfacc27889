// Vector refill paths: lane j of every vector carries block j of a group, so
// each lane runs exactly the scalar ChaCha20 sequence and the interleaved
// buffer layout (word v of block u at buffer word u + 8v) becomes plain
// contiguous stores. SSE2 does two groups of four blocks, AVX2 and AVX-512VL
// one of eight.
#include "hash/hash_internal.h"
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

// AVX-512VL has a 32-bit lane rotate.
#define AVX512_QROUND(a, b, c, d)                     \
    a = _mm256_add_epi32(a, b);                       \
    d = _mm256_rol_epi32(_mm256_xor_si256(d, a), 16); \
    c = _mm256_add_epi32(c, d);                       \
    b = _mm256_rol_epi32(_mm256_xor_si256(b, c), 12); \
    a = _mm256_add_epi32(a, b);                       \
    d = _mm256_rol_epi32(_mm256_xor_si256(d, a), 8);  \
    c = _mm256_add_epi32(c, d);                       \
    b = _mm256_rol_epi32(_mm256_xor_si256(b, c), 7);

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

namespace {

// Key word i broadcast to all lanes.
__attribute__((target("avx2"))) inline __m256i key_word(const uint8_t* key, unsigned i) {
    return _mm256_set1_epi32(int(load_le32(key + 4 * i)));
}

// Input words 14 and 15 of blocks cc .. cc + 7: k10 and k11 XOR the low and
// high halves of the counters. The counters are added in 64-bit lanes, then
// their halves gathered into one vector each.
__attribute__((target("avx2"))) inline void counter_words(__m256i& w14, __m256i& w15,
                                                          const uint8_t* key) {
    const __m256i base = _mm256_set1_epi64x(int64_t(load_le64(key + 48)));
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i ca =
        _mm256_permutevar8x32_epi32(_mm256_add_epi64(base, _mm256_setr_epi64x(0, 1, 2, 3)), split);
    const __m256i cb =
        _mm256_permutevar8x32_epi32(_mm256_add_epi64(base, _mm256_setr_epi64x(4, 5, 6, 7)), split);
    w14 = _mm256_xor_si256(key_word(key, 10), _mm256_permute2x128_si256(ca, cb, 0x20));
    w15 = _mm256_xor_si256(key_word(key, 11), _mm256_permute2x128_si256(ca, cb, 0x31));
}

// The body shared by the two eight-lane paths, with QR the quarter-round.
// The sixteen state vectors are named locals so that the compiler can keep
// them in registers. The input words are computed again from the key for the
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

// Adds the input words to the final state and stores the eight blocks word
// by word; advances the counter and resets the read position.
__attribute__((target("avx2"))) inline void store_blocks(prng_state& p, uint8_t* out, __m256i x0,
                                                         __m256i x1, __m256i x2, __m256i x3,
                                                         __m256i x4, __m256i x5, __m256i x6,
                                                         __m256i x7, __m256i x8, __m256i x9,
                                                         __m256i x10, __m256i x11, __m256i x12,
                                                         __m256i x13, __m256i x14, __m256i x15) {
    const uint8_t* key = p.state.data();
    __m256i in14, in15;
    counter_words(in14, in15, key);
    const auto put = [out](unsigned v, __m256i a, __m256i b) __attribute__((target("avx2"))) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * v), _mm256_add_epi32(a, b));
    };
    put(0, x0, _mm256_set1_epi32(0x61707865));
    put(1, x1, _mm256_set1_epi32(0x3320646E));
    put(2, x2, _mm256_set1_epi32(0x79622D32));
    put(3, x3, _mm256_set1_epi32(0x6B206574));
    put(4, x4, key_word(key, 0));
    put(5, x5, key_word(key, 1));
    put(6, x6, key_word(key, 2));
    put(7, x7, key_word(key, 3));
    put(8, x8, key_word(key, 4));
    put(9, x9, key_word(key, 5));
    put(10, x10, key_word(key, 6));
    put(11, x11, key_word(key, 7));
    put(12, x12, key_word(key, 8));
    put(13, x13, key_word(key, 9));
    put(14, x14, in14);
    put(15, x15, in15);
    store_le64(p.state.data() + 48, load_le64(key + 48) + 8);
    p.pos = 0;
}

__attribute__((target("avx2"), noinline)) void avx2_blocks(prng_state& p, uint8_t* out) {
    // Byte shuffles for rotations by 16 and 8 within each 32-bit lane.
    const __m256i r16 = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3,
                                         0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    const __m256i r8 = _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 3, 0,
                                        1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14);
    EIGHT_BLOCK_REFILL(AVX_QROUND, out)
}

// Every rotation is one instruction, and the state fits in the 32 registers.
__attribute__((target("avx2,avx512vl"), noinline)) void avx512_blocks(prng_state& p, uint8_t* out) {
    EIGHT_BLOCK_REFILL(AVX512_QROUND, out)
}

// Sixteen state vectors do not fit in sixteen registers, so the AVX2 rounds
// spill state words to the stack, and unoptimised builds keep every local
// there on both paths. Called right after such a routine from the same
// frame, this overwrites the area that routine's frame occupied. The size is
// well above the frames the compilers produce (under 1 KB optimised, about
// 9 KB unoptimised with the address sanitizer).
#ifdef __OPTIMIZE__
constexpr size_t SPILL_AREA_BYTES = 1024;
#else
constexpr size_t SPILL_AREA_BYTES = 16384;
#endif

[[gnu::noinline]] void wipe_spill_area() {
    uint8_t area[SPILL_AREA_BYTES];
    wipe(area, sizeof area);
}

}  // namespace

void prng_blocks_avx2(prng_state& p, uint8_t* out) {
    avx2_blocks(p, out);
}

void prng_blocks_avx512(prng_state& p, uint8_t* out) {
    avx512_blocks(p, out);
}

// One level further from the routine than wipe_spill_area (the caller's own
// frame, the call that dispatched to the routine, then the routine's), so a
// little more than its area.
[[gnu::noinline]] void prng_wipe_spill_area() {
    uint8_t area[SPILL_AREA_BYTES + 1024];
    wipe(area, sizeof area);
}

bool prng_refill_avx2_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

void prng_refill_avx2(prng_state& p) {
    avx2_blocks(p, p.buf.data());
    wipe_spill_area();
}

bool prng_refill_avx512_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512vl");
}

void prng_refill_avx512(prng_state& p) {
    avx512_blocks(p, p.buf.data());
    wipe_spill_area();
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
bool prng_refill_avx512_available() {
    return false;
}
void prng_refill_avx512(prng_state& p) {
    prng_refill_scalar(p);
}
void prng_blocks_avx2(prng_state& p, uint8_t* out) {
    prng_blocks_scalar(p, out);
}
void prng_blocks_avx512(prng_state& p, uint8_t* out) {
    prng_blocks_scalar(p, out);
}
void prng_wipe_spill_area() {}

#endif

}  // namespace ostrel

// The AVX-512 form of the direct Keccak-f[1600] permutation (level
// avx512): each of the 25 lanes in the low half of its own 128-bit
// register, so the state and the round's temporaries fit in the 32 vector
// registers. A rotation is one vprolq, the five-way column sums two
// three-input XORs and each chi output one ternary-logic instruction, about
// half the instructions of the BMI form. On a Zen 5 it takes about 270-285 ns
// a permutation against 290 for the BMI form and 400 for the AVX2 one (whose
// cross-lane moves are the cost). Integer work only: the state is the
// portable form's.
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "hash/hash_internal.h"

// The functions below are compiled for AVX-512 (F, VL, BW, DQ).
#include "base/target_avx512_begin.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.

namespace ostrel {

namespace {

// Truth tables of vpternlogq over (a, b, c): a ^ b ^ c, and chi's a ^ (~b & c).
constexpr int XOR3 = 0x96;
constexpr int CHI = 0xD2;

inline __m128i xor3(__m128i a, __m128i b, __m128i c) {
    return _mm_ternarylogic_epi64(a, b, c, XOR3);
}

inline __m128i chi(__m128i a, __m128i b, __m128i c) {
    return _mm_ternarylogic_epi64(a, b, c, CHI);
}

template <int N>
inline __m128i rol(__m128i x) {
    return _mm_rol_epi64(x, N);
}

// GCC's straight-line vectoriser would pack pairs of lanes into one register
// and unpack them again around every step; each lane keeps a register of
// its own without it (about 10 % faster).
#if defined(__GNUC__) && !defined(__clang__)
#define KEEP_LANES_APART [[gnu::optimize("no-tree-slp-vectorize")]]
#else
#define KEEP_LANES_APART
#endif

}  // namespace

// Lanes are named a<x + 5y>, as in hash/keccak_rounds.h: theta, rho and pi
// together into b (lane (x, y) lands at (y, 2x + 3y mod 5)), then chi and
// iota back into a.
KEEP_LANES_APART void KeccakF1600_StatePermute_avx512(keccak_state& state) {
    __m128i a0 = _mm_cvtsi64_si128(static_cast<long long>(state[0]));
    __m128i a1 = _mm_cvtsi64_si128(static_cast<long long>(state[1]));
    __m128i a2 = _mm_cvtsi64_si128(static_cast<long long>(state[2]));
    __m128i a3 = _mm_cvtsi64_si128(static_cast<long long>(state[3]));
    __m128i a4 = _mm_cvtsi64_si128(static_cast<long long>(state[4]));
    __m128i a5 = _mm_cvtsi64_si128(static_cast<long long>(state[5]));
    __m128i a6 = _mm_cvtsi64_si128(static_cast<long long>(state[6]));
    __m128i a7 = _mm_cvtsi64_si128(static_cast<long long>(state[7]));
    __m128i a8 = _mm_cvtsi64_si128(static_cast<long long>(state[8]));
    __m128i a9 = _mm_cvtsi64_si128(static_cast<long long>(state[9]));
    __m128i a10 = _mm_cvtsi64_si128(static_cast<long long>(state[10]));
    __m128i a11 = _mm_cvtsi64_si128(static_cast<long long>(state[11]));
    __m128i a12 = _mm_cvtsi64_si128(static_cast<long long>(state[12]));
    __m128i a13 = _mm_cvtsi64_si128(static_cast<long long>(state[13]));
    __m128i a14 = _mm_cvtsi64_si128(static_cast<long long>(state[14]));
    __m128i a15 = _mm_cvtsi64_si128(static_cast<long long>(state[15]));
    __m128i a16 = _mm_cvtsi64_si128(static_cast<long long>(state[16]));
    __m128i a17 = _mm_cvtsi64_si128(static_cast<long long>(state[17]));
    __m128i a18 = _mm_cvtsi64_si128(static_cast<long long>(state[18]));
    __m128i a19 = _mm_cvtsi64_si128(static_cast<long long>(state[19]));
    __m128i a20 = _mm_cvtsi64_si128(static_cast<long long>(state[20]));
    __m128i a21 = _mm_cvtsi64_si128(static_cast<long long>(state[21]));
    __m128i a22 = _mm_cvtsi64_si128(static_cast<long long>(state[22]));
    __m128i a23 = _mm_cvtsi64_si128(static_cast<long long>(state[23]));
    __m128i a24 = _mm_cvtsi64_si128(static_cast<long long>(state[24]));
    __m128i b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15, b16, b17, b18,
        b19, b20, b21, b22, b23, b24;
    __m128i c0, c1, c2, c3, c4, d0, d1, d2, d3, d4;
    for (const uint64_t rc : KeccakF_RoundConstants) {
        c0 = xor3(xor3(a0, a5, a10), a15, a20);
        c1 = xor3(xor3(a1, a6, a11), a16, a21);
        c2 = xor3(xor3(a2, a7, a12), a17, a22);
        c3 = xor3(xor3(a3, a8, a13), a18, a23);
        c4 = xor3(xor3(a4, a9, a14), a19, a24);
        d0 = _mm_xor_si128(c4, rol<1>(c1));
        d1 = _mm_xor_si128(c0, rol<1>(c2));
        d2 = _mm_xor_si128(c1, rol<1>(c3));
        d3 = _mm_xor_si128(c2, rol<1>(c4));
        d4 = _mm_xor_si128(c3, rol<1>(c0));
        b0 = _mm_xor_si128(a0, d0);
        b16 = rol<36>(_mm_xor_si128(a5, d0));
        b7 = rol<3>(_mm_xor_si128(a10, d0));
        b23 = rol<41>(_mm_xor_si128(a15, d0));
        b14 = rol<18>(_mm_xor_si128(a20, d0));
        b10 = rol<1>(_mm_xor_si128(a1, d1));
        b1 = rol<44>(_mm_xor_si128(a6, d1));
        b17 = rol<10>(_mm_xor_si128(a11, d1));
        b8 = rol<45>(_mm_xor_si128(a16, d1));
        b24 = rol<2>(_mm_xor_si128(a21, d1));
        b20 = rol<62>(_mm_xor_si128(a2, d2));
        b11 = rol<6>(_mm_xor_si128(a7, d2));
        b2 = rol<43>(_mm_xor_si128(a12, d2));
        b18 = rol<15>(_mm_xor_si128(a17, d2));
        b9 = rol<61>(_mm_xor_si128(a22, d2));
        b5 = rol<28>(_mm_xor_si128(a3, d3));
        b21 = rol<55>(_mm_xor_si128(a8, d3));
        b12 = rol<25>(_mm_xor_si128(a13, d3));
        b3 = rol<21>(_mm_xor_si128(a18, d3));
        b19 = rol<56>(_mm_xor_si128(a23, d3));
        b15 = rol<27>(_mm_xor_si128(a4, d4));
        b6 = rol<20>(_mm_xor_si128(a9, d4));
        b22 = rol<39>(_mm_xor_si128(a14, d4));
        b13 = rol<8>(_mm_xor_si128(a19, d4));
        b4 = rol<14>(_mm_xor_si128(a24, d4));
        a0 = chi(b0, b1, b2);
        a1 = chi(b1, b2, b3);
        a2 = chi(b2, b3, b4);
        a3 = chi(b3, b4, b0);
        a4 = chi(b4, b0, b1);
        a5 = chi(b5, b6, b7);
        a6 = chi(b6, b7, b8);
        a7 = chi(b7, b8, b9);
        a8 = chi(b8, b9, b5);
        a9 = chi(b9, b5, b6);
        a10 = chi(b10, b11, b12);
        a11 = chi(b11, b12, b13);
        a12 = chi(b12, b13, b14);
        a13 = chi(b13, b14, b10);
        a14 = chi(b14, b10, b11);
        a15 = chi(b15, b16, b17);
        a16 = chi(b16, b17, b18);
        a17 = chi(b17, b18, b19);
        a18 = chi(b18, b19, b15);
        a19 = chi(b19, b15, b16);
        a20 = chi(b20, b21, b22);
        a21 = chi(b21, b22, b23);
        a22 = chi(b22, b23, b24);
        a23 = chi(b23, b24, b20);
        a24 = chi(b24, b20, b21);
        a0 = _mm_xor_si128(a0, _mm_cvtsi64_si128(static_cast<long long>(rc)));
    }
    state[0] = static_cast<uint64_t>(_mm_cvtsi128_si64(a0));
    state[1] = static_cast<uint64_t>(_mm_cvtsi128_si64(a1));
    state[2] = static_cast<uint64_t>(_mm_cvtsi128_si64(a2));
    state[3] = static_cast<uint64_t>(_mm_cvtsi128_si64(a3));
    state[4] = static_cast<uint64_t>(_mm_cvtsi128_si64(a4));
    state[5] = static_cast<uint64_t>(_mm_cvtsi128_si64(a5));
    state[6] = static_cast<uint64_t>(_mm_cvtsi128_si64(a6));
    state[7] = static_cast<uint64_t>(_mm_cvtsi128_si64(a7));
    state[8] = static_cast<uint64_t>(_mm_cvtsi128_si64(a8));
    state[9] = static_cast<uint64_t>(_mm_cvtsi128_si64(a9));
    state[10] = static_cast<uint64_t>(_mm_cvtsi128_si64(a10));
    state[11] = static_cast<uint64_t>(_mm_cvtsi128_si64(a11));
    state[12] = static_cast<uint64_t>(_mm_cvtsi128_si64(a12));
    state[13] = static_cast<uint64_t>(_mm_cvtsi128_si64(a13));
    state[14] = static_cast<uint64_t>(_mm_cvtsi128_si64(a14));
    state[15] = static_cast<uint64_t>(_mm_cvtsi128_si64(a15));
    state[16] = static_cast<uint64_t>(_mm_cvtsi128_si64(a16));
    state[17] = static_cast<uint64_t>(_mm_cvtsi128_si64(a17));
    state[18] = static_cast<uint64_t>(_mm_cvtsi128_si64(a18));
    state[19] = static_cast<uint64_t>(_mm_cvtsi128_si64(a19));
    state[20] = static_cast<uint64_t>(_mm_cvtsi128_si64(a20));
    state[21] = static_cast<uint64_t>(_mm_cvtsi128_si64(a21));
    state[22] = static_cast<uint64_t>(_mm_cvtsi128_si64(a22));
    state[23] = static_cast<uint64_t>(_mm_cvtsi128_si64(a23));
    state[24] = static_cast<uint64_t>(_mm_cvtsi128_si64(a24));
}

}  // namespace ostrel

#include "base/target_end.h"

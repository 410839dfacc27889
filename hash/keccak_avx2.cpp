// The x86-64 forms of the direct Keccak-f[1600] permutation, used from
// level avx2 up: the portable body compiled with BMI1/BMI2, and the AVX2
// form (hash/keccak.cpp picks between them).
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "hash/hash_internal.h"
#include "hash/keccak_rounds.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.
#include "base/target_avx2_begin.h"

namespace ostrel {

void KeccakF1600_StatePermute_bmi(keccak_state& state) {
    KECCAK_PERMUTE_BODY(state)
}

namespace {

// ---- AVX2 form ----
//
// The 25 lanes are held in seven 256-bit registers. At the start of a round
// the state is by rows: R[y] holds lanes x = 0..3 of row y, K holds lane
// x = 4 of rows 0..3 and z the corner (4, 4) in every element. Theta works
// on rows (the column sums are XORs of row registers), rho is a per-element
// rotation, and pi sends row y to column y, so after pi the state is by
// columns: C[x] holds rows 0..3 of column x, W row 4 (x = 0..3), z the corner.
// Chi works along rows, which by columns is plain element-wise logic between
// whole registers; one 4 x 4 transpose returns to rows for the next round.

// Rotation offset of lane (x, y): lane (1, 0) has offset 1 and each step
// (x, y) -> (y, 2x + 3y) adds the next step number t + 1 (t = 1, 2, ...).
constexpr std::array<unsigned, 25> make_rho_offsets() {
    std::array<unsigned, 25> r{};
    unsigned x = 1, y = 0, total = 0;
    for (unsigned t = 0; t < 24; ++t) {
        total += t + 1;
        r[x + 5 * y] = total % 64;
        const unsigned nx = y;
        y = (2 * x + 3 * y) % 5;
        x = nx;
    }
    return r;
}
constexpr std::array<unsigned, 25> RHO = make_rho_offsets();
static_assert(RHO[1] == 1 && RHO[6] == 44 && RHO[24] == 14 && RHO[5] == 36 && RHO[0] == 0);

// Left and right shift counts per register: rows 0..4, then K, then z.
struct rho_counts {
    std::array<std::array<uint64_t, 4>, 7> left, right;
};
constexpr rho_counts make_rho_counts() {
    rho_counts c{};
    for (unsigned i = 0; i < 4; ++i) {
        for (unsigned y = 0; y < 5; ++y) c.left[y][i] = RHO[i + 5 * y];
        c.left[5][i] = RHO[4 + 5 * i];
        c.left[6][i] = RHO[24];
    }
    // A right shift by 64 gives zero, so offset 0 rotates by nothing.
    for (size_t r = 0; r < c.left.size(); ++r) {
        for (size_t i = 0; i < 4; ++i) c.right[r][i] = 64 - c.left[r][i];
    }
    return c;
}
alignas(32) constexpr rho_counts RHO_COUNTS = make_rho_counts();

// Element j of the result is element s_j of v.
#define PERM(v, s0, s1, s2, s3) \
    _mm256_permute4x64_epi64(v, (s0) | (s1) << 2 | (s2) << 4 | (s3) << 6)
// Element `lane` of b replaces that of a.
#define TAKE(a, b, lane) _mm256_blend_epi32(a, b, 3 << (2 * (lane)))

inline __m256i counts(const std::array<uint64_t, 4>& c) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(c.data()));
}

inline __m256i rotate(__m256i v, unsigned reg) {
    return _mm256_or_si256(_mm256_sllv_epi64(v, counts(RHO_COUNTS.left[reg])),
                           _mm256_srlv_epi64(v, counts(RHO_COUNTS.right[reg])));
}

inline __m256i rotate1(__m256i v) {
    return _mm256_or_si256(_mm256_add_epi64(v, v), _mm256_srli_epi64(v, 63));
}

}  // namespace

void KeccakF1600_StatePermute_avx2(keccak_state& state) {
    uint64_t* s = state.data();
    __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 5));
    __m256i r2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 10));
    __m256i r3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 15));
    __m256i r4 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 20));
    __m256i k = _mm256_setr_epi64x(static_cast<long long>(s[4]), static_cast<long long>(s[9]),
                                   static_cast<long long>(s[14]), static_cast<long long>(s[19]));
    __m256i z = _mm256_set1_epi64x(static_cast<long long>(s[24]));
    for (unsigned round = 0; round < 24; ++round) {
        // Theta: column sums c (columns 0..3) and c4 (in every element).
        const __m256i c = _mm256_xor_si256(_mm256_xor_si256(_mm256_xor_si256(r0, r1), r2),
                                           _mm256_xor_si256(r3, r4));
        __m256i t = _mm256_xor_si256(k, PERM(k, 2, 3, 0, 1));
        t = _mm256_xor_si256(t, PERM(t, 1, 0, 3, 2));
        const __m256i c4 = _mm256_xor_si256(t, z);
        // d[x] = c[x - 1] ^ rot(c[x + 1], 1), for x = 0..3 and for x = 4.
        const __m256i prev = TAKE(PERM(c, 3, 0, 1, 2), c4, 0);
        const __m256i next = TAKE(PERM(c, 1, 2, 3, 0), c4, 3);
        const __m256i d = _mm256_xor_si256(prev, rotate1(next));
        const __m256i d4 = _mm256_xor_si256(PERM(c, 3, 3, 3, 3), rotate1(PERM(c, 0, 0, 0, 0)));
        // Theta applied, then rho.
        r0 = rotate(_mm256_xor_si256(r0, d), 0);
        r1 = rotate(_mm256_xor_si256(r1, d), 1);
        r2 = rotate(_mm256_xor_si256(r2, d), 2);
        r3 = rotate(_mm256_xor_si256(r3, d), 3);
        r4 = rotate(_mm256_xor_si256(r4, d), 4);
        k = rotate(_mm256_xor_si256(k, d4), 5);
        z = rotate(_mm256_xor_si256(z, d4), 6);
        // Pi: lane (x, y) moves to (y, 2x + 3y), so element Y of column y is
        // lane x = 3Y + y (mod 5) of row y; element 4 of each column goes to W.
        const __m256i kp = PERM(k, 0, 0, 3, 0);  // K[3] at 2, K[0] at 3
        __m256i c0 = TAKE(PERM(r0, 0, 3, 1, 1), kp, 3);
        __m256i c1 = TAKE(PERM(r1, 1, 1, 2, 0), k, 1);
        __m256i c2 = PERM(r2, 2, 0, 3, 1);
        __m256i c3 = TAKE(PERM(r3, 3, 1, 3, 2), kp, 2);
        __m256i c5 = TAKE(PERM(r4, 0, 2, 0, 3), z, 0);
        const __m256i corner = PERM(r4, 1, 1, 1, 1);
        // W = (R0[2], R1[3], K[2], R3[0]).
        const __m256i u = TAKE(TAKE(r3, r0, 2), r1, 3);
        __m256i w = TAKE(PERM(u, 2, 3, 2, 0), k, 2);
        // Chi along rows: element-wise between columns x, x + 1, x + 2.
        const __m256i n0 = _mm256_xor_si256(c0, _mm256_andnot_si256(c1, c2));
        const __m256i n1 = _mm256_xor_si256(c1, _mm256_andnot_si256(c2, c3));
        const __m256i n2 = _mm256_xor_si256(c2, _mm256_andnot_si256(c3, c5));
        const __m256i n3 = _mm256_xor_si256(c3, _mm256_andnot_si256(c5, c0));
        const __m256i n4 = _mm256_xor_si256(c5, _mm256_andnot_si256(c0, c1));
        // and along row 4, W with the corner as its fifth lane.
        const __m256i w1 = TAKE(PERM(w, 1, 2, 3, 3), corner, 3);
        const __m256i w2 = TAKE(PERM(w, 2, 3, 3, 0), corner, 2);
        z = _mm256_xor_si256(corner, _mm256_andnot_si256(PERM(w, 0, 0, 0, 0), PERM(w, 1, 1, 1, 1)));
        r4 = _mm256_xor_si256(w, _mm256_andnot_si256(w1, w2));
        k = n4;
        // Iota, then back to rows.
        c0 = _mm256_xor_si256(n0, _mm256_zextsi128_si256(_mm_cvtsi64_si128(
                                      static_cast<long long>(KeccakF_RoundConstants[round]))));
        const __m256i t0 = _mm256_unpacklo_epi64(c0, n1), t1 = _mm256_unpackhi_epi64(c0, n1);
        const __m256i t2 = _mm256_unpacklo_epi64(n2, n3), t3 = _mm256_unpackhi_epi64(n2, n3);
        r0 = _mm256_permute2x128_si256(t0, t2, 0x20);
        r1 = _mm256_permute2x128_si256(t1, t3, 0x20);
        r2 = _mm256_permute2x128_si256(t0, t2, 0x31);
        r3 = _mm256_permute2x128_si256(t1, t3, 0x31);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s), r0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + 5), r1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + 10), r2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + 15), r3);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + 20), r4);
    alignas(32) uint64_t kz[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(kz), k);
    _mm256_store_si256(reinterpret_cast<__m256i*>(kz + 4), z);
    s[4] = kz[0];
    s[9] = kz[1];
    s[14] = kz[2];
    s[19] = kz[3];
    s[24] = kz[4];
}

#undef PERM
#undef TAKE

}  // namespace ostrel

#include "base/target_end.h"

// The AVX2 forms of the Gaussian samplers: the continuous sampler four
// lanes at a time, and the discrete sampler's table count in
// four-lane comparisons. The same values and the same draws as the scalar
// forms in samplers.cpp.
#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "hash/prng.h"
#include "poly/fmath.h"
#include "poly/types.h"
#include "sign/samplers_body.h"
#include "sign/sign.h"
#include "sign/sign_simd.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.
#include "base/target_avx2_begin.h"

// The region includes BMI1, BMI2, LZCNT and POPCNT, which every processor
// with AVX2 has; they give the sampler's shifts and bit counts single
// instructions.

namespace ostrel {

namespace {

// The count of cdt_count (samplers.cpp) from four-lane comparisons.
// Unsigned order is signed order after flipping the top bit, so r >= entry
// is flip(r) > flip(entry) - 1 (no entry is 0); the padding lanes hold the
// largest int64, which no draw exceeds. The entries are placed in the four vectors so that
// the two saturating packs (which keep -1 and 0) leave the outcome of entry
// j in bytes 2j and 2j + 1. The entries increase, so the comparisons hold
// for a prefix of them and the byte mask is 2^(2 count) - 1: twice the count
// is its number of ones.
constexpr int64_t flip(uint64_t v) {
    return static_cast<int64_t>(v ^ (uint64_t{1} << 63));
}

constexpr bool no_zero_entry() {
    for (const uint64_t c : CDT)
        if (c == 0) return false;
    return true;
}
static_assert(no_zero_entry());

constexpr bool entries_increase() {
    for (size_t k = 1; k < CDT_SIZE; ++k)
        if (CDT[k] < CDT[k - 1]) return false;
    return true;
}
static_assert(entries_increase());
static_assert(CDT_SIZE <= 16);

constexpr int64_t below(size_t k) {
    return k < CDT_SIZE ? flip(CDT[k]) - 1 : INT64_MAX;
}

inline uint32_t cdt_count_avx2(uint64_t r) {
    // packs_epi32 and packs_epi16 work within 128-bit halves: entries 0-7
    // end in the low half of the bytes, 8-15 in the high half.
    const __m256i rv = _mm256_set1_epi64x(flip(r));
    const __m256i a =
        _mm256_cmpgt_epi64(rv, _mm256_setr_epi64x(below(0), below(1), below(8), below(9)));
    const __m256i b =
        _mm256_cmpgt_epi64(rv, _mm256_setr_epi64x(below(2), below(3), below(10), below(11)));
    const __m256i c =
        _mm256_cmpgt_epi64(rv, _mm256_setr_epi64x(below(4), below(5), below(12), below(13)));
    const __m256i d =
        _mm256_cmpgt_epi64(rv, _mm256_setr_epi64x(below(6), below(7), below(14), below(15)));
    const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
    return static_cast<uint32_t>(__builtin_popcount(mask)) / 2;
}

// Four words below 2^53 to doubles, exactly: the high 21 bits and the low 32
// bits become the mantissas of 2^84 + hi * 2^32 and 2^52 + lo, and the sum
// of the two after removing both offsets is exact at every step. A zero word
// gives +0.0 when rounding to nearest (the default, which both forms
// assume; rounding down would make it -0.0).
inline __m256d u53_to_double(__m256i x) {
    const __m256i hi = _mm256_srli_epi64(x, 32);
    const __m256i lo = _mm256_blend_epi32(x, _mm256_setzero_si256(), 0xAA);
    const __m256d dhi = _mm256_castsi256_pd(
        _mm256_or_si256(hi, _mm256_set1_epi64x(std::bit_cast<int64_t>(0x1p84))));
    const __m256d dlo = _mm256_castsi256_pd(
        _mm256_or_si256(lo, _mm256_set1_epi64x(std::bit_cast<int64_t>(0x1p52))));
    return _mm256_add_pd(_mm256_sub_pd(dhi, _mm256_set1_pd(0x1p84 + 0x1p52)), dlo);
}

// Bits set in each 64-bit lane, from a 16-entry table per nibble.
inline __m256i popcount64(__m256i x) {
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                           2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(x, nibble));
    const __m256i hi =
        _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    return _mm256_sad_epu8(_mm256_add_epi8(lo, hi), _mm256_setzero_si256());
}

// trailing_zeros128 of four consecutive (low, high) word pairs of C, as
// doubles. ~x & (x - 1) has one bit per trailing zero of x, 64 for x = 0.
inline __m256d trailing_zeros128_x4(const uint8_t* c) {
    const __m256i ones = _mm256_set1_epi64x(-1);
    const __m256i w01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
    const __m256i w23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 32));
    const __m256i t01 = popcount64(_mm256_andnot_si256(w01, _mm256_add_epi64(w01, ones)));
    const __m256i t23 = popcount64(_mm256_andnot_si256(w23, _mm256_add_epi64(w23, ones)));
    // The unpacks leave the pairs in the lane order 0, 2, 1, 3; the permute
    // below puts them back.
    const __m256i tlo = _mm256_unpacklo_epi64(t01, t23);
    const __m256i thi = _mm256_unpackhi_epi64(t01, t23);
    // A zero low word adds the high word's count; both zero gives 128, which
    // becomes 63.
    const __m256i lo_zero = _mm256_cmpeq_epi64(tlo, _mm256_set1_epi64x(64));
    __m256i k = _mm256_add_epi64(tlo, _mm256_and_si256(lo_zero, thi));
    const __m256i both_zero = _mm256_cmpeq_epi64(k, _mm256_set1_epi64x(128));
    k = _mm256_sub_epi64(k, _mm256_and_si256(both_zero, _mm256_set1_epi64x(128 - 63)));
    k = _mm256_permute4x64_epi64(k, 0xD8);
    // k < 2^52: the bits of 2^52 + k, less 2^52, exactly.
    const __m256i two52 = _mm256_set1_epi64x(std::bit_cast<int64_t>(0x1p52));
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(k, two52)), _mm256_set1_pd(0x1p52));
}

}  // namespace

// The same values as normaldist_scalar with the same operations on each
// element, four lanes at a time; the logarithms and the sine/cosine pairs
// are fmath.h's batch calls (four or eight lanes, by dispatch level). Three
// passes: angles and m, then radii (A, B and C are all read by its end);
// the sine/cosine pairs, the cosines into the upper half of out; the
// products, in place.
void normaldist_from_bytes_avx2(poly& out, std::span<const uint8_t, NORMALDIST_AB_BYTES> a,
                                std::span<const uint8_t, NORMALDIST_AB_BYTES> b,
                                std::span<const uint8_t, NORMALDIST_C_BYTES> c) {
    double theta[HALF];  // the angles, then their sines
    double v[HALF];      // m, then log(m), then the radii
    const __m256i low53 = _mm256_set1_epi64x(static_cast<int64_t>(LOW53));
    for (size_t i = 0; i < HALF; i += 4) {
        const __m256i u1 = _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&a[8 * i])), low53);
        const __m256d t = _mm256_mul_pd(u53_to_double(u1), _mm256_set1_pd(TWO_PI));
        _mm256_storeu_pd(&theta[i], _mm256_mul_pd(t, _mm256_set1_pd(TWO_M53)));
        const __m256i u2 = _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&b[8 * i])), low53);
        const __m256d m = _mm256_mul_pd(u53_to_double(u2), _mm256_set1_pd(TWO_M54));
        _mm256_storeu_pd(&v[i], _mm256_add_pd(m, _mm256_set1_pd(0.5)));
    }
    flog_batch(v);
    // e >= 0 (k ln2 >= 0 >= log m), so the vector root is std::sqrt's.
    for (size_t i = 0; i < HALF; i += 4) {
        const __m256d kl = _mm256_mul_pd(trailing_zeros128_x4(&c[16 * i]), _mm256_set1_pd(LN2));
        const __m256d e =
            _mm256_mul_pd(_mm256_sub_pd(kl, _mm256_loadu_pd(&v[i])), _mm256_set1_pd(RADIUS_SCALE));
        _mm256_storeu_pd(&v[i], _mm256_sqrt_pd(e));
    }
    // Every word of A and B (out's bytes) has been read.
    const std::span<double, HALF> cosines(out.data() + HALF, HALF);
    fsincos_batch(theta, cosines, theta);
    // Block i reads cosines i..i+3 (entries HALF + i..) and writes entries
    // 2i..2i+7, which lie below the next unread cosine (HALF + i + 4) for
    // every block.
    for (size_t i = 0; i < HALF; i += 4) {
        const __m256d r = _mm256_loadu_pd(&v[i]);
        const __m256d co = _mm256_mul_pd(r, _mm256_loadu_pd(&cosines[i]));
        const __m256d sn = _mm256_mul_pd(r, _mm256_loadu_pd(&theta[i]));
        double* o = &out[2 * i];
        const __m256d lo = _mm256_unpacklo_pd(co, sn);  // c0 s0 c2 s2
        const __m256d hi = _mm256_unpackhi_pd(co, sn);  // c1 s1 c3 s3
        _mm256_storeu_pd(o, _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(o + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    wipe_obj(theta);
    wipe_obj(v);
}

namespace {

OSTREL_SAMPLERZ_LOOP(samplerZ_loop_avx2, cdt_count_avx2)

}  // namespace

int32_t samplerZ_avx2(prng_state& rng, double x) {
    uint64_t pos = start_position<false>(rng);
    const int32_t z = samplerZ_loop_avx2<false>(rng, pos, x);
    rng.pos = pos;
    return z;
}

// The whole polynomial in one function, so that the sampler loop is inlined
// rather than called (and its frame set up) per coefficient.
void sample_discrete_gauss_avx2(prng_state& rng, poly& p) {
    uint64_t pos = start_position<true>(rng);
    for (size_t i = 0; i < N; ++i) {
        p[i] = static_cast<double>(samplerZ_loop_avx2<true>(rng, pos, p[i]));
    }
    rng.pos = pos;
    prng_wipe_spills();
}

}  // namespace ostrel

#include "base/target_end.h"

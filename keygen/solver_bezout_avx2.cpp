// The AVX2 form of the GCD's top-word search over 62-bit limbs, four limbs
// per vector: one pass collects the non-zero words of a | b as bit masks,
// the highest one is found with leading-zero counts, and a second pass picks
// its two words by comparing every limb index with it. No branch or memory
// index depends on the data; the result equals the scalar search's.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "keygen/solver.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.
#include "base/target_avx2_begin.h"

namespace ostrel {

namespace {

constexpr uint64_t M31 = 0x7FFFFFFF;
constexpr uint64_t M62 = (uint64_t{1} << 62) - 1;

// All-ones in the lanes of the limbs i .. i+3 that exist (a function of L
// only), for the masked loads.
inline __m256i lanes_at(size_t i, size_t L) {
    const auto left = static_cast<int64_t>(L - i);
    const __m256i idx = _mm256_setr_epi64x(0, 1, 2, 3);
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(left), idx);
}

inline __m256i load4(const uint64_t* d, __m256i k) {
    return _mm256_maskload_epi64(reinterpret_cast<const long long*>(d), k);
}

// Bit j set when lane j of x is non-zero.
inline uint64_t nonzero_lanes(__m256i x) {
    const __m256i z = _mm256_cmpeq_epi64(x, _mm256_setzero_si256());
    return static_cast<uint64_t>(_mm256_movemask_pd(_mm256_castsi256_pd(z))) ^ 0xF;
}

// Index of the highest set bit of the bitmap m (words of 64 bits), or -1.
inline int64_t top_bit(const uint64_t* m, size_t words) {
    int64_t r = -1;
    for (size_t w = 0; w < words; ++w) {
        const uint64_t x = m[w];
        const uint64_t nz = 0 - ((x | (0 - x)) >> 63);
        const auto at = static_cast<int64_t>(64 * w + 63) - static_cast<int64_t>(_lzcnt_u64(x));
        r = static_cast<int64_t>((static_cast<uint64_t>(r) & ~nz) |
                                 (static_cast<uint64_t>(at) & nz));
    }
    return r;
}

}  // namespace

void zint_top_limbs_avx2(uint64_t& a_hi, uint64_t& b_hi, const uint64_t* a, const uint64_t* b,
                         size_t L) {
    // Bit i of hi: word 2i + 1 (bits 31..61 of limb i) of a or b is non-zero;
    // bit i of lo: word 2i (bits 0..30), word 0 left out.
    constexpr size_t MASK_WORDS = (ZINT_TOP_LIMBS_MAX + 63) / 64;
    uint64_t hi[MASK_WORDS] = {};
    uint64_t lo[MASK_WORDS] = {};
    const __m256i top_half = _mm256_set1_epi64x(static_cast<int64_t>(M62 & ~M31));
    const __m256i low_half = _mm256_set1_epi64x(static_cast<int64_t>(M31));
    for (size_t i = 0; i < L; i += 4) {
        const __m256i k = lanes_at(i, L);
        const __m256i o = _mm256_or_si256(load4(a + i, k), load4(b + i, k));
        hi[i / 64] |= nonzero_lanes(_mm256_and_si256(o, top_half)) << (i % 64);
        lo[i / 64] |= nonzero_lanes(_mm256_and_si256(o, low_half)) << (i % 64);
    }
    lo[0] &= ~uint64_t{1};
    const size_t words = (L + 63) / 64;
    const int64_t ih = top_bit(hi, words);
    const int64_t il = top_bit(lo, words);
    // As in the AVX-512 form: limb ih itself when ih >= il (limb 0 when
    // neither exists), else the low word of limb il over the high word of
    // limb il - 1.
    const uint64_t use_hi = 0 - (static_cast<uint64_t>(il - ih - 1) >> 63);
    const uint64_t ih0 = static_cast<uint64_t>(ih) & ~static_cast<uint64_t>(ih >> 63);
    const auto t = static_cast<int64_t>((ih0 & use_hi) | (static_cast<uint64_t>(il) & ~use_hi));
    const __m256i vt = _mm256_set1_epi64x(t);
    const __m256i vhi = _mm256_set1_epi64x(static_cast<int64_t>(use_hi));
    const __m256i m62 = _mm256_set1_epi64x(static_cast<int64_t>(M62));
    __m256i idx = _mm256_setr_epi64x(0, 1, 2, 3);
    const __m256i four = _mm256_set1_epi64x(4);
    __m256i prev_a = _mm256_setzero_si256();
    __m256i prev_b = _mm256_setzero_si256();
    __m256i acc_a = _mm256_setzero_si256();
    __m256i acc_b = _mm256_setzero_si256();
    for (size_t i = 0; i < L; i += 4) {
        const __m256i k = lanes_at(i, L);
        const __m256i va = load4(a + i, k);
        const __m256i vb = load4(b + i, k);
        // Limb j - 1 in lane j: the lanes rotated up by one, lane 0 from the
        // top lane of the previous vector.
        const __m256i pa = _mm256_blend_epi32(_mm256_permute4x64_epi64(va, 0x93),
                                              _mm256_permute4x64_epi64(prev_a, 0xFF), 0x03);
        const __m256i pb = _mm256_blend_epi32(_mm256_permute4x64_epi64(vb, 0x93),
                                              _mm256_permute4x64_epi64(prev_b, 0xFF), 0x03);
        const __m256i sa = _mm256_and_si256(
            _mm256_or_si256(_mm256_slli_epi64(va, 31), _mm256_srli_epi64(pa, 31)), m62);
        const __m256i sb = _mm256_and_si256(
            _mm256_or_si256(_mm256_slli_epi64(vb, 31), _mm256_srli_epi64(pb, 31)), m62);
        const __m256i ca = _mm256_or_si256(_mm256_and_si256(vhi, va), _mm256_andnot_si256(vhi, sa));
        const __m256i cb = _mm256_or_si256(_mm256_and_si256(vhi, vb), _mm256_andnot_si256(vhi, sb));
        const __m256i eq = _mm256_cmpeq_epi64(idx, vt);
        acc_a = _mm256_or_si256(acc_a, _mm256_and_si256(eq, ca));
        acc_b = _mm256_or_si256(acc_b, _mm256_and_si256(eq, cb));
        prev_a = va;
        prev_b = vb;
        idx = _mm256_add_epi64(idx, four);
    }
    alignas(32) uint64_t ra[4];
    alignas(32) uint64_t rb[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(ra), acc_a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(rb), acc_b);
    a_hi = ra[0] | ra[1] | ra[2] | ra[3];
    b_hi = rb[0] | rb[1] | rb[2] | rb[3];
}

}  // namespace ostrel

#include "base/target_end.h"

// The AVX-512 form of the GCD's top-word search over 62-bit limbs: one pass
// collects the non-zero words of a | b as bit masks, the highest one is
// found with leading-zero counts, and a second pass picks its two words by
// comparing every limb index with it. No branch or memory index depends on
// the data; the result equals the scalar search's.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "keygen/solver.h"

// Every function below is compiled for AVX-512; the headers above keep the baseline.
#include "base/target_avx512_begin.h"

namespace ostrel {

// GCC 12 reports the self-initialised placeholder of its own 512-bit
// intrinsic headers (_mm512_undefined_epi32) as uninitialised here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

constexpr uint64_t M31 = 0x7FFFFFFF;
constexpr uint64_t M62 = (uint64_t{1} << 62) - 1;

// The lanes of the limbs i .. i+7 that exist (a function of L only).
inline __mmask8 lanes_at(size_t i, size_t L) {
    const size_t left = L - i;
    return left >= 8 ? __mmask8(0xFF) : __mmask8((1u << left) - 1);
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

void zint_top_limbs_avx512(uint64_t& a_hi, uint64_t& b_hi, const uint64_t* a, const uint64_t* b,
                           size_t L) {
    // Bit i of hi: word 2i + 1 (bits 31..61 of limb i) of a or b is non-zero;
    // bit i of lo: word 2i (bits 0..30), word 0 left out.
    constexpr size_t MASK_WORDS = (ZINT_TOP_LIMBS_MAX + 63) / 64;
    uint64_t hi[MASK_WORDS] = {};
    uint64_t lo[MASK_WORDS] = {};
    const __m512i top_half = _mm512_set1_epi64(static_cast<int64_t>(M62 & ~M31));
    const __m512i low_half = _mm512_set1_epi64(static_cast<int64_t>(M31));
    for (size_t i = 0; i < L; i += 8) {
        const __mmask8 k = lanes_at(i, L);
        const __m512i o =
            _mm512_or_si512(_mm512_maskz_loadu_epi64(k, a + i), _mm512_maskz_loadu_epi64(k, b + i));
        hi[i / 64] |= static_cast<uint64_t>(_mm512_test_epi64_mask(o, top_half)) << (i % 64);
        lo[i / 64] |= static_cast<uint64_t>(_mm512_test_epi64_mask(o, low_half)) << (i % 64);
    }
    lo[0] &= ~uint64_t{1};
    const size_t words = (L + 63) / 64;
    const int64_t ih = top_bit(hi, words);
    const int64_t il = top_bit(lo, words);
    // The top word is 2*ih + 1 when ih >= il: its two words are limb ih
    // itself. Otherwise it is 2*il (il >= 1): the low word of limb il over
    // the high word of limb il - 1. With no non-zero word above word 0 both
    // are -1 and limb 0 (whose high word is zero) is word 0.
    const uint64_t use_hi = 0 - (static_cast<uint64_t>(il - ih - 1) >> 63);
    const uint64_t ih0 = static_cast<uint64_t>(ih) & ~static_cast<uint64_t>(ih >> 63);
    const auto t = static_cast<int64_t>((ih0 & use_hi) | (static_cast<uint64_t>(il) & ~use_hi));
    const __m512i vt = _mm512_set1_epi64(t);
    const __m512i vhi = _mm512_set1_epi64(static_cast<int64_t>(use_hi));
    const __m512i m62 = _mm512_set1_epi64(static_cast<int64_t>(M62));
    __m512i idx = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512i eight = _mm512_set1_epi64(8);
    __m512i prev_a = _mm512_setzero_si512();
    __m512i prev_b = _mm512_setzero_si512();
    __m512i acc_a = _mm512_setzero_si512();
    __m512i acc_b = _mm512_setzero_si512();
    for (size_t i = 0; i < L; i += 8) {
        const __mmask8 k = lanes_at(i, L);
        const __m512i va = _mm512_maskz_loadu_epi64(k, a + i);
        const __m512i vb = _mm512_maskz_loadu_epi64(k, b + i);
        // Limb j - 1 in lane j.
        const __m512i pa = _mm512_alignr_epi64(va, prev_a, 7);
        const __m512i pb = _mm512_alignr_epi64(vb, prev_b, 7);
        const __m512i sa = _mm512_and_si512(
            _mm512_or_si512(_mm512_slli_epi64(va, 31), _mm512_srli_epi64(pa, 31)), m62);
        const __m512i sb = _mm512_and_si512(
            _mm512_or_si512(_mm512_slli_epi64(vb, 31), _mm512_srli_epi64(pb, 31)), m62);
        const __m512i ca = _mm512_ternarylogic_epi64(vhi, va, sa, 0xCA);  // vhi ? va : sa
        const __m512i cb = _mm512_ternarylogic_epi64(vhi, vb, sb, 0xCA);
        const __mmask8 eq = _mm512_cmpeq_epi64_mask(idx, vt);
        acc_a = _mm512_mask_or_epi64(acc_a, eq, acc_a, ca);
        acc_b = _mm512_mask_or_epi64(acc_b, eq, acc_b, cb);
        prev_a = va;
        prev_b = vb;
        idx = _mm512_add_epi64(idx, eight);
    }
    a_hi = static_cast<uint64_t>(_mm512_reduce_or_epi64(acc_a));
    b_hi = static_cast<uint64_t>(_mm512_reduce_or_epi64(acc_b));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace ostrel

#include "base/target_end.h"

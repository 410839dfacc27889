// The AVX2 form of the centred reduction of poly/poly_fixed.cpp.
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "poly/poly_simd.h"
#include "poly/types.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.
#include "base/target_avx2_begin.h"

namespace ostrel {

namespace {

// The centred result in four lanes, reached another way: r = v - k*Q with k
// the integer nearest fl(v * (1/Q)). That product is within 2^-25 of v/Q for
// |v| < 2^40, so |r| <= 6144.5 + 4e-4 < 6145, and r is exact (k*Q is below
// 2^53 and r is a small multiple of v's ulp). fmod followed by the shift
// gives (-6145, 6144] for v >= 0 and [-6144, 6145) for v < 0, so one step
// finishes: r - Q when v >= 0 and r > 6144, r + Q when v < 0 and r < -6144
// (after that step r is never 0). A zero r takes the sign of v, as fmod's
// zero does. Every lane gets exactly the value the scalar route gives.
inline __m256d recenter_quad(__m256d v) {
    const __m256d q = _mm256_set1_pd(RECENTER_Q);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d k = _mm256_round_pd(_mm256_mul_pd(v, _mm256_set1_pd(RECENTER_INV_Q)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256d r = _mm256_sub_pd(v, _mm256_mul_pd(k, q));
    const __m256d v_nonneg = _mm256_cmp_pd(v, zero, _CMP_GE_OS);
    const __m256d above =
        _mm256_and_pd(v_nonneg, _mm256_cmp_pd(r, _mm256_set1_pd(RECENTER_HALF), _CMP_GT_OS));
    const __m256d below =
        _mm256_andnot_pd(v_nonneg, _mm256_cmp_pd(r, _mm256_set1_pd(-RECENTER_HALF), _CMP_LT_OS));
    r = _mm256_add_pd(_mm256_sub_pd(r, _mm256_and_pd(above, q)), _mm256_and_pd(below, q));
    const __m256d r_zero = _mm256_cmp_pd(r, zero, _CMP_EQ_OQ);
    return _mm256_or_pd(r, _mm256_and_pd(r_zero, _mm256_and_pd(v, sign)));
}

// Eight entries a step, as two independent quads. A group holding a huge or
// non-finite value is left as it is and marked; the marked groups then go
// through the scalar code, outside the vector loop, so that the loop makes
// no call (across which its constants would not stay in registers). With
// DIFF each entry is first replaced by a - p (a == nullptr: 0.0 - p).
template <bool DIFF>
void recenter_avx2(poly& p, const poly* a) {
    const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d limit = _mm256_set1_pd(RECENTER_FAST_LIMIT);
    const __m256d zero = _mm256_setzero_pd();
    constexpr size_t GROUPS = N / 8;
    uint64_t slow[GROUPS / 64] = {};
    for (size_t g = 0; g < GROUPS; ++g) {
        const size_t i = 8 * g;
        __m256d v0 = _mm256_loadu_pd(p.data() + i);
        __m256d v1 = _mm256_loadu_pd(p.data() + i + 4);
        if constexpr (DIFF) {
            v0 = _mm256_sub_pd(a ? _mm256_loadu_pd(a->data() + i) : zero, v0);
            v1 = _mm256_sub_pd(a ? _mm256_loadu_pd(a->data() + i + 4) : zero, v1);
        }
        const __m256d ok =
            _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(v0, abs_mask), limit, _CMP_LT_OS),
                          _mm256_cmp_pd(_mm256_and_pd(v1, abs_mask), limit, _CMP_LT_OS));
        if (_mm256_movemask_pd(ok) == 0xF) [[likely]] {
            _mm256_storeu_pd(p.data() + i, recenter_quad(v0));
            _mm256_storeu_pd(p.data() + i + 4, recenter_quad(v1));
        } else {
            slow[g / 64] |= uint64_t{1} << (g % 64);
        }
    }
    for (size_t w = 0; w < GROUPS / 64; ++w) {
        for (uint64_t bits = slow[w]; bits != 0; bits &= bits - 1) {
            const size_t i = 8 * (64 * w + static_cast<size_t>(std::countr_zero(bits)));
            for (size_t j = i; j < i + 8; j++) {
                if constexpr (DIFF) p[j] = (a ? (*a)[j] : 0.0) - p[j];
                p[j] = recenter_one(p[j]);
            }
        }
    }
}
static_assert(N % 512 == 0);

}  // namespace

void poly_recenter_avx2(poly& p) {
    recenter_avx2<false>(p, nullptr);
}

void poly_recenter_diff_avx2(poly& p, const poly* a) {
    recenter_avx2<true>(p, a);
}

}  // namespace ostrel

#include "base/target_end.h"

// The fused signing precomputation compiled for AVX2: the slot loop of
// precomp_simd.h, which the compiler runs four slots per instruction here.
// Lanes do the scalar operations (no contraction, no reassociation), and
// division and square root are correctly rounded.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "keygen/keygen.h"
#include "keygen/precomp_simd.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.
#include "base/target_avx2_begin.h"

namespace ostrel {

namespace {

// The widths' square roots four at a time, real halves only: every
// imaginary entry is +0, -0 or a quiet NaN (the imaginary part of a real
// constant over a real slot norm), and on x86 the square root of each of
// those is the operand itself, bit for bit. Returns whether every root is
// positive and at most hi.
bool sqrt_real_halves(poly& p, double hi) {
    const __m256d zero = _mm256_setzero_pd(), vhi = _mm256_set1_pd(hi);
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (size_t i = 0; i < HALF; i += 4) {
        const __m256d r = _mm256_sqrt_pd(_mm256_loadu_pd(&p[i]));
        _mm256_storeu_pd(&p[i], r);
        good = _mm256_and_pd(good, _mm256_and_pd(_mm256_cmp_pd(zero, r, _CMP_LT_OQ),
                                                 _mm256_cmp_pd(r, vhi, _CMP_LE_OQ)));
    }
    return _mm256_movemask_pd(good) == 0xF;
}

}  // namespace

void precomp_all_avx2(secret_key& sk) {
    for (size_t k = 0; k < HALF; ++k) precomp_slot(sk, k);
    // Only the roots are wanted here, not the bound.
    (void)sqrt_real_halves(sk.sigma1, 0.0);
    (void)sqrt_real_halves(sk.sigma2, 0.0);
}

bool precomp_checked_avx2(secret_key& sk, const precomp_bounds& lim) {
    uint64_t bad = 0;
    for (size_t k = 0; k < HALF; ++k) bad |= precomp_slot<true>(sk, k, &lim);
    bool ok = bad == 0;
    ok &= sqrt_real_halves(sk.sigma1, lim.sigma_max);
    ok &= sqrt_real_halves(sk.sigma2, lim.sigma_max);
    return ok;
}

}  // namespace ostrel

#include "base/target_end.h"

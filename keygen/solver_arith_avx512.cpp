// The AVX-512 forms of the solver arithmetic: the tables of the table
// reductions, sixteen entries at a time, the sum of word products behind
// those reductions, and the Garner step of the CRT rebuild on eight
// integers at once. Integer work only; every result equals the scalar
// form's.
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

// Sixteen lanes of modp_montmul, each lane the scalar formula itself.
inline __m512i montmul16(__m512i a, __m512i b, __m512i p, __m512i pinv) {
    const __m512i m31 = _mm512_set1_epi32(0x7FFFFFFF);
    const __m512i z_even = _mm512_mul_epu32(a, b);
    const __m512i z_odd = _mm512_mul_epu32(_mm512_srli_epi64(a, 32), _mm512_srli_epi64(b, 32));
    // z*pinv mod 2^31 depends only on the low word of z.
    const __m512i w = _mm512_and_si512(_mm512_mullo_epi32(_mm512_mullo_epi32(a, b), pinv), m31);
    const __m512i w_even = _mm512_mul_epu32(w, p);
    const __m512i w_odd = _mm512_mul_epu32(_mm512_srli_epi64(w, 32), p);
    const __m512i r_even = _mm512_srli_epi64(_mm512_add_epi64(z_even, w_even), 31);
    const __m512i r_odd = _mm512_slli_epi64(_mm512_add_epi64(z_odd, w_odd), 1);
    const __m512i r = _mm512_mask_blend_epi32(0xAAAA, r_even, r_odd);
    const __m512i d = _mm512_sub_epi32(r, p);
    return _mm512_add_epi32(d, _mm512_and_si512(p, _mm512_srai_epi32(d, 31)));
}

}  // namespace

// Entries from 32 on of zint_mod_table, sixteen per step:
// mw[i + j] = mw[i - 16 + j]*2^(31*16) mod p, the factor applied as a
// Montgomery product by mw[17] = 2^(31*17) mod p.
void zint_mod_table_tail_avx512(uint32_t* mw, size_t len, uint32_t p, uint32_t pinv) {
    const __m512i vp = _mm512_set1_epi32(static_cast<int>(p));
    const __m512i vpinv = _mm512_set1_epi32(static_cast<int>(pinv));
    const __m512i c = _mm512_set1_epi32(static_cast<int>(mw[17]));
    size_t i = 32;
    for (; i + 16 <= len; i += 16) {
        _mm512_storeu_si512(mw + i, montmul16(_mm512_loadu_si512(mw + i - 16), c, vp, vpinv));
    }
    for (; i < len; ++i) mw[i] = modp_montmul(mw[i - 4], mw[5], p, pinv);
}

// Sum of d[i]*mw[i] for i < len (a multiple of 8), exactly: eight 64-bit
// products per step, their low and high 32-bit halves summed apart.
unsigned __int128 zint_word_product_sum_avx512(const uint32_t* d, size_t len, const uint32_t* mw) {
    const __m512i low = _mm512_set1_epi64(0xFFFFFFFF);
    __m512i acc_lo = _mm512_setzero_si512();
    __m512i acc_hi = _mm512_setzero_si512();
    for (size_t i = 0; i < len; i += 8) {
        const __m512i x =
            _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i)));
        const __m512i m =
            _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mw + i)));
        const __m512i z = _mm512_mul_epu32(x, m);
        acc_lo = _mm512_add_epi64(acc_lo, _mm512_and_si512(z, low));
        acc_hi = _mm512_add_epi64(acc_hi, _mm512_srli_epi64(z, 32));
    }
    alignas(64) uint64_t l[8];
    alignas(64) uint64_t h[8];
    _mm512_store_si512(l, acc_lo);
    _mm512_store_si512(h, acc_hi);
    unsigned __int128 sl = 0;
    unsigned __int128 sh = 0;
    for (size_t j = 0; j < 8; ++j) {
        sl += l[j];
        sh += h[j];
    }
    return sl + (sh << 32);
}

// Eight integers held lane by lane, one 64-bit lane each: the table
// reduction as exact sums of products (low and high halves apart), the
// per-integer factors in scalar code, then eight carry chains side by side
// for x + tmp*factor.
void zint_crt_step_x8_avx512(uint32_t* x, size_t u, const uint32_t* mw, const uint32_t* tmp,
                             uint32_t p, uint32_t pinv, uint32_t R2, uint32_t s) {
    const __m512i low = _mm512_set1_epi64(0xFFFFFFFF);
    const __m512i m31 = _mm512_set1_epi64(0x7FFFFFFF);
    __m512i acc_lo = _mm512_setzero_si512();
    __m512i acc_hi = _mm512_setzero_si512();
    for (size_t i = 0; i < u; ++i) {
        const __m512i w =
            _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 8 * i)));
        const __m512i z = _mm512_mul_epu32(w, _mm512_set1_epi64(mw[i]));
        acc_lo = _mm512_add_epi64(acc_lo, _mm512_and_si512(z, low));
        acc_hi = _mm512_add_epi64(acc_hi, _mm512_srli_epi64(z, 32));
    }
    alignas(64) uint64_t l[8];
    alignas(64) uint64_t h[8];
    alignas(64) uint64_t r[8];
    _mm512_store_si512(l, acc_lo);
    _mm512_store_si512(h, acc_hi);
    for (size_t j = 0; j < 8; ++j) {
        const unsigned __int128 a =
            static_cast<unsigned __int128>(l[j]) + (static_cast<unsigned __int128>(h[j]) << 32);
        const uint32_t xq = zint_reduce_product_sum(a, p, pinv, R2);
        r[j] = modp_montmul(s, modp_diff(x[8 * u + j], xq, p), p, pinv);
    }
    const __m512i xr = _mm512_load_si512(r);
    __m512i c = _mm512_setzero_si512();
    for (size_t i = 0; i < u; ++i) {
        __m256i* wp = reinterpret_cast<__m256i*>(x + 8 * i);
        const __m512i w = _mm512_cvtepu32_epi64(_mm256_loadu_si256(wp));
        const __m512i z = _mm512_add_epi64(
            _mm512_add_epi64(w, _mm512_mul_epu32(_mm512_set1_epi64(tmp[i]), xr)), c);
        c = _mm512_srli_epi64(z, 31);
        _mm256_storeu_si256(wp, _mm512_cvtepi64_epi32(_mm512_and_si512(z, m31)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + 8 * u), _mm512_cvtepi64_epi32(c));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace ostrel

#include "base/target_end.h"

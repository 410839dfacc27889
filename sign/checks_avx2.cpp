// The AVX2 forms of the linear checks: the same arithmetic lane by lane,
// with an all-ones mask of lanes still good, and the integer loops of
// checks_body.h compiled here, where the compiler vectorises them.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "sign/checks.h"
#include "sign/checks_body.h"
#include "sign/sign_simd.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.
#include "base/target_avx2_begin.h"

namespace ostrel {

OSTREL_INTEGER_LOOPS(avx2)

namespace {

inline __m256d abs4(__m256d x) {
    return _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
}

inline __m256d le(__m256d a, __m256d b) {
    return _mm256_cmp_pd(a, b, _CMP_LE_OQ);
}

inline bool all_good(__m256d good) {
    return _mm256_movemask_pd(good) == 0xF;
}

inline __m256d sq(const double* p) {
    const __m256d v = _mm256_loadu_pd(p);
    return _mm256_mul_pd(v, v);
}

}  // namespace

// The bytes of a stored polynomial are its doubles on this processor.
bool round_to_integers_avx2(int32_poly& out, const double* p, double tol, double lo, double hi) {
    const __m256d magic = _mm256_set1_pd(ROUND_MAGIC), vt = _mm256_set1_pd(tol);
    const __m256d vlo = _mm256_set1_pd(lo), vhi = _mm256_set1_pd(hi);
    const __m256i low_words = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (size_t i = 0; i < N; i += 4) {
        const __m256d x = _mm256_loadu_pd(&p[i]);
        const __m256d y = _mm256_add_pd(x, magic);
        const __m256d r = _mm256_sub_pd(y, magic);
        // One AND into the running mask per step keeps its chain short.
        const __m256d in_range = _mm256_and_pd(le(vlo, r), le(r, vhi));
        good = _mm256_and_pd(good, _mm256_and_pd(le(abs4(_mm256_sub_pd(x, r)), vt), in_range));
        const __m256i w = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(y), low_words);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[i]), _mm256_castsi256_si128(w));
    }
    return all_good(good);
}

// Sixteen entries a step: the rounding and its checks four lanes at a
// time as above, the integers narrowed to 16 bits for the residues and to 8
// for the bytes (the narrowing saturates, which changes nothing for the
// integers in range that a true result has).
bool round_to_small_avx2(small_poly& out, modq_poly& residues, const poly& p, double tol, double lo,
                         double hi) {
    const __m256d magic = _mm256_set1_pd(ROUND_MAGIC), vt = _mm256_set1_pd(tol);
    const __m256d vlo = _mm256_set1_pd(lo), vhi = _mm256_set1_pd(hi);
    const __m256i low_words = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i q = _mm_set1_epi16(static_cast<short>(Q));
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const auto four = [&](size_t i) {
        const __m256d x = _mm256_loadu_pd(&p[i]);
        const __m256d y = _mm256_add_pd(x, magic);
        const __m256d r = _mm256_sub_pd(y, magic);
        const __m256d in_range = _mm256_and_pd(le(vlo, r), le(r, vhi));
        good = _mm256_and_pd(good, _mm256_and_pd(le(abs4(_mm256_sub_pd(x, r)), vt), in_range));
        return _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(y), low_words));
    };
    const auto residues8 = [&](__m128i w) {
        return _mm_add_epi16(w, _mm_and_si128(_mm_srai_epi16(w, 15), q));
    };
    for (size_t i = 0; i < N; i += 16) {
        const __m128i a = four(i), b = four(i + 4), c = four(i + 8), d = four(i + 12);
        const __m128i ab = _mm_packs_epi32(a, b), cd = _mm_packs_epi32(c, d);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&residues[i]), residues8(ab));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&residues[i + 8]), residues8(cd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[i]), _mm_packs_epi16(ab, cd));
    }
    return all_good(good);
}

bool all_within_avx2(const poly& p, double bound) {
    const __m256d vb = _mm256_set1_pd(bound);
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (size_t i = 0; i < N; i += 4) {
        good = _mm256_and_pd(good, le(abs4(_mm256_loadu_pd(&p[i])), vb));
    }
    return all_good(good);
}

// Chains 0-3 and 4-7 in the lanes of two vectors.
double norm_sum_interleaved_avx2(const poly& x, const poly& y) {
    __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
    for (size_t i = 0; i < N; i += 8) {
        lo = _mm256_add_pd(lo, _mm256_add_pd(sq(&x[i]), sq(&y[i])));
        hi = _mm256_add_pd(hi, _mm256_add_pd(sq(&x[i + 4]), sq(&y[i + 4])));
    }
    double acc[8];
    _mm256_storeu_pd(acc, lo);
    _mm256_storeu_pd(acc + 4, hi);
    return chains_total(acc);
}

bool slot_norms_within_avx2(const poly& a, const poly& b, double lo, double hi) {
    const __m256d vlo = _mm256_set1_pd(lo), vhi = _mm256_set1_pd(hi);
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (size_t k = 0; k < HALF; k += 4) {
        const __m256d na = _mm256_add_pd(sq(&a[k]), sq(&a[k + HALF]));
        const __m256d nb = _mm256_add_pd(sq(&b[k]), sq(&b[k + HALF]));
        const __m256d n = _mm256_add_pd(na, nb);
        good = _mm256_and_pd(good, _mm256_and_pd(le(vlo, n), le(n, vhi)));
    }
    return all_good(good);
}

bool widths_within_avx2(const poly& s, double hi) {
    const __m256d zero = _mm256_setzero_pd(), vhi = _mm256_set1_pd(hi);
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (size_t k = 0; k < HALF; k += 4) {
        const __m256d v = _mm256_loadu_pd(&s[k]);
        good = _mm256_and_pd(good, _mm256_and_pd(_mm256_cmp_pd(zero, v, _CMP_LT_OQ), le(v, vhi)));
    }
    for (size_t k = HALF; k < N; k += 4) {
        good = _mm256_and_pd(good, _mm256_cmp_pd(_mm256_loadu_pd(&s[k]), zero, _CMP_EQ_OQ));
    }
    return all_good(good);
}

bool slot_identity_holds_avx2(const poly& f, const poly& g, const poly& F, const poly& G,
                              double target, double tol) {
    const __m256d vt = _mm256_set1_pd(target), vtol = _mm256_set1_pd(tol);
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (size_t k = 0; k < HALF; k += 4) {
        const size_t i = k + HALF;
        const __m256d fr = _mm256_loadu_pd(&f[k]), fi = _mm256_loadu_pd(&f[i]);
        const __m256d gr = _mm256_loadu_pd(&g[k]), gi = _mm256_loadu_pd(&g[i]);
        const __m256d Fr = _mm256_loadu_pd(&F[k]), Fi = _mm256_loadu_pd(&F[i]);
        const __m256d Gr = _mm256_loadu_pd(&G[k]), Gi = _mm256_loadu_pd(&G[i]);
        const __m256d re =
            _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(fr, Gr), _mm256_mul_pd(fi, Gi)),
                          _mm256_sub_pd(_mm256_mul_pd(gr, Fr), _mm256_mul_pd(gi, Fi)));
        const __m256d im =
            _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(fr, Gi), _mm256_mul_pd(fi, Gr)),
                          _mm256_add_pd(_mm256_mul_pd(gr, Fi), _mm256_mul_pd(gi, Fr)));
        good = _mm256_and_pd(good, le(abs4(_mm256_sub_pd(re, vt)), vtol));
        good = _mm256_and_pd(good, le(abs4(im), vtol));
    }
    return all_good(good);
}

}  // namespace ostrel

#include "base/target_end.h"

// The AVX2 forms of the FFT layer (poly/fft.cpp): four slots (or four
// butterflies) per instruction. Each lane runs exactly the scalar sequence
// (same operations, same grouping, no fused multiply-add; negation is a
// sign-bit flip like scalar unary minus), so the results are identical bit
// for bit. The slot counts are multiples of four; poly/fft.cpp sends smaller
// cases to the scalar code.
#include <immintrin.h>

#include <cstddef>

#include "poly/fft.h"
#include "poly/poly_simd.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.
#include "base/target_avx2_begin.h"

namespace ostrel {

namespace {

inline __m256d neg4(__m256d x) {
    return _mm256_xor_pd(x, _mm256_set1_pd(-0.0));
}

// (a_re, a_im) * (b_re, b_im) lane by lane.
inline void cmul4(__m256d& d_re, __m256d& d_im, __m256d a_re, __m256d a_im, __m256d b_re,
                  __m256d b_im) {
    const __m256d re = _mm256_sub_pd(_mm256_mul_pd(a_re, b_re), _mm256_mul_pd(a_im, b_im));
    const __m256d im = _mm256_add_pd(_mm256_mul_pd(a_re, b_im), _mm256_mul_pd(a_im, b_re));
    d_re = re;
    d_im = im;
}

void fft_stage_avx2(double* f, size_t hn, size_t t, size_t m) {
    const size_t ht = t >> 1;
    const size_t hm = m >> 1;
    for (size_t i1 = 0, j1 = 0; i1 < hm; i1++, j1 += t) {
        const __m256d s_re = _mm256_set1_pd(fpr_gm_tab[(m + i1) << 1]);
        const __m256d s_im = _mm256_set1_pd(fpr_gm_tab[((m + i1) << 1) + 1]);
        for (size_t j = j1; j < j1 + ht; j += 4) {
            const __m256d x_re = _mm256_loadu_pd(f + j);
            const __m256d x_im = _mm256_loadu_pd(f + j + hn);
            __m256d y_re = _mm256_loadu_pd(f + j + ht);
            __m256d y_im = _mm256_loadu_pd(f + j + ht + hn);
            cmul4(y_re, y_im, y_re, y_im, s_re, s_im);
            _mm256_storeu_pd(f + j, _mm256_add_pd(x_re, y_re));
            _mm256_storeu_pd(f + j + hn, _mm256_add_pd(x_im, y_im));
            _mm256_storeu_pd(f + j + ht, _mm256_sub_pd(x_re, y_re));
            _mm256_storeu_pd(f + j + ht + hn, _mm256_sub_pd(x_im, y_im));
        }
    }
}

void ifft_stage_avx2(double* f, size_t hn, size_t t, size_t hm) {
    const size_t dt = t << 1;
    for (size_t i1 = 0, j1 = 0; j1 < hn; i1++, j1 += dt) {
        const __m256d s_re = _mm256_set1_pd(fpr_gm_tab[(hm + i1) << 1]);
        const __m256d s_im = _mm256_set1_pd(-fpr_gm_tab[((hm + i1) << 1) + 1]);
        for (size_t j = j1; j < j1 + t; j += 4) {
            const __m256d x_re = _mm256_loadu_pd(f + j);
            const __m256d x_im = _mm256_loadu_pd(f + j + hn);
            const __m256d y_re = _mm256_loadu_pd(f + j + t);
            const __m256d y_im = _mm256_loadu_pd(f + j + t + hn);
            _mm256_storeu_pd(f + j, _mm256_add_pd(x_re, y_re));
            _mm256_storeu_pd(f + j + hn, _mm256_add_pd(x_im, y_im));
            __m256d d_re = _mm256_sub_pd(x_re, y_re);
            __m256d d_im = _mm256_sub_pd(x_im, y_im);
            cmul4(d_re, d_im, d_re, d_im, s_re, s_im);
            _mm256_storeu_pd(f + j + t, d_re);
            _mm256_storeu_pd(f + j + t + hn, d_im);
        }
    }
}

// The two finest stages have butterflies spanning fewer than four entries.
// There, four butterflies (from neighbouring blocks, each with its own
// twiddle) are gathered into the lanes by shuffles; the arithmetic per lane
// is unchanged. Pair distance 1: x = even entries, y = odd entries of eight
// consecutive values; the lane order (i, i+2, i+1, i+3) that unpack yields
// is matched by unpacking the interleaved twiddles the same way.
inline void split1(__m256d& x, __m256d& y, const double* p) {
    const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
    x = _mm256_unpacklo_pd(a, b);
    y = _mm256_unpackhi_pd(a, b);
}
inline void join1(double* p, __m256d x, __m256d y) {
    _mm256_storeu_pd(p, _mm256_unpacklo_pd(x, y));
    _mm256_storeu_pd(p + 4, _mm256_unpackhi_pd(x, y));
}
// Pair distance 2: blocks of four entries, (x0, x1, y0, y1) each, two blocks
// per vector; both butterflies of a block share its twiddle.
inline void split2(__m256d& x, __m256d& y, const double* p) {
    const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
    x = _mm256_permute2f128_pd(a, b, 0x20);
    y = _mm256_permute2f128_pd(a, b, 0x31);
}
inline void join2(double* p, __m256d x, __m256d y) {
    _mm256_storeu_pd(p, _mm256_permute2f128_pd(x, y, 0x20));
    _mm256_storeu_pd(p + 4, _mm256_permute2f128_pd(x, y, 0x31));
}

// Twiddles of blocks w .. w+3 for distance-1 stages, lanes in unpack order.
inline void twiddles1(__m256d& s_re, __m256d& s_im, size_t w) {
    const __m256d g0 = _mm256_loadu_pd(&fpr_gm_tab[w << 1]);
    const __m256d g1 = _mm256_loadu_pd(&fpr_gm_tab[(w << 1) + 4]);
    s_re = _mm256_unpacklo_pd(g0, g1);
    s_im = _mm256_unpackhi_pd(g0, g1);
}
// Twiddles of blocks w, w, w+1, w+1 for distance-2 stages.
inline void twiddles2(__m256d& s_re, __m256d& s_im, size_t w) {
    const __m256d g = _mm256_loadu_pd(&fpr_gm_tab[w << 1]);
    s_re = _mm256_permute_pd(g, 0x0);
    s_im = _mm256_permute_pd(g, 0xF);
}

// Forward butterflies on gathered lanes: y <- y*s; (x, y) <- (x + y, x - y).
inline void fwd_bfly(__m256d& x_re, __m256d& x_im, __m256d& y_re, __m256d& y_im, __m256d s_re,
                     __m256d s_im) {
    cmul4(y_re, y_im, y_re, y_im, s_re, s_im);
    const __m256d a_re = _mm256_add_pd(x_re, y_re), a_im = _mm256_add_pd(x_im, y_im);
    const __m256d b_re = _mm256_sub_pd(x_re, y_re), b_im = _mm256_sub_pd(x_im, y_im);
    x_re = a_re;
    x_im = a_im;
    y_re = b_re;
    y_im = b_im;
}

// Inverse butterflies: (x, y) <- (x + y, (x - y)*s).
inline void inv_bfly(__m256d& x_re, __m256d& x_im, __m256d& y_re, __m256d& y_im, __m256d s_re,
                     __m256d s_im) {
    const __m256d a_re = _mm256_add_pd(x_re, y_re), a_im = _mm256_add_pd(x_im, y_im);
    __m256d d_re = _mm256_sub_pd(x_re, y_re), d_im = _mm256_sub_pd(x_im, y_im);
    cmul4(d_re, d_im, d_re, d_im, s_re, s_im);
    x_re = a_re;
    x_im = a_im;
    y_re = d_re;
    y_im = d_im;
}

// Two consecutive wide stages in one pass over the entries: stage m pairs
// entries ht = t/2 apart inside blocks of t (twiddle m + i1), stage 2m then
// pairs them ht/2 apart inside each half (twiddles 2m + 2i1, 2m + 2i1 + 1).
// Each butterfly is the single-stage one, so the results are the same bits;
// only the loads and stores in between are saved. Needs ht/2 >= 4.
// The entries are read from src (which may be f) and written to f.
void fft_stage2_avx2(double* f, const double* src, size_t hn, size_t t, size_t m) {
    const size_t ht = t >> 1, qt = ht >> 1;
    for (size_t i1 = 0, j1 = 0; i1 < (m >> 1); i1++, j1 += t) {
        const size_t w1 = m + i1, w2 = 2 * m + 2 * i1, w3 = w2 + 1;
        const __m256d s1_re = _mm256_set1_pd(fpr_gm_tab[w1 << 1]);
        const __m256d s1_im = _mm256_set1_pd(fpr_gm_tab[(w1 << 1) + 1]);
        const __m256d s2_re = _mm256_set1_pd(fpr_gm_tab[w2 << 1]);
        const __m256d s2_im = _mm256_set1_pd(fpr_gm_tab[(w2 << 1) + 1]);
        const __m256d s3_re = _mm256_set1_pd(fpr_gm_tab[w3 << 1]);
        const __m256d s3_im = _mm256_set1_pd(fpr_gm_tab[(w3 << 1) + 1]);
        for (size_t j = j1; j < j1 + qt; j += 4) {
            const double* q0 = src + j;
            const double* q1 = q0 + qt;
            const double* q2 = q0 + ht;
            const double* q3 = q2 + qt;
            __m256d x0_re = _mm256_loadu_pd(q0), x0_im = _mm256_loadu_pd(q0 + hn);
            __m256d x1_re = _mm256_loadu_pd(q1), x1_im = _mm256_loadu_pd(q1 + hn);
            __m256d x2_re = _mm256_loadu_pd(q2), x2_im = _mm256_loadu_pd(q2 + hn);
            __m256d x3_re = _mm256_loadu_pd(q3), x3_im = _mm256_loadu_pd(q3 + hn);
            double* p0 = f + j;
            double* p1 = p0 + qt;
            double* p2 = p0 + ht;
            double* p3 = p2 + qt;
            fwd_bfly(x0_re, x0_im, x2_re, x2_im, s1_re, s1_im);
            fwd_bfly(x1_re, x1_im, x3_re, x3_im, s1_re, s1_im);
            fwd_bfly(x0_re, x0_im, x1_re, x1_im, s2_re, s2_im);
            fwd_bfly(x2_re, x2_im, x3_re, x3_im, s3_re, s3_im);
            _mm256_storeu_pd(p0, x0_re);
            _mm256_storeu_pd(p0 + hn, x0_im);
            _mm256_storeu_pd(p1, x1_re);
            _mm256_storeu_pd(p1 + hn, x1_im);
            _mm256_storeu_pd(p2, x2_re);
            _mm256_storeu_pd(p2 + hn, x2_im);
            _mm256_storeu_pd(p3, x3_re);
            _mm256_storeu_pd(p3 + hn, x3_im);
        }
    }
}

// The inverse stages t (twiddles hm + i1) and 2t (twiddles hm/2 + i1') in
// one pass; with SCALE, every output is then multiplied by c, as the
// separate scaling pass would. Needs t >= 4.
template <bool SCALE>
void ifft_stage2_avx2(double* f, size_t hn, size_t t, size_t hm, double c) {
    const __m256d vc = _mm256_set1_pd(c);
    for (size_t i1 = 0, j1 = 0; j1 < hn; i1++, j1 += 4 * t) {
        const size_t w1 = hm + 2 * i1, w2 = w1 + 1, w3 = (hm >> 1) + i1;
        const __m256d s1_re = _mm256_set1_pd(fpr_gm_tab[w1 << 1]);
        const __m256d s1_im = _mm256_set1_pd(-fpr_gm_tab[(w1 << 1) + 1]);
        const __m256d s2_re = _mm256_set1_pd(fpr_gm_tab[w2 << 1]);
        const __m256d s2_im = _mm256_set1_pd(-fpr_gm_tab[(w2 << 1) + 1]);
        const __m256d s3_re = _mm256_set1_pd(fpr_gm_tab[w3 << 1]);
        const __m256d s3_im = _mm256_set1_pd(-fpr_gm_tab[(w3 << 1) + 1]);
        for (size_t j = j1; j < j1 + t; j += 4) {
            double* p0 = f + j;
            double* p1 = p0 + t;
            double* p2 = p1 + t;
            double* p3 = p2 + t;
            __m256d x0_re = _mm256_loadu_pd(p0), x0_im = _mm256_loadu_pd(p0 + hn);
            __m256d x1_re = _mm256_loadu_pd(p1), x1_im = _mm256_loadu_pd(p1 + hn);
            __m256d x2_re = _mm256_loadu_pd(p2), x2_im = _mm256_loadu_pd(p2 + hn);
            __m256d x3_re = _mm256_loadu_pd(p3), x3_im = _mm256_loadu_pd(p3 + hn);
            inv_bfly(x0_re, x0_im, x1_re, x1_im, s1_re, s1_im);
            inv_bfly(x2_re, x2_im, x3_re, x3_im, s2_re, s2_im);
            inv_bfly(x0_re, x0_im, x2_re, x2_im, s3_re, s3_im);
            inv_bfly(x1_re, x1_im, x3_re, x3_im, s3_re, s3_im);
            if constexpr (SCALE) {
                x0_re = _mm256_mul_pd(x0_re, vc);
                x0_im = _mm256_mul_pd(x0_im, vc);
                x1_re = _mm256_mul_pd(x1_re, vc);
                x1_im = _mm256_mul_pd(x1_im, vc);
                x2_re = _mm256_mul_pd(x2_re, vc);
                x2_im = _mm256_mul_pd(x2_im, vc);
                x3_re = _mm256_mul_pd(x3_re, vc);
                x3_im = _mm256_mul_pd(x3_im, vc);
            }
            _mm256_storeu_pd(p0, x0_re);
            _mm256_storeu_pd(p0 + hn, x0_im);
            _mm256_storeu_pd(p1, x1_re);
            _mm256_storeu_pd(p1 + hn, x1_im);
            _mm256_storeu_pd(p2, x2_re);
            _mm256_storeu_pd(p2 + hn, x2_im);
            _mm256_storeu_pd(p3, x3_re);
            _mm256_storeu_pd(p3 + hn, x3_im);
        }
    }
}

// Finest stages, pairs at distance 1 or 2 inside groups of eight entries:
// forward (twiddle base m) or inverse (base hm, conjugated twiddles). The two
// differ only in the butterfly. Needs n >= 16.
template <bool INVERSE>
void small_stage_avx2(double* f, size_t hn, size_t dist, size_t base) {
    for (size_t j = 0, w = base; j < hn; j += 8) {
        __m256d x_re, x_im, y_re, y_im, s_re, s_im;
        if (dist == 1) {
            split1(x_re, y_re, f + j);
            split1(x_im, y_im, f + j + hn);
            twiddles1(s_re, s_im, w);
            w += 4;
        } else {
            split2(x_re, y_re, f + j);
            split2(x_im, y_im, f + j + hn);
            twiddles2(s_re, s_im, w);
            w += 2;
        }
        if constexpr (INVERSE) {
            inv_bfly(x_re, x_im, y_re, y_im, s_re, neg4(s_im));
        } else {
            fwd_bfly(x_re, x_im, y_re, y_im, s_re, s_im);
        }
        if (dist == 1) {
            join1(f + j, x_re, y_re);
            join1(f + j + hn, x_im, y_im);
        } else {
            join2(f + j, x_re, y_re);
            join2(f + j + hn, x_im, y_im);
        }
    }
}

void fft_small_stage_avx2(double* f, size_t hn, size_t ht, size_t m) {
    small_stage_avx2<false>(f, hn, ht, m);
}

void ifft_small_stage_avx2(double* f, size_t hn, size_t t, size_t hm) {
    small_stage_avx2<true>(f, hn, t, hm);
}

// Between the two finest stages the eight entries of a group stay in
// registers: the distance-2 lane layout (p0 p1 p4 p5 | p2 p3 p6 p7) and the
// distance-1 one (p0 p4 p2 p6 | p1 p5 p3 p7) are converted by the shuffles
// the stores and loads would do.
inline void dist2_to_dist1(__m256d& x, __m256d& y) {
    const __m256d a = _mm256_permute2f128_pd(x, y, 0x20), b = _mm256_permute2f128_pd(x, y, 0x31);
    x = _mm256_unpacklo_pd(a, b);
    y = _mm256_unpackhi_pd(a, b);
}

inline void dist1_to_dist2(__m256d& x, __m256d& y) {
    const __m256d a = _mm256_unpacklo_pd(x, y), b = _mm256_unpackhi_pd(x, y);
    x = _mm256_permute2f128_pd(a, b, 0x20);
    y = _mm256_permute2f128_pd(a, b, 0x31);
}

// The group's halves (p0..p3 | p4..p7) and the distance-2 layout are
// exchanged by the same shuffle pair, either way.
inline void swap_quarters(__m256d& a, __m256d& b) {
    const __m256d x = _mm256_permute2f128_pd(a, b, 0x20), y = _mm256_permute2f128_pd(a, b, 0x31);
    a = x;
    b = y;
}

// Forward distance-2 butterflies (twiddles w2, w2 + 1) on the distance-2
// layout, then distance-1 ones (w1 .. w1 + 3), leaving the distance-1 layout.
inline void fwd_dist2_dist1(__m256d& x_re, __m256d& x_im, __m256d& y_re, __m256d& y_im, size_t w2,
                            size_t w1) {
    __m256d s_re, s_im;
    twiddles2(s_re, s_im, w2);
    fwd_bfly(x_re, x_im, y_re, y_im, s_re, s_im);
    dist2_to_dist1(x_re, y_re);
    dist2_to_dist1(x_im, y_im);
    twiddles1(s_re, s_im, w1);
    fwd_bfly(x_re, x_im, y_re, y_im, s_re, s_im);
}

// Inverse distance-1 butterflies, then distance-2 ones, leaving the
// distance-2 layout.
inline void inv_dist1_dist2(__m256d& x_re, __m256d& x_im, __m256d& y_re, __m256d& y_im, size_t w1,
                            size_t w2) {
    __m256d s_re, s_im;
    twiddles1(s_re, s_im, w1);
    inv_bfly(x_re, x_im, y_re, y_im, s_re, neg4(s_im));
    dist1_to_dist2(x_re, y_re);
    dist1_to_dist2(x_im, y_im);
    twiddles2(s_re, s_im, w2);
    inv_bfly(x_re, x_im, y_re, y_im, s_re, neg4(s_im));
}

// The forward stages m (distance 2) and 2m (distance 1) in one pass.
void fft_small2_avx2(double* f, size_t hn, size_t m) {
    for (size_t j = 0, w2 = m, w1 = 2 * m; j < hn; j += 8, w2 += 2, w1 += 4) {
        __m256d x_re, x_im, y_re, y_im;
        split2(x_re, y_re, f + j);
        split2(x_im, y_im, f + j + hn);
        fwd_dist2_dist1(x_re, x_im, y_re, y_im, w2, w1);
        join1(f + j, x_re, y_re);
        join1(f + j + hn, x_im, y_im);
    }
}

// The forward stages m (distance 4: the halves of the group), 2m and 4m in
// one pass.
void fft_small3_avx2(double* f, size_t hn, size_t m) {
    for (size_t j = 0, w4 = m, w2 = 2 * m, w1 = 4 * m; j < hn; j += 8, w4++, w2 += 2, w1 += 4) {
        __m256d x_re = _mm256_loadu_pd(f + j), y_re = _mm256_loadu_pd(f + j + 4);
        __m256d x_im = _mm256_loadu_pd(f + j + hn), y_im = _mm256_loadu_pd(f + j + hn + 4);
        const __m256d s_re = _mm256_set1_pd(fpr_gm_tab[w4 << 1]);
        const __m256d s_im = _mm256_set1_pd(fpr_gm_tab[(w4 << 1) + 1]);
        fwd_bfly(x_re, x_im, y_re, y_im, s_re, s_im);
        swap_quarters(x_re, y_re);
        swap_quarters(x_im, y_im);
        fwd_dist2_dist1(x_re, x_im, y_re, y_im, w2, w1);
        join1(f + j, x_re, y_re);
        join1(f + j + hn, x_im, y_im);
    }
}

// The inverse stages hm (distance 1), hm/2 (distance 2) and hm/4 (distance
// 4) in one pass, reading from src (which may be f).
void ifft_small3_avx2(double* f, const double* src, size_t hn, size_t hm) {
    for (size_t j = 0, w1 = hm, w2 = hm >> 1, w4 = hm >> 2; j < hn;
         j += 8, w1 += 4, w2 += 2, w4++) {
        __m256d x_re, x_im, y_re, y_im;
        split1(x_re, y_re, src + j);
        split1(x_im, y_im, src + j + hn);
        inv_dist1_dist2(x_re, x_im, y_re, y_im, w1, w2);
        swap_quarters(x_re, y_re);
        swap_quarters(x_im, y_im);
        const __m256d s_re = _mm256_set1_pd(fpr_gm_tab[w4 << 1]);
        const __m256d s_im = _mm256_set1_pd(-fpr_gm_tab[(w4 << 1) + 1]);
        inv_bfly(x_re, x_im, y_re, y_im, s_re, s_im);
        _mm256_storeu_pd(f + j, x_re);
        _mm256_storeu_pd(f + j + 4, y_re);
        _mm256_storeu_pd(f + j + hn, x_im);
        _mm256_storeu_pd(f + j + hn + 4, y_im);
    }
}

// The inverse stages hm (distance 1) and hm/2 (distance 2) in one pass.
void ifft_small2_avx2(double* f, size_t hn, size_t hm) {
    for (size_t j = 0, w1 = hm, w2 = hm >> 1; j < hn; j += 8, w1 += 4, w2 += 2) {
        __m256d x_re, x_im, y_re, y_im;
        split1(x_re, y_re, f + j);
        split1(x_im, y_im, f + j + hn);
        inv_dist1_dist2(x_re, x_im, y_re, y_im, w1, w2);
        join2(f + j, x_re, y_re);
        join2(f + j + hn, x_im, y_im);
    }
}

void scale_avx2(double* f, size_t n, double c) {
    const __m256d vc = _mm256_set1_pd(c);
    for (size_t i = 0; i < n; i += 4) {
        _mm256_storeu_pd(f + i, _mm256_mul_pd(_mm256_loadu_pd(f + i), vc));
    }
}

// a <- a*b or a*adj(b).
inline void mul_avx2(double* a, const double* b, size_t hn, bool conj_b) {
    for (size_t k = 0; k < hn; k += 4) {
        __m256d a_re = _mm256_loadu_pd(a + k), a_im = _mm256_loadu_pd(a + k + hn);
        const __m256d b_re = _mm256_loadu_pd(b + k);
        __m256d b_im = _mm256_loadu_pd(b + k + hn);
        if (conj_b) b_im = neg4(b_im);
        cmul4(a_re, a_im, a_re, a_im, b_re, b_im);
        _mm256_storeu_pd(a + k, a_re);
        _mm256_storeu_pd(a + k + hn, a_im);
    }
}

// Whether a loop over count entries runs in whole vectors.
inline bool vec(size_t count) {
    return count >= 4;
}

}  // namespace

// Stage u splits blocks of t entries with twiddles m + i1; the first radix-2
// stage is implicit in the real/imaginary split. From n = 16 on, every stage
// has a vector form: the wide ones two at a time, the three finest in the
// shuffled forms.
void fft_from_avx2(double* f, const double* src, unsigned logn) {
    const size_t n = size_t{1} << logn;
    const size_t hn = n >> 1;
    size_t t = hn;
    src = first_pass_source(f, src, n, vec(t >> 2) && 2 < logn);
    for (unsigned u = 1; u < logn; u++) {
        const size_t m = size_t{1} << u;
        if (vec(t >> 2) && u + 1 < logn) {
            fft_stage2_avx2(f, src, hn, t, m);
            src = f;
            t >>= 2;
            u++;
            continue;
        }
        if (t == 8 && u + 2 < logn) {
            fft_small3_avx2(f, hn, m);
            t >>= 3;
            u += 2;
            continue;
        }
        if (vec(t >> 1)) {
            fft_stage_avx2(f, hn, t, m);
            t >>= 1;
            continue;
        }
        if (t == 4 && u + 1 < logn) {
            fft_small2_avx2(f, hn, m);
            t >>= 2;
            u++;
            continue;
        }
        fft_small_stage_avx2(f, hn, t >> 1, m);
        t >>= 1;
    }
}

void ifft_from_avx2(double* f, const double* src, unsigned logn) {
    const size_t n = size_t{1} << logn;
    const size_t hn = n >> 1;
    size_t t = 1;
    size_t m = n;
    src = first_pass_source(f, src, n, logn > 3);
    for (unsigned u = logn; u > 1; u--) {
        const size_t hm = m >> 1;
        if (vec(t) && u > 2) {
            // Two stages; when they are the last two, the scaling below
            // comes with them.
            if (u == 3) {
                ifft_stage2_avx2<true>(f, hn, t, hm, fpr_p2_tab[logn]);
                return;
            }
            ifft_stage2_avx2<false>(f, hn, t, hm, 0.0);
            t <<= 2;
            m = hm >> 1;
            u--;
            continue;
        }
        if (t == 1 && u > 3) {
            ifft_small3_avx2(f, src, hn, hm);
            src = f;
            t <<= 3;
            m = hm >> 2;
            u -= 2;
            continue;
        }
        if (t == 1 && u > 2) {
            ifft_small2_avx2(f, hn, hm);
            t <<= 2;
            m = hm >> 1;
            u--;
            continue;
        }
        if (vec(t)) {
            ifft_stage_avx2(f, hn, t, hm);
        } else {
            ifft_small_stage_avx2(f, hn, t, hm);
        }
        t <<= 1;
        m = hm;
    }
    // The skipped last stage and the 1/n normalisation together are a single
    // scale by 2/n.
    scale_avx2(f, n, fpr_p2_tab[logn]);
}

void poly_add_avx2(double* a, const double* b, size_t n) {
    for (size_t i = 0; i < n; i += 4) {
        _mm256_storeu_pd(a + i, _mm256_add_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)));
    }
}

void poly_sub_avx2(double* a, const double* b, size_t n) {
    for (size_t i = 0; i < n; i += 4) {
        _mm256_storeu_pd(a + i, _mm256_sub_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)));
    }
}

void poly_adj_fft_avx2(double* a, size_t hn) {
    for (size_t k = hn; k < 2 * hn; k += 4) {
        _mm256_storeu_pd(a + k, neg4(_mm256_loadu_pd(a + k)));
    }
}

void poly_mul_fft_avx2(double* a, const double* b, size_t hn) {
    mul_avx2(a, b, hn, false);
}

void poly_muladj_fft_avx2(double* a, const double* b, size_t hn) {
    mul_avx2(a, b, hn, true);
}

void poly_mulselfadj_fft_avx2(double* a, size_t hn) {
    for (size_t k = 0; k < hn; k += 4) {
        const __m256d a_re = _mm256_loadu_pd(a + k), a_im = _mm256_loadu_pd(a + k + hn);
        _mm256_storeu_pd(a + k,
                         _mm256_add_pd(_mm256_mul_pd(a_re, a_re), _mm256_mul_pd(a_im, a_im)));
        _mm256_storeu_pd(a + k + hn, _mm256_setzero_pd());
    }
}

void poly_div_fft_avx2(double* a, const double* b, size_t hn) {
    const __m256d one = _mm256_set1_pd(1.0);
    for (size_t k = 0; k < hn; k += 4) {
        __m256d a_re = _mm256_loadu_pd(a + k), a_im = _mm256_loadu_pd(a + k + hn);
        const __m256d b_re = _mm256_loadu_pd(b + k), b_im = _mm256_loadu_pd(b + k + hn);
        const __m256d m =
            _mm256_div_pd(one, _mm256_add_pd(_mm256_mul_pd(b_re, b_re), _mm256_mul_pd(b_im, b_im)));
        const __m256d c_re = _mm256_mul_pd(b_re, m);
        const __m256d c_im = _mm256_mul_pd(neg4(b_im), m);
        cmul4(a_re, a_im, a_re, a_im, c_re, c_im);
        _mm256_storeu_pd(a + k, a_re);
        _mm256_storeu_pd(a + k + hn, a_im);
    }
}

void poly_invnorm2_fft_avx2(double* d, const double* a, const double* b, size_t hn) {
    const __m256d one = _mm256_set1_pd(1.0);
    for (size_t k = 0; k < hn; k += 4) {
        const __m256d a_re = _mm256_loadu_pd(a + k), a_im = _mm256_loadu_pd(a + k + hn);
        const __m256d b_re = _mm256_loadu_pd(b + k), b_im = _mm256_loadu_pd(b + k + hn);
        const __m256d na = _mm256_add_pd(_mm256_mul_pd(a_re, a_re), _mm256_mul_pd(a_im, a_im));
        const __m256d nb = _mm256_add_pd(_mm256_mul_pd(b_re, b_re), _mm256_mul_pd(b_im, b_im));
        _mm256_storeu_pd(d + k, _mm256_div_pd(one, _mm256_add_pd(na, nb)));
    }
}

void poly_add_muladj_fft_avx2(double* d, const double* F, const double* G, const double* f,
                              const double* g, size_t hn) {
    for (size_t k = 0; k < hn; k += 4) {
        __m256d p_re, p_im, r_re, r_im;
        cmul4(p_re, p_im, _mm256_loadu_pd(F + k), _mm256_loadu_pd(F + k + hn),
              _mm256_loadu_pd(f + k), neg4(_mm256_loadu_pd(f + k + hn)));
        cmul4(r_re, r_im, _mm256_loadu_pd(G + k), _mm256_loadu_pd(G + k + hn),
              _mm256_loadu_pd(g + k), neg4(_mm256_loadu_pd(g + k + hn)));
        _mm256_storeu_pd(d + k, _mm256_add_pd(p_re, r_re));
        _mm256_storeu_pd(d + k + hn, _mm256_add_pd(p_im, r_im));
    }
}

void poly_mul_autoadj_fft_avx2(double* a, const double* b, size_t hn) {
    for (size_t k = 0; k < hn; k += 4) {
        const __m256d bk = _mm256_loadu_pd(b + k);
        const __m256d a_re = _mm256_loadu_pd(a + k), a_im = _mm256_loadu_pd(a + k + hn);
        _mm256_storeu_pd(a + k, _mm256_mul_pd(a_re, bk));
        _mm256_storeu_pd(a + k + hn, _mm256_mul_pd(a_im, bk));
    }
}

void poly_div_autoadj_fft_avx2(double* a, const double* b, size_t hn) {
    const __m256d one = _mm256_set1_pd(1.0);
    for (size_t k = 0; k < hn; k += 4) {
        const __m256d ib = _mm256_div_pd(one, _mm256_loadu_pd(b + k));
        const __m256d a_re = _mm256_loadu_pd(a + k), a_im = _mm256_loadu_pd(a + k + hn);
        _mm256_storeu_pd(a + k, _mm256_mul_pd(a_re, ib));
        _mm256_storeu_pd(a + k + hn, _mm256_mul_pd(a_im, ib));
    }
}

void mul2_sub_scaled_avx2(double* d, const double* a1, const double* b1, const double* a2,
                          const double* b2, const double* y, const double* w, size_t hn) {
    for (size_t k = 0; k < hn; k += 4) {
        __m256d p_re, p_im, q_re, q_im, r_re, r_im;
        cmul4(p_re, p_im, _mm256_loadu_pd(a1 + k), _mm256_loadu_pd(a1 + k + hn),
              _mm256_loadu_pd(b1 + k), _mm256_loadu_pd(b1 + k + hn));
        cmul4(q_re, q_im, _mm256_loadu_pd(a2 + k), _mm256_loadu_pd(a2 + k + hn),
              _mm256_loadu_pd(b2 + k), _mm256_loadu_pd(b2 + k + hn));
        cmul4(r_re, r_im, _mm256_loadu_pd(y + k), _mm256_loadu_pd(y + k + hn),
              _mm256_loadu_pd(w + k), _mm256_loadu_pd(w + k + hn));
        _mm256_storeu_pd(d + k, _mm256_sub_pd(_mm256_add_pd(p_re, q_re), r_re));
        _mm256_storeu_pd(d + k + hn, _mm256_sub_pd(_mm256_add_pd(p_im, q_im), r_im));
    }
}

void mul_to_sub_avx2(double* d, double* t, const double* a, const double* b, size_t hn) {
    for (size_t k = 0; k < hn; k += 4) {
        __m256d p_re, p_im;
        cmul4(p_re, p_im, _mm256_loadu_pd(a + k), _mm256_loadu_pd(a + k + hn),
              _mm256_loadu_pd(b + k), _mm256_loadu_pd(b + k + hn));
        _mm256_storeu_pd(d + k, p_re);
        _mm256_storeu_pd(d + k + hn, p_im);
        _mm256_storeu_pd(t + k, _mm256_sub_pd(_mm256_loadu_pd(t + k), p_re));
        _mm256_storeu_pd(t + k + hn, _mm256_sub_pd(_mm256_loadu_pd(t + k + hn), p_im));
    }
}

void add_mul_avx2(double* d, const double* a, const double* b, size_t hn) {
    for (size_t k = 0; k < hn; k += 4) {
        __m256d p_re, p_im;
        cmul4(p_re, p_im, _mm256_loadu_pd(a + k), _mm256_loadu_pd(a + k + hn),
              _mm256_loadu_pd(b + k), _mm256_loadu_pd(b + k + hn));
        _mm256_storeu_pd(d + k, _mm256_add_pd(_mm256_loadu_pd(d + k), p_re));
        _mm256_storeu_pd(d + k + hn, _mm256_add_pd(_mm256_loadu_pd(d + k + hn), p_im));
    }
}

}  // namespace ostrel

#include "base/target_end.h"

// Floating-point FFT over R[x]/(x^n + 1) and the slot-wise operations on the
// FFT form. Every complex product is the textbook rule with four rounded
// products, one rounded difference and one rounded sum, in that grouping;
// keys and signatures are raw doubles, so no step may be fused or reordered.
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define OSTREL_POLY_AVX 1
#else
#define OSTREL_POLY_AVX 0
#endif

#include "poly/poly.h"

namespace ostrel {

namespace {

// (a_re, a_im) * (b_re, b_im) with each product and the final sum/difference
// rounded on its own.
inline void cmul(double& d_re, double& d_im, double a_re, double a_im, double b_re, double b_im) {
    double re = a_re * b_re - a_im * b_im;
    double im = a_re * b_im + a_im * b_re;
    d_re = re;
    d_im = im;
}

// One forward stage: pairs at distance ht = t/2 inside blocks of t entries,
// block i1 using twiddle m + i1.
void fft_stage_scalar(double* f, size_t hn, size_t t, size_t m) {
    const size_t ht = t >> 1;
    const size_t hm = m >> 1;
    for (size_t i1 = 0, j1 = 0; i1 < hm; i1++, j1 += t) {
        const double s_re = fpr_gm_tab[(m + i1) << 1];
        const double s_im = fpr_gm_tab[((m + i1) << 1) + 1];
        for (size_t j = j1; j < j1 + ht; j++) {
            const double x_re = f[j];
            const double x_im = f[j + hn];
            double y_re = f[j + ht];
            double y_im = f[j + ht + hn];
            cmul(y_re, y_im, y_re, y_im, s_re, s_im);
            f[j] = x_re + y_re;
            f[j + hn] = x_im + y_im;
            f[j + ht] = x_re - y_re;
            f[j + ht + hn] = x_im - y_im;
        }
    }
}

// One inverse stage: pairs at distance t inside blocks of dt = 2t entries,
// block i1 using the conjugate of twiddle hm + i1.
void ifft_stage_scalar(double* f, size_t hn, size_t t, size_t hm) {
    const size_t dt = t << 1;
    for (size_t i1 = 0, j1 = 0; j1 < hn; i1++, j1 += dt) {
        // Conjugate twiddle: the inverse rotates the other way.
        const double s_re = fpr_gm_tab[(hm + i1) << 1];
        const double s_im = -fpr_gm_tab[((hm + i1) << 1) + 1];
        for (size_t j = j1; j < j1 + t; j++) {
            const double x_re = f[j];
            const double x_im = f[j + hn];
            const double y_re = f[j + t];
            const double y_im = f[j + t + hn];
            f[j] = x_re + y_re;
            f[j + hn] = x_im + y_im;
            double d_re = x_re - y_re;
            double d_im = x_im - y_im;
            cmul(d_re, d_im, d_re, d_im, s_re, s_im);
            f[j + t] = d_re;
            f[j + t + hn] = d_im;
        }
    }
}

void scale_scalar(double* f, size_t n, double c) {
    for (size_t i = 0; i < n; i++) {
        f[i] = f[i] * c;
    }
}

void poly_add_scalar(double* a, const double* b, unsigned logn) {
    const size_t n = size_t{1} << logn;
    for (size_t i = 0; i < n; i++) {
        a[i] = a[i] + b[i];
    }
}

void poly_sub_scalar(double* a, const double* b, unsigned logn) {
    const size_t n = size_t{1} << logn;
    for (size_t i = 0; i < n; i++) {
        a[i] = a[i] - b[i];
    }
}

void poly_adj_fft_scalar(double* a, unsigned logn) {
    const size_t n = size_t{1} << logn;
    // Entries n/2..n-1; at logn = 0 that range is the single entry 0.
    for (size_t i = n >> 1; i < n; i++) {
        a[i] = -a[i];
    }
}

void poly_mul_fft_scalar(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        const double a_re = a[k], a_im = a[k + hn];
        const double b_re = b[k], b_im = b[k + hn];
        cmul(a[k], a[k + hn], a_re, a_im, b_re, b_im);
    }
}

void poly_muladj_fft_scalar(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        const double a_re = a[k], a_im = a[k + hn];
        const double b_re = b[k], b_im = -b[k + hn];
        cmul(a[k], a[k + hn], a_re, a_im, b_re, b_im);
    }
}

void poly_mulselfadj_fft_scalar(double* a, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        const double a_re = a[k], a_im = a[k + hn];
        a[k] = a_re * a_re + a_im * a_im;
        a[k + hn] = 0.0;
    }
}

void poly_div_fft_scalar(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        const double a_re = a[k], a_im = a[k + hn];
        const double b_re = b[k], b_im = b[k + hn];
        // One division per slot: a/b = a * conj(b) / |b|^2.
        const double m = 1.0 / (b_re * b_re + b_im * b_im);
        const double c_re = b_re * m;
        const double c_im = (-b_im) * m;
        cmul(a[k], a[k + hn], a_re, a_im, c_re, c_im);
    }
}

void poly_invnorm2_fft_scalar(double* d, const double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        const double a_re = a[k], a_im = a[k + hn];
        const double b_re = b[k], b_im = b[k + hn];
        const double na = a_re * a_re + a_im * a_im;
        const double nb = b_re * b_re + b_im * b_im;
        d[k] = 1.0 / (na + nb);
    }
}

void poly_add_muladj_fft_scalar(double* d, const double* F, const double* G, const double* f,
                                const double* g, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        double p_re, p_im, r_re, r_im;
        cmul(p_re, p_im, F[k], F[k + hn], f[k], -f[k + hn]);
        cmul(r_re, r_im, G[k], G[k + hn], g[k], -g[k + hn]);
        d[k] = p_re + r_re;
        d[k + hn] = p_im + r_im;
    }
}

void poly_mul_autoadj_fft_scalar(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        const double bk = b[k];
        a[k] = a[k] * bk;
        a[k + hn] = a[k + hn] * bk;
    }
}

void poly_div_autoadj_fft_scalar(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        const double ib = 1.0 / b[k];
        a[k] = a[k] * ib;
        a[k + hn] = a[k + hn] * ib;
    }
}

// The signing sampler's slot-wise sequences, fused: each slot performs the
// operations of the unfused sequence in the same order, so the results are
// the same bits (tests compare them).

// d <- a1*b1 + a2*b2 - y*w.
void mul2_sub_scaled_scalar(double* d, const double* a1, const double* b1, const double* a2,
                            const double* b2, const double* y, const double* w, size_t hn) {
    for (size_t k = 0; k < hn; k++) {
        double p_re, p_im, q_re, q_im, r_re, r_im;
        cmul(p_re, p_im, a1[k], a1[k + hn], b1[k], b1[k + hn]);
        cmul(q_re, q_im, a2[k], a2[k + hn], b2[k], b2[k + hn]);
        cmul(r_re, r_im, y[k], y[k + hn], w[k], w[k + hn]);
        d[k] = (p_re + q_re) - r_re;
        d[k + hn] = (p_im + q_im) - r_im;
    }
}

// d <- a*b, then t <- t - d.
void mul_to_sub_scalar(double* d, double* t, const double* a, const double* b, size_t hn) {
    for (size_t k = 0; k < hn; k++) {
        double p_re, p_im;
        cmul(p_re, p_im, a[k], a[k + hn], b[k], b[k + hn]);
        d[k] = p_re;
        d[k + hn] = p_im;
        t[k] = t[k] - p_re;
        t[k + hn] = t[k + hn] - p_im;
    }
}

// d <- d + a*b.
void add_mul_scalar(double* d, const double* a, const double* b, size_t hn) {
    for (size_t k = 0; k < hn; k++) {
        double p_re, p_im;
        cmul(p_re, p_im, a[k], a[k + hn], b[k], b[k + hn]);
        d[k] = d[k] + p_re;
        d[k + hn] = d[k + hn] + p_im;
    }
}

#if OSTREL_POLY_AVX
// AVX versions: four slots (or four butterflies) per instruction. Each lane
// runs exactly the scalar sequence above (same operations, same grouping, no
// fused multiply-add; negation is a sign-bit flip like scalar unary minus),
// so the results are identical bit for bit. They are used when the block or
// slot count is a multiple of four; smaller cases run the scalar code.
#define OSTREL_AVX __attribute__((target("avx")))

OSTREL_AVX inline __m256d neg4(__m256d x) {
    return _mm256_xor_pd(x, _mm256_set1_pd(-0.0));
}

// (a_re, a_im) * (b_re, b_im) lane by lane.
OSTREL_AVX inline void cmul4(__m256d& d_re, __m256d& d_im, __m256d a_re, __m256d a_im, __m256d b_re,
                             __m256d b_im) {
    const __m256d re = _mm256_sub_pd(_mm256_mul_pd(a_re, b_re), _mm256_mul_pd(a_im, b_im));
    const __m256d im = _mm256_add_pd(_mm256_mul_pd(a_re, b_im), _mm256_mul_pd(a_im, b_re));
    d_re = re;
    d_im = im;
}

OSTREL_AVX void fft_stage_avx(double* f, size_t hn, size_t t, size_t m) {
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

OSTREL_AVX void ifft_stage_avx(double* f, size_t hn, size_t t, size_t hm) {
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
OSTREL_AVX inline void split1(__m256d& x, __m256d& y, const double* p) {
    const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
    x = _mm256_unpacklo_pd(a, b);
    y = _mm256_unpackhi_pd(a, b);
}
OSTREL_AVX inline void join1(double* p, __m256d x, __m256d y) {
    _mm256_storeu_pd(p, _mm256_unpacklo_pd(x, y));
    _mm256_storeu_pd(p + 4, _mm256_unpackhi_pd(x, y));
}
// Pair distance 2: blocks of four entries, (x0, x1, y0, y1) each, two blocks
// per vector; both butterflies of a block share its twiddle.
OSTREL_AVX inline void split2(__m256d& x, __m256d& y, const double* p) {
    const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
    x = _mm256_permute2f128_pd(a, b, 0x20);
    y = _mm256_permute2f128_pd(a, b, 0x31);
}
OSTREL_AVX inline void join2(double* p, __m256d x, __m256d y) {
    _mm256_storeu_pd(p, _mm256_permute2f128_pd(x, y, 0x20));
    _mm256_storeu_pd(p + 4, _mm256_permute2f128_pd(x, y, 0x31));
}

// Twiddles of blocks w .. w+3 for distance-1 stages, lanes in unpack order.
OSTREL_AVX inline void twiddles1(__m256d& s_re, __m256d& s_im, size_t w) {
    const __m256d g0 = _mm256_loadu_pd(&fpr_gm_tab[w << 1]);
    const __m256d g1 = _mm256_loadu_pd(&fpr_gm_tab[(w << 1) + 4]);
    s_re = _mm256_unpacklo_pd(g0, g1);
    s_im = _mm256_unpackhi_pd(g0, g1);
}
// Twiddles of blocks w, w, w+1, w+1 for distance-2 stages.
OSTREL_AVX inline void twiddles2(__m256d& s_re, __m256d& s_im, size_t w) {
    const __m256d g = _mm256_loadu_pd(&fpr_gm_tab[w << 1]);
    s_re = _mm256_permute_pd(g, 0x0);
    s_im = _mm256_permute_pd(g, 0xF);
}

// Forward butterflies on gathered lanes: y <- y*s; (x, y) <- (x + y, x - y).
OSTREL_AVX inline void fwd_bfly(__m256d& x_re, __m256d& x_im, __m256d& y_re, __m256d& y_im,
                                __m256d s_re, __m256d s_im) {
    cmul4(y_re, y_im, y_re, y_im, s_re, s_im);
    const __m256d a_re = _mm256_add_pd(x_re, y_re), a_im = _mm256_add_pd(x_im, y_im);
    const __m256d b_re = _mm256_sub_pd(x_re, y_re), b_im = _mm256_sub_pd(x_im, y_im);
    x_re = a_re;
    x_im = a_im;
    y_re = b_re;
    y_im = b_im;
}

// Inverse butterflies: (x, y) <- (x + y, (x - y)*s).
OSTREL_AVX inline void inv_bfly(__m256d& x_re, __m256d& x_im, __m256d& y_re, __m256d& y_im,
                                __m256d s_re, __m256d s_im) {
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
OSTREL_AVX void fft_stage2_avx(double* f, const double* src, size_t hn, size_t t, size_t m) {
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
OSTREL_AVX void ifft_stage2_avx(double* f, size_t hn, size_t t, size_t hm, double c) {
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
OSTREL_AVX void small_stage_avx(double* f, size_t hn, size_t dist, size_t base) {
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

OSTREL_AVX void fft_small_stage_avx(double* f, size_t hn, size_t ht, size_t m) {
    small_stage_avx<false>(f, hn, ht, m);
}

OSTREL_AVX void ifft_small_stage_avx(double* f, size_t hn, size_t t, size_t hm) {
    small_stage_avx<true>(f, hn, t, hm);
}

// Between the two finest stages the eight entries of a group stay in
// registers: the distance-2 lane layout (p0 p1 p4 p5 | p2 p3 p6 p7) and the
// distance-1 one (p0 p4 p2 p6 | p1 p5 p3 p7) are converted by the shuffles
// the stores and loads would do.
OSTREL_AVX inline void dist2_to_dist1(__m256d& x, __m256d& y) {
    const __m256d a = _mm256_permute2f128_pd(x, y, 0x20), b = _mm256_permute2f128_pd(x, y, 0x31);
    x = _mm256_unpacklo_pd(a, b);
    y = _mm256_unpackhi_pd(a, b);
}

OSTREL_AVX inline void dist1_to_dist2(__m256d& x, __m256d& y) {
    const __m256d a = _mm256_unpacklo_pd(x, y), b = _mm256_unpackhi_pd(x, y);
    x = _mm256_permute2f128_pd(a, b, 0x20);
    y = _mm256_permute2f128_pd(a, b, 0x31);
}

// The group's halves (p0..p3 | p4..p7) and the distance-2 layout are
// exchanged by the same shuffle pair, either way.
OSTREL_AVX inline void swap_quarters(__m256d& a, __m256d& b) {
    const __m256d x = _mm256_permute2f128_pd(a, b, 0x20), y = _mm256_permute2f128_pd(a, b, 0x31);
    a = x;
    b = y;
}

// Forward distance-2 butterflies (twiddles w2, w2 + 1) on the distance-2
// layout, then distance-1 ones (w1 .. w1 + 3), leaving the distance-1 layout.
OSTREL_AVX inline void fwd_dist2_dist1(__m256d& x_re, __m256d& x_im, __m256d& y_re, __m256d& y_im,
                                       size_t w2, size_t w1) {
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
OSTREL_AVX inline void inv_dist1_dist2(__m256d& x_re, __m256d& x_im, __m256d& y_re, __m256d& y_im,
                                       size_t w1, size_t w2) {
    __m256d s_re, s_im;
    twiddles1(s_re, s_im, w1);
    inv_bfly(x_re, x_im, y_re, y_im, s_re, neg4(s_im));
    dist1_to_dist2(x_re, y_re);
    dist1_to_dist2(x_im, y_im);
    twiddles2(s_re, s_im, w2);
    inv_bfly(x_re, x_im, y_re, y_im, s_re, neg4(s_im));
}

// The forward stages m (distance 2) and 2m (distance 1) in one pass.
OSTREL_AVX void fft_small2_avx(double* f, size_t hn, size_t m) {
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
OSTREL_AVX void fft_small3_avx(double* f, size_t hn, size_t m) {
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
OSTREL_AVX void ifft_small3_avx(double* f, const double* src, size_t hn, size_t hm) {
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
OSTREL_AVX void ifft_small2_avx(double* f, size_t hn, size_t hm) {
    for (size_t j = 0, w1 = hm, w2 = hm >> 1; j < hn; j += 8, w1 += 4, w2 += 2) {
        __m256d x_re, x_im, y_re, y_im;
        split1(x_re, y_re, f + j);
        split1(x_im, y_im, f + j + hn);
        inv_dist1_dist2(x_re, x_im, y_re, y_im, w1, w2);
        join2(f + j, x_re, y_re);
        join2(f + j + hn, x_im, y_im);
    }
}

OSTREL_AVX void scale_avx(double* f, size_t n, double c) {
    const __m256d vc = _mm256_set1_pd(c);
    for (size_t i = 0; i < n; i += 4) {
        _mm256_storeu_pd(f + i, _mm256_mul_pd(_mm256_loadu_pd(f + i), vc));
    }
}

OSTREL_AVX void add_avx(double* a, const double* b, size_t n) {
    for (size_t i = 0; i < n; i += 4) {
        _mm256_storeu_pd(a + i, _mm256_add_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)));
    }
}

OSTREL_AVX void sub_avx(double* a, const double* b, size_t n) {
    for (size_t i = 0; i < n; i += 4) {
        _mm256_storeu_pd(a + i, _mm256_sub_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)));
    }
}

OSTREL_AVX void adj_avx(double* a, size_t hn) {
    for (size_t k = hn; k < 2 * hn; k += 4) {
        _mm256_storeu_pd(a + k, neg4(_mm256_loadu_pd(a + k)));
    }
}

OSTREL_AVX void mul_avx(double* a, const double* b, size_t hn, bool conj_b) {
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

OSTREL_AVX void mulselfadj_avx(double* a, size_t hn) {
    for (size_t k = 0; k < hn; k += 4) {
        const __m256d a_re = _mm256_loadu_pd(a + k), a_im = _mm256_loadu_pd(a + k + hn);
        _mm256_storeu_pd(a + k,
                         _mm256_add_pd(_mm256_mul_pd(a_re, a_re), _mm256_mul_pd(a_im, a_im)));
        _mm256_storeu_pd(a + k + hn, _mm256_setzero_pd());
    }
}

OSTREL_AVX void div_avx(double* a, const double* b, size_t hn) {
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

OSTREL_AVX void invnorm2_avx(double* d, const double* a, const double* b, size_t hn) {
    const __m256d one = _mm256_set1_pd(1.0);
    for (size_t k = 0; k < hn; k += 4) {
        const __m256d a_re = _mm256_loadu_pd(a + k), a_im = _mm256_loadu_pd(a + k + hn);
        const __m256d b_re = _mm256_loadu_pd(b + k), b_im = _mm256_loadu_pd(b + k + hn);
        const __m256d na = _mm256_add_pd(_mm256_mul_pd(a_re, a_re), _mm256_mul_pd(a_im, a_im));
        const __m256d nb = _mm256_add_pd(_mm256_mul_pd(b_re, b_re), _mm256_mul_pd(b_im, b_im));
        _mm256_storeu_pd(d + k, _mm256_div_pd(one, _mm256_add_pd(na, nb)));
    }
}

OSTREL_AVX void add_muladj_avx(double* d, const double* F, const double* G, const double* f,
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

OSTREL_AVX void mul_autoadj_avx(double* a, const double* b, size_t hn) {
    for (size_t k = 0; k < hn; k += 4) {
        const __m256d bk = _mm256_loadu_pd(b + k);
        const __m256d a_re = _mm256_loadu_pd(a + k), a_im = _mm256_loadu_pd(a + k + hn);
        _mm256_storeu_pd(a + k, _mm256_mul_pd(a_re, bk));
        _mm256_storeu_pd(a + k + hn, _mm256_mul_pd(a_im, bk));
    }
}

OSTREL_AVX void div_autoadj_avx(double* a, const double* b, size_t hn) {
    const __m256d one = _mm256_set1_pd(1.0);
    for (size_t k = 0; k < hn; k += 4) {
        const __m256d ib = _mm256_div_pd(one, _mm256_loadu_pd(b + k));
        const __m256d a_re = _mm256_loadu_pd(a + k), a_im = _mm256_loadu_pd(a + k + hn);
        _mm256_storeu_pd(a + k, _mm256_mul_pd(a_re, ib));
        _mm256_storeu_pd(a + k + hn, _mm256_mul_pd(a_im, ib));
    }
}

OSTREL_AVX void mul2_sub_scaled_avx(double* d, const double* a1, const double* b1, const double* a2,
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

OSTREL_AVX void mul_to_sub_avx(double* d, double* t, const double* a, const double* b, size_t hn) {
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

OSTREL_AVX void add_mul_avx(double* d, const double* a, const double* b, size_t hn) {
    for (size_t k = 0; k < hn; k += 4) {
        __m256d p_re, p_im;
        cmul4(p_re, p_im, _mm256_loadu_pd(a + k), _mm256_loadu_pd(a + k + hn),
              _mm256_loadu_pd(b + k), _mm256_loadu_pd(b + k + hn));
        _mm256_storeu_pd(d + k, _mm256_add_pd(_mm256_loadu_pd(d + k), p_re));
        _mm256_storeu_pd(d + k + hn, _mm256_add_pd(_mm256_loadu_pd(d + k + hn), p_im));
    }
}

bool cpu_has_avx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

// Zero-initialised before dynamic initialisation, so any early caller simply
// takes the scalar path, which gives the same bits.
bool simd_on = cpu_has_avx();

// Vector path for 4-slot multiples; hn is a power of two, so hn >= 4 means
// every loop runs in whole groups of four.
inline bool vec(size_t count) {
    return simd_on && count >= 4;
}
#else
bool simd_on = false;
#endif

}  // namespace

bool poly_use_simd(bool enable) {
#if OSTREL_POLY_AVX
    simd_on = enable && cpu_has_avx();
#else
    (void)enable;
#endif
    return simd_on;
}

bool poly_simd_in_use() {
    return simd_on;
}

namespace {

// What the first pass of a transform of src into f reads: src itself when
// that pass is one that reads a source, otherwise f, with src copied there.
const double* first_pass_source(double* f, const double* src, size_t n, bool pass_reads_src) {
    if (pass_reads_src || src == f) return src;
    std::memcpy(f, src, n * sizeof(double));
    return f;
}

// The transforms of src into f (src may be f): the first vector pass reads
// src; when there is none, src is copied first.
void fft_from(double* f, const double* src, unsigned logn) {
    const size_t n = size_t{1} << logn;
    const size_t hn = n >> 1;
    size_t t = hn;
    // Stage u splits blocks of t entries with twiddles m + i1; the first
    // radix-2 stage is implicit in the real/imaginary split.
#if OSTREL_POLY_AVX
    src = first_pass_source(f, src, n, vec(t >> 2) && 2 < logn);
#else
    src = first_pass_source(f, src, n, false);
#endif
    for (unsigned u = 1; u < logn; u++) {
        const size_t m = size_t{1} << u;
#if OSTREL_POLY_AVX
        if (vec(t >> 2) && u + 1 < logn) {
            fft_stage2_avx(f, src, hn, t, m);
            src = f;
            t >>= 2;
            u++;
            continue;
        }
        if (vec(hn >> 1) && t == 8 && u + 2 < logn) {
            fft_small3_avx(f, hn, m);
            t >>= 3;
            u += 2;
            continue;
        }
        if (vec(t >> 1)) {
            fft_stage_avx(f, hn, t, m);
            t >>= 1;
            continue;
        }
        if (vec(hn >> 1) && t == 4 && u + 1 < logn) {
            fft_small2_avx(f, hn, m);
            t >>= 2;
            u++;
            continue;
        }
        if (vec(hn >> 1)) {
            fft_small_stage_avx(f, hn, t >> 1, m);
            t >>= 1;
            continue;
        }
#endif
        fft_stage_scalar(f, hn, t, m);
        t >>= 1;
    }
}

void ifft_from(double* f, const double* src, unsigned logn) {
    const size_t n = size_t{1} << logn;
    const size_t hn = n >> 1;
    size_t t = 1;
    size_t m = n;
#if OSTREL_POLY_AVX
    src = first_pass_source(f, src, n, vec(hn >> 1) && logn > 3);
#else
    src = first_pass_source(f, src, n, false);
#endif
    for (unsigned u = logn; u > 1; u--) {
        const size_t hm = m >> 1;
#if OSTREL_POLY_AVX
        if (vec(t) && u > 2) {
            // Two stages; when they are the last two, the scaling below
            // comes with them.
            if (u == 3) {
                ifft_stage2_avx<true>(f, hn, t, hm, fpr_p2_tab[logn]);
                return;
            }
            ifft_stage2_avx<false>(f, hn, t, hm, 0.0);
            t <<= 2;
            m = hm >> 1;
            u--;
            continue;
        }
        if (vec(hn >> 1) && t == 1 && u > 3) {
            ifft_small3_avx(f, src, hn, hm);
            src = f;
            t <<= 3;
            m = hm >> 2;
            u -= 2;
            continue;
        }
        if (vec(hn >> 1) && t == 1 && u > 2) {
            ifft_small2_avx(f, hn, hm);
            t <<= 2;
            m = hm >> 1;
            u--;
            continue;
        }
        if (vec(t)) {
            ifft_stage_avx(f, hn, t, hm);
        } else if (vec(hn >> 1)) {
            ifft_small_stage_avx(f, hn, t, hm);
        } else {
            ifft_stage_scalar(f, hn, t, hm);
        }
#else
        ifft_stage_scalar(f, hn, t, hm);
#endif
        t <<= 1;
        m = hm;
    }
    // The skipped last stage and the 1/n normalisation together are a single
    // scale by 2/n.
    if (logn > 0) {
#if OSTREL_POLY_AVX
        if (vec(n)) {
            scale_avx(f, n, fpr_p2_tab[logn]);
            return;
        }
#endif
        scale_scalar(f, n, fpr_p2_tab[logn]);
    }
}

}  // namespace

void falcon_inner_FFT(double* f, unsigned logn) {
    fft_from(f, f, logn);
}

void falcon_inner_iFFT(double* f, unsigned logn) {
    ifft_from(f, f, logn);
}

void FFT_from(poly& dst, const poly& src) {
    fft_from(dst.data(), src.data(), LOGN);
}

void invFFT_from(poly& dst, const poly& src) {
    ifft_from(dst.data(), src.data(), LOGN);
}

#if OSTREL_POLY_AVX
#define OSTREL_DISPATCH(count, avx_call, scalar_call) \
    do {                                              \
        if (vec(count)) {                             \
            avx_call;                                 \
        } else {                                      \
            scalar_call;                              \
        }                                             \
    } while (0)
#else
// Scalar only: the count is still evaluated so the callers compile alike.
#define OSTREL_DISPATCH(count, avx_call, scalar_call) \
    do {                                              \
        (void)(count);                                \
        scalar_call;                                  \
    } while (0)
#endif

void falcon_inner_poly_add(double* a, const double* b, unsigned logn) {
    const size_t n = size_t{1} << logn;
    OSTREL_DISPATCH(n, add_avx(a, b, n), poly_add_scalar(a, b, logn));
}

void falcon_inner_poly_sub(double* a, const double* b, unsigned logn) {
    const size_t n = size_t{1} << logn;
    OSTREL_DISPATCH(n, sub_avx(a, b, n), poly_sub_scalar(a, b, logn));
}

void falcon_inner_poly_adj_fft(double* a, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, adj_avx(a, hn), poly_adj_fft_scalar(a, logn));
}

void falcon_inner_poly_mul_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, mul_avx(a, b, hn, false), poly_mul_fft_scalar(a, b, logn));
}

void falcon_inner_poly_muladj_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, mul_avx(a, b, hn, true), poly_muladj_fft_scalar(a, b, logn));
}

void falcon_inner_poly_mulselfadj_fft(double* a, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, mulselfadj_avx(a, hn), poly_mulselfadj_fft_scalar(a, logn));
}

void falcon_inner_poly_div_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, div_avx(a, b, hn), poly_div_fft_scalar(a, b, logn));
}

void falcon_inner_poly_invnorm2_fft(double* d, const double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, invnorm2_avx(d, a, b, hn), poly_invnorm2_fft_scalar(d, a, b, logn));
}

void falcon_inner_poly_add_muladj_fft(double* d, const double* F, const double* G, const double* f,
                                      const double* g, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, add_muladj_avx(d, F, G, f, g, hn),
                    poly_add_muladj_fft_scalar(d, F, G, f, g, logn));
}

void falcon_inner_poly_mul_autoadj_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, mul_autoadj_avx(a, b, hn), poly_mul_autoadj_fft_scalar(a, b, logn));
}

void falcon_inner_poly_div_autoadj_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, div_autoadj_avx(a, b, hn), poly_div_autoadj_fft_scalar(a, b, logn));
}

constexpr size_t HALF_N = N / 2;

void poly_mul2_sub_scaled(poly& d, const poly& a1, const poly& b1, const poly& a2, const poly& b2,
                          const poly& y, const poly& w) {
    OSTREL_DISPATCH(HALF_N,
                    mul2_sub_scaled_avx(d.data(), a1.data(), b1.data(), a2.data(), b2.data(),
                                        y.data(), w.data(), HALF_N),
                    mul2_sub_scaled_scalar(d.data(), a1.data(), b1.data(), a2.data(), b2.data(),
                                           y.data(), w.data(), HALF_N));
}

void poly_mul_to_sub(poly& d, poly& t, const poly& a, const poly& b) {
    OSTREL_DISPATCH(HALF_N, mul_to_sub_avx(d.data(), t.data(), a.data(), b.data(), HALF_N),
                    mul_to_sub_scalar(d.data(), t.data(), a.data(), b.data(), HALF_N));
}

void poly_add_mul(poly& d, const poly& a, const poly& b) {
    OSTREL_DISPATCH(HALF_N, add_mul_avx(d.data(), a.data(), b.data(), HALF_N),
                    add_mul_scalar(d.data(), a.data(), b.data(), HALF_N));
}

}  // namespace ostrel

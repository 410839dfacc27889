// Floating-point FFT over R[x]/(x^n + 1) and the slot-wise operations on the
// FFT form. Every complex product is the textbook rule with four rounded
// products, one rounded difference and one rounded sum, in that grouping;
// keys and signatures are raw doubles, so no step may be fused or reordered.
//
// This file holds the scalar forms and picks the AVX2 ones of
// poly/fft_avx2.cpp or the AVX-512 ones of poly/fft_avx512.cpp, once per
// call, where the processor level allows them and the slot count is a
// multiple of four (eight).
#include "poly/fft.h"

#include <cstddef>

#include "base/cpu.h"
#include "poly/poly_simd.h"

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

#if defined(__x86_64__)
// The vector forms run in whole groups of four (AVX2) or eight (AVX-512);
// hn is a power of two, so hn >= 4 or 8 means every loop does.
inline bool avx2_for(size_t count) {
    return count >= 4 && cpu_at_least(cpu_isa::avx2);
}
inline bool avx512_for(size_t count) {
    return count >= 8 && cpu_at_least(cpu_isa::avx512);
}

using transform_fn = void (*)(double*, const double*, unsigned);
// The vector transforms by level; the AVX-512 ones need logn >= 5, the AVX2
// ones logn >= 4 (null: the scalar loop below).
constexpr transform_fn fft_forms[CPU_ISA_COUNT] = {nullptr, fft_from_avx2, fft_from_avx512};
constexpr transform_fn ifft_forms[CPU_ISA_COUNT] = {nullptr, ifft_from_avx2, ifft_from_avx512};

inline transform_fn vector_transform(const transform_fn (&forms)[CPU_ISA_COUNT], unsigned logn) {
    if (logn < 4) return nullptr;
    const transform_fn fn = cpu_pick(forms);
    return logn < 5 && fn == forms[2] ? forms[1] : fn;
}
#endif

// The transforms of src into f (src may be f). From n = 16 on, every stage
// has a vector form; below that all of them are scalar, with src copied
// first.
void fft_from(double* f, const double* src, unsigned logn) {
#if defined(__x86_64__)
    if (const transform_fn fn = vector_transform(fft_forms, logn)) {
        fn(f, src, logn);
        return;
    }
#endif
    const size_t n = size_t{1} << logn;
    const size_t hn = n >> 1;
    size_t t = hn;
    src = first_pass_source(f, src, n, false);
    // Stage u splits blocks of t entries with twiddles m + i1; the first
    // radix-2 stage is implicit in the real/imaginary split.
    for (unsigned u = 1; u < logn; u++) {
        const size_t m = size_t{1} << u;
        fft_stage_scalar(f, hn, t, m);
        t >>= 1;
    }
}

void ifft_from(double* f, const double* src, unsigned logn) {
#if defined(__x86_64__)
    if (const transform_fn fn = vector_transform(ifft_forms, logn)) {
        fn(f, src, logn);
        return;
    }
#endif
    const size_t n = size_t{1} << logn;
    const size_t hn = n >> 1;
    size_t t = 1;
    size_t m = n;
    src = first_pass_source(f, src, n, false);
    for (unsigned u = logn; u > 1; u--) {
        const size_t hm = m >> 1;
        ifft_stage_scalar(f, hn, t, hm);
        t <<= 1;
        m = hm;
    }
    // The skipped last stage and the 1/n normalisation together are a single
    // scale by 2/n.
    if (logn > 0) {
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

// The slot-wise forms: NAME_avx512 or NAME_avx2 with the vector arguments,
// else the scalar call.
#if defined(__x86_64__)
#define OSTREL_DISPATCH(count, name, vec_args, scalar_call) \
    do {                                                    \
        if (avx512_for(count)) {                            \
            name##_avx512 vec_args;                         \
        } else if (avx2_for(count)) {                       \
            name##_avx2 vec_args;                           \
        } else {                                            \
            scalar_call;                                    \
        }                                                   \
    } while (0)
#else
// Scalar only: the count is still evaluated so the callers compile alike.
#define OSTREL_DISPATCH(count, name, vec_args, scalar_call) \
    do {                                                    \
        (void)(count);                                      \
        scalar_call;                                        \
    } while (0)
#endif

void falcon_inner_poly_add(double* a, const double* b, unsigned logn) {
    const size_t n = size_t{1} << logn;
    OSTREL_DISPATCH(n, poly_add, (a, b, n), poly_add_scalar(a, b, logn));
}

void falcon_inner_poly_sub(double* a, const double* b, unsigned logn) {
    const size_t n = size_t{1} << logn;
    OSTREL_DISPATCH(n, poly_sub, (a, b, n), poly_sub_scalar(a, b, logn));
}

void falcon_inner_poly_adj_fft(double* a, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, poly_adj_fft, (a, hn), poly_adj_fft_scalar(a, logn));
}

void falcon_inner_poly_mul_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, poly_mul_fft, (a, b, hn), poly_mul_fft_scalar(a, b, logn));
}

void falcon_inner_poly_muladj_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, poly_muladj_fft, (a, b, hn), poly_muladj_fft_scalar(a, b, logn));
}

void falcon_inner_poly_mulselfadj_fft(double* a, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, poly_mulselfadj_fft, (a, hn), poly_mulselfadj_fft_scalar(a, logn));
}

void falcon_inner_poly_div_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, poly_div_fft, (a, b, hn), poly_div_fft_scalar(a, b, logn));
}

void falcon_inner_poly_invnorm2_fft(double* d, const double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, poly_invnorm2_fft, (d, a, b, hn), poly_invnorm2_fft_scalar(d, a, b, logn));
}

void falcon_inner_poly_add_muladj_fft(double* d, const double* F, const double* G, const double* f,
                                      const double* g, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, poly_add_muladj_fft, (d, F, G, f, g, hn),
                    poly_add_muladj_fft_scalar(d, F, G, f, g, logn));
}

void falcon_inner_poly_mul_autoadj_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, poly_mul_autoadj_fft, (a, b, hn), poly_mul_autoadj_fft_scalar(a, b, logn));
}

void falcon_inner_poly_div_autoadj_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    OSTREL_DISPATCH(hn, poly_div_autoadj_fft, (a, b, hn), poly_div_autoadj_fft_scalar(a, b, logn));
}

constexpr size_t HALF_N = N / 2;

void poly_mul2_sub_scaled(poly& d, const poly& a1, const poly& b1, const poly& a2, const poly& b2,
                          const poly& y, const poly& w) {
    OSTREL_DISPATCH(
        HALF_N, mul2_sub_scaled,
        (d.data(), a1.data(), b1.data(), a2.data(), b2.data(), y.data(), w.data(), HALF_N),
        mul2_sub_scaled_scalar(d.data(), a1.data(), b1.data(), a2.data(), b2.data(), y.data(),
                               w.data(), HALF_N));
}

void poly_mul_to_sub(poly& d, poly& t, const poly& a, const poly& b) {
    OSTREL_DISPATCH(HALF_N, mul_to_sub, (d.data(), t.data(), a.data(), b.data(), HALF_N),
                    mul_to_sub_scalar(d.data(), t.data(), a.data(), b.data(), HALF_N));
}

void poly_add_mul(poly& d, const poly& a, const poly& b) {
    OSTREL_DISPATCH(HALF_N, add_mul, (d.data(), a.data(), b.data(), HALF_N),
                    add_mul_scalar(d.data(), a.data(), b.data(), HALF_N));
}

}  // namespace ostrel

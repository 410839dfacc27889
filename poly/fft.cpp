// Floating-point FFT over R[x]/(x^n + 1) and the slot-wise operations on the
// FFT form. Every complex product is the textbook rule with four rounded
// products, one rounded difference and one rounded sum, in that grouping;
// keys and signatures are raw doubles, so no step may be fused or reordered.
#include <cstddef>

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

}  // namespace

void falcon_inner_FFT(double* f, unsigned logn) {
    const size_t n = size_t{1} << logn;
    const size_t hn = n >> 1;
    size_t t = hn;
    // Stage u combines pairs at distance t/2 with the twiddle of entry m + i1;
    // the first radix-2 stage is implicit in the real/imaginary split.
    for (unsigned u = 1; u < logn; u++) {
        const size_t m = size_t{1} << u;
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
        t = ht;
    }
}

void falcon_inner_iFFT(double* f, unsigned logn) {
    const size_t n = size_t{1} << logn;
    const size_t hn = n >> 1;
    size_t t = 1;
    size_t m = n;
    for (unsigned u = logn; u > 1; u--) {
        const size_t hm = m >> 1;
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
        t = dt;
        m = hm;
    }
    // The skipped last stage and the 1/n normalisation together are a single
    // scale by 2/n.
    if (logn > 0) {
        const double ni = fpr_p2_tab[logn];
        for (size_t i = 0; i < n; i++) {
            f[i] = f[i] * ni;
        }
    }
}

void falcon_inner_poly_add(double* a, const double* b, unsigned logn) {
    const size_t n = size_t{1} << logn;
    for (size_t i = 0; i < n; i++) {
        a[i] = a[i] + b[i];
    }
}

void falcon_inner_poly_sub(double* a, const double* b, unsigned logn) {
    const size_t n = size_t{1} << logn;
    for (size_t i = 0; i < n; i++) {
        a[i] = a[i] - b[i];
    }
}

void falcon_inner_poly_adj_fft(double* a, unsigned logn) {
    const size_t n = size_t{1} << logn;
    // Entries n/2..n-1; at logn = 0 that range is the single entry 0.
    for (size_t i = n >> 1; i < n; i++) {
        a[i] = -a[i];
    }
}

void falcon_inner_poly_mul_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        const double a_re = a[k], a_im = a[k + hn];
        const double b_re = b[k], b_im = b[k + hn];
        cmul(a[k], a[k + hn], a_re, a_im, b_re, b_im);
    }
}

void falcon_inner_poly_muladj_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        const double a_re = a[k], a_im = a[k + hn];
        const double b_re = b[k], b_im = -b[k + hn];
        cmul(a[k], a[k + hn], a_re, a_im, b_re, b_im);
    }
}

void falcon_inner_poly_mulselfadj_fft(double* a, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        const double a_re = a[k], a_im = a[k + hn];
        a[k] = a_re * a_re + a_im * a_im;
        a[k + hn] = 0.0;
    }
}

void falcon_inner_poly_div_fft(double* a, const double* b, unsigned logn) {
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

void falcon_inner_poly_invnorm2_fft(double* d, const double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        const double a_re = a[k], a_im = a[k + hn];
        const double b_re = b[k], b_im = b[k + hn];
        const double na = a_re * a_re + a_im * a_im;
        const double nb = b_re * b_re + b_im * b_im;
        d[k] = 1.0 / (na + nb);
    }
}

void falcon_inner_poly_add_muladj_fft(double* d, const double* F, const double* G, const double* f,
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

void falcon_inner_poly_mul_autoadj_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        const double bk = b[k];
        a[k] = a[k] * bk;
        a[k + hn] = a[k + hn] * bk;
    }
}

void falcon_inner_poly_div_autoadj_fft(double* a, const double* b, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    for (size_t k = 0; k < hn; k++) {
        const double ib = 1.0 / b[k];
        a[k] = a[k] * ib;
        a[k + hn] = a[k + hn] * ib;
    }
}

}  // namespace ostrel

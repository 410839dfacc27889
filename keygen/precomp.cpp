// Signing precomputation: Gram-Schmidt orthogonalisation of the basis
// b1 = (f, g), b2 = (F, G), the noise widths and the projection coefficients.
// It lives with the key record, below both users: key assembly completes a
// new key with it, and signing rebuilds the same fields from the serialised
// basis, so the two agree bit for bit.
#include <atomic>
#include <cmath>

#include "keygen/keygen.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ostrel {

namespace {

constexpr size_t HALF = N / 2;

// FFT form of a real constant: c in every slot's real part, 0 elsewhere.
void set_const(poly& p, double c) {
    for (size_t i = 0; i < HALF; ++i) p[i] = c;
    for (size_t i = HALF; i < N; ++i) p[i] = 0.0;
}

// t <- |a|^2 + |b|^2 slot by slot; s is scratch.
void squared_norm(poly& t, poly& s, const poly& a, const poly& b) {
    set_poly(t, a);
    set_poly(s, b);
    FFT_mul_selfadj(t);
    FFT_mul_selfadj(s);
    poly_add(t, s);
}

// Every entry replaced by its square root. Square roots are correctly
// rounded, so the two-lane path gives the scalar results bit for bit.
void sqrt_entries(poly& p) {
#if defined(__SSE2__)
    for (size_t i = 0; i < N; i += 2) _mm_storeu_pd(&p[i], _mm_sqrt_pd(_mm_loadu_pd(&p[i])));
#else
    for (double& v : p) v = std::sqrt(v);
#endif
}

void width(poly& sigma, poly& t0, poly& t1, const poly& k, const poly& a, const poly& b) {
    squared_norm(t0, t1, a, b);
    poly_div_FFT(sigma, t0);
    poly_sub(sigma, k);
    sqrt_entries(sigma);
}

void projection(poly& beta_a, poly& beta_b, poly& t0, poly& t1, const poly& a, const poly& b) {
    squared_norm(t0, t1, a, b);
    set_poly(beta_a, a);
    set_poly(beta_b, b);
    FFT_adj(beta_a);
    FFT_adj(beta_b);
    poly_div_FFT(beta_a, t0);
    poly_div_FFT(beta_b, t0);
}

}  // namespace

void precomp_GSO(secret_key& sk) {
    poly t0, t1, t2;
    set_poly(sk.gso_f, sk.f_fft);
    set_poly(sk.gso_g, sk.g_fft);
    set_poly(sk.gso_F, sk.F_fft);
    set_poly(sk.gso_G, sk.G_fft);

    // mu = (F adj(f) + G adj(g)) / (|f|^2 + |g|^2)
    set_poly(t0, sk.F_fft);
    set_poly(t1, sk.G_fft);
    FFT_mul_adj(t0, sk.f_fft);
    FFT_mul_adj(t1, sk.g_fft);
    poly_add(t0, t1);
    squared_norm(t1, t2, sk.f_fft, sk.g_fft);
    poly_div_FFT(t0, t1);

    // b2 - mu * b1
    set_poly(t1, t0);
    pointwise_mul(t0, sk.gso_f);
    pointwise_mul(t1, sk.gso_g);
    poly_sub(sk.gso_F, t0);
    poly_sub(sk.gso_G, t1);

    wipe_obj(t0);
    wipe_obj(t1);
    wipe_obj(t2);
}

void precomp_sigma(secret_key& sk) {
    poly t0, t1, k;
    set_const(sk.sigma1, SIGMA_SQ);
    set_const(sk.sigma2, SIGMA_SQ);
    set_const(k, SIGMA0_SQ);
    // sigma = sqrt(SIGMA_SQ / |b~|^2 - SIGMA0_SQ), |b~|^2 the slot's squared
    // Gram-Schmidt norm: the continuous noise tops the fixed discrete width
    // up to the target width along each direction.
    width(sk.sigma1, t0, t1, k, sk.gso_f, sk.gso_g);
    width(sk.sigma2, t0, t1, k, sk.gso_F, sk.gso_G);
    wipe_obj(t0);
    wipe_obj(t1);
}

void precomp_beta_hat(secret_key& sk) {
    poly t0, t1;
    projection(sk.beta1_f, sk.beta1_g, t0, t1, sk.gso_f, sk.gso_g);
    projection(sk.beta2_F, sk.beta2_G, t0, t1, sk.gso_F, sk.gso_G);
    wipe_obj(t0);
    wipe_obj(t1);
}

// ---- The three steps fused, slot by slot ----
//
// Every field is slot-wise in FFT form, so the whole precomputation can run
// one slot at a time instead of as some forty passes over whole polynomials.
// Each slot performs the operations of the three steps above in the same
// order with the same operands (zero imaginary parts included), so every
// field comes out with the same bits; a test compares them on both paths.

namespace {

// a * b as the polynomial layer computes it.
[[gnu::always_inline]] inline void slot_mul(double& re, double& im, double a_re, double a_im,
                                            double b_re, double b_im) {
    const double r = a_re * b_re - a_im * b_im;
    const double i = a_re * b_im + a_im * b_re;
    re = r;
    im = i;
}

// a / b as the polynomial layer computes it: a * conj(b) / |b|^2.
[[gnu::always_inline]] inline void slot_div(double& re, double& im, double a_re, double a_im,
                                            double b_re, double b_im) {
    const double m = 1.0 / (b_re * b_re + b_im * b_im);
    slot_mul(re, im, a_re, a_im, b_re * m, (-b_im) * m);
}

// |a|^2 + |b|^2, real part (the imaginary part is 0.0 + 0.0).
[[gnu::always_inline]] inline double slot_norm(double a_re, double a_im, double b_re, double b_im) {
    return (a_re * a_re + a_im * a_im) + (b_re * b_re + b_im * b_im);
}

// Slot k of p (real part at k, imaginary part at k + HALF).
[[gnu::always_inline]] inline void put_slot(poly& p, size_t k, double re, double im) {
    p[k] = re;
    p[k + HALF] = im;
}

// 64 bits wide, as wide as the doubles tested, so that the vectorised slot
// loop keeps four slots per instruction.
inline uint64_t fails(bool good) {
    return static_cast<uint64_t>(!good);
}

// One slot of the precomputation. With Checked, the Gram-Schmidt fields are
// not stored and the slot's part of the signing bounds is tested instead
// (nonzero: some bound fails); the widths' real parts are tested after
// their square roots.
template <bool Checked = false>
[[gnu::always_inline]] inline uint64_t precomp_slot(secret_key& sk, size_t k,
                                                    const precomp_bounds* lim = nullptr) {
    const size_t i = k + HALF;
    const double fr = sk.f_fft[k], fi = sk.f_fft[i], gr = sk.g_fft[k], gi = sk.g_fft[i];
    const double Fr = sk.F_fft[k], Fi = sk.F_fft[i], Gr = sk.G_fft[k], Gi = sk.G_fft[i];
    constexpr double zero = 0.0 + 0.0;  // imaginary part of every norm

    // Gram-Schmidt: mu = (F adj(f) + G adj(g)) / (|f|^2 + |g|^2).
    const double n1 = slot_norm(fr, fi, gr, gi);
    double pr, pi, qr, qi, mr, mi;
    slot_mul(pr, pi, Fr, Fi, fr, -fi);
    slot_mul(qr, qi, Gr, Gi, gr, -gi);
    slot_div(mr, mi, pr + qr, pi + qi, n1, zero);
    double ur, ui, vr, vi;
    slot_mul(ur, ui, mr, mi, fr, fi);
    slot_mul(vr, vi, mr, mi, gr, gi);
    const double Fgr = Fr - ur, Fgi = Fi - ui, Ggr = Gr - vr, Ggi = Gi - vi;
    if constexpr (!Checked) {
        put_slot(sk.gso_f, k, fr, fi);
        put_slot(sk.gso_g, k, gr, gi);
        put_slot(sk.gso_F, k, Fgr, Fgi);
        put_slot(sk.gso_G, k, Ggr, Ggi);
    }

    // Widths: sqrt(SIGMA_SQ / |b~|^2 - SIGMA0_SQ), as complex operations
    // on constants with zero imaginary parts.
    const double n2 = slot_norm(Fgr, Fgi, Ggr, Ggi);
    // (The square roots follow in a pass of their own, which keeps this
    // loop free of the library call a square root may make.)
    double sr, si;
    slot_div(sr, si, SIGMA_SQ, 0.0, n1, zero);
    sk.sigma1[k] = sr - SIGMA0_SQ;
    sk.sigma1[i] = si - 0.0;
    slot_div(sr, si, SIGMA_SQ, 0.0, n2, zero);
    sk.sigma2[k] = sr - SIGMA0_SQ;
    sk.sigma2[i] = si - 0.0;

    // Projections: adj(b~) / |b~|^2 for each half of both rows.
    double b1fr, b1fi, b1gr, b1gi, b2Fr, b2Fi, b2Gr, b2Gi;
    slot_div(b1fr, b1fi, fr, -fi, n1, zero);
    slot_div(b1gr, b1gi, gr, -gi, n1, zero);
    slot_div(b2Fr, b2Fi, Fgr, -Fgi, n2, zero);
    slot_div(b2Gr, b2Gi, Ggr, -Ggi, n2, zero);
    put_slot(sk.beta1_f, k, b1fr, b1fi);
    put_slot(sk.beta1_g, k, b1gr, b1gi);
    put_slot(sk.beta2_F, k, b2Fr, b2Fi);
    put_slot(sk.beta2_G, k, b2Gr, b2Gi);

    if constexpr (Checked) {
        // The tests precomp_is_sane makes on this slot, on the same values,
        // written as one expression so that the slot loop still vectorises.
        const double bm = lim->basis_max, pm = lim->beta_max;
        const double lo = lim->norm_min, hi = lim->norm_max;
        return fails(std::fabs(fr) <= bm) | fails(std::fabs(fi) <= bm) |
               fails(std::fabs(gr) <= bm) | fails(std::fabs(gi) <= bm) |
               fails(std::fabs(Fr) <= bm) | fails(std::fabs(Fi) <= bm) |
               fails(std::fabs(Gr) <= bm) | fails(std::fabs(Gi) <= bm) |
               fails(std::fabs(b1fr) <= pm) | fails(std::fabs(b1fi) <= pm) |
               fails(std::fabs(b1gr) <= pm) | fails(std::fabs(b1gi) <= pm) |
               fails(std::fabs(b2Fr) <= pm) | fails(std::fabs(b2Fi) <= pm) |
               fails(std::fabs(b2Gr) <= pm) | fails(std::fabs(b2Gi) <= pm) | fails(n1 >= lo) |
               fails(n1 <= hi) | fails(n2 >= lo) | fails(n2 <= hi) | fails(sk.sigma1[i] == 0.0) |
               fails(sk.sigma2[i] == 0.0);
    }
    return 0;
}

void precomp_scalar(secret_key& sk) {
    for (size_t k = 0; k < HALF; ++k) precomp_slot(sk, k);
    sqrt_entries(sk.sigma1);
    sqrt_entries(sk.sigma2);
}

// The real parts of a width field: positive and at most the bound.
uint64_t widths_fail(const poly& sigma, double hi) {
    uint64_t bad = 0;
    for (size_t k = 0; k < HALF; ++k) bad |= fails(sigma[k] > 0.0) | fails(sigma[k] <= hi);
    return bad;
}

bool precomp_checked_scalar(secret_key& sk, const precomp_bounds& lim) {
    uint64_t bad = 0;
    for (size_t k = 0; k < HALF; ++k) bad |= precomp_slot<true>(sk, k, &lim);
    sqrt_entries(sk.sigma1);
    sqrt_entries(sk.sigma2);
    bad |= widths_fail(sk.sigma1, lim.sigma_max) | widths_fail(sk.sigma2, lim.sigma_max);
    return bad == 0;
}

#if defined(__x86_64__)
// The same loop compiled for AVX, where the compiler runs four slots per
// instruction; lanes do the scalar operations (no contraction, no
// reassociation), and division and square root are correctly rounded.
// The widths' square roots four at a time, real halves only: every
// imaginary entry is +0, -0 or a quiet NaN (the imaginary part of a real
// constant over a real slot norm), and on x86 the square root of each of
// those is the operand itself, bit for bit. Returns whether every root is
// positive and at most hi.
__attribute__((target("avx"))) bool sqrt_real_halves_avx(poly& p, double hi) {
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

__attribute__((target("avx"))) void precomp_avx(secret_key& sk) {
    for (size_t k = 0; k < HALF; ++k) precomp_slot(sk, k);
    // Only the roots are wanted here, not the bound.
    (void)sqrt_real_halves_avx(sk.sigma1, 0.0);
    (void)sqrt_real_halves_avx(sk.sigma2, 0.0);
}

__attribute__((target("avx"))) bool precomp_checked_avx(secret_key& sk, const precomp_bounds& lim) {
    uint64_t bad = 0;
    for (size_t k = 0; k < HALF; ++k) bad |= precomp_slot<true>(sk, k, &lim);
    bool ok = bad == 0;
    ok &= sqrt_real_halves_avx(sk.sigma1, lim.sigma_max);
    ok &= sqrt_real_halves_avx(sk.sigma2, lim.sigma_max);
    return ok;
}

bool cpu_has_avx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

std::atomic<bool> precomp_avx_on{cpu_has_avx()};
#endif

}  // namespace

bool precomp_use_simd(bool enable) {
#if defined(__x86_64__)
    precomp_avx_on.store(enable && cpu_has_avx(), std::memory_order_relaxed);
    return precomp_avx_on.load(std::memory_order_relaxed);
#else
    (void)enable;
    return false;
#endif
}

void precomp_all(secret_key& sk) {
#if defined(__x86_64__)
    if (precomp_avx_on.load(std::memory_order_relaxed)) {
        precomp_avx(sk);
        return;
    }
#endif
    precomp_scalar(sk);
}

bool precomp_checked(secret_key& sk, const precomp_bounds& lim) {
#if defined(__x86_64__)
    if (precomp_avx_on.load(std::memory_order_relaxed)) return precomp_checked_avx(sk, lim);
#endif
    return precomp_checked_scalar(sk, lim);
}

}  // namespace ostrel

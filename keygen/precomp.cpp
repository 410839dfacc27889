// Signing precomputation: Gram-Schmidt orthogonalisation of the basis
// b1 = (f, g), b2 = (F, G), the noise widths and the projection coefficients.
// It lives with the key record, below both users: key assembly completes a
// new key with it, and signing rebuilds the same fields from the serialised
// basis, so the two agree bit for bit.
#include <cmath>

#include "base/cpu.h"
#include "keygen/keygen.h"
#include "keygen/precomp_simd.h"
#include "poly/fft.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel {

namespace {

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
// field comes out with the same bits; a test compares them on every
// dispatch level. The slot is in precomp_simd.h, shared with the AVX2 form.

namespace {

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

}  // namespace

void precomp_all(secret_key& sk) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) {
        precomp_all_avx2(sk);
        return;
    }
#endif
    precomp_scalar(sk);
}

bool precomp_checked(secret_key& sk, const precomp_bounds& lim) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return precomp_checked_avx2(sk, lim);
#endif
    return precomp_checked_scalar(sk, lim);
}

}  // namespace ostrel

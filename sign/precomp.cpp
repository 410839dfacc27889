// Signing precomputation: Gram-Schmidt orthogonalisation of the basis
// b1 = (f, g), b2 = (F, G), the noise widths and the projection coefficients.
// Key assembly calls the same three routines, so a freshly generated record
// and one rebuilt from the serialised basis agree bit for bit.
#include <cmath>

#include "sign/sign.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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
    // sigma = sqrt(SIGMA_SQ / N - SIGMA0_SQ): the continuous noise tops the
    // fixed discrete width up to the target width along each direction.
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

namespace {

// Generated keys keep both Gram-Schmidt norms of every slot in
// [4569.0809, 33052.4944]; the accepted range is a little wider so rounding
// in the orthogonalisation can never reject a real key, and its top stays
// below SIGMA_SQ / SIGMA0_SQ (~34624) so every radicand is positive.
constexpr double NORM_MIN = 4560.0;
constexpr double NORM_MAX = 33100.0;
// Basis coefficients are bytes, so every FFT component is at most
// 1024 * 127 = 130048 in magnitude.
constexpr double BASIS_MAX = 131072.0;
// |beta| <= |gso| / N <= 1 / sqrt(NORM_MIN) ~ 0.0148 per slot.
constexpr double BETA_MAX = 0.015;
// sqrt(SIGMA_SQ / NORM_MIN - SIGMA0_SQ) ~ 3.389: bounds the continuous noise.
constexpr double SIGMA_MAX = 3.4;

}  // namespace

// With these bounds every centre handed to samplerZ while signing (targets
// (0, c) with c in [0, Q)) stays below about 1e8 in magnitude, far inside
// int32, whatever the fields' mutual consistency. Coefficient-wise,
// ||a * b||_inf <= ||a||_2 ||b||_2 and ||a||_2 <= max slot |a|, so:
//   noise slots <= 301 * 3.4 * sqrt 2 < 1.5e3 (radius at most sqrt(128 ln2 * 1024));
//   ||z2||_2 <= ||c||_2 * max|beta2_G| + noise + 14 * 32 < 1.1e4;
//   |F beta1_f + G beta1_g| <= 2 * (sqrt 2 * BASIS_MAX) * (sqrt 2 * BETA_MAX) < 8e3;
//   second centre <= 1.1e4 * 8e3 + ||c||_2 * max|beta1_g| + noise < 1e8.
bool precomp_is_sane(const secret_key& sk) {
    // One pass over each field (or pair of fields): the fields are 8 KiB
    // apart, so visiting many of them per slot would put every access stream
    // into the same cache sets.
    bool ok = true;
    for (const poly* p : {&sk.f_fft, &sk.g_fft, &sk.F_fft, &sk.G_fft}) {
        ok &= all_within(*p, BASIS_MAX);
    }
    for (const poly* p : {&sk.beta1_f, &sk.beta1_g, &sk.beta2_F, &sk.beta2_G}) {
        ok &= all_within(*p, BETA_MAX);
    }
    ok &= slot_norms_within(sk.gso_f, sk.gso_g, NORM_MIN, NORM_MAX);
    ok &= slot_norms_within(sk.gso_F, sk.gso_G, NORM_MIN, NORM_MAX);
    ok &= widths_within(sk.sigma1, SIGMA_MAX);
    ok &= widths_within(sk.sigma2, SIGMA_MAX);
    return ok;
}

}  // namespace ostrel

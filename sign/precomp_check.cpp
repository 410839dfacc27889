// The bounds on a precomputed key record that keep the sampler finite and
// its centres far from overflow.
#include "sign/checks.h"
#include "sign/sign.h"

namespace ostrel {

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

const precomp_bounds SIGNING_BOUNDS = {BASIS_MAX, BETA_MAX, NORM_MIN, NORM_MAX, SIGMA_MAX};

}  // namespace ostrel

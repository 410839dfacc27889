// Key generation's interface: the key record, the signing precomputation,
// annulus sampling of (f, g) and key assembly. The NTRU solver and its
// big-integer and residue arithmetic are the folder's own (solver.h).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "poly/types.h"

namespace ostrel {

// The generator (hash/prng.h); only passed by reference here.
struct prng_state;

// The in-memory secret key: the short basis b1 = (f, g), b2 = (F, G) in
// coefficient and FFT form, its Gram-Schmidt data, projection coefficients and
// noise widths. Fields in this order with nothing between them.
// The polynomials are 8 KiB each, so back to back their entries k would all
// fall into the same cache sets; slot-wise loops read and write a dozen of
// them at once. A 64-byte gap after each one spreads them over the sets (the
// fused precomputation took about twice as long without the gaps).
struct secret_key {
    small_poly f_small;
    small_poly g_small;
    small_poly F_small;
    small_poly G_small;
    poly f_fft;
    uint8_t gap0[64];
    poly g_fft;
    uint8_t gap1[64];
    poly F_fft;
    uint8_t gap2[64];
    poly G_fft;
    uint8_t gap3[64];
    poly gso_f;
    uint8_t gap4[64];
    poly gso_g;
    uint8_t gap5[64];
    poly gso_F;
    uint8_t gap6[64];
    poly gso_G;
    uint8_t gap7[64];
    poly beta1_f;
    uint8_t gap8[64];
    poly beta1_g;
    uint8_t gap9[64];
    poly beta2_F;
    uint8_t gap10[64];
    poly beta2_G;
    uint8_t gap11[64];
    poly sigma1;
    uint8_t gap12[64];
    poly sigma2;
};

// ---- Signing precomputation (shared by key assembly and signing) ----

// Square of the target signature width, the double nearest 60329.1844.
inline constexpr double SIGMA_SQ = std::bit_cast<double>(uint64_t{0x40ED7525E69AD42C});
// Square of the discrete sampler's width 1.32, the double nearest 1.7424.
inline constexpr double SIGMA0_SQ = std::bit_cast<double>(uint64_t{0x3FFBE0DED288CE70});
// gso_* from f_fft, g_fft, F_fft, G_fft. Must run first.
void precomp_GSO(secret_key& sk);
// sigma1, sigma2 from the Gram-Schmidt fields.
void precomp_sigma(secret_key& sk);
// beta1_f, beta1_g, beta2_F, beta2_G from the Gram-Schmidt fields.
void precomp_beta_hat(secret_key& sk);
// The three steps above in one pass, slot by slot: the same fields, bit for
// bit, on every dispatch level (an AVX2 form from level avx2 on).
void precomp_all(secret_key& sk);

// Bounds on a precomputed record: basis and projection entries in
// magnitude, both Gram-Schmidt norms of every slot, the widths' real parts
// (which must also be positive; their imaginary parts must be 0).
struct precomp_bounds {
    double basis_max;
    double beta_max;
    double norm_min;
    double norm_max;
    double sigma_max;
};

// The bounds signing holds a rebuilt record to (precomp_checked here, and
// precomp_is_sane in sign/ for a record from precomp_all), which keep the
// sampler finite and its centres far from overflow:
// - norms: generated keys keep both Gram-Schmidt norms of every slot in
//   [4569.0809, 33052.4944]; the accepted range is a little wider so rounding
//   in the orthogonalisation can never reject a real key, and its top stays
//   below SIGMA_SQ / SIGMA0_SQ (~34624) so every radicand is positive;
// - basis: coefficients are bytes, so every FFT component is at most
//   1024 * 127 = 130048 in magnitude;
// - beta: |beta| <= |gso| / N <= 1 / sqrt(NORM_MIN) ~ 0.0148 per slot;
// - sigma: sqrt(SIGMA_SQ / NORM_MIN - SIGMA0_SQ) ~ 3.389 bounds the
//   continuous noise.
// With them every centre handed to samplerZ while signing (targets (0, c)
// with c in [0, Q)) stays below about 1e8 in magnitude, far inside int32,
// whatever the fields' mutual consistency. Coefficient-wise,
// ||a * b||_inf <= ||a||_2 ||b||_2 and ||a||_2 <= max slot |a|, so:
//   noise slots <= 301 * 3.4 * sqrt 2 < 1.5e3 (radius at most sqrt(128 ln2 * 1024));
//   ||z2||_2 <= ||c||_2 * max|beta2_G| + noise + 14 * 32 < 1.1e4;
//   |F beta1_f + G beta1_g| <= 2 * (sqrt 2 * BASIS_MAX) * (sqrt 2 * BETA_MAX) < 8e3;
//   second centre <= 1.1e4 * 8e3 + ||c||_2 * max|beta1_g| + noise < 1e8.
inline constexpr precomp_bounds SIGNING_BOUNDS = {.basis_max = 131072.0,
                                                  .beta_max = 0.015,
                                                  .norm_min = 4560.0,
                                                  .norm_max = 33100.0,
                                                  .sigma_max = 3.4};
// precomp_all for signing: the same widths and projections bit for bit, the
// Gram-Schmidt fields left unwritten, and the bounds tested in the same
// pass on the values they apply to; true when every bound holds.
[[nodiscard]] bool precomp_checked(secret_key& sk, const precomp_bounds& lim);

// Public output of key assembly: h = g/f mod Q, in FFT form over [0, Q)
// coefficients and as the residues themselves.
struct public_key_buffer {
    poly h_fft;
    modq_poly h_modq;
};

// ---- Annulus sampling and key assembly ----

// Constants of annulus sampling. The squared radius of a slot is drawn as
// ANNULUS_SLOPE * u + ANNULUS_OFFSET with u uniform in [0, 1]; a rounded
// candidate is kept only if every slot's squared modulus lies in
// [ANNULUS_LOW, ANNULUS_HIGH] (Q / 1.64^2 and 1.64^2 * Q in double arithmetic).
inline constexpr double ANNULUS_WORD_SCALE = 0x1p-64;  // 5.421010862427522e-20
inline constexpr double ANNULUS_SLOPE = 11895.061886020223;
inline constexpr double ANNULUS_OFFSET = 10171.066513979771;
inline constexpr double ANNULUS_QUARTER_TURN = 1.5707963267948966;
inline constexpr double ANNULUS_FULL_TURN = 6.283185307179586;
inline constexpr double ANNULUS_LOW = 4569.080904223677;
inline constexpr double ANNULUS_HIGH = 33052.494399999996;

// Random bytes one annulus trial draws from the scheme generator.
inline constexpr size_t ANNULUS_TRIAL_BYTES = 16384;

// Scratch that key assembly lends to the public-key computation and the solver.
inline constexpr size_t KEYGEN_SCRATCH_BYTES = 32768;

// A random 64-bit word as a uniform in [0, 1]: the whole unsigned word is
// rounded to the nearest double (ties to even), then scaled by 2^-64, so the
// top 2^10 words give exactly 1.0.
double annulus_uniform(uint64_t w);

// The acceptance test of one rounded candidate: every slot j must have
// ((im f_j^2 + re f_j^2) + re g_j^2) + im g_j^2, rounded in that order, within
// [ANNULUS_LOW, ANNULUS_HIGH] (bounds included). Stops at the first failing slot.
bool annulus_window_ok(const poly& f_fft, const poly& g_fft);

// Draws (f, g) by annulus sampling in the FFT domain until the rounded pair
// passes the per-slot window. Writes sk.f_small, sk.g_small, sk.f_fft and
// sk.g_fft only. Returns the number of trials, counting the accepted one; each
// trial consumes ANNULUS_TRIAL_BYTES from rng.
int keygen_fg(prng_state& rng, secret_key& sk);

// Builds a complete key: repeats annulus sampling until f is invertible mod Q
// and the NTRU equation has a small solution, then fills every field of sk
// and both fields of pk. Returns the total number of annulus trials made over
// all attempts.
int keygen_full(prng_state& rng, secret_key& sk, public_key_buffer& pk);

}  // namespace ostrel

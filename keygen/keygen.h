// Key generation: the key record, annulus sampling of (f, g), the NTRU
// equation solver with its big-integer and residue arithmetic, and key assembly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "poly/poly.h"

namespace ostrel {

// The in-memory secret key: the short basis b1 = (f, g), b2 = (F, G) in
// coefficient and FFT form, its Gram-Schmidt data, projection coefficients and
// noise widths. Fields in this order with nothing between them.
struct secret_key {
    small_poly f_small;
    small_poly g_small;
    small_poly F_small;
    small_poly G_small;
    poly f_fft;
    poly g_fft;
    poly F_fft;
    poly G_fft;
    poly gso_f;
    poly gso_g;
    poly gso_F;
    poly gso_G;
    poly beta1_f;
    poly beta1_g;
    poly beta2_F;
    poly beta2_G;
    poly sigma1;
    poly sigma2;
};

// Public output of key assembly: h = g/f mod Q, in FFT form over [0, Q)
// coefficients and as the residues themselves.
struct public_key_buffer {
    poly h_fft;
    modq_poly h_modq;
};

// ==== Solver arithmetic: 31-bit primes, modp_*, zint_* (owned by the solver-arithmetic work) ====

// ==== End of solver arithmetic ====

// ==== NTRU solver levels, annulus sampling, key assembly ====

// -- Annulus sampling and key assembly --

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

// Draws (f, g) by annulus sampling in the FFT domain until the rounded pair
// passes the per-slot window. Writes sk.f_small, sk.g_small, sk.f_fft and
// sk.g_fft only. Returns the number of trials, counting the accepted one; each
// trial consumes ANNULUS_TRIAL_BYTES from the scheme generator.
int keygen_fg(secret_key& sk);

// Builds a complete key: repeats annulus sampling until f is invertible mod Q
// and the NTRU equation has a small solution, then fills every field of sk
// and both fields of pk. Returns the total number of annulus trials made over
// all attempts.
int keygen_full(secret_key& sk, public_key_buffer& pk);

// ==== End of solver levels and key assembly ====

}  // namespace ostrel

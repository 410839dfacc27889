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

// ==== End of solver levels and key assembly ====

}  // namespace ostrel

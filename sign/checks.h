// Linear checks over whole polynomials, for the signing folder's own use:
// exact rounding to integers, magnitude bounds and the slot identities of
// the key checks. Each has a scalar form and an AVX form, chosen at run time,
// that gives the same answers (the rounding writes the same integers); the
// scalar forms are written without branches so they examine every entry.
// Comparisons are false for NaN, so a NaN anywhere always fails a check.
#pragma once

#include "poly/poly.h"

namespace ostrel {

using int32_poly = std::array<int32_t, N>;

// Selects the AVX forms (when the processor has AVX2) or the scalar ones;
// returns whether the AVX forms are now in use.
bool checks_use_simd(bool enable);

// out[i] <- the integer nearest p[i]. True when every entry is finite, within
// `tolerance` of that integer and the integer lies in [lo, hi] (|lo|, |hi|
// below 2^30); on false the contents of out are unspecified.
[[nodiscard]] bool round_to_integers(int32_poly& out, const poly& p, double tolerance, double lo,
                                     double hi);

// |p[i]| <= bound for every entry.
[[nodiscard]] bool all_within(const poly& p, double bound);

// For every slot k < N/2 of the FFT-form pair (a, b):
// |a_k|^2 + |b_k|^2 in [lo, hi].
[[nodiscard]] bool slot_norms_within(const poly& a, const poly& b, double lo, double hi);

// Real half in (0, hi], imaginary half exactly zero.
[[nodiscard]] bool widths_within(const poly& sigma, double hi);

// For every slot: the real part of f*G - g*F within `tol` of `target` and
// the imaginary part within `tol` of zero (FFT form, the grouping of the
// code: (fG) - (gF), each product as re*re - im*im, re*im + im*re).
[[nodiscard]] bool slot_identity_holds(const poly& f, const poly& g, const poly& F, const poly& G,
                                       double target, double tol);

}  // namespace ostrel

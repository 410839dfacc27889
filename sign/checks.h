// Linear checks over whole polynomials, for the signing folder's own use:
// exact rounding to integers, magnitude bounds and the slot identities of
// the key checks. Each has a scalar form and an AVX2 form (sign_simd.h),
// chosen by the dispatch level (base/cpu.h), that gives the same answers (the
// rounding writes the same integers); the scalar forms are written without
// branches so they examine every entry.
// Comparisons are false for NaN, so a NaN anywhere always fails a check.
#pragma once

#include "hash/shake.h"
#include "poly/types.h"

namespace ostrel {

using int32_poly = std::array<int32_t, N>;

// out[i] <- the integer nearest p[i]. True when every entry is finite, within
// `tolerance` of that integer and the integer lies in [lo, hi] (|lo|, |hi|
// below 2^30); on false the contents of out are unspecified.
[[nodiscard]] bool round_to_integers(int32_poly& out, const poly& p, double tolerance, double lo,
                                     double hi);

// round_to_integers for a polynomial given as its stored bytes (POLY_BYTES,
// little-endian doubles), read where they lie.
[[nodiscard]] bool round_to_integers_le(int32_poly& out, const uint8_t* p, double tolerance,
                                        double lo, double hi);

// round_to_integers for a range within a signed byte (-128 <= lo, hi <=
// 127), writing each integer as a byte to `out` and its residue in [0, Q)
// to `residues`; on false the contents of both are unspecified.
[[nodiscard]] bool round_to_small(small_poly& out, modq_poly& residues, const poly& p,
                                  double tolerance, double lo, double hi);

// Whether a and b hold the same bit patterns, entry for entry (0.0 and -0.0
// differ); examines every entry (one side may be a secret key's).
[[nodiscard]] bool poly_bits_equal(const poly& a, const poly& b);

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

// Integer loops of exact verification and of the signer's own check, with
// the same choice of forms; the answers are the same on both.
// Whether a and b hold the same residues, and whether no entry of a is 0;
// both examine every entry (the residues may derive from a key).
[[nodiscard]] bool residues_equal(const modq_poly& a, const modq_poly& b);
[[nodiscard]] bool no_zero_residue(const modq_poly& a);
// Residues in [0, Q) of integers in (-Q, Q).
void to_residues(modq_poly& out, const int32_poly& v);
// (v - c) mod Q for integers v in (-Q, Q) and a point c with entries
// integers in [0, Q).
void residues_minus(modq_poly& out, const int32_poly& v, const poly& c);
// The sum of x[i]^2 + y[i]^2 in eight chains (chain j takes i = j mod 8,
// in order), then ((c0 + c1) + (c2 + c3)) + ((c4 + c5) + (c6 + c7)).
[[nodiscard]] double norm_sum_interleaved(const poly& x, const poly& y);
// |a|^2 + |b|^2 for entries within +-2^15.
[[nodiscard]] int64_t squared_norm(const int32_poly& a, const int32_poly& b);
// For every entry: (t + c) mod Q, centred into [-(Q-1)/2, (Q-1)/2], equals
// s2 (t in [0, Q); c as for residues_minus). Examines every entry.
[[nodiscard]] bool centred_sums_equal(const modq_poly& t, const poly& c, const int32_poly& s2);

// Hash-to-point, one output block at a time: appends to out[count..] the
// residues modulo Q of the 16-bit values <= HASH_VALUE_LIMIT among the 84
// that the first 168 bytes of st hold (little-endian lanes), in order, and
// returns the new count. out needs room for count + 92 entries. The AVX2
// form may write up to 8 entries past the returned count.
[[nodiscard]] size_t point_values(uint16_t* out, size_t count, const keccak_state& st);
// The scalar form, on every level.
[[nodiscard]] size_t point_values_scalar(uint16_t* out, size_t count, const keccak_state& st);

}  // namespace ostrel

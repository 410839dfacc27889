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

// -- NTRU solver --

// Words of 32 bits the solver needs in its scratch at degree 2^logn. The
// buffer must start on an 8-byte boundary: the lifting levels place arrays of
// doubles inside it.
inline constexpr size_t solver_tmp_words(unsigned logn) { return size_t{7} << logn; }

// Per-depth sizes of the field-norm tower (depth 0 is the full degree).
// MAX_BL_SMALL[d]: 31-bit words per coefficient of f_d, g_d and of the reduced
// F_d, G_d (also the number of primes of their residue form).
// MAX_BL_LARGE[d]: words per coefficient of the unreduced F_d, G_d.
// BITLENGTH[d]: typical bit length (mean, sdev) of the coefficients of f_d, g_d.
struct bitlength_stat {
    int32_t avg;
    int32_t std;
};
extern const std::array<size_t, 11> MAX_BL_SMALL;
extern const std::array<size_t, 10> MAX_BL_LARGE;
extern const std::array<bitlength_stat, 11> BITLENGTH;

// Bit size b of the coefficients of F and G by logn; the solver bound is
// 2^(b-1) - 1.
extern const std::array<uint8_t, 11> falcon_inner_max_FG_bits;

// Solves f*G - g*F = Q in Z[x]/(x^n + 1), n = 2^logn (1 <= logn <= 10), with
// every coefficient of F and G in [-lim, lim]. f, g, F: n bytes each. G: n
// bytes, or null, in which case G is kept in tmp only for the final check.
// tmp: solver_tmp_words(logn) words, 8-byte aligned, contents on return
// unspecified. Returns 1 on success, 0 otherwise (F, G then hold partial data).
int falcon_inner_solve_NTRU(unsigned logn, int8_t* F, int8_t* G, const int8_t* f, const int8_t* g,
                            int lim, uint32_t* tmp);

// The stages of the solver, exposed for tests. Between two levels tmp starts
// with F_d then G_d (n_d coefficients of MAX_BL_SMALL[d] signed words each,
// packed); at depths 1 and 0 one word per coefficient.

// Writes the field norms of f and g taken `depth` times, f_depth then g_depth,
// at data: n_depth coefficients of MAX_BL_SMALL[depth] residues each (word u
// modulo the u-th prime), in NTT form per prime when out_ntt is 1. The words
// after them are used as scratch.
void make_fg(uint32_t* data, const int8_t* f, const int8_t* g, unsigned logn_top, unsigned depth,
             int out_ntt);

// One descent step at data: from f_d, g_d (degree 2^logn, residue form, NTT
// form if in_ntt) to f_{d+1}, g_{d+1} (NTT form if out_ntt).
void make_fg_halve(uint32_t* data, unsigned logn, unsigned d, int in_ntt, int out_ntt);

// Solves the integer equation at depth logn_top and leaves F, G there.
int solve_NTRU_bottom(unsigned logn_top, const int8_t* f, const int8_t* g, uint32_t* tmp);

// Lifts the solution from depth + 1 to depth and reduces it against f_d, g_d.
int solve_NTRU_intermediate(unsigned logn_top, const int8_t* f, const int8_t* g, unsigned depth,
                            uint32_t* tmp);

// The last two lifts (depth 1, then depth 0), each with one reduction.
int solve_NTRU_level1(unsigned logn_top, const int8_t* f, const int8_t* g, uint32_t* tmp);
int solve_NTRU_level0(unsigned logn_top, const int8_t* f, const int8_t* g, uint32_t* tmp);

// Test hook: when solver_trace points to a record, every intermediate level
// stores the number of reduction passes it ran and its final FGlen, by depth.
// Null in normal use (one pointer test per level).
struct solver_reduction_trace {
    std::array<unsigned, 11> passes;
    std::array<size_t, 11> final_FGlen;
};
extern solver_reduction_trace* solver_trace;

// ==== End of solver levels and key assembly ====

}  // namespace ostrel

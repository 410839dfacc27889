// The floating-point FFT, the slot-wise operations on FFT forms (variable
// degree, used by the solver; fixed degree N, used by the key record and
// signing) and the centred reduction of signatures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "poly/types.h"

namespace ostrel {

// ---- FFT and slot-wise operations (variable degree) ----

// Real polynomials modulo x^n + 1, n = 2^logn, 0 <= logn <= 10, held as n
// doubles. FFT form: slot k (k < n/2) is f(exp(i*pi*(2*rev(k)+1)/n)), real
// part in entry k, imaginary part in entry k + n/2. Every operation works in
// place on caller storage, never fails and never allocates. Any operand may
// be the same array as the destination (all work is slot by slot), except
// where noted; partially overlapping arrays are not supported. The order of
// floating-point operations is fixed, so results are reproducible bit for bit.

// cos/sin of pi*rev10(j)/1024 for j = 1..1023, entry j at [2j] (real) and
// [2j+1] (imaginary); entry 0 is unused and entry 1's real part is -0.0.
// A transform of size n reads only entries below n.
extern const std::array<double, 2048> fpr_gm_tab;
// Entry e is 2^(1-e) (exact in doubles); entry logn is the 2/n scale of the
// inverse transform.
constexpr std::array<double, 11> make_p2_table() {
    std::array<double, 11> t{};
    double v = 2.0;
    for (auto& x : t) {
        x = v;
        v = v / 2;
    }
    return t;
}
inline constexpr std::array<double, 11> fpr_p2_tab = make_p2_table();
static_assert(fpr_p2_tab[0] == 2.0 && fpr_p2_tab[10] == 0x1p-9);

// The operations below have vector forms on x86-64, chosen through
// base/cpu.h, whose results are identical bit for bit to the scalar ones.

// f: coefficient form -> FFT form.
void falcon_inner_FFT(double* f, unsigned logn);
// f: FFT form -> coefficient form.
void falcon_inner_iFFT(double* f, unsigned logn);
// a <- a + b, a <- a - b over all n entries (either form).
void falcon_inner_poly_add(double* a, const double* b, unsigned logn);
void falcon_inner_poly_sub(double* a, const double* b, unsigned logn);
// a <- adj(a): negates the imaginary half.
void falcon_inner_poly_adj_fft(double* a, unsigned logn);
// a <- a*b, a <- a*adj(b), a <- a/b (FFT form). Division has no zero test: a
// zero slot of b gives infinities or NaNs in that slot.
void falcon_inner_poly_mul_fft(double* a, const double* b, unsigned logn);
void falcon_inner_poly_muladj_fft(double* a, const double* b, unsigned logn);
void falcon_inner_poly_div_fft(double* a, const double* b, unsigned logn);
// a <- a*adj(a); the imaginary half becomes +0.0.
void falcon_inner_poly_mulselfadj_fft(double* a, unsigned logn);
// d (n/2 reals) <- 1/(a*adj(a) + b*adj(b)). d may be the same array as a or b.
void falcon_inner_poly_invnorm2_fft(double* d, const double* a, const double* b, unsigned logn);
// d <- F*adj(f) + G*adj(g) (FFT form). d must be separate from the inputs.
void falcon_inner_poly_add_muladj_fft(double* d, const double* F, const double* G, const double* f,
                                      const double* g, unsigned logn);
// a <- a*b and a <- a/b with b self-adjoint, given as its n/2 real slot values.
void falcon_inner_poly_mul_autoadj_fft(double* a, const double* b, unsigned logn);
void falcon_inner_poly_div_autoadj_fft(double* a, const double* b, unsigned logn);

// ---- Fixed-degree helpers (degree N) ----

// The operations above at logn = LOGN on whole polys, first argument in place,
// second only read (it may be the same poly as the first).
void FFT(poly& p);
void invFFT(poly& p);
// dst <- FFT(src), dst <- invFFT(src), without a copy first (dst may be
// src): the same bits as set_poly followed by the in-place transform.
void FFT_from(poly& dst, const poly& src);
void invFFT_from(poly& dst, const poly& src);
void pointwise_mul(poly& p, const poly& q);
void poly_add(poly& p, const poly& q);
void poly_sub(poly& p, const poly& q);
void poly_div_FFT(poly& p, const poly& q);
void FFT_adj(poly& p);
void FFT_mul_adj(poly& p, const poly& q);
void FFT_mul_selfadj(poly& p);
// Fused slot-wise sequences of the signing sampler (FFT form), bit for bit
// the unfused ones. d <- a1*b1 + a2*b2 - y*w (set_poly, pointwise_mul three
// times, poly_add, poly_sub; y is left as it is); d may be the same poly as
// any input. d <- a*b, then t <- t - d (set_poly, pointwise_mul, poly_sub);
// d and t must be distinct from each other and from a and b. d <- d + a*b;
// d may be the same poly as a or b.
void poly_mul2_sub_scaled(poly& d, const poly& a1, const poly& b1, const poly& a2, const poly& b2,
                          const poly& y, const poly& w);
void poly_mul_to_sub(poly& d, poly& t, const poly& a, const poly& b);
void poly_add_mul(poly& d, const poly& a, const poly& b);
// dst <- src; dst and src may be the same poly.
void set_poly(poly& dst, const poly& src);
// Every entry x <- fmod(x, Q), then moved by Q when it lies beyond +-6144
// (strict comparisons). Integers land in [-6144, 6144], near-integers in
// (-6145, 6145); a zero remainder keeps the sign of the input.
void poly_recenter(poly& p);
// p <- poly_recenter(a - p) entry by entry, with a == nullptr for the zero
// polynomial (0.0 - p, so +0 becomes +0): the subtraction and the reduction
// in one pass.
void poly_recenter_diff(poly& p, const poly* a);

}  // namespace ostrel

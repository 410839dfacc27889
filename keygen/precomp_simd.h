// The slot of the fused signing precomputation, shared by precomp.cpp and
// its AVX2 form (precomp_avx2.cpp): written once, always inlined, so that
// each file's slot loop is compiled for its own target and vectorised there.
// Internal to keygen/.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "keygen/keygen.h"

namespace ostrel {

#if defined(__x86_64__)
// precomp_all and precomp_checked compiled for AVX2.
void precomp_all_avx2(secret_key& sk);
[[nodiscard]] bool precomp_checked_avx2(secret_key& sk, const precomp_bounds& lim);
#endif

// Internal linkage: every including file has its own copy.
namespace {

constexpr size_t HALF = N / 2;

// a * b as the polynomial layer computes it.
[[gnu::always_inline]] inline void slot_mul(double& re, double& im, double a_re, double a_im,
                                            double b_re, double b_im) {
    const double r = a_re * b_re - a_im * b_im;
    const double i = a_re * b_im + a_im * b_re;
    re = r;
    im = i;
}

// a / b as the polynomial layer computes it: a * conj(b) / |b|^2.
[[gnu::always_inline]] inline void slot_div(double& re, double& im, double a_re, double a_im,
                                            double b_re, double b_im) {
    const double m = 1.0 / (b_re * b_re + b_im * b_im);
    slot_mul(re, im, a_re, a_im, b_re * m, (-b_im) * m);
}

// |a|^2 + |b|^2, real part (the imaginary part is 0.0 + 0.0).
[[gnu::always_inline]] inline double slot_norm(double a_re, double a_im, double b_re, double b_im) {
    return (a_re * a_re + a_im * a_im) + (b_re * b_re + b_im * b_im);
}

// Slot k of p (real part at k, imaginary part at k + HALF).
[[gnu::always_inline]] inline void put_slot(poly& p, size_t k, double re, double im) {
    p[k] = re;
    p[k + HALF] = im;
}

// 64 bits wide, as wide as the doubles tested, so that the vectorised slot
// loop keeps four slots per instruction.
inline uint64_t fails(bool good) {
    return static_cast<uint64_t>(!good);
}

// One slot of the precomputation. With Checked, the Gram-Schmidt fields are
// not stored and the slot's part of the signing bounds is tested instead
// (nonzero: some bound fails); the widths' real parts are tested after
// their square roots.
template <bool Checked = false>
[[gnu::always_inline]] inline uint64_t precomp_slot(secret_key& sk, size_t k,
                                                    const precomp_bounds* lim = nullptr) {
    const size_t i = k + HALF;
    const double fr = sk.f_fft[k], fi = sk.f_fft[i], gr = sk.g_fft[k], gi = sk.g_fft[i];
    const double Fr = sk.F_fft[k], Fi = sk.F_fft[i], Gr = sk.G_fft[k], Gi = sk.G_fft[i];
    constexpr double zero = 0.0 + 0.0;  // imaginary part of every norm

    // Gram-Schmidt: mu = (F adj(f) + G adj(g)) / (|f|^2 + |g|^2).
    const double n1 = slot_norm(fr, fi, gr, gi);
    double pr, pi, qr, qi, mr, mi;
    slot_mul(pr, pi, Fr, Fi, fr, -fi);
    slot_mul(qr, qi, Gr, Gi, gr, -gi);
    slot_div(mr, mi, pr + qr, pi + qi, n1, zero);
    double ur, ui, vr, vi;
    slot_mul(ur, ui, mr, mi, fr, fi);
    slot_mul(vr, vi, mr, mi, gr, gi);
    const double Fgr = Fr - ur, Fgi = Fi - ui, Ggr = Gr - vr, Ggi = Gi - vi;
    if constexpr (!Checked) {
        put_slot(sk.gso_f, k, fr, fi);
        put_slot(sk.gso_g, k, gr, gi);
        put_slot(sk.gso_F, k, Fgr, Fgi);
        put_slot(sk.gso_G, k, Ggr, Ggi);
    }

    // Widths: sqrt(SIGMA_SQ / |b~|^2 - SIGMA0_SQ), as complex operations
    // on constants with zero imaginary parts.
    const double n2 = slot_norm(Fgr, Fgi, Ggr, Ggi);
    // (The square roots follow in a pass of their own, which keeps this
    // loop free of the library call a square root may make.)
    double sr, si;
    slot_div(sr, si, SIGMA_SQ, 0.0, n1, zero);
    sk.sigma1[k] = sr - SIGMA0_SQ;
    sk.sigma1[i] = si - 0.0;
    slot_div(sr, si, SIGMA_SQ, 0.0, n2, zero);
    sk.sigma2[k] = sr - SIGMA0_SQ;
    sk.sigma2[i] = si - 0.0;

    // Projections: adj(b~) / |b~|^2 for each half of both rows.
    double b1fr, b1fi, b1gr, b1gi, b2Fr, b2Fi, b2Gr, b2Gi;
    slot_div(b1fr, b1fi, fr, -fi, n1, zero);
    slot_div(b1gr, b1gi, gr, -gi, n1, zero);
    slot_div(b2Fr, b2Fi, Fgr, -Fgi, n2, zero);
    slot_div(b2Gr, b2Gi, Ggr, -Ggi, n2, zero);
    put_slot(sk.beta1_f, k, b1fr, b1fi);
    put_slot(sk.beta1_g, k, b1gr, b1gi);
    put_slot(sk.beta2_F, k, b2Fr, b2Fi);
    put_slot(sk.beta2_G, k, b2Gr, b2Gi);

    if constexpr (Checked) {
        // The tests precomp_is_sane makes on this slot, on the same values,
        // written as one expression so that the slot loop still vectorises.
        const double bm = lim->basis_max, pm = lim->beta_max;
        const double lo = lim->norm_min, hi = lim->norm_max;
        return fails(std::fabs(fr) <= bm) | fails(std::fabs(fi) <= bm) |
               fails(std::fabs(gr) <= bm) | fails(std::fabs(gi) <= bm) |
               fails(std::fabs(Fr) <= bm) | fails(std::fabs(Fi) <= bm) |
               fails(std::fabs(Gr) <= bm) | fails(std::fabs(Gi) <= bm) |
               fails(std::fabs(b1fr) <= pm) | fails(std::fabs(b1fi) <= pm) |
               fails(std::fabs(b1gr) <= pm) | fails(std::fabs(b1gi) <= pm) |
               fails(std::fabs(b2Fr) <= pm) | fails(std::fabs(b2Fi) <= pm) |
               fails(std::fabs(b2Gr) <= pm) | fails(std::fabs(b2Gi) <= pm) | fails(n1 >= lo) |
               fails(n1 <= hi) | fails(n2 >= lo) | fails(n2 <= hi) | fails(sk.sigma1[i] == 0.0) |
               fails(sk.sigma2[i] == 0.0);
    }
    return 0;
}

}  // namespace

}  // namespace ostrel

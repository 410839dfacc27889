// FFT layer: known transforms, agreement with direct evaluation at the slot
// roots, round trips at every degree, and bit-exact agreement of every
// slot-wise operation with a reference written out from the product rule.
#include "poly/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "poly_test_util.h"
#include "testutil/cpu_scope.h"

namespace {

using namespace ostrel;
using poly_test::bits;
using poly_test::rng;

// Rows of the table below. coeffs and fft hold 2^logn entries each, and an empty back makes the
// test skip the inverse for that row.
struct known_fft {
    unsigned logn;
    std::vector<double> coeffs;
    // Real parts of the slots fill the first half and imaginary parts the second, so slot k is the
    // pair (fft[k], fft[k + n/2]).
    std::vector<double> fft;
    std::vector<double> back;  // iFFT(fft) exactly as rounded
};

// The first row can be checked by hand: 1 + 2x + 3x^2 + 4x^3 at exp(i*pi/4) has real part 1 -
// 2*0.7071 = -0.4142 (entry 0) and imaginary part 3 + 6*0.7071 = 7.2426 (entry 2).
TEST(Fft, KnownSmallTransforms) {
    const std::vector<known_fft> cases = {
        {2,
         {1, 2, 3, 4},
         {-0.41421356237309515, 2.414213562373095, 7.242640687119286, -1.2426406871192857},
         {0.9999999999999999, 2.0000000000000004, 3.0, 4.0}},
        {3,
         {0, 1, 0, 0, 0, 0, 0, 0},
         {0.9238795325112867, -0.9238795325112867, -0.3826834323650898, 0.3826834323650898,
          0.3826834323650898, -0.3826834323650898, 0.9238795325112867, -0.9238795325112867},
         {}},
        // One slot: the FFT form of f0 + f1 x is (f0, f1).
        {1, {3.5, -2.25}, {3.5, -2.25}, {3.5, -2.25}},
        {0, {-7.0}, {-7.0}, {-7.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("logn " + std::to_string(c.logn));
        std::vector<double> f = c.coeffs;
        falcon_inner_FFT(f.data(), c.logn);
        for (size_t i = 0; i < f.size(); i++) EXPECT_EQ(f[i], c.fft[i]) << "fft entry " << i;
        if (!c.back.empty()) {
            // The inverse runs on the output just computed, not on the listed fft values, so back
            // carries the rounding of both directions: the coefficient 1 returns as
            // 0.9999999999999999.
            falcon_inner_iFFT(f.data(), c.logn);
            for (size_t i = 0; i < f.size(); i++) EXPECT_EQ(f[i], c.back[i]) << "back entry " << i;
        }
    }
}

// The polynomial x evaluates to the root itself, so slot 0 must hold cos(pi/1024) in entry 0 and
// sin(pi/1024) in entry 512, where the imaginary half begins.
TEST(Fft, MonomialAndConstantAtFullDegree) {
    poly x{};
    x[1] = 1.0;
    FFT(x);
    EXPECT_EQ(x[0], 0.9999952938095762);
    EXPECT_EQ(x[512], 0.003067956762965976);

    for (unsigned logn = 0; logn <= 10; logn++) {
        const size_t n = size_t{1} << logn;
        std::vector<double> c(n, 0.0);
        // A constant takes the same value at every root, so each real part must be 7 and each
        // imaginary part 0. The comparison is numeric and would accept a zero of either sign.
        c[0] = 7.0;
        falcon_inner_FFT(c.data(), logn);
        // n = 1 has no slot: the single entry is the coefficient itself.
        const size_t hn = logn == 0 ? 1 : n / 2;
        for (size_t i = 0; i < n; i++) {
            ASSERT_EQ(c[i], i < hn ? 7.0 : 0.0) << "logn " << logn << " entry " << i;
        }
    }
}

// Slot k must be f(exp(i*pi*(2*rev(k)+1)/n)); evaluated here directly in
// long double, which checks slot order and layout, not just invertibility.
TEST(Fft, SlotsAreEvaluationsAtBitReversedRoots) {
    rng r{1};
    for (unsigned logn = 1; logn <= 10; logn++) {
        const size_t n = size_t{1} << logn, hn = n / 2;
        std::vector<double> f(n);
        for (auto& v : f) v = r.uniform(1.0);
        std::vector<double> F = f;
        falcon_inner_FFT(F.data(), logn);
        const long double pi = 3.141592653589793238462643383279502884L;
        for (size_t k = 0; k < hn; k++) {
            size_t rk = 0;
            // Reverses k over logn bits. As k < n/2 its top bit is clear, so rk is even and e =
            // 2*rk + 1 is 1 mod 4, which picks one root from each conjugate pair. Example: logn 3,
            // k = 1 gives rk = 4, e = 9 and the angle 9*pi/8, whose cosine -0.9239 is entry 1 of
            // the known transform of x.
            for (unsigned b = 0; b < logn; b++) rk |= ((k >> b) & 1) << (logn - 1 - b);
            const size_t e = 2 * rk + 1;
            std::complex<long double> acc = 0;
            for (size_t i = 0; i < n; i++) {
                // exp(i*pi/n) has order 2n, so the exponent can be reduced exactly in integers.
                // That keeps the angle below 2*pi instead of letting it grow with e*i and lose
                // precision.
                const size_t ang = (e * i) % (2 * n);  // exponent of exp(i*pi/n)
                const long double th = pi * static_cast<long double>(ang) / n;
                acc += static_cast<long double>(f[i]) *
                       std::complex<long double>(std::cos(th), std::sin(th));
            }
            ASSERT_NEAR(F[k], static_cast<double>(acc.real()), 1e-12) << logn << " slot " << k;
            ASSERT_NEAR(F[k + hn], static_cast<double>(acc.imag()), 1e-12) << logn << " slot " << k;
        }
    }
}

TEST(Fft, RoundTripAtEveryDegree) {
    rng r{2};
    for (unsigned logn = 0; logn <= 10; logn++) {
        const size_t n = size_t{1} << logn;
        std::vector<double> f(n);
        for (auto& v : f) v = r.small(-127, 127);
        std::vector<double> g = f;
        falcon_inner_FFT(g.data(), logn);
        // The inverse includes its own scaling, so the result is compared with f directly. At logn
        // 0 both calls must leave the single coefficient as it is.
        falcon_inner_iFFT(g.data(), logn);
        for (size_t i = 0; i < n; i++) {
            ASSERT_NEAR(g[i], f[i], 1e-12) << "logn " << logn << " entry " << i;
        }
    }
}

// Negacyclic product through the FFT agrees with the schoolbook product.
TEST(Fft, ProductMatchesSchoolbookModXnPlus1) {
    rng r{3};
    for (unsigned logn : {2u, 5u, 10u}) {
        const size_t n = size_t{1} << logn;
        std::vector<double> a(n), b(n);
        std::vector<long long> want(n, 0);
        for (auto& v : a) v = r.small(-20, 20);
        for (auto& v : b) v = r.small(-20, 20);
        for (size_t i = 0; i < n; i++) {
            for (size_t j = 0; j < n; j++) {
                // The inputs are small integers, so the expected coefficients are exact and the
                // whole error measured below comes from the floating-point path.
                const long long p = static_cast<long long>(a[i]) * static_cast<long long>(b[j]);
                if (i + j < n) {
                    want[i + j] += p;
                } else {
                    // Example for n = 4: i = 3 and j = 2 give x^5 = -x, so the product is
                    // subtracted from want[1].
                    want[i + j - n] -= p;  // x^n = -1
                }
            }
        }
        // Both operands must be in FFT form before the slot-wise product, and only the product is
        // transformed back; b stays in FFT form.
        falcon_inner_FFT(a.data(), logn);
        falcon_inner_FFT(b.data(), logn);
        falcon_inner_poly_mul_fft(a.data(), b.data(), logn);
        falcon_inner_iFFT(a.data(), logn);
        for (size_t i = 0; i < n; i++) {
            // The tolerance is absolute. Coefficients can reach 1024 * 400 = 409600 at logn 10,
            // hence a looser bound than in the round trip.
            ASSERT_NEAR(a[i], static_cast<double>(want[i]), 1e-8) << "logn " << logn << " " << i;
        }
    }
}

// Conjugating every slot replaces x by its inverse, which is -x^(N-1) modulo x^N + 1. The constant
// term therefore stays, and coefficient i moves to N - i with its sign flipped: x itself becomes
// -x^(N-1).
TEST(Fft, AdjointReversesAndNegatesCoefficients) {
    rng r{4};
    poly f;
    for (auto& v : f) v = r.small(-100, 100);
    poly g = f;
    FFT(g);
    FFT_adj(g);
    invFFT(g);
    EXPECT_NEAR(g[0], f[0], 1e-12);
    for (size_t i = 1; i < N; i++) ASSERT_NEAR(g[i], -f[N - i], 1e-12) << i;
}

// ---- Slot-wise operations against references written from the product rule ----

struct operands {
    // Real parts come first, then imaginary parts, as in the library. b serves as the divisor in
    // the division cases, which is why the tests draw it without deliberate zeros.
    std::vector<double> a, b, c, d;  // n entries each
};

// out starts as a copy of operand a.
using op_fn = std::function<void(std::vector<double>& out, const operands& in, unsigned logn)>;

// One operation in two forms that take the same arguments. A ref reads its inputs from in and only
// writes to out, so overwriting a slot cannot disturb a later read.
struct slot_case {
    const char* name;
    op_fn lib;
    // May be empty: EveryLevelMatchesScalarBitForBit adds such entries and calls lib alone.
    op_fn ref;
};

// Four products, one subtraction and one addition, each rounded separately. The bit comparisons
// depend on this grouping; a three-multiplication formula or a fused multiply-add would round
// differently.
void ref_cmul(double& re, double& im, double ar, double ai, double br, double bi) {
    const double p = ar * br;
    const double q = ai * bi;
    const double s = ar * bi;
    const double t = ai * br;
    re = p - q;
    im = s + t;
}

std::vector<slot_case> slot_cases() {
    // Number of slots. It is 0 at logn 0, so the loops over slots do nothing there and leave the
    // single entry alone. The lambdas below copy this helper, because they outlive the call.
    auto hn_of = [](unsigned logn) { return (size_t{1} << logn) / 2; };
    return {
        {"add",
         [](auto& o, auto& in, unsigned l) { falcon_inner_poly_add(o.data(), in.b.data(), l); },
         [](auto& o, auto& in, unsigned) {
             // Runs over all entries rather than over slots, since real and imaginary parts are
             // treated alike; this also covers the single entry at logn 0.
             for (size_t i = 0; i < o.size(); i++) o[i] = in.a[i] + in.b[i];
         }},
        {"sub",
         [](auto& o, auto& in, unsigned l) { falcon_inner_poly_sub(o.data(), in.b.data(), l); },
         [](auto& o, auto& in, unsigned) {
             for (size_t i = 0; i < o.size(); i++) o[i] = in.a[i] - in.b[i];
         }},
        {"adj", [](auto& o, auto&, unsigned l) { falcon_inner_poly_adj_fft(o.data(), l); },
         [](auto& o, auto& in, unsigned) {
             // At size 1 the loop starts at 0, so the only entry is negated. Unary minus matters
             // for zeros: -(+0.0) is -0.0, while 0 - (+0.0) would give +0.0.
             for (size_t i = o.size() / 2; i < o.size(); i++) o[i] = -in.a[i];
         }},
        {"mul",
         [](auto& o, auto& in, unsigned l) { falcon_inner_poly_mul_fft(o.data(), in.b.data(), l); },
         [=](auto& o, auto& in, unsigned l) {
             const size_t hn = hn_of(l);
             for (size_t k = 0; k < hn; k++)
                 ref_cmul(o[k], o[k + hn], in.a[k], in.a[k + hn], in.b[k], in.b[k + hn]);
         }},
        {"mul self",
         [](auto& o, auto&, unsigned l) { falcon_inner_poly_mul_fft(o.data(), o.data(), l); },
         [=](auto& o, auto& in, unsigned l) {
             // The library call gets one pointer for both operands, while this form reads the
             // untouched in.a. Writing a real part before its last use would show as a difference.
             const size_t hn = hn_of(l);
             for (size_t k = 0; k < hn; k++)
                 ref_cmul(o[k], o[k + hn], in.a[k], in.a[k + hn], in.a[k], in.a[k + hn]);
         }},
        {"muladj",
         [](auto& o, auto& in, unsigned l) {
             falcon_inner_poly_muladj_fft(o.data(), in.b.data(), l);
         },
         [=](auto& o, auto& in, unsigned l) {
             // Multiplying by the adjoint is an ordinary product with the imaginary part of b
             // negated.
             const size_t hn = hn_of(l);
             for (size_t k = 0; k < hn; k++)
                 ref_cmul(o[k], o[k + hn], in.a[k], in.a[k + hn], in.b[k], -in.b[k + hn]);
         }},
        {"mulselfadj",
         [](auto& o, auto&, unsigned l) { falcon_inner_poly_mulselfadj_fft(o.data(), l); },
         [=](auto& o, auto& in, unsigned l) {
             const size_t hn = hn_of(l);
             for (size_t k = 0; k < hn; k++) {
                 const double p = in.a[k] * in.a[k];
                 const double q = in.a[k + hn] * in.a[k + hn];
                 o[k] = p + q;
                 // The imaginary half is written as exactly +0.0, not left holding the old values
                 // of a.
                 o[k + hn] = +0.0;
             }
         }},
        {"div",
         [](auto& o, auto& in, unsigned l) { falcon_inner_poly_div_fft(o.data(), in.b.data(), l); },
         [=](auto& o, auto& in, unsigned l) {
             const size_t hn = hn_of(l);
             for (size_t k = 0; k < hn; k++) {
                 const double br = in.b[k], bi = in.b[k + hn];
                 // Division is a product with the inverse of b, built from one rounded reciprocal
                 // of its squared norm. Example: b = 3 + 4i gives nrm 25, m 0.04 and the inverse
                 // 0.12 - 0.16i. Dividing each part by nrm instead would round differently.
                 const double nrm = br * br + bi * bi;
                 const double m = 1.0 / nrm;
                 ref_cmul(o[k], o[k + hn], in.a[k], in.a[k + hn], br * m, -bi * m);
             }
         }},
        {"div self",
         [](auto& o, auto&, unsigned l) { falcon_inner_poly_div_fft(o.data(), o.data(), l); },
         [=](auto& o, auto& in, unsigned l) {
             const size_t hn = hn_of(l);
             for (size_t k = 0; k < hn; k++) {
                 // The quotient is not replaced by 1: the expected bits keep the rounding of the
                 // norm, the reciprocal and the product.
                 const double br = in.a[k], bi = in.a[k + hn];
                 const double m = 1.0 / (br * br + bi * bi);
                 ref_cmul(o[k], o[k + hn], br, bi, br * m, -bi * m);
             }
         }},
        {"invnorm2",
         [](auto& o, auto& in, unsigned l) {
             falcon_inner_poly_invnorm2_fft(o.data(), in.b.data(), in.c.data(), l);
         },
         [=](auto& o, auto& in, unsigned l) {
             const size_t hn = hn_of(l);
             for (size_t k = 0; k < hn; k++) {
                 const double x = in.b[k] * in.b[k] + in.b[k + hn] * in.b[k + hn];
                 const double y = in.c[k] * in.c[k] + in.c[k + hn] * in.c[k + hn];
                 // Only the real half is written. The imaginary half of o still holds the copy of
                 // a, and since the test compares all n entries, the library must leave it alone
                 // too.
                 o[k] = 1.0 / (x + y);
             }
         }},
        {"add_muladj",
         [](auto& o, auto& in, unsigned l) {
             falcon_inner_poly_add_muladj_fft(o.data(), in.a.data(), in.b.data(), in.c.data(),
                                              in.d.data(), l);
         },
         [=](auto& o, auto& in, unsigned l) {
             const size_t hn = hn_of(l);
             for (size_t k = 0; k < hn; k++) {
                 // Computes a * adj(c) + b * adj(d). The initial contents of o play no part beyond
                 // being the copy of a, which is read through in.
                 double pr, pi, rr, ri;
                 ref_cmul(pr, pi, in.a[k], in.a[k + hn], in.c[k], -in.c[k + hn]);
                 ref_cmul(rr, ri, in.b[k], in.b[k + hn], in.d[k], -in.d[k + hn]);
                 // Each complex product is finished and rounded before the two are added. Summing
                 // the four real products in another order could change the last bit.
                 o[k] = pr + rr;
                 o[k + hn] = pi + ri;
             }
         }},
        {"mul_autoadj",
         [](auto& o, auto& in, unsigned l) {
             falcon_inner_poly_mul_autoadj_fft(o.data(), in.b.data(), l);
         },
         [=](auto& o, auto& in, unsigned l) {
             const size_t hn = hn_of(l);
             for (size_t k = 0; k < hn; k++) {
                 // b stands for a self-adjoint value, so only its real half is read. The tests
                 // still fill its imaginary half with random values, which makes a stray read
                 // visible.
                 o[k] = in.a[k] * in.b[k];
                 o[k + hn] = in.a[k + hn] * in.b[k];
             }
         }},
        {"div_autoadj",
         [](auto& o, auto& in, unsigned l) {
             falcon_inner_poly_div_autoadj_fft(o.data(), in.b.data(), l);
         },
         [=](auto& o, auto& in, unsigned l) {
             const size_t hn = hn_of(l);
             for (size_t k = 0; k < hn; k++) {
                 // Multiplies by a rounded reciprocal instead of dividing, and the bits can
                 // differ: 49 times the double nearest 1/49 is 0.9999999999999999, not 1.
                 const double ib = 1.0 / in.b[k];
                 o[k] = in.a[k] * ib;
                 o[k + hn] = in.a[k + hn] * ib;
             }
         }},
    };
}

// Mixed magnitudes and signed zeros, so sign-of-zero and rounding slips show.
std::vector<double> operand(rng& r, size_t n, bool allow_zero) {
    std::vector<double> v(n);
    for (auto& x : v) {
        // With allow_zero about one entry in sixteen becomes a zero, its sign taken from a second
        // draw. Without it the same draw is made, but k == 0 falls through to the scaled value.
        const uint64_t k = r.next() % 16;
        if (allow_zero && k == 0) {
            x = (r.next() & 1) ? -0.0 : 0.0;
        } else {
            // Drawn in its own statement so that the order of the two draws is fixed; as two
            // arguments of one call their order would be unspecified. The exponent below runs from
            // -20 to 19.
            const double m = r.uniform(1.0);
            x = std::ldexp(m, static_cast<int>(r.next() % 40) - 20);
        }
    }
    return v;
}

// On every dispatch level the processor has.
TEST(FftSlotOps, BitExactAgainstProductRuleAtEveryDegree) {
    // Runs each library operation and its written-out form on the same inputs and compares bits.
    // Every level gets fresh operands, so levels are tied to the reference here and not directly
    // to each other.
    rng r{5};
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        for (const auto& sc : slot_cases()) {
            for (unsigned logn = 0; logn <= 10; logn++) {
                const size_t n = size_t{1} << logn;
                // Divisors stay non-zero; everything else may hold signed zeros.
                operands in{operand(r, n, true), operand(r, n, false), operand(r, n, true),
                            operand(r, n, true)};
                // Both outputs start as a, so an entry that an operation should not touch must
                // still equal a in both.
                std::vector<double> got = in.a, want = in.a;
                sc.lib(got, in, logn);
                sc.ref(want, in, logn);
                for (size_t i = 0; i < n; i++) {
                    // Compared as bits because == would treat 0.0 and -0.0 as equal.
                    ASSERT_EQ(bits(got[i]), bits(want[i]))
                        << sc.name << " " << cpu_isa_name(level) << " logn " << logn << " entry "
                        << i << ": " << got[i] << " vs " << want[i];
                }
            }
        }
    }
}

// The transforms written out as plain butterfly loops over the table, one
// rounding per operation, so any other grouping, twiddle index or scaling in
// the library (on any level) shows as a bit difference.
void ref_fft(std::vector<double>& f, unsigned logn) {
    // Only logn - 1 passes run. The first split, by the root i, needs no arithmetic: entries j and
    // j + hn already are the real and imaginary part of one complex value. Example for {1, 2, 3,
    // 4}: x = 1 + 3i, y = 2 + 4i, and y times (0.7071 + 0.7071i) is -1.4142 + 4.2426i, so x + y
    // gives -0.4142 and 7.2426, x - y gives 2.4142 and -1.2426.
    const size_t n = size_t{1} << logn, hn = n >> 1;
    size_t t = hn;
    for (unsigned u = 1; u < logn; u++) {
        const size_t m = size_t{1} << u, ht = t >> 1, hm = m >> 1;
        // The hm groups of t entries cover the hn complex values exactly once. Only the first hm
        // of the m table entries at this level are used, one for each group.
        for (size_t i1 = 0, j1 = 0; i1 < hm; i1++, j1 += t) {
            const double s_re = fpr_gm_tab[2 * (m + i1)], s_im = fpr_gm_tab[2 * (m + i1) + 1];
            for (size_t j = j1; j < j1 + ht; j++) {
                // All four inputs are read before the first write, since the butterfly works in
                // place.
                const double x_re = f[j], x_im = f[j + hn];
                const double y0 = f[j + ht], y1 = f[j + ht + hn];
                const double a = y0 * s_re, b = y1 * s_im, c = y0 * s_im, d = y1 * s_re;
                const double y_re = a - b, y_im = c + d;
                f[j] = x_re + y_re;
                f[j + hn] = x_im + y_im;
                f[j + ht] = x_re - y_re;
                f[j + ht + hn] = x_im - y_im;
            }
        }
        // Halving t while m doubles keeps hm * t equal to hn in every pass.
        t = ht;
    }
}

// Undoes the passes of ref_fft from last to first: t grows from 1 while m shrinks from n. Here the
// twiddle is applied after the subtraction, whereas the forward pass applies it before the
// addition.
void ref_ifft(std::vector<double>& f, unsigned logn) {
    const size_t n = size_t{1} << logn, hn = n >> 1;
    size_t t = 1, m = n;
    for (unsigned u = logn; u > 1; u--) {
        const size_t hm = m >> 1, dt = t << 1;
        for (size_t i1 = 0, j1 = 0; j1 < hn; i1++, j1 += dt) {
            // hm + i1 is the table index used by the forward pass being undone. The twiddle has
            // modulus 1, so its conjugate, made by negating the sine, is its inverse.
            const double s_re = fpr_gm_tab[2 * (hm + i1)], s_im = -fpr_gm_tab[2 * (hm + i1) + 1];
            for (size_t j = j1; j < j1 + t; j++) {
                const double x_re = f[j], x_im = f[j + hn];
                const double y_re = f[j + t], y_im = f[j + t + hn];
                f[j] = x_re + y_re;
                f[j + hn] = x_im + y_im;
                // Takes the differences from the saved values, because f[j] and f[j + hn] have
                // already been overwritten.
                const double d_re = x_re - y_re, d_im = x_im - y_im;
                const double a = d_re * s_re, b = d_im * s_im, c = d_re * s_im, d = d_im * s_re;
                f[j + t] = a - b;
                f[j + t + hn] = c + d;
            }
        }
        t = dt;
        m = hm;
    }
    // The butterflies do not halve, so logn - 1 passes leave a factor of n/2, removed here with
    // 2/n: for logn 10 the table holds 0.001953125 = 2/1024. Degree 0 must be skipped, as its
    // table entry is 2.0 and would double the coefficient.
    if (logn > 0) {
        for (size_t i = 0; i < n; i++) f[i] = f[i] * fpr_p2_tab[logn];
    }
}

TEST(Fft, TransformsBitExactAgainstButterflyTranscription) {
    rng r{11};
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        SCOPED_TRACE(cpu_isa_name(level));
        for (unsigned logn = 0; logn <= 10; logn++) {
            const size_t n = size_t{1} << logn;
            for (int trial = 0; trial < 4; trial++) {
                std::vector<double> in = operand(r, n, true);
                std::vector<double> got = in, want = in;
                falcon_inner_FFT(got.data(), logn);
                ref_fft(want, logn);
                for (size_t i = 0; i < n; i++) {
                    ASSERT_EQ(bits(got[i]), bits(want[i])) << "FFT logn " << logn << " entry " << i;
                }
                // The inverse starts from the raw operand again rather than from the transform, so
                // each direction is checked on its own.
                got = in;
                want = in;
                falcon_inner_iFFT(got.data(), logn);
                ref_ifft(want, logn);
                for (size_t i = 0; i < n; i++) {
                    ASSERT_EQ(bits(got[i]), bits(want[i]))
                        << "iFFT logn " << logn << " entry " << i;
                }
            }
        }
    }
}

TEST(Fft, TransformsFromASourceGiveTheInPlaceBits) {
    // Into a separate poly (whose old contents must not matter) and into the
    // source itself, on every level.
    rng r{12};
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        SCOPED_TRACE(cpu_isa_name(level));
        for (int trial = 0; trial < 4; trial++) {
            const std::vector<double> in = operand(r, N, true);
            poly src;
            std::copy(in.begin(), in.end(), src.begin());
            for (const bool inverse : {false, true}) {
                // The in-place transform sets the expected bits for both the separate destination
                // and the aliased call.
                poly want = src;
                inverse ? invFFT(want) : FFT(want);
                poly got;
                // A recognisable non-zero fill, so that an entry left unwritten or added to would
                // fail the comparison.
                got.fill(-7.5);
                inverse ? invFFT_from(got, src) : FFT_from(got, src);
                poly same = src;
                inverse ? invFFT_from(same, same) : FFT_from(same, same);
                for (size_t i = 0; i < N; i++) {
                    ASSERT_EQ(bits(got[i]), bits(want[i])) << inverse << " entry " << i;
                    ASSERT_EQ(bits(same[i]), bits(want[i])) << inverse << " in place, entry " << i;
                }
            }
        }
    }
}

TEST(Fft, ZeroTransformsToPositiveZerosOnEveryLevel) {
    // The signing loop fills the transform of its zero target half with
    // +0.0 instead of computing it; a -0.0 anywhere would make that differ.
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        // Some twiddles have a negative cosine, so intermediate products can be -0.0. Each output
        // is still +0.0, because +0.0 + (-0.0) and +0.0 - (-0.0) both round to +0.0.
        poly p{};
        FFT(p);
        for (size_t i = 0; i < N; ++i)
            ASSERT_EQ(bits(p[i]), 0u) << "slot " << i << " " << cpu_isa_name(level);
    }
}

TEST(FftFused, SamplerSequencesGiveTheUnfusedBits) {
    // Each fused operation against the sequence of single operations it
    // replaces, on every level, with d a separate poly and d the same poly as
    // an input. Slots with zeros of both signs, integers and wide magnitudes.
    rng r{21};
    auto random_poly = [&r] {
        poly p;
        for (double& v : p) {
            const int kind = r.small(0, 5);
            v = kind == 0   ? 0.0
                : kind == 1 ? -0.0
                : kind == 2 ? static_cast<double>(r.small(-12289, 12289))
                            : std::ldexp(r.uniform(1.0), r.small(-30, 30));
        }
        return p;
    };
    // Equality of bits, not of values, so a zero with the wrong sign counts as a difference.
    auto same = [](const poly& x, const poly& y) {
        for (size_t i = 0; i < N; ++i) {
            if (bits(x[i]) != bits(y[i])) return false;
        }
        return true;
    };
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        SCOPED_TRACE(cpu_isa_name(level));
        for (int round = 0; round < 8; ++round) {
            const poly a1 = random_poly(), b1 = random_poly(), a2 = random_poly();
            const poly b2 = random_poly(), y = random_poly(), d0 = random_poly();

            poly prod = a1;
            // The product is rounded before it is added. A fused form that rounded only once at
            // the end would not match.
            pointwise_mul(prod, b1);
            poly want = d0;
            poly_add(want, prod);
            poly got = d0;
            poly_add_mul(got, a1, b1);
            EXPECT_TRUE(same(got, want)) << "add_mul";

            // The noise scaled in the same pass (d0 as the width).
            poly ys = y, w = a2;
            // Builds a1*b1 + a2*b2 - y*d0 from single steps. The order is part of the expectation:
            // the two products are summed first and the scaled y is subtracted last, and
            // floating-point addition is not associative.
            pointwise_mul(ys, d0);
            want = a1;
            pointwise_mul(want, b1);
            pointwise_mul(w, b2);
            poly_add(want, w);
            poly_sub(want, ys);
            poly_mul2_sub_scaled(got, a1, b1, a2, b2, y, d0);
            EXPECT_TRUE(same(got, want)) << "mul2_sub_scaled";
            got = a1;
            // want stays as computed above. Here and in the y case the destination is also an
            // input, so the operation must read each value before it overwrites it.
            poly_mul2_sub_scaled(got, got, b1, a2, b2, y, d0);
            EXPECT_TRUE(same(got, want)) << "mul2_sub_scaled in place of a1";
            got = y;
            poly_mul2_sub_scaled(got, a1, b1, a2, b2, got, d0);
            EXPECT_TRUE(same(got, want)) << "mul2_sub_scaled in place of y";

            // The product out and subtracted from the target in one pass.
            poly t_want = d0, t_got = d0;
            // want is reused for the bare product, while t_want becomes d0 minus that product. The
            // library call must deliver both: the product in got and the updated target in t_got.
            want = a1;
            pointwise_mul(want, b1);
            poly_sub(t_want, want);
            poly_mul_to_sub(got, t_got, a1, b1);
            EXPECT_TRUE(same(got, want)) << "mul_to_sub product";
            EXPECT_TRUE(same(t_got, t_want)) << "mul_to_sub target";
        }
    }
}

// Every level must give the scalar form's bits for the transforms and every
// slot-wise operation, at every degree (the vector forms take over from four
// slots, the vector transforms from 16 entries).
TEST(FftLevels, EveryLevelMatchesScalarBitForBit) {
    // Unlike the test against the product rule, this one needs no written-out form, so the
    // transforms can join the list with an empty ref.
    auto cases = slot_cases();
    cases.push_back({"FFT", [](auto& o, auto&, unsigned l) { falcon_inner_FFT(o.data(), l); }, {}});
    cases.push_back(
        {"iFFT", [](auto& o, auto&, unsigned l) { falcon_inner_iFFT(o.data(), l); }, {}});
    rng r{8};
    for (const auto& sc : cases) {
        for (unsigned logn = 0; logn <= 10; logn++) {
            const size_t n = size_t{1} << logn;
            operands in{operand(r, n, true), operand(r, n, false), operand(r, n, true),
                        operand(r, n, true)};
            // The scalar result is computed once for each set of operands, and every level is then
            // compared with it on identical inputs.
            std::vector<double> sca = in.a;
            {
                const cpu_scope scope(cpu_isa::scalar);
                sc.lib(sca, in, logn);
            }
            for (const cpu_isa level : cpu_levels_available()) {
                std::vector<double> got = in.a;
                const cpu_scope scope(level);
                sc.lib(got, in, logn);
                // Compares the raw bytes of all n entries, so signs of zeros and entries that
                // should stay untouched count as well.
                ASSERT_EQ(std::memcmp(got.data(), sca.data(), n * sizeof(double)), 0)
                    << sc.name << " " << cpu_isa_name(level) << " logn " << logn;
            }
        }
    }
}

// With one entry there are no slots. Addition, subtraction and adjoint work on entries and still
// act: 3 + 5 = 8, 8 - 5 = 3, then -3. The slot-wise operations must do nothing.
TEST(FftSlotOps, DegreeZeroTouchesOnlyAddSubAndAdjoint) {
    double a = 3.0;
    const double b = 5.0;
    falcon_inner_poly_add(&a, &b, 0);
    EXPECT_EQ(a, 8.0);
    falcon_inner_poly_sub(&a, &b, 0);
    EXPECT_EQ(a, 3.0);
    falcon_inner_poly_adj_fft(&a, 0);
    EXPECT_EQ(a, -3.0);
    // Treating the single entry as a slot would show at once: this product alone would turn -3
    // into -15.
    falcon_inner_poly_mul_fft(&a, &b, 0);
    falcon_inner_poly_div_fft(&a, &b, 0);
    falcon_inner_poly_mulselfadj_fft(&a, 0);
    falcon_inner_poly_mul_autoadj_fft(&a, &b, 0);
    falcon_inner_poly_div_autoadj_fft(&a, &b, 0);
    EXPECT_EQ(a, -3.0);
    double d = 42.0;
    // A separate destination is used because this operation overwrites its output instead of
    // combining with it; 42 must survive.
    falcon_inner_poly_invnorm2_fft(&d, &a, &b, 0);
    EXPECT_EQ(d, 42.0);
}

TEST(FftSlotOps, SelfAdjointProductHasPositiveZeroImaginaryHalf) {
    poly p;
    rng r{6};
    for (auto& v : p) v = -r.uniform(3.0);  // negative imaginary parts throughout
    // p is used directly as if it were already in FFT form; no transform is needed to test a
    // slot-wise operation.
    FFT_mul_selfadj(p);
    for (size_t i = N / 2; i < N; i++) ASSERT_EQ(bits(p[i]), bits(0.0)) << i;
    // Each real part is a sum of two squares, so the negative inputs must give positive results.
    for (size_t i = 0; i < N / 2; i++) ASSERT_GT(p[i], 0.0) << i;
}

TEST(FftSlotOps, ZeroDivisorSlotGivesNonFiniteOnlyThere) {
    poly a, b;
    rng r{7};
    for (auto& v : a) v = r.uniform(1.0);
    for (auto& v : b) v = 1.0 + r.uniform(0.5);
    // Both halves of slot 17 are cleared, since either one alone would leave a positive norm. The
    // norm is then 0, its reciprocal infinite, and 0 times infinity gives NaN.
    b[17] = 0.0;
    b[17 + N / 2] = 0.0;
    poly_div_FFT(a, b);
    for (size_t k = 0; k < N / 2; k++) {
        const bool finite = std::isfinite(a[k]) && std::isfinite(a[k + N / 2]);
        // Slot 17 must be non-finite and every other slot finite, which shows that a bad divisor
        // does not spread to neighbouring slots handled in the same vector.
        EXPECT_EQ(finite, k != 17) << k;
    }
}

}  // namespace

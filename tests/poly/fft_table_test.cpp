// Proves that every entry of the FFT twiddle table is the correctly rounded
// double of its cosine or sine. The values are computed here in fixed point
// with 400 fractional bits (GMP integers) with a rigorous error bound, and
// each table entry must be the unique double whose rounding interval strictly
// contains the whole error interval.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>

#include "poly/fft.h"
#include "poly_test_util.h"

namespace {

using namespace ostrel;
using poly_test::bits;

constexpr unsigned P = 400;  // fractional bits of the fixed-point values

struct fixed {
    mpz_class v;    // value * 2^P
    mpz_class err;  // |v - exact * 2^P| <= err
};

// atan(1/k) * 2^P: sum of (-1)^i / ((2i+1) k^(2i+1)), each term with two
// truncating divisions (< 2 units), stopped once a term truncates to zero
// (the rest of the alternating series is then below 2 units).
fixed atan_inv(unsigned long k) {
    fixed r;
    mpz_class one = mpz_class(1) << P;
    mpz_class kk = k;
    mpz_class pk = kk;  // k^(2i+1)
    unsigned long terms = 0;
    for (unsigned long i = 0;; i++) {
        mpz_class t = one / pk;
        t /= 2 * i + 1;
        if (t == 0) break;
        if (i & 1) {
            r.v -= t;
        } else {
            r.v += t;
        }
        terms++;
        pk *= kk * kk;
    }
    r.err = 2 * terms + 2;
    return r;
}

// pi * 2^P by pi = 16 atan(1/5) - 4 atan(1/239).
fixed pi_fixed() {
    const fixed a = atan_inv(5), b = atan_inv(239);
    return {16 * a.v - 4 * b.v, 16 * a.err + 4 * b.err};
}

// cos and sin of x = X / 2^P for 0 <= x < 4, by Taylor series with the
// truncation of every term tracked: T_j = floor(T_{j-1} X / (2^P j)).
void cos_sin(const mpz_class& X, fixed& c, fixed& s) {
    const double x = std::ldexp(mpz_class(X >> (P - 60)).get_d(), -60) + 1e-15;
    mpz_class t = mpz_class(1) << P;
    double e = 0.0;  // error bound of t in units
    double total_c = 0.0, total_s = 0.0;
    c.v = 0;
    s.v = 0;
    const unsigned J = 140;  // 4^141 / 141! < 2^-500
    for (unsigned j = 0; j <= J; j++) {
        if (j > 0) {
            t = (t * X) >> P;
            t /= j;
            e = e * (x / j) * (1 + 1e-12) + 2.0;
        }
        const bool neg = ((j / 2) & 1) != 0;
        if ((j & 1) == 0) {
            c.v += neg ? -t : t;
            total_c += e;
        } else {
            s.v += neg ? -t : t;
            total_s += e;
        }
    }
    // Remaining Taylor terms (< 2^-500 in total) and rounding of the double
    // bookkeeping: covered by a few extra units.
    c.err = static_cast<unsigned long>(std::ceil(total_c)) + 4;
    s.err = static_cast<unsigned long>(std::ceil(total_s)) + 4;
}

// True when d is the double nearest to every value in [v - err, v + err] / 2^P,
// that is the interval lies strictly between the midpoints to d's neighbours.
bool correctly_rounded(double d, const fixed& f) {
    const mpq_class scale = mpq_class(mpz_class(1) << P);
    const mpq_class lo_mid = (mpq_class(d) + mpq_class(std::nextafter(d, -INFINITY))) / 2 * scale;
    const mpq_class hi_mid = (mpq_class(d) + mpq_class(std::nextafter(d, INFINITY))) / 2 * scale;
    return mpq_class(f.v - f.err) > lo_mid && mpq_class(f.v + f.err) < hi_mid;
}

unsigned rev10(unsigned j) {
    unsigned r = 0;
    for (unsigned b = 0; b < 10; b++) r = (r << 1) | ((j >> b) & 1);
    return r;
}

TEST(FftTables, PiReferenceIsSane) {
    const fixed pi = pi_fixed();
    EXPECT_LT(pi.err, mpz_class(1) << 16);
    EXPECT_TRUE(correctly_rounded(M_PI, pi));
}

TEST(FftTables, EveryTwiddleIsCorrectlyRounded) {
    const fixed pi = pi_fixed();
    for (unsigned j = 1; j < 1024; j++) {
        const unsigned r = rev10(j);
        // x = pi * r / 1024, truncated to P bits; its own error moves cos and
        // sin by at most as much (both are 1-Lipschitz).
        const mpz_class X = (pi.v * r) >> 10;
        const mpz_class xerr = (pi.err * r >> 10) + 1;
        fixed c, s;
        cos_sin(X, c, s);
        c.err += xerr;
        s.err += xerr;
        const double re = fpr_gm_tab[2 * j], im = fpr_gm_tab[2 * j + 1];
        if (r == 512) {
            // cos(pi/2) is exactly zero and is stored with a negative sign.
            EXPECT_EQ(bits(re), bits(-0.0));
        } else {
            EXPECT_TRUE(correctly_rounded(re, c)) << "entry " << j << " real " << re;
        }
        EXPECT_TRUE(correctly_rounded(im, s)) << "entry " << j << " imaginary " << im;
        // The check discriminates: the neighbouring doubles are rejected.
        EXPECT_FALSE(correctly_rounded(std::nextafter(im, 2.0), s)) << "entry " << j;
        EXPECT_FALSE(correctly_rounded(std::nextafter(im, -2.0), s)) << "entry " << j;
    }
}

TEST(FftTables, CheckEntriesAndScaleTable) {
    EXPECT_EQ(bits(fpr_gm_tab[0]), bits(0.0));
    EXPECT_EQ(bits(fpr_gm_tab[1]), bits(0.0));
    EXPECT_EQ(bits(fpr_gm_tab[2]), bits(-0.0));
    EXPECT_EQ(fpr_gm_tab[3], 1.0);
    EXPECT_EQ(fpr_gm_tab[4], 0.7071067811865476);
    EXPECT_EQ(fpr_gm_tab[5], 0.7071067811865476);
    EXPECT_EQ(fpr_gm_tab[6], -0.7071067811865476);
    EXPECT_EQ(fpr_gm_tab[7], 0.7071067811865476);
    const double p2[11] = {2.0,     1.0,      0.5,       0.25,       0.125,      0.0625,
                           0.03125, 0.015625, 0.0078125, 0.00390625, 0.001953125};
    for (int e = 0; e <= 10; e++) EXPECT_EQ(fpr_p2_tab[e], p2[e]) << e;
}

}  // namespace

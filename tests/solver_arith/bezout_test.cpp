// Binary extended GCD and its auxiliary operations, checked against GMP.
#include <gtest/gtest.h>

#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "testutil/cpu_scope.h"
#include "zint_gmp.h"

namespace {

using namespace ostrel;
using namespace zint_test;

// Runs the solver's extended GCD on odd coprime inputs and requires the exact identity x*u - y*v =
// 1, with u <= y and v <= x, while inputs with a common factor or an even member must return 0.
// The GCD tests go through one wrapper that adds guard words around the outputs and scratch space.
// The later tests drive the helper steps directly: conditional negation, correction into [0, m),
// and the two co-reductions that apply a pair of linear combinations and divide by 2^31. Numbers
// are little-endian vectors of 31-bit words, built from and read back into GMP integers.
struct bezout_out {
    int r;
    words u, v;
};

// Gives zint_bezout exactly len words for each of u and v and 4*len words of scratch, plus one
// guard word after each. The fill 0xA5A5A5A5 has bit 31 set, so it can never be a valid 31-bit
// word, and starting from it also exposes any reliance on zeroed memory.
bezout_out run_bezout(const words& x, const words& y) {
    size_t len = x.size();
    bezout_out o{0, words(len + 1, 0xA5A5A5A5), words(len + 1, 0xA5A5A5A5)};
    words tmp(4 * len + 1, 0xA5A5A5A5);
    words xc = x, yc = y;
    o.r = zint_bezout(o.u.data(), o.v.data(), x.data(), y.data(), len, tmp.data());
    // Inputs untouched, nothing written past the stated sizes.
    EXPECT_EQ(x, xc);
    EXPECT_EQ(y, yc);
    EXPECT_EQ(o.u[len], 0xA5A5A5A5u);
    EXPECT_EQ(o.v[len], 0xA5A5A5A5u);
    EXPECT_EQ(tmp[4 * len], 0xA5A5A5A5u);
    // The guard words must go before the vectors are read back, as the conversion to GMP would
    // take them for an extra top word.
    o.u.resize(len);
    o.v.resize(len);
    return o;
}

// In the table, u = 0 on a successful case means that the coefficients are not pinned and only the
// identity is checked. For {7, 3} the expected pair is u = 1, v = 2, since 7*1 - 3*2 = 1.
TEST(Bezout, SmallCases) {
    struct {
        uint32_t x, y;
        int r;
        uint32_t u, v;
    } cases[] = {
        {3, 5, 1, 2, 1},  // 3*2 - 5*1 = 1
        {3, 9, 0, 0, 0},  // common factor
        {4, 5, 0, 0, 0},  // even x
        {5, 4, 0, 0, 0},  // even y
        {1, 7, 1, 1, 0}, {7, 3, 1, 1, 2}, {0x7FFFFFFF, 0x7FFFFFFD, 1, 0, 0},
    };
    for (auto& c : cases) {
        bezout_out o = run_bezout({c.x}, {c.y});
        ASSERT_EQ(o.r, c.r) << c.x << "/" << c.y;
        if (c.r == 1 && c.u != 0) {
            EXPECT_EQ(o.u[0], c.u) << c.x << "/" << c.y;
            EXPECT_EQ(o.v[0], c.v) << c.x << "/" << c.y;
        }
        if (c.r == 1) {
            // Widening to GMP first keeps the products exact; in 32-bit arithmetic 0x7FFFFFFF * u
            // would wrap and could hide a wrong result.
            mpz_class u = o.u[0], v = o.v[0];
            EXPECT_EQ(c.x * u - c.y * v, 1);
        }
    }
    uint32_t dummy = 1;
    // A length of zero must report failure. The one dummy word serves as every pointer, so this
    // call must not depend on distinct buffers.
    EXPECT_EQ(zint_bezout(&dummy, &dummy, &dummy, &dummy, 0, &dummy), 0);
}

TEST(Bezout, RandomOddCoprimeInputsUpToFullLength) {
    std::mt19937_64 rng(30);
    for (size_t len : {1u, 2u, 3u, 10u, 57u, 208u, 209u}) {
        int found = 0;
        for (int it = 0; found < (len > 100 ? 4 : 20) && it < 200; ++it) {
            // Mix full-size values with ones much shorter than the word count.
            unsigned bx = (unsigned)(31 * len), by = (unsigned)(31 * len);
            // (y = 1 is excluded: the coefficients are kept modulo y.)
            if (it % 3 == 1) bx = 2 + (unsigned)(rng() % (31 * len - 1));
            if (it % 3 == 2) by = 2 + (unsigned)(rng() % (31 * len - 1));
            mpz_class X = random_bits(rng, bx) | 1, Y = random_bits(rng, by) | 1;
            if (Y == 1) Y = 3;
            mpz_class g;
            mpz_gcd(g.get_mpz_t(), X.get_mpz_t(), Y.get_mpz_t());
            // On every dispatch level the processor has (the top-word search
            // has a vector form).
            for (const cpu_isa level : cpu_levels_available()) {
                cpu_scope scope(level);
                bezout_out o = run_bezout(from_mpz(X, len), from_mpz(Y, len));
                if (g != 1) {
                    ASSERT_EQ(o.r, 0) << "gcd " << g.get_str();
                    continue;
                }
                ASSERT_EQ(o.r, 1) << "len " << len << " " << cpu_isa_name(level);
                mpz_class U = to_mpz_unsigned(o.u), V = to_mpz_unsigned(o.v);
                ASSERT_EQ(X * U - Y * V, 1) << "len " << len << " X " << X.get_str() << " Y "
                                            << Y.get_str() << " " << cpu_isa_name(level);
                ASSERT_LE(U, Y);
                ASSERT_LE(V, X);
            }
            if (g == 1) ++found;
        }
        ASSERT_GT(found, 0);
    }
}

// The top-word search from its definition, word by word.
void top_words_reference(uint64_t& a_hi, uint64_t& b_hi, const std::vector<uint64_t>& a,
                         const std::vector<uint64_t>& b) {
    auto word = [](const std::vector<uint64_t>& d, size_t j) {
        return (j & 1) ? (d[j / 2] >> 31) & 0x7FFFFFFF : d[j / 2] & 0x7FFFFFFF;
    };
    for (size_t t = 2 * a.size(); t-- > 1;) {
        if (word(a, t) != 0 || word(b, t) != 0) {
            a_hi = (word(a, t) << 31) | word(a, t - 1);
            b_hi = (word(b, t) << 31) | word(b, t - 1);
            return;
        }
    }
    a_hi = word(a, 0);
    b_hi = word(b, 0);
}

TEST(Bezout, TopWordsOfLimbsOnEveryLevel) {
    // Limb counts around the vector width, up to the largest; values zero
    // above a top word placed at every position (odd and even), in a only,
    // b only or both, with random words below it, and the cases without a
    // non-zero word above word 0.
    std::mt19937_64 rng(31);
    const uint64_t m62 = (uint64_t{1} << 62) - 1;
    for (size_t L : {1u, 2u, 7u, 8u, 9u, 64u, 65u, 105u, 161u}) {
        for (size_t t = 0; t < 2 * L; ++t) {
            for (int who = 0; who < 3; ++who) {
                std::vector<uint64_t> a(L), b(L);
                for (size_t i = 0; i < L; ++i) {
                    a[i] = rng() & m62;
                    b[i] = rng() & m62;
                }
                // Clear every word above t, then make word t of a and/or b
                // non-zero (t = 0: only word 0 may be non-zero).
                for (auto* d : {&a, &b}) {
                    for (size_t j = t + 1; j < 2 * L; ++j) {
                        (*d)[j / 2] &= (j & 1) ? 0x7FFFFFFFu : ~uint64_t{0x7FFFFFFF};
                    }
                    const uint64_t bit = uint64_t{1} << ((t & 1) ? 31 + rng() % 31 : rng() % 31);
                    if ((d == &a && who != 1) || (d == &b && who != 0)) (*d)[t / 2] |= bit;
                }
                if (t == 0 && who == 2) std::fill(a.begin(), a.end(), 0);
                uint64_t want_a = 0, want_b = 0;
                top_words_reference(want_a, want_b, a, b);
                for (const cpu_isa level : cpu_levels_available()) {
                    cpu_scope scope(level);
                    uint64_t got_a = ~uint64_t{0}, got_b = ~uint64_t{0};
                    zint_top_limbs(got_a, got_b, a.data(), b.data(), L);
                    ASSERT_EQ(got_a, want_a)
                        << "L " << L << " t " << t << " " << who << " " << cpu_isa_name(level);
                    ASSERT_EQ(got_b, want_b)
                        << "L " << L << " t " << t << " " << who << " " << cpu_isa_name(level);
                }
            }
        }
    }
}

TEST(Bezout, NearlyEqualInputs) {
    // x and y agree in their top words, so the two-word approximations tie or
    // mislead and a combination comes out negative and must be flipped back.
    std::mt19937_64 rng(35);
    for (size_t len : {2u, 5u, 209u}) {
        // The differences are even so that X stays odd like Y. As gcd(X, Y) divides d, the first
        // four, being powers of two up to sign, always give coprime pairs; only the last can share
        // an odd factor with Y and be skipped.
        for (long d : {2L, -2L, 4L, 1L << 20, -(1L << 40) - 2}) {
            // One bit less than the full length leaves room for Y + d: with len = 2, Y is below
            // 2^61 and adding 2^20 cannot pass 2^62.
            mpz_class Y = random_bits(rng, (unsigned)(31 * len) - 1) | 1;
            mpz_class X = Y + d;
            mpz_class g;
            mpz_gcd(g.get_mpz_t(), X.get_mpz_t(), Y.get_mpz_t());
            if (g != 1 || X < 3) continue;
            bezout_out o = run_bezout(from_mpz(X, len), from_mpz(Y, len));
            ASSERT_EQ(o.r, 1) << "len " << len << " d " << d;
            mpz_class U = to_mpz_unsigned(o.u), V = to_mpz_unsigned(o.v);
            ASSERT_EQ(X * U - Y * V, 1) << "len " << len << " d " << d;
            ASSERT_LE(U, Y);
            ASSERT_LE(V, X);
        }
    }
}

TEST(Bezout, InputsWhereTheFirstCombinationGoesNegative) {
    // Three-word inputs found by search for which the approximations
    // overestimate a after a subtraction, so a comes out negative and its
    // factors must be negated before u and v are updated.
    const char* pairs[][2] = {
        {"335ba7fda8407ab65607c5f", "1ce26752ddcff2f1b7888d07"},
        {"b86938397c54e8d44ca3d89", "b869382881421f10db9c33d"},
        {"169c92a8850a26c8f6dd014f", "169c782ec076db8241599abd"},
        {"17971f76ab64593cb3d329bd", "17971ed0ffe713faedca5413"},
        {"1b2b54b0a06f8274fe010659", "1b2b54aff9893cb439a8cbef"},
    };
    for (auto& pr : pairs) {
        mpz_class X(pr[0], 16), Y(pr[1], 16), g;
        mpz_gcd(g.get_mpz_t(), X.get_mpz_t(), Y.get_mpz_t());
        bezout_out o = run_bezout(from_mpz(X, 3), from_mpz(Y, 3));
        // Whether a pair is coprime is decided here by GMP, so a pair with a common factor still
        // checks the return value 0.
        ASSERT_EQ(o.r, g == 1 ? 1 : 0) << pr[0];
        if (g != 1) continue;
        mpz_class U = to_mpz_unsigned(o.u), V = to_mpz_unsigned(o.v);
        ASSERT_EQ(X * U - Y * V, 1) << pr[0];
        ASSERT_LE(U, Y);
        ASSERT_LE(V, X);
    }
}

TEST(Bezout, RejectsCommonFactorsAndEvenInputs) {
    std::mt19937_64 rng(31);
    for (size_t len : {1u, 4u, 50u}) {
        for (int it = 0; it < 10; ++it) {
            mpz_class d = random_bits(rng, 20) | 1;
            if (d == 1) d = 3;
            // The cofactor has 31*len - 21 bits and d at most 20, so the product stays within len
            // words. Both products are odd, which leaves the shared d as the sole reason for
            // rejection.
            mpz_class X = (random_bits(rng, (unsigned)(31 * len) - 21) | 1) * d;
            mpz_class Y = (random_bits(rng, (unsigned)(31 * len) - 21) | 1) * d;
            ASSERT_EQ(run_bezout(from_mpz(X, len), from_mpz(Y, len)).r, 0);
            // Clearing bit 0 makes the operand even. It is tried in both positions, since the
            // function has to test x and y separately.
            mpz_class Xe = random_bits(rng, (unsigned)(31 * len)) & ~mpz_class(1);
            ASSERT_EQ(run_bezout(from_mpz(Xe, len), from_mpz(Y | 1, len)).r, 0);
            ASSERT_EQ(run_bezout(from_mpz(Y | 1, len), from_mpz(Xe, len)).r, 0);
        }
    }
}

// Negation is modulo 2^(31*len) and happens only when ctl is 1. For {5, 0} the result is 2^62 - 5,
// which is the words 0x7FFFFFFB and 0x7FFFFFFF; {0, 1} checks that the carry passes through a zero
// low word.
TEST(Bezout, CondNegate) {
    struct {
        words in;
        uint32_t ctl;
        words out;
    } cases[] = {
        {{1}, 1, {0x7FFFFFFF}},
        {{0}, 1, {0}},
        {{1}, 0, {1}},
        {{0, 1}, 1, {0, 0x7FFFFFFF}},
        {{5, 0}, 1, {0x7FFFFFFB, 0x7FFFFFFF}},
        {{0x7FFFFFFF, 0x7FFFFFFF}, 1, {1, 0}},
        {{5, 9}, 0, {5, 9}},
    };
    for (auto& c : cases) {
        words a = c.in;
        zint_cond_negate(a.data(), a.size(), c.ctl);
        EXPECT_EQ(a, c.out);
    }
}

// Brings a value from [-m, 2m) into [0, m), with neg = 1 telling that the words hold a negative
// number in two's complement. Thus 2M - 1 becomes M - 1 by one subtraction, and -M + 3 becomes 3
// by one addition.
TEST(Bezout, ModCorrect) {
    std::mt19937_64 rng(32);
    const size_t len = 3;
    // Keeping M below 2^92 lets 2M - 1 fit in the three words without running into the top.
    mpz_class M = random_bits(rng, 31 * len - 1) | 1;
    words m = from_mpz(M, len);
    struct {
        mpz_class a;
        uint32_t neg;
        mpz_class want;
    } cases[] = {
        {M, 0, 0},     {M - 1, 0, M - 1}, {0, 0, 0},  {2 * M - 1, 0, M - 1},
        {M + 5, 0, 5}, {-1, 1, M - 1},    {-M, 1, 0}, {-M + 3, 1, 3},
    };
    for (auto& c : cases) {
        words a = from_mpz(c.a, len);
        zint_mod_correct(a.data(), len, m.data(), c.neg);
        EXPECT_EQ(to_mpz_unsigned(a), c.want) << c.a.get_str();
    }
}

TEST(Bezout, CoReducePlainSignsAndValues) {
    // a = A*2^31 and b = B*2^31 (low word zero) make both combinations exact
    // multiples of 2^31; the results are |A*xa + B*xb| and |A*ya + B*yb|.
    struct {
        uint32_t A, B;
        int64_t xa, xb, ya, yb;
        uint32_t code, ra, rb;
    } cases[] = {
        {3, 5, 2, 1, 1, 1, 0, 11, 8},     // both non-negative
        {3, 5, -4, 1, 1, 1, 1, 7, 8},     // first negated
        {3, 5, 1, 1, -4, 1, 2, 8, 7},     // second negated
        {3, 5, -4, 1, -4, -1, 3, 7, 17},  // both negated
        {7, 2, 1, -3, 2, -7, 0, 1, 0},    // zero result
    };
    // Bit 0 of the code says that a was negated and bit 1 that b was. In the fourth row 3*(-4) +
    // 5*1 = -7 and 3*(-4) - 5*1 = -17, so the words become 7 and 17 and the code is 3.
    for (auto& c : cases) {
        words a = {0, c.A, 0}, b = {0, c.B, 0};
        EXPECT_EQ(zint_co_reduce_plain(a.data(), b.data(), 3, c.xa, c.xb, c.ya, c.yb), c.code);
        EXPECT_EQ(a, (words{c.ra, 0, 0}));
        EXPECT_EQ(b, (words{c.rb, 0, 0}));
    }

    std::mt19937_64 rng(33);
    const size_t len = 6;
    for (int it = 0; it < 500; ++it) {
        mpz_class A = random_bits(rng, 31 * (len - 1)) * pow2(31);
        mpz_class B = random_bits(rng, 31 * (len - 1)) * pow2(31);
        int64_t f[4];
        // Factors lie in [-2^29, 2^29), so a combination is at most 2^30 times the larger input;
        // after the division by 2^31 its magnitude is at most 2^185 and fits in six words.
        for (auto& v : f) v = (int64_t)(rng() % (1u << 30)) - (1 << 29);
        words a = from_mpz(A, len), b = from_mpz(B, len);
        uint32_t code = zint_co_reduce_plain(a.data(), b.data(), len, f[0], f[1], f[2], f[3]);
        mpz_class ra = (A * (long)f[0] + B * (long)f[1]) / pow2(31);
        mpz_class rb = (A * (long)f[2] + B * (long)f[3]) / pow2(31);
        ASSERT_EQ(code, (ra < 0 ? 1u : 0u) | (rb < 0 ? 2u : 0u));
        ASSERT_EQ(to_mpz_unsigned(a), abs(ra));
        ASSERT_EQ(to_mpz_unsigned(b), abs(rb));
    }
}

TEST(Bezout, CoReduceModMatchesGmp) {
    // With a, b in [0, m) and factors below 2^29 in magnitude whose sums stay
    // in the range the GCD produces, both results are the exact quotients
    // (a*xa + b*xb)/2^31 and (a*ya + b*yb)/2^31 modulo m.
    std::mt19937_64 rng(34);
    for (size_t len : {1u, 2u, 8u}) {
        mpz_class M = random_bits(rng, (unsigned)(31 * len)) | 1;
        words m = from_mpz(M, len);
        mpz_class minv, two31 = pow2(31);
        mpz_invert(minv.get_mpz_t(), two31.get_mpz_t(), M.get_mpz_t());
        // The reduction needs -1/m modulo 2^31, which depends on the lowest word of m alone and
        // exists because M is odd.
        uint32_t m0i = modp_pinv31(m[0]);
        for (int it = 0; it < 300; ++it) {
            mpz_class A = random_bits(rng, (unsigned)(31 * len)) % M;
            mpz_class B = random_bits(rng, (unsigned)(31 * len)) % M;
            // |xa| + |xb| <= 2^31 keeps the quotient inside [-m, 2m).
            int64_t f[4];
            for (auto& v : f) v = (int64_t)(rng() % (1u << 30)) - (1 << 29);
            words a = from_mpz(A, len), b = from_mpz(B, len);
            zint_co_reduce_mod(a.data(), b.data(), m.data(), len, m0i, f[0], f[1], f[2], f[3]);
            mpz_class ra = ((A * (long)f[0] + B * (long)f[1]) * minv) % M;
            mpz_class rb = ((A * (long)f[2] + B * (long)f[3]) * minv) % M;
            // The GMP remainder takes the sign of the dividend, so a negative combination needs M
            // added to reach the range [0, M) that the function returns.
            if (ra < 0) ra += M;
            if (rb < 0) rb += M;
            ASSERT_EQ(to_mpz_unsigned(a), ra) << "len " << len;
            ASSERT_EQ(to_mpz_unsigned(b), rb) << "len " << len;
        }
    }
}

}  // namespace

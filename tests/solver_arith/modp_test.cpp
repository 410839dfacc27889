// Arithmetic modulo the table primes, checked against exact values from GMP.
#include <gtest/gtest.h>

#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "zint_gmp.h"

namespace {

using namespace ostrel;
using zint_test::mod_u32;
using zint_test::pow2;

// Checks the 31-bit modular primitives on which the transforms rest: the per-prime constants,
// Montgomery product, addition, subtraction, signed conversion and division. Constants are derived
// from p in order, first the negated inverse modulo 2^31 and then the values that need it.
// Expected results are computed with GMP from the plain definitions, with fixed boundary values
// beside random ones.
constexpr uint32_t P0 = 2147473409;

mpz_class inv_mod(const mpz_class& a, uint32_t p) {
    mpz_class r, m = p;
    mpz_invert(r.get_mpz_t(), a.get_mpz_t(), m.get_mpz_t());
    return r;
}

// Here p = 2^31 - 10239, so 2^31 mod p is 10239 and 2^62 mod p is 10239^2 = 104837121, which is
// already below p.
TEST(Modp, FirstPrimeConstants) {
    uint32_t pinv = modp_pinv31(P0);
    EXPECT_EQ(pinv, 2042615807u);
    EXPECT_EQ(modp_R2(P0, pinv), 104837121u);
    EXPECT_EQ(modp_one(P0), 10239u);
    EXPECT_EQ(modp_montmul(12289, 1, P0, pinv), 1916765260u);
}

TEST(Modp, PerPrimeConstantsMatchDefinitions) {
    for (size_t j = 0; j < PRIMES_COUNT; ++j) {
        uint32_t p = PRIMES[j].p;
        uint32_t pinv = modp_pinv31(p);
        ASSERT_LT(pinv, 1u << 31);
        ASSERT_EQ((uint32_t)(p * pinv) & 0x7FFFFFFF, 0x7FFFFFFFu) << "p*pinv != -1 mod 2^31";
        uint32_t R2 = modp_R2(p, pinv);
        ASSERT_EQ(R2, mod_u32(pow2(62), p)) << j;
        ASSERT_EQ(modp_one(p), mod_u32(pow2(31), p)) << j;
        // An exponent e stands for 2^(31*e) mod p. As p lies between 2^30 and 2^31, e = 1 needs a
        // single subtraction, and e = 2 must agree with R2.
        ASSERT_EQ(modp_pow31(1, p, pinv, R2), (1u << 31) - p) << j;
        ASSERT_EQ(modp_pow31(2, p, pinv, R2), R2) << j;
        for (uint32_t e : {3u, 7u, 10u, 209u, 308u}) {
            ASSERT_EQ(modp_pow31(e, p, pinv, R2), mod_u32(pow2(31 * e), p)) << j << " e=" << e;
        }
    }
}

TEST(Modp, MontgomeryProductMatchesGmp) {
    std::mt19937_64 rng(1);
    for (size_t j : {0u, 1u, 77u, 307u, 520u}) {
        uint32_t p = PRIMES[j].p;
        uint32_t pinv = modp_pinv31(p);
        // The Montgomery product is a*b/2^31 mod p, so the expected value multiplies by the
        // inverse of 2^31. The pair {p, 5} must give 0 rather than p, which shows that the result
        // is fully reduced.
        mpz_class rinv = inv_mod(pow2(31), p);
        std::vector<std::pair<uint32_t, uint32_t>> cases = {
            {0, 0}, {0, p - 1}, {p - 1, p - 1}, {1, 1}, {0x7FFFFFFF, p - 1}, {p, 5}};
        for (int i = 0; i < 2000; ++i) {
            // First operand may be any word below 2^31 (unreduced inputs occur).
            cases.push_back({(uint32_t)(rng() & 0x7FFFFFFF), (uint32_t)(rng() % p)});
        }
        for (auto [a, b] : cases) {
            mpz_class want = (mpz_class(a) * b * rinv) % p;
            ASSERT_EQ(modp_montmul(a, b, p, pinv), want.get_ui()) << a << " " << b;
        }
    }
}

TEST(Modp, SumDiffSignedAndCentred) {
    const uint32_t p = P0;
    struct {
        uint32_t a, b, sum, diff;
    } sd[] = {
        {0, 0, 0, 0},     {p - 1, 1, 0, p - 2},     {1, p - 1, 0, 2},
        {0, 1, 1, p - 1}, {p - 1, p - 1, p - 2, 0},
    };
    for (auto& c : sd) {
        EXPECT_EQ(modp_sum(c.a, c.b, p), c.sum) << c.a << "+" << c.b;
        EXPECT_EQ(modp_diff(c.a, c.b, p), c.diff) << c.a << "-" << c.b;
    }
    struct {
        int32_t x;
        uint32_t w;
    } fs[] = {{0, 0}, {1, 1}, {-1, p - 1}, {(int32_t)(p - 1), p - 1}, {-(int32_t)(p - 1), 1}};
    for (auto& c : fs) EXPECT_EQ(modp_from_signed(c.x, p), c.w) << c.x;
    struct {
        uint32_t w;
        int32_t x;
    } ce[] = {{0, 0}, {1073736704, 1073736704}, {1073736705, 1073736705 - (int32_t)p}, {p - 1, -1}};
    // The largest value that stays positive is (p - 1)/2 = 1073736704; the next one, 1073736705,
    // maps to -1073736704.
    for (auto& c : ce) EXPECT_EQ(modp_centered(c.w, p), c.x) << c.w;

    // Random: from_signed then centred is the identity on the centred range.
    std::mt19937_64 rng(2);
    for (int i = 0; i < 10000; ++i) {
        // With p odd, p/2 rounds down to (p - 1)/2, so x covers exactly the centred range and the
        // round trip must return it unchanged.
        int32_t x = (int32_t)(rng() % p) - (int32_t)(p / 2);
        uint32_t w = modp_from_signed(x, p);
        ASSERT_EQ(w, mod_u32(mpz_class(x), p));
        ASSERT_EQ(modp_centered(w, p), x);
    }
}

TEST(Modp, QuotientMatchesGmp) {
    std::mt19937_64 rng(3);
    for (size_t j : {0u, 5u, 520u}) {
        uint32_t p = PRIMES[j].p;
        uint32_t pinv = modp_pinv31(p);
        uint32_t one = modp_one(p);
        uint32_t R2 = modp_R2(p, pinv);
        // A zero divisor has no inverse and is defined to give 0, not an error.
        EXPECT_EQ(modp_quot(12345, 0, p, pinv, one), 0u);
        // The quotient is plain a/b with no stray factor of 2^31: 2^62 divided by 2^31 must be
        // 2^31 mod p, which is one.
        EXPECT_EQ(modp_quot(R2, one, p, pinv, one), one);
        for (int i = 0; i < 500; ++i) {
            uint32_t a = rng() % p;
            // Drawing from 1 to p - 1 keeps zero out, since the expected value needs an inverse of
            // b.
            uint32_t b = 1 + rng() % (p - 1);
            mpz_class want = (mpz_class(a) * inv_mod(b, p)) % p;
            ASSERT_EQ(modp_quot(a, b, p, pinv, one), want.get_ui());
        }
    }
}

}  // namespace

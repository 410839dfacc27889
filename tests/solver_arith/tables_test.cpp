// The two constant tables checked against their definitions with GMP.
#include <gtest/gtest.h>

#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "zint_gmp.h"

namespace {

using namespace ostrel;
using zint_test::pow2;

// Recomputes the solver's prime table and bit-reversal table from their definitions and compares
// entry by entry. Primality comes from GMP's probabilistic test with 40 rounds. The prime, its
// root of unity and its CRT factor are checked in separate passes, the last of which carries a
// running product and so depends on table order.
bool is_prime(unsigned long n) {
    mpz_class z = n;
    return mpz_probab_prime_p(z.get_mpz_t(), 40) != 0;
}

TEST(PrimesTable, AreAllPrimesOneMod2048BelowTwoTo31InOrderWithoutGaps) {
    // The candidate after each entry (and above the first) must be composite.
    unsigned long expected = (1ul << 31) - 2047;
    while (!is_prime(expected)) expected -= 2048;
    // Candidates start at 2^31 - 2047, which is 1 modulo 2048, and steps of 2048 keep that
    // remainder.
    for (size_t j = 0; j < PRIMES_COUNT; ++j) {
        ASSERT_EQ(PRIMES[j].p, expected) << "entry " << j;
        ASSERT_GT(PRIMES[j].p, 1u << 30);
        expected -= 2048;
        while (!is_prime(expected)) expected -= 2048;
    }
    EXPECT_EQ(PRIMES[0].p, 2147473409u);
    EXPECT_EQ(PRIMES[4].p, 2147358721u);
    EXPECT_EQ(PRIMES[PRIMES_COUNT - 1].p, 2135955457u);
    // One all-zero entry follows the counted primes, so the array holds PRIMES_COUNT + 1 elements.
    EXPECT_EQ(PRIMES[PRIMES_COUNT].p, 0u);
    EXPECT_EQ(PRIMES[PRIMES_COUNT].g, 0u);
    EXPECT_EQ(PRIMES[PRIMES_COUNT].s, 0u);
}

TEST(PrimesTable, RootsArePrimitive2048thRoots) {
    const uint32_t first_roots[5] = {383167813, 211808905, 37672282, 1977035326, 1067163706};
    for (size_t j = 0; j < 5; ++j) EXPECT_EQ(PRIMES[j].g, first_roots[j]) << j;
    for (size_t j = 0; j < PRIMES_COUNT; ++j) {
        mpz_class p = PRIMES[j].p, g = PRIMES[j].g, r;
        ASSERT_LT(g, p);
        // g^1024 = -1 gives order exactly 2048.
        mpz_powm_ui(r.get_mpz_t(), g.get_mpz_t(), 1024, p.get_mpz_t());
        ASSERT_EQ(r, p - 1) << "entry " << j;
    }
}

TEST(PrimesTable, CrtFactorIsInverseOfEarlierProductInMontgomeryForm) {
    EXPECT_EQ(PRIMES[0].s, 10239u);
    EXPECT_EQ(PRIMES[1].s, 471403745u);
    mpz_class prod = 1;
    for (size_t j = 0; j < PRIMES_COUNT; ++j) {
        mpz_class p = PRIMES[j].p, inv;
        ASSERT_NE(mpz_invert(inv.get_mpz_t(), prod.get_mpz_t(), p.get_mpz_t()), 0);
        mpz_class s = (pow2(31) * inv) % p;
        ASSERT_EQ(s, PRIMES[j].s) << "entry " << j;
        // Multiplied in only after the check, since entry j inverts the product of the primes
        // before it. For j = 0 that product is 1, so s is 2^31 mod p = 10239.
        prod *= p;
    }
    EXPECT_EQ(mpz_sizeinbase(prod.get_mpz_t(), 2), 16150u);
}

TEST(Rev10Table, ReversesTenBits) {
    EXPECT_EQ(REV10[1], 512);
    EXPECT_EQ(REV10[2], 256);
    EXPECT_EQ(REV10[3], 768);
    for (unsigned i = 0; i < 1024; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < 10; ++b) {
            // Bit b moves to position 9 - b: 3 has bits 0 and 1, which become 512 + 256 = 768.
            if (i & (1u << b)) r += 1u << (9 - b);
        }
        ASSERT_EQ(REV10[i], r) << i;
    }
}

}  // namespace

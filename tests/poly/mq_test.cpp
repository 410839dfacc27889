// Arithmetic modulo Q: elementary operations against plain % arithmetic, the
// twiddle tables against their definition, the NTT against direct evaluation,
// and the public polynomial against a schoolbook check h*f = g.
#include <gtest/gtest.h>

#include <vector>

#include "poly/modq.h"
#include "poly_test_util.h"

namespace {

using namespace ostrel;
using poly_test::rng;

// 64 bits wide so that a product of two residues, at most 12288 * 12288, fits before it is
// reduced.
constexpr uint64_t q = 12289;

uint64_t pw(uint64_t b, uint64_t e) {
    uint64_t r = 1;
    for (uint64_t i = 0; i < e; i++) r = r * b % q;  // slow on purpose: obviously right
    return r;
}
// Inverses of 1..Q-1 by the recurrence 1/i = -(Q div i) / (Q mod i).
std::vector<uint64_t> inverse_table() {
    std::vector<uint64_t> t(q, 0);
    t[1] = 1;
    // Since q = (q / i) * i + q % i, the inverse of i follows from that of q % i, which is smaller
    // than i and so already filled in; q is prime, so the remainder is nonzero. For i = 2: 12289 -
    // 6144 * 1 = 6145, and 2 * 6145 = 12290 = 1 mod q. Entry 0 stays 0, as zero has no inverse.
    for (uint64_t i = 2; i < q; i++) t[i] = (q - (q / i) * t[q % i] % q) % q;
    return t;
}
// Reverses the low `bits` bits of x: bitrev(1, 10) is 512. With bits = 0 the result is 0.
unsigned bitrev(unsigned x, unsigned bits) {
    unsigned r = 0;
    for (unsigned i = 0; i < bits; i++) r = (r << 1) | ((x >> i) & 1);
    return r;
}

TEST(MqConstants, MontgomeryConstantsAndRoots) {
    EXPECT_EQ(MQ_R, (1u << 16) % q);
    EXPECT_EQ(MQ_R2, (uint64_t{1} << 32) % q);
    EXPECT_EQ((uint64_t{MQ_Q0I} * q + 1) % 65536, 0u);  // -1/Q mod 2^16
    EXPECT_EQ(pw(7, 1024), q - 1);                      // 7 has order 2048
    EXPECT_EQ(7 * 8778 % q, 1u);
}

TEST(MqTables, MatchDefinitionAndPublishedHeads) {
    // The tables hold each power times R = 2^16 mod q, which is 4091, so entry 0 (the power 7^0)
    // is 4091 rather than 1.
    const uint64_t r = 65536 % q;
    for (unsigned i = 0; i < 1024; i++) {
        ASSERT_EQ(GMb[i], pw(7, bitrev(i, 10)) * r % q) << i;
        ASSERT_EQ(iGMb[i], pw(8778, bitrev(i, 10)) * r % q) << i;
    }
    // Literal values catch a mistake that the tables and the helpers above might share.
    const uint16_t gmb_head[] = {4091, 7888, 11060, 11208};
    const uint16_t igmb_head[] = {4091, 4401, 1081, 1229};
    for (unsigned i = 0; i < 4; i++) {
        EXPECT_EQ(GMb[i], gmb_head[i]);
        EXPECT_EQ(iGMb[i], igmb_head[i]);
    }
}

TEST(MqElementary, AgreeWithPlainModularArithmetic) {
    const auto inv = inverse_table();
    for (uint64_t i = 1; i < q; i++) ASSERT_EQ(inv[i] * i % q, 1u) << i;
    // mq_montymul divides its product by R, so the expected value needs the inverse of R.
    const uint64_t rinv = inv[65536 % q];
    rng g{21};
    for (int it = 0; it < 200000; it++) {
        // Mix the boundary values 0, 1, Q-1 in with uniform ones.
        auto pick = [&]() -> uint32_t {
            const uint64_t k = g.next() % 8;
            return k == 0 ? 0u : k == 1 ? 1u : k == 2 ? uint32_t(q - 1) : uint32_t(g.next() % q);
        };
        const uint32_t x = pick(), y = pick();
        ASSERT_EQ(mq_add(x, y), (x + y) % q);
        // Adding q first keeps the unsigned difference from wrapping below zero when x < y.
        ASSERT_EQ(mq_sub(x, y), (x + q - y) % q);
        ASSERT_EQ(mq_montymul(x, y), uint64_t{x} * y % q * rinv % q);
        ASSERT_EQ(mq_rshift1(x) * 2 % q, x);
        // The doubling check reduces modulo q and would accept an unreduced result, so the range
        // is checked separately.
        ASSERT_LT(mq_rshift1(x), q);
        ASSERT_EQ(mq_div_12289(x, y == 0 ? 1 : y), uint64_t{x} * inv[y == 0 ? 1 : y] % q);
    }
    for (int x = -128; x <= 127; x++) {
        ASSERT_EQ(mq_conv_small(x), static_cast<uint32_t>((x + int(q)) % int(q))) << x;
    }
    EXPECT_EQ(mq_conv_small(-1), 12288u);
    EXPECT_EQ(mq_conv_small(-128), 12161u);
    // R halved ten times is R/1024: the inverse transform's scale.
    uint32_t c = MQ_R;
    for (int i = 0; i < 10; i++) c = mq_rshift1(c);
    // 64 * 1024 = 65536, which is R modulo q, so ten exact halvings end at 64.
    EXPECT_EQ(c, 64u);
}

TEST(MqNtt, OneAndMonomialAtFullDegree) {
    modq_poly a{};
    a[0] = 1;
    mq_NTT(a.data(), 10);
    for (unsigned j = 0; j < 1024; j++) ASSERT_EQ(a[j], 1) << j;
    modq_poly x{};
    x[1] = 1;
    mq_NTT(x.data(), 10);
    // The polynomial x evaluates to the point itself, so this pins which root each output slot
    // belongs to.
    for (unsigned j = 0; j < 1024; j++) ASSERT_EQ(x[j], pw(7, 2 * bitrev(j, 10) + 1)) << j;
}

// Entry j is A(w^(2 rev(j) + 1)) with w = 7^(1024/n), by Horner in the test.
TEST(MqNtt, EvaluatesAtBitReversedRootsAndInvertsAtEveryDegree) {
    rng g{22};
    for (unsigned logn = 0; logn <= 10; logn++) {
        const size_t n = size_t{1} << logn;
        std::vector<uint16_t> a(n);
        for (auto& v : a) v = static_cast<uint16_t>(g.next() % q);
        std::vector<uint16_t> t = a;
        mq_NTT(t.data(), logn);
        if (logn > 0) {
            // w^n = 7^1024 = -1, so the odd powers of w are exactly the n roots of x^n + 1.
            const uint64_t w = pw(7, 1024 / n);
            for (size_t j = 0; j < n; j++) {
                const uint64_t root = pw(w, 2 * bitrev(static_cast<unsigned>(j), logn) + 1);
                uint64_t acc = 0;
                for (size_t i = n; i-- > 0;) acc = (acc * root + a[i]) % q;
                ASSERT_EQ(t[j], acc) << "logn " << logn << " entry " << j;
            }
        } else {
            // With one coefficient there is nothing to transform, so the forward pass must leave
            // it unchanged.
            EXPECT_EQ(t, a);
        }
        mq_iNTT(t.data(), logn);
        ASSERT_EQ(t, a) << "logn " << logn;
    }
}

// Negacyclic schoolbook product modulo Q of small signed polynomials.
std::vector<int64_t> mul_mod_q(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
    const size_t n = a.size();
    std::vector<int64_t> c(n, 0);
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < n; j++) {
            const int64_t p = a[i] * b[j];
            if (i + j < n) {
                c[i + j] += p;
            } else {
                // x^n = -1, so a term that wraps past the top degree comes back with its sign
                // flipped.
                c[i + j - n] -= p;
            }
        }
    }
    // The remainder of a negative value is negative or zero in C++; adding q and reducing again
    // brings it into 0..q-1.
    for (auto& v : c) v = ((v % int64_t(q)) + int64_t(q)) % int64_t(q);
    return c;
}

TEST(ComputePublic, QuotientSatisfiesHTimesFEqualsG) {
    rng r{23};
    alignas(16) uint8_t tmp[2 * N];
    for (int trial = 0; trial < 4; trial++) {
        small_poly f, g;
        const int bound = trial == 0 ? 127 : 6;
        // Trial 0 draws from the full int8 range, -128 to 127; the later ones stay within -6 to 6.
        for (auto& v : f) v = static_cast<int8_t>(r.small(-bound - (trial == 0), bound));
        for (auto& v : g) v = static_cast<int8_t>(r.small(-bound - (trial == 0), bound));
        modq_poly h;
        ASSERT_EQ(falcon_inner_compute_public(h.data(), f.data(), g.data(), 10, tmp), 1);
        std::vector<int64_t> hv(h.begin(), h.end()), fv(f.begin(), f.end());
        // The product check below holds modulo q only, so reduced output needs its own assertion.
        for (auto v : h) ASSERT_LT(v, q);
        const auto prod = mul_mod_q(hv, fv);
        for (size_t i = 0; i < N; i++) {
            ASSERT_EQ(prod[i], ((int64_t(g[i]) % int64_t(q)) + int64_t(q)) % int64_t(q))
                << "trial " << trial << " coefficient " << i;
        }
    }
}

TEST(ComputePublic, SmallIdentities) {
    alignas(16) uint8_t tmp[2 * N];
    rng r{24};
    small_poly one{}, g, zero{};
    one[0] = 1;
    for (auto& v : g) v = static_cast<int8_t>(r.small(-128, 127));
    // Fixed so that the literals below are known: -1 becomes 12288 and -128 becomes 12161.
    g[0] = -1;
    g[1] = -128;
    modq_poly h;
    ASSERT_EQ(falcon_inner_compute_public(h.data(), one.data(), g.data(), 10, tmp), 1);
    for (size_t i = 0; i < N; i++) ASSERT_EQ(h[i], mq_conv_small(g[i])) << i;
    EXPECT_EQ(h[0], 12288);
    EXPECT_EQ(h[1], 12161);

    small_poly f;
    for (auto& v : f) v = static_cast<int8_t>(r.small(-5, 5));
    // A zero g is valid input: the call still succeeds, and h is zero.
    ASSERT_EQ(falcon_inner_compute_public(h.data(), f.data(), zero.data(), 10, tmp), 1);
    for (size_t i = 0; i < N; i++) ASSERT_EQ(h[i], 0) << i;
}

TEST(ComputePublic, RejectsNonInvertibleF) {
    alignas(16) uint8_t tmp[2 * N];
    small_poly g{}, f{};
    // g is the nonzero constant 1, so no h can satisfy h*f = g when f vanishes at a root.
    g[0] = 1;
    modq_poly h;
    EXPECT_EQ(falcon_inner_compute_public(h.data(), f.data(), g.data(), 10, tmp), 0) << "f = 0";
    // 7 is a root of x^1024 + 1 modulo Q, so x - 7 has a zero NTT entry.
    f[0] = -7;
    f[1] = 1;
    EXPECT_EQ(falcon_inner_compute_public(h.data(), f.data(), g.data(), 10, tmp), 0) << "x - 7";
}

}  // namespace

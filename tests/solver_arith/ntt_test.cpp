// NTT tables, transforms and the fold, checked against direct evaluation and
// schoolbook products modulo p.
#include <gtest/gtest.h>

#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "testutil/cpu_scope.h"
#include "zint_gmp.h"

namespace {

using namespace ostrel;
using zint_test::mod_u32;
using zint_test::pow2;

// The constants that the transform calls take for one prime: the modulus p, the root g from which
// the tables are built, and three values derived from p. one is 2^31 mod p, the form in which the
// tables hold the number 1.
struct prime_ctx {
    uint32_t p, g, pinv, R2, one;
};

prime_ctx ctx(size_t j) {
    prime_ctx c;
    c.p = PRIMES[j].p;
    c.g = PRIMES[j].g;
    c.pinv = modp_pinv31(c.p);
    c.R2 = modp_R2(c.p, c.pinv);
    c.one = modp_one(c.p);
    return c;
}

// Square-and-multiply: b runs through its repeated squares, and r takes in those for which e has a
// set bit. Both factors stay below p < 2^31, so a product fits in 64 bits. For 3^5 mod 7, b goes
// 3, 2, 4 and r goes 1, 3, 5; e = 0 gives 1.
uint32_t powm(uint64_t b, uint64_t e, uint32_t p) {
    uint64_t r = 1;
    b %= p;
    for (; e; e >>= 1, b = b * b % p) {
        if (e & 1) r = r * b % p;
    }
    return (uint32_t)r;
}

unsigned rev(unsigned j, unsigned logn) {
    unsigned r = 0;
    // Bit b of j moves to bit logn - 1 - b, so rev(1, 3) is 4 and rev(3, 3) is 6. With logn = 0
    // the loop does not run and the result is 0.
    for (unsigned b = 0; b < logn; ++b) r |= ((j >> b) & 1) << (logn - 1 - b);
    return r;
}

// h = g^(2^(10 - logn)), a primitive 2n-th root of unity.
uint32_t root(const prime_ctx& c, unsigned logn) {
    return powm(c.g, 1u << (10 - logn), c.p);
}

// Negacyclic product mod p by schoolbook.
std::vector<uint32_t> negacyclic_mul(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                     uint32_t p) {
    size_t n = a.size();
    std::vector<uint64_t> r(n, 0);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            uint64_t t = (uint64_t)a[i] * b[j] % p;
            size_t k = i + j;
            if (k < n) {
                r[k] = (r[k] + t) % p;
            } else {
                // x^n = -1, so a term that passes the top comes back with its sign changed. For n
                // = 2, a[1]*b[1] lands at k = 2 and is subtracted from r[0]. t is already below p,
                // so p - t cannot wrap around.
                r[k - n] = (r[k - n] + p - t) % p;
            }
        }
    }
    return std::vector<uint32_t>(r.begin(), r.end());
}

TEST(Ntt, TablesFollowTheirDefinition) {
    for (size_t j : {0u, 1u, 260u, 520u}) {
        prime_ctx c = ctx(j);
        std::vector<uint32_t> gm(1024), igm(1024);
        modp_mkgm2(gm.data(), igm.data(), 10, c.g, c.p, c.pinv);
        EXPECT_EQ(gm[0], c.one);
        EXPECT_EQ(igm[0], c.one);
        // Index 512 is 1 with its ten bits reversed, so this entry holds g to the first power,
        // scaled by 2^31.
        EXPECT_EQ(gm[512], mod_u32(mpz_class(c.g) * pow2(31), c.p));
        for (unsigned v = 0; v < 1024; ++v) {
            // Both entries carry a factor 2^31 and modp_montmul divides one out, so a root times
            // its inverse gives 2^31 mod p.
            ASSERT_EQ(modp_montmul(gm[v], igm[v], c.p, c.pinv), c.one) << v;
        }
        // The tables for different degrees agree because two effects cancel: the smaller table's
        // root is g^(2^(10 - logn)), and reversing i over ten bits instead of logn shifts it left
        // by 10 - logn. With logn = 1, entry 1 is g^512 in both. The other tests rely on this when
        // they use one 1024-entry table for every degree.
        for (unsigned logn = 0; logn <= 10; ++logn) {
            size_t n = size_t{1} << logn;
            std::vector<uint32_t> sg(n), sig(n);
            modp_mkgm2(sg.data(), sig.data(), logn, c.g, c.p, c.pinv);
            uint32_t h = root(c, logn);
            // By Fermat's little theorem, h^(p - 2) is the inverse of h modulo the prime p.
            uint32_t ih = powm(h, c.p - 2, c.p);
            for (unsigned i = 0; i < n; ++i) {
                unsigned v = rev(i, logn);
                ASSERT_EQ(sg[v], mod_u32(mpz_class(powm(h, i, c.p)) * pow2(31), c.p));
                ASSERT_EQ(sig[v], mod_u32(mpz_class(powm(ih, i, c.p)) * pow2(31), c.p));
                // A smaller table is the prefix of the full one.
                ASSERT_EQ(sg[i], gm[i]) << logn << " " << i;
                ASSERT_EQ(sig[i], igm[i]) << logn << " " << i;
            }
        }
    }
}

TEST(Ntt, ForwardTransformEvaluatesAtOddPowersOfTheRoot) {
    std::mt19937_64 rng(10);
    prime_ctx c = ctx(3);
    std::vector<uint32_t> gm(1024), igm(1024);
    modp_mkgm2(gm.data(), igm.data(), 10, c.g, c.p, c.pinv);
    for (unsigned logn = 1; logn <= 6; ++logn) {
        size_t n = size_t{1} << logn;
        uint32_t h = root(c, logn);
        // A constant, the monomial x, and a random polynomial.
        std::vector<std::vector<uint32_t>> inputs(3, std::vector<uint32_t>(n, 0));
        inputs[0][0] = 123456789;
        inputs[1][1] = 1;
        for (auto& w : inputs[2]) w = rng() % c.p;
        for (const auto& a : inputs) {
            std::vector<uint32_t> t = a;
            modp_NTT2_ext(t.data(), 1, gm.data(), logn, c.p, c.pinv);
            for (unsigned s = 0; s < n; ++s) {
                // The evaluation points come in bit-reversed order. For logn = 2, slots 0 to 3
                // stand for h, h^5, h^3 and h^7.
                uint64_t w = powm(h, 2 * rev(s, logn) + 1, c.p);
                uint64_t acc = 0, xp = 1;
                for (size_t i = 0; i < n; ++i, xp = xp * w % c.p) acc = (acc + a[i] * xp) % c.p;
                ASSERT_EQ(t[s], acc) << "logn " << logn << " slot " << s;
            }
            if (a == inputs[1]) {
                // The reversed indices of slots 2v and 2v + 1 are n/2 apart, so their points
                // differ by the factor h^n = -1. The transform of x holds the points themselves,
                // hence each pair sums to 0.
                for (unsigned v = 0; v < n / 2; ++v) {
                    ASSERT_EQ(modp_sum(t[2 * v], t[2 * v + 1], c.p), 0u);
                }
            }
        }
    }
}

TEST(Ntt, RoundTripForEveryDegreeAndSeveralStrides) {
    std::mt19937_64 rng(11);
    for (size_t j : {0u, 200u, 520u}) {
        prime_ctx c = ctx(j);
        std::vector<uint32_t> gm(1024), igm(1024);
        modp_mkgm2(gm.data(), igm.data(), 10, c.g, c.p, c.pinv);
        for (unsigned logn = 0; logn <= 10; ++logn) {
            size_t n = size_t{1} << logn;
            for (size_t stride : {1u, 2u, 5u}) {
                std::vector<uint32_t> a(n * stride);
                // The words are reduced below p so that the round trip can be compared word for
                // word, gaps included.
                for (auto& w : a) w = rng() % c.p;
                std::vector<uint32_t> orig = a;
                modp_NTT2_ext(a.data(), stride, gm.data(), logn, c.p, c.pinv);
                if (logn == 0) {
                    ASSERT_EQ(a, orig);
                }
                // Words between the strided elements are left alone.
                for (size_t i = 0; i < a.size(); ++i) {
                    if (i % stride != 0) {
                        ASSERT_EQ(a[i], orig[i]);
                    }
                }
                modp_iNTT2_ext(a.data(), stride, igm.data(), logn, c.p, c.pinv);
                ASSERT_EQ(a, orig) << "prime " << j << " logn " << logn << " stride " << stride;
            }
        }
    }
}

// The transforms on every dispatch level against the scalar ones, word for
// word, on any input words below 2^31 (reduced or not), for every degree,
// contiguous and strided.
TEST(Ntt, EveryLevelMatchesTheScalarForm) {
    std::mt19937_64 rng(13);
    for (size_t j : {0u, 77u, 520u}) {
        prime_ctx c = ctx(j);
        std::vector<uint32_t> gm(1024), igm(1024);
        modp_mkgm2(gm.data(), igm.data(), 10, c.g, c.p, c.pinv);
        for (unsigned logn = 0; logn <= 10; ++logn) {
            const size_t n = size_t{1} << logn;
            for (size_t stride : {1u, 3u}) {
                std::vector<uint32_t> a(n * stride);
                for (auto& w : a) {
                    // Residues, and a quarter of unreduced words near 2^31.
                    const uint64_t r = rng();
                    w = (r % 4 == 0) ? 0x7FFFFFFFu - (uint32_t)(r % 1000) : (uint32_t)(r % c.p);
                }
                for (int inverse = 0; inverse < 2; ++inverse) {
                    // The inverse runs on the same words a, not on a forward result, so each
                    // direction is tested on its own.
                    const uint32_t* tab = inverse ? igm.data() : gm.data();
                    auto run = [&](std::vector<uint32_t>& x) {
                        if (inverse) {
                            modp_iNTT2_ext(x.data(), stride, tab, logn, c.p, c.pinv);
                        } else {
                            modp_NTT2_ext(x.data(), stride, tab, logn, c.p, c.pinv);
                        }
                    };
                    std::vector<uint32_t> s = a;
                    {
                        cpu_scope scalar(cpu_isa::scalar);
                        run(s);
                    }
                    for (const cpu_isa level : cpu_levels_available()) {
                        cpu_scope scope(level);
                        std::vector<uint32_t> v = a;
                        run(v);
                        // Equal words are required, not just congruent ones, so a vector form must
                        // bring its outputs to the same representative as the scalar form.
                        ASSERT_EQ(v, s)
                            << cpu_isa_name(level) << " prime " << j << " logn " << logn
                            << " stride " << stride << (inverse ? " inverse" : " forward");
                    }
                }
            }
        }
    }
}

TEST(Ntt, UnreducedInputsComeBackReduced) {
    // Signed inputs of large magnitude are mapped to words below 2^31 that
    // are congruent but not reduced; a round trip must return the residue.
    std::mt19937_64 rng(12);
    prime_ctx c = ctx(0);
    std::vector<uint32_t> gm(1024), igm(1024);
    modp_mkgm2(gm.data(), igm.data(), 10, c.g, c.p, c.pinv);
    std::vector<int32_t> x(1024);
    std::vector<uint32_t> a(1024);
    for (size_t i = 0; i < 1024; ++i) {
        x[i] = (int32_t)(uint32_t)rng();
        a[i] = modp_from_signed(x[i], c.p);
        ASSERT_LT(a[i], 1u << 31);
    }
    modp_NTT2_ext(a.data(), 1, gm.data(), 10, c.p, c.pinv);
    modp_iNTT2_ext(a.data(), 1, igm.data(), 10, c.p, c.pinv);
    // mod_u32 rounds the quotient down, so a negative x also gives a residue in [0, p); -1 gives p
    // - 1.
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(a[i], mod_u32(mpz_class(x[i]), c.p)) << i;
}

TEST(Ntt, SlotwiseProductIsNegacyclicProduct) {
    std::mt19937_64 rng(13);
    prime_ctx c = ctx(1);
    std::vector<uint32_t> gm(1024), igm(1024);
    modp_mkgm2(gm.data(), igm.data(), 10, c.g, c.p, c.pinv);
    for (unsigned logn : {1u, 2u, 5u, 8u}) {
        size_t n = size_t{1} << logn;
        std::vector<uint32_t> a(n), b(n);
        for (auto& w : a) w = rng() % c.p;
        for (auto& w : b) w = rng() % c.p;
        // Computed before the transforms, which overwrite a and b in place.
        std::vector<uint32_t> want = negacyclic_mul(a, b, c.p);
        modp_NTT2_ext(a.data(), 1, gm.data(), logn, c.p, c.pinv);
        modp_NTT2_ext(b.data(), 1, gm.data(), logn, c.p, c.pinv);
        for (size_t i = 0; i < n; ++i) {
            // The transformed values are plain residues, so the first modp_montmul leaves
            // a*b/2^31. The second, with R2 = 2^62 mod p, puts the factor 2^31 back and gives a*b.
            a[i] = modp_montmul(modp_montmul(a[i], b[i], c.p, c.pinv), c.R2, c.p, c.pinv);
        }
        modp_iNTT2_ext(a.data(), 1, igm.data(), logn, c.p, c.pinv);
        ASSERT_EQ(a, want) << "logn " << logn;
    }
}

TEST(Ntt, FoldGivesTheFieldNormInHalfSize) {
    std::mt19937_64 rng(14);
    prime_ctx c = ctx(2);
    std::vector<uint32_t> gm(1024), igm(1024);
    modp_mkgm2(gm.data(), igm.data(), 10, c.g, c.p, c.pinv);
    for (unsigned logn : {1u, 4u, 7u}) {
        size_t n = size_t{1} << logn;
        std::vector<uint32_t> a(n), am(n);
        for (size_t i = 0; i < n; ++i) {
            a[i] = rng() % c.p;
            am[i] = (i & 1) ? (c.p - a[i]) % c.p : a[i];  // a(-x)
        }
        // a(x)*a(-x) is even; its odd coefficients vanish.
        std::vector<uint32_t> prod = negacyclic_mul(a, am, c.p);
        // Coefficient 2i of the product becomes coefficient i of the norm. For n = 2, (a0 +
        // a1*x)(a0 - a1*x) gives a0^2 + a1^2, because x^2 = -1.
        std::vector<uint32_t> norm(n / 2);
        for (size_t i = 0; i < n / 2; ++i) {
            ASSERT_EQ(prod[2 * i + 1], 0u);
            norm[i] = prod[2 * i];
        }
        modp_NTT2_ext(norm.data(), 1, gm.data(), logn - 1, c.p, c.pinv);
        modp_NTT2_ext(a.data(), 1, gm.data(), logn, c.p, c.pinv);
        // Slots 2v and 2v + 1 of a hold a(w) and a(-w), and their product is the norm's value at
        // w^2, which is slot v of the half-size transform. The fold therefore needs a in
        // transformed form, and its n/2 results are compared with the transformed norm.
        modp_ntt_fold(a.data(), logn, c.p, c.pinv, c.R2);
        a.resize(n / 2);
        ASSERT_EQ(a, norm) << "logn " << logn;
    }
}

}  // namespace

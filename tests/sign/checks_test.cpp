// The linear checks behind exact verification and the key check: hand-worked
// single-entry cases for rounding (NaN, infinities, denormals, the tolerance
// and range edges, ties) on every dispatch level, and every level against
// the scalar forms on polynomials salted with such values.
#include "sign/checks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "testutil/cpu_scope.h"

namespace {

using namespace ostrel;

constexpr double TOL = 0x1p-20;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();
const double DENORM = std::numeric_limits<double>::denorm_min();

// Runs a test at one dispatch level.
class Paths : public ::testing::TestWithParam<cpu_isa> {
  protected:
    cpu_scope scope{GetParam()};
};

TEST_P(Paths, RoundingSingleEntries) {
    const struct {
        double x;
        bool ok;
        int32_t value;
    } cases[] = {
        {3.0, true, 3},         {-6144.0, true, -6144},
        {6144.0, true, 6144},   {6145.0, false, 0},  // above the range
        {-6145.0, false, 0},                         // below it
        {7.0 + TOL, true, 7},                        // exactly at the tolerance
        {7.0 - TOL, true, 7},   {std::nextafter(7.0 + TOL, 8.0), false, 0},  // one ulp beyond it
        {-2.5, false, 0},  // a tie is as far as it gets
        {0.5, false, 0},        {-0.0, true, 0},
        {DENORM, true, 0},      {-DENORM * 1000, true, 0},
        {NaN, false, 0},        {INF, false, 0},
        {-INF, false, 0},       {1e300, false, 0},
        {0x1p52 + 2, false, 0},  // an integer, but far out of range
        {-0x1p40, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        poly p{};
        p[517] = c.x;
        // The same through the stored-bytes form.
        std::vector<uint8_t> bytes(POLY_BYTES);
        poly_store_le(bytes.data(), p);
        int32_poly out, out_le;
        EXPECT_EQ(round_to_integers(out, p, TOL, -6144, 6144), c.ok);
        EXPECT_EQ(round_to_integers_le(out_le, bytes.data(), TOL, -6144, 6144), c.ok);
        if (c.ok) {
            EXPECT_EQ(out[517], c.value);
            EXPECT_EQ(out[0], 0);
            EXPECT_EQ(out_le, out);
        }
    }
}

// The byte form at the edges of the byte range (F and G use -127, f and g
// -128), where a saturating narrowing would hide an out-of-range value,
// with the residues of the extremes.
TEST_P(Paths, RoundingToBytesSingleEntries) {
    const struct {
        double x;
        double lo;
        bool ok;
        int8_t value;
        uint16_t residue;
    } cases[] = {
        {-128.0, -128, true, -128, 12161},
        {-128.0, -127, false, 0, 0},
        {-127.0, -127, true, -127, 12162},
        {127.0, -128, true, 127, 127},
        {128.0, -128, false, 0, 0},
        {-129.0, -128, false, 0, 0},
        {-1.0 - TOL, -128, true, -1, 12288},
        {std::nextafter(-1.0 - TOL, -2.0), -128, false, 0, 0},
        {-0.0, -128, true, 0, 0},
        {300.0, -128, false, 0, 0},
        {-40000.0, -128, false, 0, 0},
        {NaN, -128, false, 0, 0},
        {-INF, -128, false, 0, 0},
        {0x1p52 + 1, -128, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        poly p{};
        for (size_t i = 0; i < N; ++i) p[i] = double(int(i % 255) - 127);
        p[733] = c.x;
        small_poly out;
        modq_poly res;
        EXPECT_EQ(round_to_small(out, res, p, TOL, c.lo, 127), c.ok);
        if (c.ok) {
            EXPECT_EQ(out[733], c.value);
            EXPECT_EQ(res[733], c.residue);
            // The neighbours, negative ones included, come through too.
            EXPECT_EQ(out[0], -127);
            EXPECT_EQ(res[0], 12289 - 127);
            EXPECT_EQ(out[1023], int(1023 % 255) - 127);
        }
    }
}

TEST_P(Paths, BoundsSingleEntries) {
    for (auto [x, ok] :
         {std::pair{2.0, true}, {-2.0, true}, {2.5, false}, {-INF, false}, {NaN, false}}) {
        poly p{};
        p[1023] = x;
        EXPECT_EQ(all_within(p, 2.0), ok) << x;
    }
    // Slot norms: slot 3 of (a, b) is |3 + 4i|^2 + |0 + 0i|^2 = 25.
    poly a{}, b{};
    for (size_t k = 0; k < N / 2; ++k) a[k] = 5.0;
    a[3] = 3.0;
    a[3 + N / 2] = 4.0;
    EXPECT_TRUE(slot_norms_within(a, b, 25.0, 25.0));
    EXPECT_FALSE(slot_norms_within(a, b, 25.5, 30.0));
    b[N / 2 + 100] = NaN;
    EXPECT_FALSE(slot_norms_within(a, b, 0.0, 100.0));
    // Widths: real half in (0, hi], imaginary half zero (either sign).
    poly s{};
    for (size_t k = 0; k < N / 2; ++k) s[k] = 1.0;
    s[N - 1] = -0.0;
    EXPECT_TRUE(widths_within(s, 1.0));
    s[7] = 0.0;
    EXPECT_FALSE(widths_within(s, 1.0));
    s[7] = 1.0;
    s[N / 2] = 1e-300;
    EXPECT_FALSE(widths_within(s, 1.0));
}

// f = 1, g = 0, F = 0, G = q (constant polynomials in FFT form) give q in
// every slot; moving one slot of G by more than the tolerance fails.
TEST_P(Paths, SlotIdentity) {
    poly f{}, g{}, F{}, G{};
    for (size_t k = 0; k < N / 2; ++k) {
        f[k] = 1.0;
        G[k] = 12289.0;
    }
    EXPECT_TRUE(slot_identity_holds(f, g, F, G, 12289.0, 1.0));
    G[N / 2 + 9] = 1.5;  // slot 9 of G gets an imaginary component of 1.5
    EXPECT_FALSE(slot_identity_holds(f, g, F, G, 12289.0, 1.0));
    G[N / 2 + 9] = 0.0;
    g[200] = 1.0;
    F[200] = 2.0;  // slot 200 becomes q - 2
    EXPECT_FALSE(slot_identity_holds(f, g, F, G, 12289.0, 1.0));
    EXPECT_TRUE(slot_identity_holds(f, g, F, G, 12289.0, 2.0));
}

// The integer loops of exact verification on hand-worked entries: residues
// of the extremes, (v - c) mod Q wrapping below zero, the centring edge at
// (Q - 1) / 2, and a norm summed past 2^31.
TEST_P(Paths, IntegerLoopsSingleEntries) {
    int32_poly v{};
    v[0] = -1;
    v[1] = -12288;
    v[2] = 12288;
    v[3] = 6144;
    poly c{};
    c[0] = 1.0;
    c[3] = 12288.0;
    modq_poly r, d;
    to_residues(r, v);
    residues_minus(d, v, c);
    EXPECT_EQ(r[0], 12288);
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(r[2], 12288);
    EXPECT_EQ(r[3], 6144);
    EXPECT_EQ(r[4], 0);
    EXPECT_EQ(d[0], 12287);  // -1 - 1
    EXPECT_EQ(d[3], 6145);   // 6144 - 12288 + Q
    EXPECT_EQ(d[4], 0);
    // 6144 + 0 stays 6144; 6144 + 1 = 6145 centres to -6144.
    modq_poly t{};
    t[5] = 6144;
    t[6] = 6144;
    poly c2{};
    c2[6] = 1.0;
    int32_poly s2{};
    s2[5] = 6144;
    s2[6] = -6144;
    EXPECT_TRUE(centred_sums_equal(t, c2, s2));
    s2[6] = 6145;
    EXPECT_FALSE(centred_sums_equal(t, c2, s2));
    s2[6] = -6144;
    s2[1023] = 1;  // t + c = 0 there
    EXPECT_FALSE(centred_sums_equal(t, c2, s2));
    // Residue comparisons: a difference or a zero at either end or inside.
    modq_poly e1, e2;
    for (size_t i = 0; i < N; ++i) e1[i] = e2[i] = static_cast<uint16_t>(1 + i * 7 % 12288);
    EXPECT_TRUE(residues_equal(e1, e2));
    EXPECT_TRUE(no_zero_residue(e1));
    for (size_t at : {size_t{0}, size_t{517}, size_t{N - 1}}) {
        e2[at] ^= 0x1000;
        EXPECT_FALSE(residues_equal(e1, e2)) << at;
        e2[at] = e1[at];
        e2[at] = 0;
        EXPECT_FALSE(no_zero_residue(e2)) << at;
        e2[at] = e1[at];
    }
    // 100 entries of 6144^2 in each: 2 * 100 * 37748736 = 7549747200 > 2^32.
    int32_poly a{}, b{};
    for (size_t i = 0; i < 100; ++i) a[i * 10] = b[i * 10 + 3] = (i % 2 ? 6144 : -6144);
    EXPECT_EQ(squared_norm(a, b), int64_t{7549747200});
}

INSTANTIATE_TEST_SUITE_P(Checks, Paths, ::testing::ValuesIn(cpu_levels_available()),
                         [](const auto& p) { return cpu_isa_name(p.param); });

// What the floating checks answer on one set of inputs at the level in use,
// with the integers they write; the stored-bytes rounding and the byte form
// are checked against the rounding itself on the way.
struct float_verdicts {
    bool r, w, n, s, i, rv;
    int32_poly o;
    small_poly b;
    modq_poly res;
    uint64_t sum;  // bits of the chained norm sum
};

float_verdicts run_float_checks(const poly (&p)[4], const poly& small, double bound) {
    float_verdicts v{};
    std::vector<uint8_t> bytes(POLY_BYTES);
    poly_store_le(bytes.data(), p[0]);
    v.r = round_to_integers(v.o, p[0], TOL, -6144, 6144);
    int32_poly o_le;
    EXPECT_EQ(round_to_integers_le(o_le, bytes.data(), TOL, -6144, 6144), v.r);
    if (v.r) {
        EXPECT_EQ(o_le, v.o);
    }
    // The byte form agrees with rounding, narrowing and residues.
    int32_poly ints;
    const bool rounded = round_to_integers(ints, small, TOL, -128, 127);
    v.rv = round_to_small(v.b, v.res, small, TOL, -128, 127);
    EXPECT_EQ(v.rv, rounded);
    if (v.rv) {
        modq_poly want;
        to_residues(want, ints);
        for (size_t k = 0; k < N; ++k) EXPECT_EQ(v.b[k], ints[k]) << k;
        EXPECT_EQ(v.res, want);
    }
    v.w = all_within(p[1], bound);
    v.n = slot_norms_within(p[0], p[1], 1e6, 1e8);
    v.s = widths_within(p[2], bound);
    v.i = slot_identity_holds(p[0], p[1], p[2], p[3], 1e7, 1e12);
    v.sum = std::bit_cast<uint64_t>(norm_sum_interleaved(p[0], p[3]));
    return v;
}

// Random polynomials near integers, each salted with special values at
// random places: every level gives the scalar verdicts, integers and norm
// sum bits.
TEST(ChecksPaths, EveryLevelAgreesWithScalar) {
    std::mt19937_64 rng(5);
    const std::vector<double> specials = {NaN,           INF,    -INF,    DENORM, -0.0,
                                          1e300,         6144.5, -6144.0, TOL,    0.5 + TOL,
                                          3.0 + 2 * TOL, 0x1p51, -0x1p52, 1.0};
    std::uniform_real_distribution<double> noise(-1.5 * TOL, 1.5 * TOL);
    int small_true = 0;
    for (int t = 0; t < 400; ++t) {
        poly p[4];
        for (auto& q : p) {
            for (auto& v : q) v = double(int(rng() % 12289) - 6144) + (t % 2 ? noise(rng) : 0.0);
            for (int k = int(rng() % 3); k-- > 0;) q[rng() % N] = specials[rng() % specials.size()];
        }
        // p[0] moved into the byte range (its fractions and specials kept)
        // for the byte form; now and then one entry just outside it.
        poly small = p[0];
        for (auto& v : small) {
            if (std::isfinite(v) && std::fabs(v) < 1e4) v -= 256 * std::floor((v + 128.5) / 256);
        }
        if (t % 5 == 0) small[rng() % N] = rng() % 2 ? 128.0 : -129.0;
        const double bound = double(rng() % 7000);
        float_verdicts want;
        {
            cpu_scope scalar(cpu_isa::scalar);
            want = run_float_checks(p, small, bound);
        }
        small_true += want.rv;
        for (const cpu_isa level : cpu_levels_available()) {
            SCOPED_TRACE(testing::Message() << t << " " << cpu_isa_name(level));
            cpu_scope scope(level);
            const float_verdicts got = run_float_checks(p, small, bound);
            ASSERT_EQ(got.r, want.r);
            ASSERT_EQ(got.rv, want.rv);
            ASSERT_EQ(got.w, want.w);
            ASSERT_EQ(got.n, want.n);
            ASSERT_EQ(got.s, want.s);
            ASSERT_EQ(got.i, want.i);
            // The chained norm sum to the bit; NaN sums compare as NaN.
            ASSERT_TRUE(got.sum == want.sum || (std::isnan(std::bit_cast<double>(got.sum)) &&
                                                std::isnan(std::bit_cast<double>(want.sum))));
            if (want.r) {
                ASSERT_EQ(got.o, want.o);
            }
            if (want.rv) {
                ASSERT_EQ(std::memcmp(got.b.data(), want.b.data(), sizeof got.b), 0);
                ASSERT_EQ(got.res, want.res);
            }
        }
    }
    // Both verdicts of the byte form occur.
    EXPECT_GT(small_true, 50);
    EXPECT_LT(small_true, 350);
}

// Random integer vectors over the whole input ranges, extremes included:
// every level gives the scalar residues, norms and verdicts.
TEST(ChecksPaths, IntegerLoopsAgreeWithScalar) {
    std::mt19937_64 rng(11);
    const int32_t edges[] = {-12288, -6145, -6144, -1, 0, 1, 6144, 6145, 12288};
    for (int trial = 0; trial < 300; ++trial) {
        int32_poly v, s1, s2;
        poly c;
        modq_poly t;
        for (size_t i = 0; i < N; ++i) {
            v[i] = rng() % 4 == 0 ? edges[rng() % 9] : int32_t(rng() % 24577) - 12288;
            s1[i] = int32_t(rng() % 12289) - 6144;
            c[i] = double(rng() % 12289);
            t[i] = uint16_t(rng() % 12289);
        }
        // s2 the centred t + c, so that the comparison can pass, then
        // sometimes one entry off by one.
        for (size_t i = 0; i < N; ++i) {
            const int32_t sum = (t[i] + int32_t(c[i])) % 12289;
            s2[i] = sum > 6144 ? sum - 12289 : sum;
        }
        if (trial % 2) s2[rng() % N] += trial % 4 == 1 ? 1 : -12289;
        modq_poly r0, d0;
        int64_t n0;
        bool eq0;
        {
            cpu_scope scalar(cpu_isa::scalar);
            to_residues(r0, v);
            residues_minus(d0, v, c);
            n0 = squared_norm(s1, s2);
            eq0 = centred_sums_equal(t, c, s2);
        }
        ASSERT_EQ(eq0, trial % 2 == 0) << trial;
        for (const cpu_isa level : cpu_levels_available()) {
            SCOPED_TRACE(testing::Message() << trial << " " << cpu_isa_name(level));
            cpu_scope scope(level);
            modq_poly r, d;
            to_residues(r, v);
            residues_minus(d, v, c);
            ASSERT_EQ(r, r0);
            ASSERT_EQ(d, d0);
            ASSERT_EQ(squared_norm(s1, s2), n0);
            ASSERT_EQ(centred_sums_equal(t, c, s2), eq0);
        }
    }
}

}  // namespace

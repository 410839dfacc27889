// The solver level by level: the descent against exact field norms, the
// hand-over between levels against the NTRU equation over the integers, the
// reduction schedule, and the depth tables against what the tower produces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "keygen/keygen.h"
#include "solver_test_util.h"

namespace {

using namespace ostrel;
using namespace solver_test;

constexpr unsigned LOGN_TOP = 10;

// Exactly the solver's scratch size, so that AddressSanitizer sees any
// access beyond it; 64-bit elements give the 8-byte alignment.
struct scratch {
    std::vector<uint64_t> buf = std::vector<uint64_t>(solver_tmp_words(LOGN_TOP) / 2);
    uint32_t* words() { return reinterpret_cast<uint32_t*>(buf.data()); }
};

struct tower {
    fg_pair fg;
    std::vector<zpoly> f, g;  // f[d], g[d]: field norms at depth d
};

tower make_tower(uint64_t seed) {
    tower t;
    t.fg = random_pair(LOGN_TOP, seed);
    t.f = norm_tower(to_zpoly(t.fg.f), LOGN_TOP);
    t.g = norm_tower(to_zpoly(t.fg.g), LOGN_TOP);
    return t;
}

// Six pairs the whole solver accepts, shared by the tests below (the exact
// norms take a while). About one pair in ten is rejected at an intermediate
// level, where the reduction estimates run out of precision on a badly
// conditioned f_d, g_d; those are skipped here.
const std::vector<tower>& towers() {
    static const std::vector<tower> t = [] {
        std::vector<tower> v;
        std::vector<uint64_t> buf(solver_tmp_words(LOGN_TOP) / 2);
        std::vector<int8_t> F(N), G(N);
        for (uint64_t seed = 11; v.size() < 6 && seed < 60; seed++) {
            const fg_pair p = random_pair(LOGN_TOP, seed);
            if (falcon_inner_solve_NTRU(LOGN_TOP, F.data(), G.data(), p.f.data(), p.g.data(), 127,
                                        reinterpret_cast<uint32_t*>(buf.data()))) {
                v.push_back(make_tower(seed));
            }
        }
        return v;
    }();
    return t;
}

TEST(SolverDescent, MakeFgGivesTheExactFieldNorms) {
    ASSERT_FALSE(towers().empty());
    scratch s;
    const tower& t = towers()[0];
    for (unsigned depth : {0u, 1u, 2u, 4u, 7u, 9u, 10u}) {
        SCOPED_TRACE(depth);
        uint32_t* tmp = s.words();
        const size_t nd = size_t{1} << (LOGN_TOP - depth);
        const size_t len = MAX_BL_SMALL[depth];
        make_fg(tmp, t.fg.f.data(), t.fg.g.data(), LOGN_TOP, depth, 0);
        // f_d and g_d are packed one after the other: rebuild both at once.
        zint_rebuild_CRT(tmp, len, len, 2 * nd, true, tmp + 2 * nd * len);
        EXPECT_EQ(read_poly(tmp, nd, len), t.f[depth]);
        EXPECT_EQ(read_poly(tmp + nd * len, nd, len), t.g[depth]);
    }
}

// Runs the solver stage by stage and checks, after each one, that the
// solution left in tmp satisfies f_d*G_d - g_d*F_d = Q over the integers and
// is short. On the way it checks that the unreduced lift fits MAX_BL_LARGE.
TEST(SolverLevels, EquationHoldsAfterEveryLevel) {
    scratch s;
    uint32_t* tmp = s.words();
    ASSERT_EQ(towers().size(), 6u);
    int quotient_checks = 0;
    for (const tower& t : towers()) {
        const int8_t* f = t.fg.f.data();
        const int8_t* g = t.fg.g.data();
        ASSERT_EQ(solve_NTRU_bottom(LOGN_TOP, f, g, tmp), 1);
        const size_t blen = MAX_BL_SMALL[LOGN_TOP];
        zpoly F = {read_signed(tmp, blen)};
        zpoly G = {read_signed(tmp + blen, blen)};
        ASSERT_TRUE(ntru_equation_holds(t.f[LOGN_TOP], t.g[LOGN_TOP], F, G));

        for (unsigned depth = LOGN_TOP; depth-- > 0;) {
            SCOPED_TRACE(depth);
            const size_t nd = size_t{1} << (LOGN_TOP - depth);
            // The unreduced solution at this depth must fit its word count
            // (two's complement, so one bit for the sign).
            const size_t ubits =
                std::max(max_bits(lift(F, t.g[depth])), max_bits(lift(G, t.f[depth])));
            EXPECT_LT(ubits, 31 * MAX_BL_LARGE[depth]);

            int ok;
            size_t len;
            if (depth >= 2) {
                ok = solve_NTRU_intermediate(LOGN_TOP, f, g, depth, tmp);
                len = MAX_BL_SMALL[depth];
            } else if (depth == 1) {
                ok = solve_NTRU_level1(LOGN_TOP, f, g, tmp);
                len = 1;
            } else {
                ok = solve_NTRU_level0(LOGN_TOP, f, g, tmp);
                len = 1;
            }
            ASSERT_EQ(ok, 1);
            const zpoly Fu = lift(F, t.g[depth]);
            const zpoly Gu = lift(G, t.f[depth]);
            F = read_poly(tmp, nd, len);
            G = read_poly(tmp + nd * len, nd, len);
            if (depth <= 1) {
                // The last two levels reduce once, by k = round(exact quotient);
                // skipped if a quotient is too close to a rounding tie to tell.
                const auto q = babai_quotient(Fu, Gu, t.f[depth], t.g[depth]);
                zpoly k(nd);
                bool clear = true;
                for (size_t i = 0; i < nd; i++) {
                    const long double r = std::nearbyint(q[i]);
                    clear = clear && std::fabs(std::fabs(q[i] - r) - 0.5L) > 1e-6L;
                    k[i] = static_cast<long>(r);
                }
                if (clear) {
                    quotient_checks++;
                    const zpoly kf = mul_negacyclic(k, t.f[depth]);
                    const zpoly kg = mul_negacyclic(k, t.g[depth]);
                    for (size_t i = 0; i < nd; i++) {
                        EXPECT_EQ(F[i], Fu[i] - kf[i]) << i;
                        EXPECT_EQ(G[i], Gu[i] - kg[i]) << i;
                    }
                }
            }
            ASSERT_TRUE(ntru_equation_holds(t.f[depth], t.g[depth], F, G));
            // Reduced: about as long as f_d, g_d themselves.
            const size_t fg_bits = std::max(max_bits(t.f[depth]), max_bits(t.g[depth]));
            EXPECT_LE(std::max(max_bits(F), max_bits(G)), fg_bits + 10);
        }
    }
    EXPECT_GE(quotient_checks, 8);
}

// The reduction loop's schedule depends only on the depth: observed through
// the trace hook for two different inputs.
TEST(SolverLevels, ReductionScheduleAtDegree1024) {
    const std::array<unsigned, 11> passes = {0, 0, 7, 8, 13, 20, 36, 68, 135, 261, 0};
    const std::array<size_t, 11> final_len = {0, 0, 2, 3, 4, 8, 15, 27, 53, 105, 0};
    scratch s;
    std::vector<int8_t> F(N), G(N);
    int runs = 0;
    for (uint64_t seed = 100; runs < 2 && seed < 120; seed++) {
        const fg_pair p = random_pair(LOGN_TOP, seed);
        solver_reduction_trace tr{};
        solver_trace = &tr;
        const int ok = falcon_inner_solve_NTRU(LOGN_TOP, F.data(), G.data(), p.f.data(), p.g.data(),
                                               127, s.words());
        solver_trace = nullptr;
        if (!ok) {
            continue;
        }
        runs++;
        for (unsigned d = 2; d <= 9; d++) {
            SCOPED_TRACE(d);
            EXPECT_EQ(tr.passes[d], passes[d]);
            EXPECT_EQ(tr.final_FGlen[d], final_len[d]);
        }
    }
    EXPECT_EQ(runs, 2);
}

// The bit-length table describes f, g with independent Gaussian coefficients
// of sigma = 1.17 * sqrt(Q / 2048): on such pairs every length lies within
// mean +/- 6 sdev (the reduction's assumption) and the average is close to
// the tabulated mean. The measure is the largest coefficient length.
TEST(SolverTables, BitLengthsDescribeGaussianPairs) {
    std::vector<std::vector<zpoly>> norms;
    for (uint64_t seed = 300; seed < 306; seed++) {
        const fg_pair p = gaussian_pair(LOGN_TOP, seed, 1.17 * std::sqrt(12289.0 / 2048.0));
        norms.push_back(norm_tower(to_zpoly(p.f), LOGN_TOP));
        norms.push_back(norm_tower(to_zpoly(p.g), LOGN_TOP));
    }
    for (unsigned d = 0; d <= LOGN_TOP; d++) {
        SCOPED_TRACE(d);
        const double mean = BITLENGTH[d].mean;
        const double sdev = BITLENGTH[d].sdev;
        double sum = 0;
        for (const auto& t : norms) {
            const double b = static_cast<double>(max_bits(t[d]));
            EXPECT_GE(b, mean - 6 * sdev);
            EXPECT_LE(b, mean + 6 * sdev);
            sum += b;
        }
        // Twelve samples: within 3 sdev, plus one bit at sdev 0.
        EXPECT_NEAR(sum / static_cast<double>(norms.size()), mean, 3 * sdev + 1);
    }
}

// Annulus-sampled pairs run shorter than the table at the deepest levels,
// which the reduction tolerates; what it needs is that f_d, g_d never exceed
// mean + 6 sdev, and that MAX_BL_SMALL holds them and that bound with a sign
// bit.
TEST(SolverTables, AnnulusPairsFitTheTables) {
    for (unsigned d = 0; d <= LOGN_TOP; d++) {
        SCOPED_TRACE(d);
        const double maxbl = BITLENGTH[d].mean + 6.0 * BITLENGTH[d].sdev;
        EXPECT_LT(maxbl, 31.0 * MAX_BL_SMALL[d]);
        for (const tower& t : towers()) {
            for (const zpoly* a : {&t.f[d], &t.g[d]}) {
                EXPECT_LE(static_cast<double>(max_bits(*a)), maxbl);
            }
        }
    }
}

}  // namespace

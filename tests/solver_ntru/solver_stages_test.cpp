// The solver level by level: the descent against exact field norms, the
// hand-over between levels against the NTRU equation over the integers, the
// reduction schedule, and the depth tables against what the tower produces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "solver_test_util.h"
#include "testutil/cpu_scope.h"

namespace {

using namespace ostrel;
using namespace solver_test;

constexpr unsigned LOGN_TOP = 10;

struct tower {
    fg_pair fg;
    std::vector<zpoly> f, g;  // f[d], g[d]: field norms at depth d
};

tower make_tower(unsigned logn, uint64_t seed) {
    tower t;
    t.fg = random_pair(logn, seed);
    t.f = norm_tower(to_zpoly(t.fg.f), logn);
    t.g = norm_tower(to_zpoly(t.fg.g), logn);
    return t;
}

// Six pairs the whole solver accepts, shared by the tests below (the exact
// norms take a while). About one pair in ten is rejected at an intermediate
// level, where the reduction estimates run out of precision on a badly
// conditioned f_d, g_d; those are skipped here.
const std::vector<tower>& towers() {
    static const std::vector<tower> t = [] {
        std::vector<tower> v;
        scratch s;
        std::vector<int8_t> F(N), G(N);
        for (uint64_t seed = 11; v.size() < 6 && seed < 60; seed++) {
            const fg_pair p = random_pair(LOGN_TOP, seed);
            if (falcon_inner_solve_NTRU(LOGN_TOP, F.data(), G.data(), p.f.data(), p.g.data(), 127,
                                        s.bytes())) {
                v.push_back(make_tower(LOGN_TOP, seed));
            }
        }
        return v;
    }();
    return t;
}

// Runs the solver's stages on t in the entry's order and checks, after each
// one, that the solution left in tmp satisfies f_d*G_d - g_d*F_d = Q over the
// integers and is short; on the way, that the unreduced lift fits
// MAX_BL_LARGE. The two dedicated last levels reduce once, by
// k = round(exact Babai quotient): that is checked too, unless a quotient is
// too close to a rounding tie to tell (counted in quotient_checks).
void walk_levels(unsigned logn, const tower& t, scratch& s, int& quotient_checks) {
    const int8_t* f = t.fg.f.data();
    const int8_t* g = t.fg.g.data();
    ASSERT_EQ(solve_NTRU_bottom(logn, f, g, s.bytes()), 1);
    const size_t blen = MAX_BL_SMALL[logn];
    const uint32_t* tmp = s.words();
    zpoly F = {read_signed(tmp, blen)};
    zpoly G = {read_signed(tmp + blen, blen)};
    ASSERT_TRUE(ntru_equation_holds(t.f[logn], t.g[logn], F, G));

    for (unsigned depth = logn; depth-- > 0;) {
        SCOPED_TRACE(depth);
        const size_t nd = size_t{1} << (logn - depth);
        const zpoly Fu = lift(F, t.g[depth]);
        const zpoly Gu = lift(G, t.f[depth]);
        // Two's complement: one bit for the sign.
        EXPECT_LT(std::max(max_bits(Fu), max_bits(Gu)), 31 * MAX_BL_LARGE[depth]);

        const bool last_two = logn >= 3 && depth <= 1;
        int ok;
        size_t len;
        if (!last_two) {
            ok = solve_NTRU_intermediate(logn, f, g, depth, s.bytes());
            len = MAX_BL_SMALL[depth];
        } else if (depth == 1) {
            ok = solve_NTRU_level1(logn, f, g, s.bytes());
            len = 1;
        } else {
            ok = solve_NTRU_level0(logn, f, g, s.bytes());
            len = 1;
        }
        ASSERT_EQ(ok, 1);
        tmp = s.words();
        F = read_poly(tmp, nd, len);
        G = read_poly(tmp + nd * len, nd, len);
        ASSERT_TRUE(ntru_equation_holds(t.f[depth], t.g[depth], F, G));
        // Reduced: about as long as f_d, g_d themselves.
        const size_t fg_bits = std::max(max_bits(t.f[depth]), max_bits(t.g[depth]));
        EXPECT_LE(std::max(max_bits(F), max_bits(G)), fg_bits + 10);

        if (last_two) {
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
    }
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

TEST(SolverLevels, EquationHoldsAfterEveryLevel) {
    scratch s;
    ASSERT_EQ(towers().size(), 6u);
    int quotient_checks = 0;
    for (const tower& t : towers()) {
        walk_levels(LOGN_TOP, t, s, quotient_checks);
    }
    EXPECT_GE(quotient_checks, 8);
}

// At full degree the entry takes f_d, g_d for the lifting levels from the
// bottom level's descent instead of descending again at every level; its
// solution must be exactly the one the public stages give when run one by one
// (each computing its own f_d, g_d), whatever the scratch held before.
TEST(SolveNTRU, EntryMatchesTheStagesRunOneByOne) {
    ASSERT_FALSE(towers().empty());
    for (const tower& t : towers()) {
        const int8_t* f = t.fg.f.data();
        const int8_t* g = t.fg.g.data();
        scratch a;
        ASSERT_EQ(solve_NTRU_bottom(LOGN_TOP, f, g, a.bytes()), 1);
        for (unsigned depth = LOGN_TOP; depth-- > 2;) {
            ASSERT_EQ(solve_NTRU_intermediate(LOGN_TOP, f, g, depth, a.bytes()), 1) << depth;
        }
        ASSERT_EQ(solve_NTRU_level1(LOGN_TOP, f, g, a.bytes()), 1);
        ASSERT_EQ(solve_NTRU_level0(LOGN_TOP, f, g, a.bytes()), 1);

        scratch b;
        std::fill(b.buf.begin(), b.buf.end(), 0x5A5A5A5A5A5A5A5Aull);
        std::vector<int8_t> F(N), G(N);
        ASSERT_EQ(falcon_inner_solve_NTRU(LOGN_TOP, F.data(), G.data(), f, g, 127, b.bytes()), 1);
        const uint32_t* words = a.words();
        for (size_t i = 0; i < N; i++) {
            ASSERT_EQ(F[i], zint_word_to_int(words[i])) << i;
            ASSERT_EQ(G[i], zint_word_to_int(words[N + i])) << i;
        }
    }
}

// The whole solver on every dispatch level and with the scalar arithmetic:
// the same solutions, bit for bit.
TEST(SolveNTRU, EveryLevelGivesTheScalarSolution) {
    for (const tower& t : towers()) {
        std::vector<int8_t> F1(N), G1(N);
        scratch s;
        {
            cpu_scope scalar(cpu_isa::scalar);
            ASSERT_EQ(falcon_inner_solve_NTRU(LOGN_TOP, F1.data(), G1.data(), t.fg.f.data(),
                                              t.fg.g.data(), 127, s.bytes()),
                      1);
        }
        for (const cpu_isa level : cpu_levels_available()) {
            cpu_scope scope(level);
            std::vector<int8_t> F2(N), G2(N);
            ASSERT_EQ(falcon_inner_solve_NTRU(LOGN_TOP, F2.data(), G2.data(), t.fg.f.data(),
                                              t.fg.g.data(), 127, s.bytes()),
                      1)
                << cpu_isa_name(level);
            EXPECT_EQ(F2, F1) << cpu_isa_name(level);
            EXPECT_EQ(G2, G1) << cpu_isa_name(level);
        }
    }
}

// Smaller degrees use the same levels (below degree 8 the generic level runs
// down to depth 0) within solver_tmp_words(logn). At these degrees the
// solutions are mostly too long for the byte bound, so the entry's result is
// compared with the bound applied to the walked solution.
TEST(SolverLevels, SmallerDegrees) {
    for (unsigned logn = 1; logn <= 9; logn++) {
        SCOPED_TRACE(logn);
        const size_t n = size_t{1} << logn;
        scratch s(logn);
        int walked = 0, quotient_checks = 0;
        for (uint64_t seed = 500; walked < 2 && seed < 540; seed++) {
            const tower t = make_tower(logn, seed);
            // A resultant of 1 (g = x at degree 2, say) is left out: the
            // Bezout step reduces its coefficients modulo the other resultant
            // and cannot represent that solution; the final check rejects it.
            if (t.f[logn][0] == 1 || t.g[logn][0] == 1 ||
                !solve_NTRU_bottom(logn, t.fg.f.data(), t.fg.g.data(), s.bytes())) {
                continue;
            }
            walk_levels(logn, t, s, quotient_checks);
            if (testing::Test::HasFatalFailure()) {
                return;
            }
            walked++;
            int m = 0;
            const uint32_t* words = s.words();
            for (size_t i = 0; i < 2 * n; i++) {
                m = std::max(m, std::abs(zint_word_to_int(words[i])));
            }
            std::vector<int8_t> F(n), G(n);
            EXPECT_EQ(falcon_inner_solve_NTRU(logn, F.data(), G.data(), t.fg.f.data(),
                                              t.fg.g.data(), 127, s.bytes()),
                      m <= 127 ? 1 : 0);
        }
        EXPECT_EQ(walked, 2);
    }
}

// The reduction loop's schedule depends only on the depth, never on the
// values: observed through the trace hook, two different solvable inputs give
// the same number of passes and the same final lengths at every depth.
TEST(SolverLevels, ReductionScheduleDependsOnlyOnTheDepth) {
    scratch s;
    std::vector<int8_t> F(N), G(N);
    std::vector<solver_reduction_trace> traces;
    for (uint64_t seed = 100; traces.size() < 2 && seed < 120; seed++) {
        const fg_pair p = random_pair(LOGN_TOP, seed);
        solver_reduction_trace tr{};
        solver_trace = &tr;
        const int ok = falcon_inner_solve_NTRU(LOGN_TOP, F.data(), G.data(), p.f.data(), p.g.data(),
                                               127, s.bytes());
        solver_trace = nullptr;
        if (ok) traces.push_back(tr);
    }
    ASSERT_EQ(traces.size(), 2u);
    for (unsigned d = 2; d <= 9; d++) {
        SCOPED_TRACE(d);
        EXPECT_GT(traces[0].passes[d], 0u);  // the reduction ran at this depth
        EXPECT_EQ(traces[0].passes[d], traces[1].passes[d]);
        EXPECT_EQ(traces[0].final_FGlen[d], traces[1].final_FGlen[d]);
    }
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

// The solver's entry point: its contract on random short inputs, its
// failures, the coefficient bound, an absent G, determinism, and the final
// equation check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "solver_test_util.h"

namespace {

using namespace ostrel;
using namespace solver_test;

constexpr unsigned LOGN_TOP = 10;

struct solution {
    std::vector<int8_t> F = std::vector<int8_t>(N);
    std::vector<int8_t> G = std::vector<int8_t>(N);
    int ok = 0;
};

solution solve(const fg_pair& p, int lim, std::span<std::byte> tmp, bool with_G = true) {
    solution s;
    s.ok = falcon_inner_solve_NTRU(LOGN_TOP, s.F.data(), with_G ? s.G.data() : nullptr, p.f.data(),
                                   p.g.data(), lim, tmp);
    return s;
}

// f*G - g*F mod x^n + 1 in plain 64-bit arithmetic (the coefficients are
// bytes, so nothing comes near overflow).
std::vector<int64_t> ntru_lhs(const std::vector<int8_t>& f, const std::vector<int8_t>& g,
                              const std::vector<int8_t>& F, const std::vector<int8_t>& G) {
    const size_t n = f.size();
    std::vector<int64_t> r(n, 0);
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < n; j++) {
            const int64_t t = int64_t{f[i]} * G[j] - int64_t{g[i]} * F[j];
            if (i + j < n) {
                r[i + j] += t;
            } else {
                r[i + j - n] -= t;
            }
        }
    }
    return r;
}

int max_abs(const std::vector<int8_t>& a) {
    int m = 0;
    for (int8_t c : a) {
        m = std::max(m, std::abs(int{c}));
    }
    return m;
}

// A pair for which the solver succeeds, with its solution.
struct solved_case {
    fg_pair p;
    solution s;
};

const solved_case& first_solved() {
    static const solved_case c = [] {
        scratch s;
        for (uint64_t seed = 200; seed < 250; seed++) {
            solved_case r{random_pair(LOGN_TOP, seed), {}};
            r.s = solve(r.p, 127, s.bytes());
            if (r.s.ok) {
                return r;
            }
        }
        return solved_case{};
    }();
    return c;
}

TEST(SolveNTRU, RandomInputsGiveShortExactSolutions) {
    scratch s;
    std::vector<int64_t> expected(N, 0);
    expected[0] = 12289;
    int solved = 0;
    const int trials = 16;
    for (int i = 0; i < trials; i++) {
        SCOPED_TRACE(i);
        const fg_pair p = random_pair(LOGN_TOP, 1000 + i);
        const solution r = solve(p, 127, s.bytes());
        if (!r.ok) {
            continue;
        }
        solved++;
        EXPECT_LE(max_abs(r.F), 127);
        EXPECT_LE(max_abs(r.G), 127);
        EXPECT_EQ(ntru_lhs(p.f, p.g, r.F, r.G), expected);
    }
    // Most odd-sum pairs are solvable; the rest have resultants with a common
    // factor or a level too badly conditioned for the reduction estimates.
    EXPECT_GE(solved, trials * 3 / 4);
}

// Even resultants (an even coefficient sum) are rejected at the bottom, as is
// a common factor: g = f * (1 + x + x^2) shares the resultant of f.
TEST(SolveNTRU, UnsolvableInputsFailAtTheBottom) {
    struct parity {
        bool f_odd, g_odd;
    };
    std::vector<fg_pair> cases;
    for (parity c : {parity{false, true}, parity{true, false}, parity{false, false}}) {
        cases.push_back(random_pair(LOGN_TOP, 77, c.f_odd, c.g_odd));
    }
    fg_pair common = random_pair(LOGN_TOP, 78);
    for (size_t i = 0; i < N; i++) {
        int v = common.f[i];
        v += i >= 1 ? common.f[i - 1] : -common.f[N - 1];
        v += i >= 2 ? common.f[i - 2] : -common.f[N - 2 + i];
        common.g[i] = static_cast<int8_t>(v);
    }
    cases.push_back(common);

    scratch s;
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(solve_NTRU_bottom(LOGN_TOP, cases[i].f.data(), cases[i].g.data(), s.bytes()), 0);
        EXPECT_EQ(solve(cases[i], 127, s.bytes()).ok, 0);
    }
}

// The bound is inclusive: a solution whose largest coefficient magnitude is
// m passes with lim = m and fails with lim = m - 1. Several pairs, so that the
// extreme coefficient falls in F and in G and with either sign.
TEST(SolveNTRU, BoundIncludesLim) {
    scratch s;
    bool in_F = false, in_G = false, positive = false, negative = false;
    int cases = 0;
    for (uint64_t seed = 400; cases < 8 && seed < 450; seed++) {
        const fg_pair p = random_pair(LOGN_TOP, seed);
        const solution r = solve(p, 127, s.bytes());
        if (!r.ok) {
            continue;
        }
        cases++;
        const int m = std::max(max_abs(r.F), max_abs(r.G));
        ASSERT_GT(m, 1);
        for (const auto* a : {&r.F, &r.G}) {
            for (int8_t c : *a) {
                if (std::abs(int{c}) == m) {
                    (a == &r.F ? in_F : in_G) = true;
                    (c > 0 ? positive : negative) = true;
                }
            }
        }
        const solution at = solve(p, m, s.bytes());
        EXPECT_EQ(at.ok, 1) << seed;
        EXPECT_EQ(at.F, r.F) << seed;
        EXPECT_EQ(at.G, r.G) << seed;
        EXPECT_EQ(solve(p, m - 1, s.bytes()).ok, 0) << seed;
    }
    EXPECT_EQ(cases, 8);
    EXPECT_TRUE(in_F && in_G && positive && negative);
}

// Same F (and result) without a G array; the scratch contents on entry do
// not matter, and a second run gives the same bytes.
TEST(SolveNTRU, DeterministicAndGOptional) {
    const solved_case& c = first_solved();
    ASSERT_EQ(c.s.ok, 1);
    scratch s;
    std::memset(s.buf.data(), 0xA5, s.buf.size() * sizeof(uint64_t));
    const solution again = solve(c.p, 127, s.bytes());
    EXPECT_EQ(again.ok, 1);
    EXPECT_EQ(again.F, c.s.F);
    EXPECT_EQ(again.G, c.s.G);

    const solution no_G = solve(c.p, 127, s.bytes(), false);
    EXPECT_EQ(no_G.ok, 1);
    EXPECT_EQ(no_G.F, c.s.F);
    // A failing bound is reported the same way without G.
    const int m = std::max(max_abs(c.s.F), max_abs(c.s.G));
    EXPECT_EQ(solve(c.p, m - 1, s.bytes(), false).ok, 0);
}

// The final stage alone, fed a known solution: it accepts it in either word
// form of a negative coefficient, and rejects a pair off by one coefficient
// (within the bound), with and without G.
TEST(SolveNTRU, FinalCheckRejectsAWrongSolution) {
    const solved_case& c = first_solved();
    ASSERT_EQ(c.s.ok, 1);
    scratch s;
    auto load = [&](const std::vector<int8_t>& F, const std::vector<int8_t>& G, bool full_word) {
        uint32_t* tmp = s.words();
        for (size_t i = 0; i < N; i++) {
            // Negative values as 31-bit or as full 32-bit two's complement.
            const uint32_t mask = full_word ? 0xFFFFFFFFu : 0x7FFFFFFFu;
            tmp[i] = static_cast<uint32_t>(int32_t{F[i]}) & mask;
            tmp[N + i] = static_cast<uint32_t>(int32_t{G[i]}) & mask;
        }
    };
    std::vector<int8_t> F(N), G(N);
    for (bool full_word : {false, true}) {
        load(c.s.F, c.s.G, full_word);
        ASSERT_EQ(solve_NTRU_finish(LOGN_TOP, F.data(), G.data(), c.p.f.data(), c.p.g.data(), 127,
                                    s.bytes()),
                  1);
        EXPECT_EQ(F, c.s.F);
        EXPECT_EQ(G, c.s.G);
    }

    std::vector<int8_t> bad = c.s.G;
    const size_t j = 517;
    bad[j] = static_cast<int8_t>(bad[j] + (bad[j] < 127 ? 1 : -1));
    for (bool with_G : {true, false}) {
        load(c.s.F, bad, false);
        EXPECT_EQ(solve_NTRU_finish(LOGN_TOP, F.data(), with_G ? G.data() : nullptr, c.p.f.data(),
                                    c.p.g.data(), 127, s.bytes()),
                  0);
    }
}

// The bit size table gives the bound the key record's bytes can hold.
TEST(SolverTables, MaxFGBitsFitsSignedBytes) {
    EXPECT_EQ(falcon_inner_max_FG_bits[0], 0);
    for (unsigned logn = 1; logn <= 10; logn++) {
        EXPECT_EQ((1 << (falcon_inner_max_FG_bits[logn] - 1)) - 1, INT8_MAX) << logn;
    }
}

}  // namespace

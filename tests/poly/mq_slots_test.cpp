// Exact products modulo Q through the slot transform: against a schoolbook
// negacyclic product in plain integers on every dispatch level the processor
// has, and every level against the scalar form.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "poly/modq.h"
#include "poly_test_util.h"
#include "testutil/cpu_scope.h"

namespace {

using namespace ostrel;
using poly_test::rng;

// a * b mod (Q, x^N + 1) by the definition.
modq_poly schoolbook(const modq_poly& a, const modq_poly& b) {
    std::vector<int64_t> acc(N, 0);
    for (size_t i = 0; i < N; ++i) {
        for (size_t j = 0; j < N; ++j) {
            const int64_t p = int64_t{a[i]} * b[j];
            if (i + j < N) {
                acc[i + j] += p;
            } else {
                acc[i + j - N] -= p;
            }
        }
    }
    modq_poly r{};
    for (size_t k = 0; k < N; ++k) r[k] = static_cast<uint16_t>(((acc[k] % Q) + Q) % Q);
    return r;
}

modq_poly random_modq(rng& r) {
    modq_poly a{};
    for (auto& v : a) v = static_cast<uint16_t>(r.next() % Q);
    return a;
}

modq_poly product(modq_poly a, modq_poly b) {
    mq_ntt_slots(a);
    mq_ntt_slots(b);
    mq_mul_slots(a, b);
    mq_intt_slots(a);
    return a;
}

class MqSlots : public ::testing::TestWithParam<cpu_isa> {};

TEST_P(MqSlots, ProductMatchesSchoolbook) {
    const cpu_scope scope(GetParam());
    rng r{42};
    // Extreme operands first: all Q-1 (every product term at its largest),
    // x^(N-1) times itself (the wrap-around sign), then random ones.
    modq_poly top{}, xn{};
    top.fill(Q - 1);
    xn[N - 1] = 1;
    std::vector<std::pair<modq_poly, modq_poly>> cases = {{top, top}, {xn, xn}};
    for (int i = 0; i < 4; ++i) cases.emplace_back(random_modq(r), random_modq(r));
    for (const auto& [a, b] : cases) EXPECT_EQ(product(a, b), schoolbook(a, b));
    modq_poly expect{};
    expect[N - 2] = Q - 1;  // x^(2N-2) = -x^(N-2)
    EXPECT_EQ(product(xn, xn), expect);
}

TEST_P(MqSlots, InverseUndoesForward) {
    const cpu_scope scope(GetParam());
    rng r{7};
    for (int i = 0; i < 20; ++i) {
        const modq_poly a = random_modq(r);
        modq_poly t = a;
        mq_ntt_slots(t);
        mq_intt_slots(t);
        EXPECT_EQ(t, a);
    }
    // The constant 1 is 1 in every slot, whatever the order of the slots.
    modq_poly one{}, zero{};
    one[0] = 1;
    mq_ntt_slots(one);
    mq_ntt_slots(zero);
    for (size_t k = 0; k < N; ++k) {
        EXPECT_EQ(one[k], 1);
        EXPECT_EQ(zero[k], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, MqSlots, ::testing::ValuesIn(cpu_levels_available()),
                         [](const auto& p) { return std::string(cpu_isa_name(p.param)); });

bool same(const modq_poly& x, const modq_poly& y) {
    return std::memcmp(x.data(), y.data(), sizeof x) == 0;
}

TEST(MqSlotsLevels, EveryLevelEqualsScalar) {
    // Random operands, then the extremes: all zero, all Q-1, a single Q-1.
    rng r{99};
    std::vector<std::pair<modq_poly, modq_poly>> cases;
    modq_poly zero{}, top{}, spike{};
    top.fill(Q - 1);
    spike[N / 2 + 3] = Q - 1;
    cases.emplace_back(zero, top);
    cases.emplace_back(top, top);
    cases.emplace_back(spike, top);
    for (int i = 0; i < 200; ++i) cases.emplace_back(random_modq(r), random_modq(r));
    // Forward transforms, their product, and the inverse of a plain poly.
    auto run = [](const modq_poly& a, const modq_poly& b) {
        std::array<modq_poly, 3> out = {a, b, a};
        mq_ntt_slots(out[0]);
        mq_ntt_slots(out[1]);
        mq_mul_slots(out[1], out[0]);
        mq_intt_slots(out[2]);
        return out;
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [a, b] = cases[i];
        std::array<modq_poly, 3> want;
        {
            const cpu_scope scope(cpu_isa::scalar);
            want = run(a, b);
        }
        for (const cpu_isa level : cpu_levels_available()) {
            const cpu_scope scope(level);
            const auto got = run(a, b);
            ASSERT_TRUE(same(got[0], want[0])) << cpu_isa_name(level) << " forward, case " << i;
            ASSERT_TRUE(same(got[1], want[1])) << cpu_isa_name(level) << " product, case " << i;
            ASSERT_TRUE(same(got[2], want[2])) << cpu_isa_name(level) << " inverse, case " << i;
        }
    }
}

}  // namespace

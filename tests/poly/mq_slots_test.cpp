// Exact products modulo Q through the slot transform: against a schoolbook
// negacyclic product in plain integers, on the scalar and (where the
// processor has it) the AVX2 path, and the two paths against each other.
#include <gtest/gtest.h>

#include <vector>

#include "poly/poly.h"
#include "poly_test_util.h"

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

struct path_guard {
    bool saved;
    explicit path_guard(bool simd) : saved(mq_use_simd(true)) { mq_use_simd(simd); }
    ~path_guard() { mq_use_simd(saved); }
};

class MqSlots : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam() && !mq_use_simd(true)) GTEST_SKIP() << "no AVX2 on this processor";
    }
};

TEST_P(MqSlots, ProductMatchesSchoolbook) {
    path_guard g(GetParam());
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
    path_guard g(GetParam());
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

INSTANTIATE_TEST_SUITE_P(Paths, MqSlots, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "avx2" : "scalar"; });

TEST(MqSlotsPaths, VectorPathEqualsScalarPath) {
    if (!mq_use_simd(true)) GTEST_SKIP() << "no AVX2 on this processor";
    rng r{99};
    for (int i = 0; i < 200; ++i) {
        const modq_poly a = random_modq(r), b = random_modq(r);
        modq_poly va = a, sa = a, vb = b, sb = b;
        mq_use_simd(true);
        mq_ntt_slots(va);
        mq_ntt_slots(vb);
        mq_mul_slots(vb, va);
        modq_poly vi = a;
        mq_intt_slots(vi);
        mq_use_simd(false);
        mq_ntt_slots(sa);
        mq_ntt_slots(sb);
        mq_mul_slots(sb, sa);
        modq_poly si = a;
        mq_intt_slots(si);
        ASSERT_EQ(va, sa) << "forward, case " << i;
        ASSERT_EQ(vb, sb) << "product, case " << i;
        ASSERT_EQ(vi, si) << "inverse, case " << i;
    }
    mq_use_simd(true);
}

}  // namespace

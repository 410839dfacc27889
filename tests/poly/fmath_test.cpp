// poly/fmath.h: every result within one ulp of MPFR's exact value on the
// samplers' input ranges, and the batch forms equal to the one-value forms
// bit for bit at every dispatch level the processor has.
#include "poly/fmath.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "testutil/cpu_scope.h"
#include "tools/fmath_reference.h"

namespace ostrel {
namespace {

uint64_t splitmix(uint64_t& s) {
    uint64_t z = (s += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Sampler-distributed inputs followed by the edges of the range.
std::vector<double> inputs(fmath_fn fn, size_t random_count, int edge_width, uint64_t seed) {
    std::vector<double> out = fmath_edge_inputs(fn, edge_width);
    for (size_t i = 0; i < random_count; ++i) out.push_back(fmath_sample_input(fn, splitmix(seed)));
    return out;
}

struct accuracy_case {
    fmath_fn fn;
    const char* name;
};

class FmathAccuracy : public ::testing::TestWithParam<accuracy_case> {};

// The full run of 10^8 inputs per function is the ostrel_fmath_accuracy
// command; this is a million of the same kind plus 2,000 doubles on each side
// of every edge.
TEST_P(FmathAccuracy, WithinOneUlpOfMpfr) {
    const fmath_fn fn = GetParam().fn;
    fmath_reference ref;
    double worst = 0.0;
    double worst_x = 0.0;
    double worst_cos = 0.0;
    double worst_cos_x = 0.0;
    for (const double x : inputs(fn, 1000000, 2000, 0x1234 + static_cast<uint64_t>(fn))) {
        double e = 0.0;
        switch (fn) {
            case fmath_fn::log:
                e = ref.ulp_error(fn, x, flog(x));
                break;
            case fmath_fn::exp:
                e = ref.ulp_error(fn, x, fexp(x));
                break;
            case fmath_fn::sin:
            case fmath_fn::cos: {
                double s = 0.0;
                double c = 0.0;
                fsincos(s, c, x);
                e = ref.ulp_error(fmath_fn::sin, x, s);
                const double ec = ref.ulp_error(fmath_fn::cos, x, c);
                if (ec > worst_cos) {
                    worst_cos = ec;
                    worst_cos_x = x;
                }
                break;
            }
        }
        if (e > worst) {
            worst = e;
            worst_x = x;
        }
    }
    EXPECT_LT(worst, 1.0) << GetParam().name << " at " << std::hexfloat << worst_x;
    EXPECT_LT(worst_cos, 1.0) << "cos at " << std::hexfloat << worst_cos_x;
}

INSTANTIATE_TEST_SUITE_P(Functions, FmathAccuracy,
                         ::testing::Values(accuracy_case{fmath_fn::log, "log"},
                                           accuracy_case{fmath_fn::sin, "sin and cos"},
                                           accuracy_case{fmath_fn::exp, "exp"}),
                         [](const ::testing::TestParamInfo<accuracy_case>& p) {
                             return p.param.fn == fmath_fn::log   ? std::string("log")
                                    : p.param.fn == fmath_fn::exp ? std::string("exp")
                                                                  : std::string("sincos");
                         });

// Known values that pin the sign and the quadrant logic beyond the ulp
// measure: exact zeros and ones, and the sign of each quadrant's results.
TEST(Fmath, ExactPointsAndSigns) {
    EXPECT_EQ(std::bit_cast<uint64_t>(flog(1.0)), std::bit_cast<uint64_t>(0.0));
    EXPECT_EQ(fexp(0.0), 1.0);
    EXPECT_EQ(fexp(-0.0), 1.0);
    double s = -1.0;
    double c = -1.0;
    fsincos(s, c, 0.0);
    EXPECT_EQ(std::bit_cast<uint64_t>(s), std::bit_cast<uint64_t>(0.0));
    EXPECT_EQ(c, 1.0);
    // Mid-quadrant points: (sin, cos) signs (+,+), (+,-), (-,-), (-,+).
    const std::array<double, 4> mid = {0.75, 2.4, 3.9, 5.5};
    const std::array<int, 4> sin_sign = {1, 1, -1, -1};
    const std::array<int, 4> cos_sign = {1, -1, -1, 1};
    for (size_t q = 0; q < 4; ++q) {
        fsincos(s, c, mid[q]);
        EXPECT_EQ(s > 0 ? 1 : -1, sin_sign[q]) << q;
        EXPECT_EQ(c > 0 ? 1 : -1, cos_sign[q]) << q;
        EXPECT_NEAR(s * s + c * c, 1.0, 0x1p-50) << q;
    }
}

// Batches of inputs: sampler-distributed ones and every edge, padded with
// random ones to whole batches.
std::vector<std::array<double, FMATH_BATCH>> batches(fmath_fn fn) {
    std::vector<double> all = inputs(fn, 1 << 20, 2000, 0x77 + static_cast<uint64_t>(fn));
    uint64_t seed = 99;
    while (all.size() % FMATH_BATCH != 0) all.push_back(fmath_sample_input(fn, splitmix(seed)));
    std::vector<std::array<double, FMATH_BATCH>> out(all.size() / FMATH_BATCH);
    for (size_t i = 0; i < all.size(); ++i) out[i / FMATH_BATCH][i % FMATH_BATCH] = all[i];
    return out;
}

TEST(FmathBatch, LogEqualsOneValueFormAtEveryLevel) {
    const auto in = batches(fmath_fn::log);
    for (const cpu_isa level : cpu_levels_available()) {
        cpu_scope scope(level);
        for (const auto& b : in) {
            std::array<double, FMATH_BATCH> x = b;
            flog_batch(x);
            for (size_t i = 0; i < FMATH_BATCH; ++i)
                ASSERT_EQ(std::bit_cast<uint64_t>(x[i]), std::bit_cast<uint64_t>(flog(b[i])))
                    << cpu_isa_name(level) << " x = " << std::hexfloat << b[i];
        }
    }
}

TEST(FmathBatch, SinCosEqualsOneValueFormAtEveryLevel) {
    const auto in = batches(fmath_fn::sin);
    for (const cpu_isa level : cpu_levels_available()) {
        cpu_scope scope(level);
        for (const auto& b : in) {
            std::array<double, FMATH_BATCH> s{};
            std::array<double, FMATH_BATCH> c{};
            fsincos_batch(s, c, b);
            // The sines written over the angles, as the sampler calls it.
            std::array<double, FMATH_BATCH> s_in_place = b;
            std::array<double, FMATH_BATCH> c2{};
            fsincos_batch(s_in_place, c2, s_in_place);
            for (size_t i = 0; i < FMATH_BATCH; ++i) {
                double s1 = 0.0;
                double c1 = 0.0;
                fsincos(s1, c1, b[i]);
                ASSERT_EQ(std::bit_cast<uint64_t>(s[i]), std::bit_cast<uint64_t>(s1))
                    << cpu_isa_name(level) << " x = " << std::hexfloat << b[i];
                ASSERT_EQ(std::bit_cast<uint64_t>(c[i]), std::bit_cast<uint64_t>(c1))
                    << cpu_isa_name(level) << " x = " << std::hexfloat << b[i];
                ASSERT_EQ(std::bit_cast<uint64_t>(s_in_place[i]), std::bit_cast<uint64_t>(s1));
                ASSERT_EQ(std::bit_cast<uint64_t>(c2[i]), std::bit_cast<uint64_t>(c1));
            }
        }
    }
}

}  // namespace
}  // namespace ostrel

// Degree-1024 helpers: wrappers wired to logn 10 with the right operands,
// centred reduction modulo Q, copy and the diagnostic print.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "poly/poly.h"
#include "poly_test_util.h"

namespace {

using namespace ostrel;
using poly_test::bits;
using poly_test::rng;

TEST(PolyRecenter, CentredRangeAndStrictBounds) {
    struct row {
        double in, out;
    };
    const row rows[] = {
        {12289.0, 0.0},     {6144.0, 6144.0},  {6145.0, -6144.0},   {-6145.0, 6144.0},
        {-6144.0, -6144.0}, {-12290.0, -1.0},  {20000.0, -4578.0},  {-20000.0, 4578.0},
        {6144.4, -6144.6},  {-6144.6, 6144.4}, {3.25, 3.25},        {-12289.0, -0.0},
        {0.0, 0.0},         {-0.0, -0.0},      {1e6 + 0.5, 4591.5}, {-24578.0, -0.0},
    };
    poly p{};
    for (size_t i = 0; i < std::size(rows); i++) p[i] = rows[i].in;
    // The remaining entries exercise every position: k*Q + 7 -> 7.
    for (size_t i = std::size(rows); i < N; i++) p[i] = static_cast<double>(i) * 12289.0 + 7.0;
    poly_recenter(p);
    for (size_t i = 0; i < std::size(rows); i++) {
        EXPECT_EQ(bits(p[i]), bits(rows[i].out)) << rows[i].in << " -> " << p[i];
    }
    for (size_t i = std::size(rows); i < N; i++) ASSERT_EQ(p[i], 7.0) << i;
}

TEST(PolyRecenter, IntegersLandInClosedCentredRange) {
    poly p;
    rng r{11};
    for (auto& v : p) v = static_cast<double>(r.small(-200000, 200000));
    const poly in = p;
    poly_recenter(p);
    for (size_t i = 0; i < N; i++) {
        ASSERT_GE(p[i], -6144.0);
        ASSERT_LE(p[i], 6144.0);
        const long long diff = static_cast<long long>(in[i]) - static_cast<long long>(p[i]);
        ASSERT_EQ(diff % 12289, 0) << in[i];
    }
}

TEST(SetPoly, CopiesAndToleratesSelfCopy) {
    poly a, b{};
    rng r{12};
    for (auto& v : a) v = r.uniform(1e3);
    set_poly(b, a);
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(poly)));
    set_poly(b, b);
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(poly)));
}

// Each wrapper must be the general operation at logn 10 on its own operands.
TEST(FixedDegree, WrappersAreTheFullDegreeOperations) {
    struct row {
        const char* name;
        std::function<void(poly&, const poly&)> wrapper;
        std::function<void(double*, const double*)> general;
    };
    const row rows[] = {
        {"FFT", [](poly& p, const poly&) { FFT(p); },
         [](double* p, const double*) { falcon_inner_FFT(p, 10); }},
        {"invFFT", [](poly& p, const poly&) { invFFT(p); },
         [](double* p, const double*) { falcon_inner_iFFT(p, 10); }},
        {"pointwise_mul", pointwise_mul,
         [](double* p, const double* q) { falcon_inner_poly_mul_fft(p, q, 10); }},
        {"poly_add", poly_add, [](double* p, const double* q) { falcon_inner_poly_add(p, q, 10); }},
        {"poly_sub", poly_sub, [](double* p, const double* q) { falcon_inner_poly_sub(p, q, 10); }},
        {"poly_div_FFT", poly_div_FFT,
         [](double* p, const double* q) { falcon_inner_poly_div_fft(p, q, 10); }},
        {"FFT_adj", [](poly& p, const poly&) { FFT_adj(p); },
         [](double* p, const double*) { falcon_inner_poly_adj_fft(p, 10); }},
        {"FFT_mul_adj", FFT_mul_adj,
         [](double* p, const double* q) { falcon_inner_poly_muladj_fft(p, q, 10); }},
        {"FFT_mul_selfadj", [](poly& p, const poly&) { FFT_mul_selfadj(p); },
         [](double* p, const double*) { falcon_inner_poly_mulselfadj_fft(p, 10); }},
    };
    rng r{13};
    poly p, q;
    for (auto& v : p) v = r.uniform(10.0);
    for (auto& v : q) v = 1.0 + r.uniform(0.5);
    for (const auto& w : rows) {
        poly a = p, b = p;
        w.wrapper(a, q);
        w.general(b.data(), q.data());
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(poly))) << w.name;
        EXPECT_NE(0, std::memcmp(a.data(), p.data(), sizeof(poly))) << w.name << " did nothing";
    }
}

}  // namespace

// Degree-1024 helpers: wrappers wired to logn 10 with the right operands,
// centred reduction modulo Q, copy and the diagnostic print.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "poly/fft.h"
#include "poly_test_util.h"
#include "testutil/cpu_scope.h"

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

// The reduction as library fmod plus one shift: the oracle for the values
// below.
double recenter_by_fmod(double v) {
    double x = std::fmod(v, 12289.0);
    if (x > 6144.0) {
        x = x - 12289.0;
    } else if (x < -6144.0) {
        x = x + 12289.0;
    }
    return x;
}

// Values where a quotient-and-remainder shortcut could go wrong: multiples
// of Q and the +-6144.5 midpoints (shifted by many multiples of Q) with their
// ulp neighbours, both signs of zero, subnormals, the 2^40 hand-over to fmod
// and its neighbours, huge and non-finite values, then random magnitudes
// over the whole exponent range and raw bit patterns.
std::vector<double> recenter_cases() {
    std::vector<double> c;
    auto with_neighbours = [&c](double x, int ulps) {
        double lo = x;
        double hi = x;
        c.push_back(x);
        for (int i = 0; i < ulps; i++) {
            lo = std::nextafter(lo, -INFINITY);
            hi = std::nextafter(hi, INFINITY);
            c.push_back(lo);
            c.push_back(hi);
        }
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    for (double s : {1.0, -1.0}) {
        for (double x :
             {0.0, tiny, 2 * tiny, 0x1p-1022, 0x1p-1022 - tiny, 0.5, 1.0, 12288.0, 0x1p40,
              0x1p40 + 0x1p-12, 0x1p52, 0x1p53, 1e300, std::numeric_limits<double>::max(), inf}) {
            with_neighbours(s * x, 3);
        }
        for (double k : {0.0, 1.0, 2.0, 3.0, 1000.0, 12345.0, 89478484.0, 89478485.0, 89478486.0,
                         89478487.0, 0x1p26, 0x1p27 - 1, 0x1p30}) {
            with_neighbours(s * k * 12289.0, 4);
            with_neighbours(s * (k * 12289.0 + 6144.5), 4);
            with_neighbours(s * (k * 12289.0 + 6144.0), 2);
            with_neighbours(s * (k * 12289.0 + 6145.0), 2);
            with_neighbours(s * (k * 12289.0 - 6144.5), 2);
        }
    }
    c.push_back(std::numeric_limits<double>::quiet_NaN());
    c.push_back(-std::numeric_limits<double>::quiet_NaN());
    c.push_back(std::numeric_limits<double>::signaling_NaN());
    rng r{14};
    for (int i = 0; i < 40000; i++) {
        // Magnitude 2^e for e spread over [-1074, 60], plus integers.
        const int e = r.small(-1074, 60);
        c.push_back(std::ldexp(r.uniform(1.0), e));
        c.push_back(static_cast<double>(static_cast<int32_t>(r.next())));
        const uint64_t w = r.next();
        double x;
        std::memcpy(&x, &w, sizeof x);
        c.push_back(x);
    }
    return c;
}

// Every case runs twice on every level: packed densely, where groups of
// ordinary values take the vector route, and once with an infinity in every
// fourth slot, which sends the whole neighbourhood through the
// element-by-element code.
TEST(PolyRecenter, BitIdenticalToFmodReduction) {
    const std::vector<double> cases = recenter_cases();
    const double inf = std::numeric_limits<double>::infinity();
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        SCOPED_TRACE(cpu_isa_name(level));
        for (const bool spaced : {false, true}) {
            size_t fast_range = 0;
            size_t next = 0;
            while (next < cases.size()) {
                poly p;
                std::array<double, N> in;
                for (size_t i = 0; i < N; i++) {
                    const bool filler = spaced && i % 4 == 0;
                    in[i] = (filler || next >= cases.size()) ? inf : cases[next++];
                    fast_range += std::fabs(in[i]) < 0x1p40;
                }
                p = in;
                poly_recenter(p);
                for (size_t i = 0; i < N; i++) {
                    ASSERT_EQ(bits(p[i]), bits(recenter_by_fmod(in[i])))
                        << std::hexfloat << in[i] << " -> " << p[i] << " expected "
                        << recenter_by_fmod(in[i]) << (spaced ? " (spaced)" : "");
                }
            }
            // Most inputs must take the quotient route, not only the fmod fallback.
            EXPECT_GT(fast_range, cases.size() / 2);
        }
    }
}

// The fused form against subtracting first and reducing by fmod: minuends
// of zero (given as nullptr, so +0 - +0 stays +0 and +0 - -0 is +0), of
// signed zeros, and of the edge values themselves (so a - p hits them), with
// an infinity among them now and then to send groups down the scalar code.
// On every level.
TEST(PolyRecenterDiff, SameAsSubtractingThenReducing) {
    const std::vector<double> cases = recenter_cases();
    rng r{29};
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        SCOPED_TRACE(cpu_isa_name(level));
        for (int minuend = 0; minuend < 3; ++minuend) {
            for (size_t start = 0; start < cases.size(); start += N / 2) {
                poly p, a;
                for (size_t i = 0; i < N; i++) {
                    p[i] = cases[(start + i) % cases.size()];
                    a[i] = minuend == 1
                               ? (i % 2 ? -0.0 : 0.0)
                               : static_cast<double>(r.small(-20000, 20000)) + (i % 3 ? 0.0 : 0.25);
                }
                if (minuend == 2) {
                    // a - p lands on the edge values: p = a - edge.
                    for (size_t i = 0; i < N; i += 2)
                        p[i] = a[i] - cases[(start + i) % cases.size()];
                }
                const poly in = p;
                poly_recenter_diff(p, minuend == 0 ? nullptr : &a);
                for (size_t i = 0; i < N; i++) {
                    const double want = recenter_by_fmod((minuend == 0 ? 0.0 : a[i]) - in[i]);
                    ASSERT_EQ(bits(p[i]), bits(want))
                        << std::hexfloat << minuend << " " << in[i] << " -> " << p[i];
                }
            }
        }
    }
}

TEST(Wipe, ClearsExactlyTheGivenBytes) {
    // Lengths around the 512-byte steps and the 32-byte stores, at every
    // alignment within a cache line, on every level; the guard bytes on both
    // sides stay.
    const size_t lengths[] = {0,   1,   31,  32,  33,   127,  128,  129,  255,  256,  257,      511,
                              512, 513, 543, 544, 1000, 1023, 1024, 1025, 1055, 1056, 8192 + 77};
    std::vector<uint8_t> buf(8192 + 256);
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        for (size_t len : lengths) {
            for (size_t off = 0; off < 64; ++off) {
                for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(0xA5 ^ i);
                wipe(buf.data() + 64 + off, len);
                for (size_t i = 0; i < buf.size(); ++i) {
                    const bool inside = i >= 64 + off && i < 64 + off + len;
                    const uint8_t want = inside ? 0 : static_cast<uint8_t>(0xA5 ^ i);
                    ASSERT_EQ(buf[i], want) << cpu_isa_name(level) << " length " << len
                                            << " offset " << off << " byte " << i;
                }
            }
        }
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

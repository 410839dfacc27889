// The AVX-512 forms of the FFT layer against the scalar forms, bit for bit,
// on operands full of awkward values: signed zeros, infinities, one quiet
// NaN, denormals, values whose products overflow or underflow. Every
// transform and slot-wise operation at every degree from 2^3 to 2^10 (below
// 2^5 the transforms, below eight slots the slot-wise forms fall back to
// AVX2). The twiddle order, the lane layouts of the three finest stages and
// the negations (a sign flip, never 0 - x) all show in these bits. Skipped
// on a processor without AVX-512.
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "poly/fft.h"
#include "testutil/cpu_scope.h"

namespace ostrel {
namespace {

struct lcg {
    uint64_t x;
    uint64_t next() {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return x ^ (x >> 31);
    }
};

// One NaN only, and NaNs compare by being NaN: which operand's NaN an
// operation passes on, and the sign of a NaN made from infinities, follow
// the operand order the compiler picks for a commutative scalar operation
// (the AVX2 forms differ from the scalar ones there too), and keys and
// signatures never hold a NaN.
// finite_only: no infinities or NaNs, and no magnitude that can overflow in
// a transform (where a single NaN would spread to every output).
double awkward(lcg& r, bool finite_only = false) {
    const uint64_t kind = r.next() % 12;
    if (finite_only && (kind >= 2 && kind <= 4)) return -0.0;
    if (finite_only && kind == 7) return std::ldexp(-1.0 - double(r.next() % 1000) / 1000, 900);
    switch (kind) {
        case 0:
            return 0.0;
        case 1:
            return -0.0;
        case 2:
            return std::numeric_limits<double>::infinity();
        case 3:
            return -std::numeric_limits<double>::infinity();
        case 4:
            return std::numeric_limits<double>::quiet_NaN();
        case 5:
            return std::bit_cast<double>(r.next() & 0x000FFFFFFFFFFFFFull);  // denormal
        case 6:
            return -std::numeric_limits<double>::denorm_min();
        case 7:
            return std::ldexp(1.0 + double(r.next() % 1000) / 1000, 500 + int(r.next() % 523));
        case 8:
            return std::ldexp(1.0 + double(r.next() % 1000) / 1000, -1000 - int(r.next() % 20));
        default:
            return std::ldexp(double(int64_t(r.next() % 2000001) - 1000000) / 1000,
                              int(r.next() % 60) - 30);
    }
}

std::vector<double> operand(lcg& r, size_t n, bool finite_only = false) {
    std::vector<double> v(n);
    for (auto& x : v) x = awkward(r, finite_only);
    return v;
}

using op =
    std::function<void(std::vector<double>&, const std::vector<std::vector<double>>&, unsigned)>;

struct named_op {
    const char* name;
    op run;
    bool transform = false;
};

std::vector<named_op> operations() {
    return {
        {"FFT", [](auto& a, auto&, unsigned l) { falcon_inner_FFT(a.data(), l); }, true},
        {"iFFT", [](auto& a, auto&, unsigned l) { falcon_inner_iFFT(a.data(), l); }, true},
        {"add",
         [](auto& a, auto& in, unsigned l) { falcon_inner_poly_add(a.data(), in[0].data(), l); }},
        {"sub",
         [](auto& a, auto& in, unsigned l) { falcon_inner_poly_sub(a.data(), in[0].data(), l); }},
        {"adj", [](auto& a, auto&, unsigned l) { falcon_inner_poly_adj_fft(a.data(), l); }},
        {"mul", [](auto& a, auto& in,
                   unsigned l) { falcon_inner_poly_mul_fft(a.data(), in[0].data(), l); }},
        {"muladj", [](auto& a, auto& in,
                      unsigned l) { falcon_inner_poly_muladj_fft(a.data(), in[0].data(), l); }},
        {"mulselfadj",
         [](auto& a, auto&, unsigned l) { falcon_inner_poly_mulselfadj_fft(a.data(), l); }},
        {"div", [](auto& a, auto& in,
                   unsigned l) { falcon_inner_poly_div_fft(a.data(), in[0].data(), l); }},
        {"invnorm2",
         [](auto& a, auto& in, unsigned l) {
             falcon_inner_poly_invnorm2_fft(a.data(), in[0].data(), in[1].data(), l);
         }},
        {"add_muladj",
         [](auto& a, auto& in, unsigned l) {
             falcon_inner_poly_add_muladj_fft(a.data(), in[0].data(), in[1].data(), in[2].data(),
                                              in[3].data(), l);
         }},
        {"mul_autoadj",
         [](auto& a, auto& in, unsigned l) {
             falcon_inner_poly_mul_autoadj_fft(a.data(), in[0].data(), l);
         }},
        {"div_autoadj",
         [](auto& a, auto& in, unsigned l) {
             falcon_inner_poly_div_autoadj_fft(a.data(), in[0].data(), l);
         }},
    };
}

// The index of the first entry whose bits differ (NaN matching any NaN),
// or -1.
long first_difference(const double* a, const double* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        if (std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(b[i])) return long(i);
    }
    return -1;
}

bool have_avx512() {
    return cpu_detected_level() >= cpu_isa::avx512;
}

TEST(FftAvx512, AwkwardOperandsGiveTheScalarBits) {
    if (!have_avx512()) GTEST_SKIP() << "no AVX-512 here";
    lcg r{11};
    for (const auto& o : operations()) {
        for (unsigned logn = 3; logn <= 10; logn++) {
            const size_t n = size_t{1} << logn;
            for (int round = 0; round < 4; round++) {
                const std::vector<double> a = operand(r, n, o.transform);
                const std::vector<std::vector<double>> in{operand(r, n), operand(r, n),
                                                          operand(r, n), operand(r, n)};
                std::vector<double> want = a, got = a;
                {
                    const cpu_scope scope(cpu_isa::scalar);
                    o.run(want, in, logn);
                }
                {
                    const cpu_scope scope(cpu_isa::avx512);
                    o.run(got, in, logn);
                }
                ASSERT_EQ(first_difference(got.data(), want.data(), n), -1)
                    << o.name << " logn " << logn << " round " << round;
            }
        }
    }
}

// The fused signing-loop operations at the full degree, a1 and y also as the
// destination.
TEST(FftAvx512, FusedOperationsGiveTheScalarBits) {
    if (!have_avx512()) GTEST_SKIP() << "no AVX-512 here";
    lcg r{12};
    const auto fill = [&r]() {
        poly p;
        for (auto& x : p) x = awkward(r);
        return p;
    };
    for (int round = 0; round < 8; round++) {
        const poly a1 = fill(), b1 = fill(), a2 = fill(), b2 = fill(), y = fill(), w = fill();
        const poly d0 = fill();
        poly want[5], got[5];
        for (int side = 0; side < 2; side++) {
            const cpu_scope scope(side ? cpu_isa::avx512 : cpu_isa::scalar);
            poly* out = side ? got : want;
            poly_mul2_sub_scaled(out[0], a1, b1, a2, b2, y, w);
            out[1] = a1;
            poly_mul2_sub_scaled(out[1], out[1], b1, a2, b2, y, w);
            out[2] = d0;
            poly_mul_to_sub(out[3], out[2], a1, b1);
            out[4] = d0;
            poly_add_mul(out[4], a2, b2);
        }
        for (int k = 0; k < 5; k++) {
            EXPECT_EQ(first_difference(got[k].data(), want[k].data(), N), -1)
                << "output " << k << " round " << round;
        }
    }
}

}  // namespace
}  // namespace ostrel

// One digest over the raw bytes produced by a fixed battery of polynomial
// operations at every degree. Builds with different compilers, optimisation
// levels or sanitizers must give the same value. The committed value was the
// same from g++ Release, g++ with sanitizers and clang++ Release; it guards
// against change (it is not a correctness proof on its own).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/cpu.h"
#include "poly/fft.h"
#include "poly/modq.h"
#include "poly_test_util.h"
#include "testutil/cpu_scope.h"

namespace {

using namespace ostrel;
using poly_test::rng;

struct digest {
    uint64_t h = poly_test::FNV_INIT;
    template <class T>
    void add(const std::vector<T>& v) {
        h = poly_test::fnv1a(h, v.data(), v.size() * sizeof(T));
    }
};

std::vector<double> random_poly(rng& r, size_t n) {
    std::vector<double> v(n);
    for (auto& x : v) {
        // Separate statements: argument evaluation order differs by compiler.
        const double m = r.uniform(1.0);
        x = std::ldexp(m, static_cast<int>(r.next() % 24) - 4);
    }
    return v;
}

uint64_t battery() {
    digest d;
    rng r{0x0517e1};
    for (unsigned logn = 0; logn <= 10; logn++) {
        const size_t n = size_t{1} << logn;
        auto a = random_poly(r, n), b = random_poly(r, n), c = random_poly(r, n);
        falcon_inner_FFT(a.data(), logn);
        falcon_inner_FFT(b.data(), logn);
        falcon_inner_FFT(c.data(), logn);
        d.add(a);
        auto t = a;
        falcon_inner_poly_mul_fft(t.data(), b.data(), logn);
        d.add(t);
        falcon_inner_poly_muladj_fft(t.data(), c.data(), logn);
        d.add(t);
        falcon_inner_poly_div_fft(t.data(), b.data(), logn);
        d.add(t);
        falcon_inner_poly_add(t.data(), a.data(), logn);
        falcon_inner_poly_sub(t.data(), c.data(), logn);
        falcon_inner_poly_adj_fft(t.data(), logn);
        d.add(t);
        std::vector<double> nrm(n / 2 + 1, 0.0);
        falcon_inner_poly_invnorm2_fft(nrm.data(), a.data(), b.data(), logn);
        d.add(nrm);
        falcon_inner_poly_div_autoadj_fft(t.data(), nrm.data(), logn);
        falcon_inner_poly_mul_autoadj_fft(t.data(), nrm.data(), logn);
        d.add(t);
        std::vector<double> s(n);
        falcon_inner_poly_add_muladj_fft(s.data(), a.data(), b.data(), c.data(), t.data(), logn);
        d.add(s);
        falcon_inner_poly_mulselfadj_fft(s.data(), logn);
        d.add(s);
        falcon_inner_iFFT(t.data(), logn);
        d.add(t);

        std::vector<uint16_t> m(n);
        for (auto& x : m) x = static_cast<uint16_t>(r.next() % Q);
        mq_NTT(m.data(), logn);
        d.add(m);
        mq_iNTT(m.data(), logn);
        d.add(m);
    }
    poly p;
    for (auto& x : p) x = r.uniform(1e5);
    poly_recenter(p);
    d.add(std::vector<double>(p.begin(), p.end()));

    small_poly f, g;
    for (auto& x : f) x = static_cast<int8_t>(r.small(-8, 8));
    for (auto& x : g) x = static_cast<int8_t>(r.small(-8, 8));
    std::vector<uint16_t> h(N);
    alignas(16) uint8_t tmp[2 * N];
    const int ok = falcon_inner_compute_public(h.data(), f.data(), g.data(), LOGN, tmp);
    d.add(std::vector<int>{ok});
    d.add(h);
    return d.h;
}

TEST(PolyDigest, SameBytesOnEveryBuild) {
    const uint64_t h = battery();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, h);
    std::printf("poly digest: %s\n", hex);
    // Repeating the battery must not change anything (no hidden state), and
    // every level must agree with the default one.
    ASSERT_EQ(battery(), h);
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        ASSERT_EQ(battery(), h) << cpu_isa_name(level) << " differs from the default level";
    }
    EXPECT_STREQ(hex, "fb54ecc8a23d7b42");
}

}  // namespace

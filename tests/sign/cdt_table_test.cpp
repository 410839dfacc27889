// The base sampler's table against the half-Gaussian CDF recomputed here in
// 512-bit arithmetic (exp by its power series, so nothing depends on libm).
#include <gmpxx.h>
#include <gtest/gtest.h>

#include "sign/sign.h"

namespace ostrel {
namespace {

constexpr mp_bitcnt_t PREC = 512;

// exp(a) for 0 <= a < 64 by the Taylor series, to far below 2^-200 relative.
mpf_class exp_series(const mpf_class& a) {
    mpf_class sum(1, PREC), term(1, PREC);
    for (int k = 1; k < 400; ++k) {
        term = term * a / k;
        sum += term;
    }
    return sum;
}

mpz_class to_mpz(uint64_t v) {
    mpz_class z(static_cast<unsigned long>(v >> 32));
    z <<= 32;
    z += static_cast<unsigned long>(v & 0xFFFFFFFFu);
    return z;
}

TEST(CdtTable, IncreasingAndWithinFewUnitsOf2To64TimesCdf) {
    const mpf_class two_var("3.4848", PREC);  // 2 * 1.32^2, exact decimal
    // Weights w(j) = exp(-j^2 / 3.4848); beyond j = 40 they are below 2^-600.
    std::vector<mpf_class> w;
    mpf_class total(0, PREC);
    for (int j = 0; j <= 40; ++j) {
        const mpf_class a(mpf_class(j * j, PREC) / two_var, PREC);
        w.push_back(mpf_class(1, PREC) / exp_series(a));
        total += w.back();
    }
    mpf_class two64(1, PREC);
    mpf_mul_2exp(two64.get_mpf_t(), two64.get_mpf_t(), 64);

    mpf_class cum(0, PREC);
    for (size_t k = 0; k < CDT_SIZE; ++k) {
        cum += w[k];
        const mpf_class exact = two64 * cum / total;
        const mpf_class diff = mpf_class(to_mpz(CDT[k]), PREC) - exact;
        EXPECT_LE(abs(diff), 8) << "entry " << k << " off by " << diff.get_d();
        if (k > 0) {
            EXPECT_GT(CDT[k], CDT[k - 1]) << k;
        }
    }
    // The top entry saturates, so only r = 2^64 - 1 reaches z0 = 13.
    EXPECT_EQ(CDT[CDT_SIZE - 1], ~uint64_t{0});
}

}  // namespace
}  // namespace ostrel

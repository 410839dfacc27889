// The scheme constants are the doubles nearest to their decimal definitions
// (checked exactly with rationals), and the discrete sampler's divisor is the
// double product 2 * (1.32 * 1.32), one ulp above 2 * SIGMA0_SQ.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>

#include "sign/sign.h"

namespace ostrel {
namespace {

mpq_class exact(double d) {
    mpq_class q;
    mpq_set_d(q.get_mpq_t(), d);
    return q;
}

// d is the nearest double to v when both neighbours are strictly farther.
void expect_nearest(double d, const mpq_class& v, const char* name) {
    const mpq_class err = abs(exact(d) - v);
    EXPECT_LT(err, abs(exact(std::nextafter(d, INFINITY)) - v)) << name;
    EXPECT_LT(err, abs(exact(std::nextafter(d, -INFINITY)) - v)) << name;
}

TEST(SignConstants, NearestDoublesToTheirDecimals) {
    expect_nearest(SIGMA_SQ, mpq_class(603291844, 10000), "SIGMA_SQ");
    expect_nearest(SIGMA0_SQ, mpq_class(17424, 10000), "SIGMA0_SQ");
    EXPECT_EQ(exact(SQNORM_BOUND), mpq_class(134150669));
    EXPECT_EQ(std::bit_cast<uint64_t>(SIGMA_SQ), 0x40ED7525E69AD42Cu);
    EXPECT_EQ(std::bit_cast<uint64_t>(SIGMA0_SQ), 0x3FFBE0DED288CE70u);
    EXPECT_EQ(std::bit_cast<uint64_t>(SQNORM_BOUND), 0x419FFBE834000000u);
}

TEST(SignConstants, SamplerDivisorIsTheRoundedProductNotTwiceSigma0Sq) {
    volatile double w = 1.32;  // keep the product a run-time double product
    const double product = w * w;
    EXPECT_EQ(SAMPLERZ_DIVISOR, 2.0 * product);
    EXPECT_EQ(SAMPLERZ_DIVISOR, std::nextafter(2.0 * SIGMA0_SQ, INFINITY));
    EXPECT_EQ(std::bit_cast<uint64_t>(SAMPLERZ_DIVISOR), 0x400BE0DED288CE71u);
}

}  // namespace
}  // namespace ostrel

// Hash-to-point against an independent SHAKE128 (OpenSSL) and the published
// values, plus the squared-norm test.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "sign/sign.h"

namespace ostrel {
namespace {

std::vector<uint8_t> openssl_shake128(const std::vector<uint8_t>& in, size_t outlen) {
    std::vector<uint8_t> out(outlen);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EXPECT_EQ(EVP_DigestInit_ex(ctx, EVP_shake128(), nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(ctx, in.data(), in.size()), 1);
    EXPECT_EQ(EVP_DigestFinalXOF(ctx, out.data(), out.size()), 1);
    EVP_MD_CTX_free(ctx);
    return out;
}

struct ref_point {
    std::vector<double> c;
    size_t blocks = 0;              // 168-byte blocks needed
    std::vector<size_t> raw_index;  // stream index of each accepted value
    std::vector<uint32_t> raw;      // all 16-bit values of the used blocks
};

// The point from an OpenSSL SHAKE128 stream of m || salt.
ref_point reference(const std::vector<uint8_t>& m, const std::array<uint8_t, SALT_BYTES>& salt) {
    std::vector<uint8_t> in = m;
    in.insert(in.end(), salt.begin(), salt.end());
    const std::vector<uint8_t> stream = openssl_shake128(in, 168 * 40);
    ref_point r;
    for (size_t j = 0; r.c.size() < N; ++j) {
        const uint32_t v = stream[2 * j] | (uint32_t{stream[2 * j + 1]} << 8);
        r.raw.push_back(v);
        if (v <= 61444) {
            r.c.push_back(v % 12289);
            r.raw_index.push_back(j);
        }
    }
    r.blocks = (r.raw_index.back() * 2) / 168 + 1;
    return r;
}

std::array<uint8_t, SALT_BYTES> zero_salt() {
    return {};
}

TEST(HashToPoint, PublishedValuesForEmptyAndAbcWithZeroSalt) {
    poly c;
    H(nullptr, 0, zero_salt(), c);
    const double empty_head[] = {7604, 6313, 4741, 2045, 3323, 8186, 7485, 3240};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(c[i], empty_head[i]) << i;
    EXPECT_EQ(c[N - 3], 11005);
    EXPECT_EQ(c[N - 2], 11431);
    EXPECT_EQ(c[N - 1], 10270);
    EXPECT_EQ(reference({}, zero_salt()).blocks, 13u);

    const uint8_t abc[] = {'a', 'b', 'c'};
    H(abc, 3, zero_salt(), c);
    const double abc_head[] = {8259, 2779, 4968, 653, 8615, 9725, 443, 8864};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(c[i], abc_head[i]) << i;
}

// The message is absorbed in place and only its tail is copied next to the
// salt, so the lengths around the 168-byte rate are where a fault would show.
TEST(HashToPoint, MatchesIndependentShakeAcrossBlockBoundaries) {
    for (size_t mlen : {0, 1, 127, 128, 129, 167, 168, 169, 295, 296, 297, 335, 336, 3300}) {
        SCOPED_TRACE(mlen);
        std::vector<uint8_t> m(mlen);
        for (size_t i = 0; i < mlen; ++i) m[i] = static_cast<uint8_t>(i * 131 + 7);
        std::array<uint8_t, SALT_BYTES> salt;
        for (size_t i = 0; i < SALT_BYTES; ++i) salt[i] = static_cast<uint8_t>(0xF0 ^ (i + mlen));
        const ref_point ref = reference(m, salt);
        poly c;
        H(m.data(), mlen, salt, c);
        for (size_t i = 0; i < N; ++i) ASSERT_EQ(c[i], ref.c[i]) << i;
    }
}

// Finds salts whose used stream holds 61444 or 61445 and checks that the
// first maps to 12288 at its place and the second is skipped; also a point
// whose last value sits mid-block.
TEST(HashToPoint, LimitValueAcceptedNextOneSkippedAndMidBlockStop) {
    const std::vector<uint8_t> m = {'x'};
    bool seen_limit = false, seen_skip = false, seen_mid_block = false;
    for (uint32_t trial = 0; trial < 5000 && !(seen_limit && seen_skip && seen_mid_block);
         ++trial) {
        std::array<uint8_t, SALT_BYTES> salt{};
        std::memcpy(salt.data(), &trial, sizeof trial);
        const ref_point ref = reference(m, salt);
        poly c;
        H(m.data(), m.size(), salt, c);
        for (size_t i = 0; i < N; ++i) ASSERT_EQ(c[i], ref.c[i]) << trial << " " << i;
        for (size_t i = 0; i < N; ++i) {
            if (ref.raw[ref.raw_index[i]] == 61444) {
                EXPECT_EQ(c[i], 12288.0);
                seen_limit = true;
            }
        }
        for (size_t j = 0; j < ref.raw.size(); ++j) seen_skip |= ref.raw[j] == 61445;
        seen_mid_block |= (ref.raw_index.back() + 1) % 84 != 0;
    }
    EXPECT_TRUE(seen_limit);
    EXPECT_TRUE(seen_skip);
    EXPECT_TRUE(seen_mid_block);
}

TEST(CheckNorm, BoundIsInclusiveAndNaNRejects) {
    // 11582^2 + 89^2 + 4^2 + 2^2 + 2^2 = 134150669 exactly.
    auto at_bound = [] {
        std::pair<poly, poly> v{};
        v.first[0] = 11582;
        v.second[0] = 89;
        v.first[1] = 4;
        v.second[1] = 2;
        v.first[1023] = -2;
        return v;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        size_t idx;
        bool in_second;
        double value;  // replaces the entry
        int expect;
        const char* what;
    } cases[] = {
        {0, false, 11582, 1, "exactly the bound"},
        {1023, false, -3, 0, "bound + 5"},
        {1023, false, -1, 1, "bound - 3"},
        {500, true, nan, 0, "NaN"},
        {7, false, inf, 0, "infinity"},
        {7, true, -inf, 0, "negative infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto v = at_bound();
        (c.in_second ? v.second : v.first)[c.idx] = c.value;
        EXPECT_EQ(check_norm(v.first, v.second), c.expect);
    }
}

TEST(CheckNorm, SumsStrictlyLeftToRight) {
    // The bound sits in entry 0, then 1000 squares of 2^-28 each: added one at
    // a time each is below half an ulp of the running sum (2^-27) and is lost,
    // so the sum stays at the bound. Any other order (reversed, pairwise,
    // several accumulators) first collects ~3.7e-6 and ends above the bound.
    poly x{}, y{};
    x[0] = 11582;
    y[0] = 89;
    x[1] = 4;
    y[1] = 2;
    x[2] = 2;
    for (size_t i = 3; i < 1003; ++i) x[i] = 0x1p-14;
    EXPECT_EQ(check_norm(x, y), 1);
    // The same entries with the small ones first exceed the bound.
    poly xr{}, yr{};
    for (size_t i = 0; i < 1000; ++i) xr[i] = 0x1p-14;
    xr[1000] = 11582;
    yr[1000] = 89;
    xr[1001] = 4;
    yr[1001] = 2;
    xr[1002] = 2;
    EXPECT_EQ(check_norm(xr, yr), 0);
}

}  // namespace
}  // namespace ostrel

// Hash-to-point against an independent SHAKE128 (OpenSSL) and the published
// values on every dispatch level, the block reader of every level against
// the scalar one on every 16-bit value and on random blocks, plus the
// squared-norm test.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "sign/checks.h"
#include "sign/sign.h"
#include "testutil/cpu_scope.h"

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

// Runs a test once on every dispatch level.
class HashToPoint : public ::testing::TestWithParam<cpu_isa> {
  protected:
    cpu_scope scope{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Readers, HashToPoint, ::testing::ValuesIn(cpu_levels_available()),
                         [](const auto& p) { return cpu_isa_name(p.param); });

TEST_P(HashToPoint, PublishedValuesForEmptyAndAbcWithZeroSalt) {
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
TEST_P(HashToPoint, MatchesIndependentShakeAcrossBlockBoundaries) {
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
TEST_P(HashToPoint, LimitValueAcceptedNextOneSkippedAndMidBlockStop) {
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

// A block whose 84 values are given, in lane order.
keccak_state block_of(const uint32_t* v) {
    keccak_state st{};
    for (size_t j = 0; j < 84; ++j) st[j / 4] |= uint64_t{v[j] & 0xFFFF} << (16 * (j % 4));
    for (size_t i = 21; i < 25; ++i) st[i] = 0x5A5A5A5A5A5A5A5A * (i + 1);  // beyond the rate
    return st;
}

// Appends one block to a partly filled buffer with the scalar reader and
// with the reader of every level; all must give the same count and entries,
// and leave the earlier entries alone.
void expect_readers_agree(const keccak_state& st, size_t start) {
    std::vector<uint16_t> a(start + 92, 0xBEEF);
    const size_t na = point_values_scalar(a.data(), start, st);
    for (const cpu_isa level : cpu_levels_available()) {
        cpu_scope scope(level);
        std::vector<uint16_t> b(start + 92, 0xBEEF);
        const size_t nb = point_values(b.data(), start, st);
        ASSERT_EQ(na, nb) << cpu_isa_name(level);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), na * sizeof a[0]), 0) << cpu_isa_name(level);
    }
}

TEST(PointValues, EveryLevelMatchesScalarOnEveryValueAndRandomBlocks) {
    // Every 16-bit value once, 84 to a block, at every start offset mod 8.
    uint32_t v[84];
    for (uint32_t base = 0; base < 65536; base += 84) {
        for (uint32_t j = 0; j < 84; ++j) v[j] = (base + j) & 0xFFFF;
        expect_readers_agree(block_of(v), base % 8);
    }
    // Random blocks mixing kept and dropped values at varied rates, so that
    // every pattern of kept lanes shows up; the limit and its neighbours too.
    std::mt19937_64 rng(7);
    for (int t = 0; t < 4000; ++t) {
        const uint32_t drop_below = 65536 - static_cast<uint32_t>(rng() % 12000);
        for (auto& x : v) {
            x = static_cast<uint32_t>(rng() % 5 == 0 ? 61443 + rng() % 3 : rng() % 65536);
            if (x > 61444 && x < drop_below) x -= 4096;
        }
        expect_readers_agree(block_of(v), static_cast<size_t>(rng() % 1024));
    }
    // The scalar reader itself, on values worked out by hand.
    const uint32_t hand[84] = {0, 12288, 12289, 61444, 61445, 65535, 24578, 49156, 36866};
    keccak_state st = block_of(hand);
    uint16_t out[92];
    ASSERT_EQ(point_values_scalar(out, 0, st), 82u);  // 61445 and 65535 dropped
    const uint16_t want[] = {0, 12288, 0, 12288, 0, 0, 12288, 0};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(out[i], want[i]) << i;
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

// The left-to-right sum written out here, against which check_norm (which
// sums another way first and falls back to this order near the bound) is
// compared: random signatures scaled to land just below, at and just above
// the bound by margins from far outside down to one ulp.
TEST(CheckNorm, SameVerdictAsTheLeftToRightSumNearTheBound) {
    const auto in_order = [](const poly& x, const poly& y) {
        double sum = 0.0;
        for (size_t i = 0; i < N; ++i) sum = sum + (x[i] * x[i] + y[i] * y[i]);
        return sum <= SQNORM_BOUND ? 1 : 0;
    };
    std::mt19937_64 rng(11);
    std::normal_distribution<double> gauss(0.0, 180.0);
    int ones = 0, zeros = 0;
    for (int trial = 0; trial < 40; ++trial) {
        poly x, y;
        for (size_t i = 0; i < N; ++i) {
            x[i] = gauss(rng);
            y[i] = trial % 2 ? std::round(gauss(rng)) : gauss(rng);
        }
        double sum = 0.0;
        for (size_t i = 0; i < N; ++i) sum = sum + (x[i] * x[i] + y[i] * y[i]);
        for (const double rel : {-1e-3, -1e-9, -1e-13, -0x1p-50, 0.0, 0x1p-50, 1e-13, 1e-9, 1e-3}) {
            const double scale = std::sqrt(SQNORM_BOUND / sum * (1.0 + rel));
            poly xs = x, ys = y;
            for (size_t i = 0; i < N; ++i) {
                xs[i] *= scale;
                ys[i] *= scale;
            }
            const int want = in_order(xs, ys);
            ASSERT_EQ(check_norm(xs, ys), want) << trial << " " << rel;
            (want ? ones : zeros) += 1;
        }
    }
    EXPECT_GT(ones, 100);
    EXPECT_GT(zeros, 100);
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

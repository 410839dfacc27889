// Continuous and discrete Gaussian samplers: known values on chosen draws,
// draw accounting, and distribution checks over many samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "hash/prng.h"
#include "poly/fmath.h"
#include "sign/sign.h"
#include "testutil/cpu_scope.h"

namespace ostrel {
namespace {

// The generator these tests draw from, set and rewind.
prng_state test_rng{};

// ---- Test seam: put chosen bytes at the head of the generator buffer ----

struct stream_builder {
    std::vector<uint8_t> bytes;
    stream_builder& byte(uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    stream_builder& word(uint64_t w) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
        return *this;
    }
    // Loads the bytes at position 0 of test_rng; the rest of the buffer is
    // filled with 0xA5 so that over-reading shows up as a wrong result.
    void load() const {
        test_rng = prng_state{};
        test_rng.buf.fill(0xA5);
        std::memcpy(test_rng.buf.data(), bytes.data(), bytes.size());
        test_rng.pos = 0;
    }
};

constexpr uint64_t LOW53 = (uint64_t{1} << 53) - 1;

// ---- normaldist on chosen blocks ----

struct blocks {
    std::array<uint8_t, NORMALDIST_AB_BYTES> a{};
    std::array<uint8_t, NORMALDIST_AB_BYTES> b{};
    std::array<uint8_t, NORMALDIST_C_BYTES> c{};
    static void put(uint8_t* p, uint64_t w) {
        for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(w >> (8 * i));
    }
    void set(size_t i, uint64_t wa, uint64_t wb, uint64_t c_lo, uint64_t c_hi) {
        put(&a[8 * i], wa);
        put(&b[8 * i], wb);
        put(&c[16 * i], c_lo);
        put(&c[16 * i + 8], c_hi);
    }
};

TEST(Normaldist, AllZeroBlocksGiveTheStatedConstantPair) {
    blocks z;
    poly out;
    normaldist_from_bytes(out, z.a, z.b, z.c);
    // theta = 0, m = 0.5, k = 63: r = sqrt(64 ln2 * 1024).
    for (size_t i = 0; i < N / 2; ++i) {
        ASSERT_EQ(out[2 * i], 213.1339804563706) << i;
        ASSERT_EQ(std::bit_cast<uint64_t>(out[2 * i + 1]), 0u) << i;  // +0.0
    }
}

// r = sqrt(ln2 * 1024 * kk) with kk = k - log2(m); reference in long double.
long double radius_ref(long double kk) {
    return std::sqrt(kk * 0.693147180559945309417232121458176568L * 1024.0L);
}

TEST(Normaldist, EachPairUsesItsOwnWordsAndTheStatedRules) {
    struct pair_case {
        size_t i;
        uint64_t a, b, c_lo, c_hi;
        long double expect_kk;  // k - log2(m)
        double cos_theta, sin_theta;
        const char* what;
    };
    const uint64_t top11 = ~LOW53;
    const pair_case cases[] = {
        {0, 0, 0, 0, 1, 65, 1.0, 0.0, "low word zero: k = 64"},
        {1, 0, 0, 8, 0, 4, 1.0, 0.0, "k = trailing zeros of the low word"},
        {2, 0, 0, 0, uint64_t{1} << 63, 128, 1.0, 0.0, "k = 127 from the high word"},
        {3, 0, LOW53, 0, 0, 63, 1.0, 0.0, "u2 = 2^53 - 1 rounds m to 1.0, log m = 0"},
        {4, top11, top11, 1, 0, 1, 1.0, 0.0, "bits above 53 are ignored"},
        {5, uint64_t{1} << 51, 0, 1, 0, 1, 0.0, 1.0, "theta = pi/2 puts r in the odd entry"},
        {511, uint64_t{1} << 52, 0, 1, 0, 1, -1.0, 0.0, "theta = pi, last pair"},
    };
    blocks bl;
    for (const auto& pc : cases) bl.set(pc.i, pc.a, pc.b, pc.c_lo, pc.c_hi);
    poly out;
    normaldist_from_bytes(out, bl.a, bl.b, bl.c);
    for (const auto& pc : cases) {
        SCOPED_TRACE(pc.what);
        const double r = static_cast<double>(radius_ref(pc.expect_kk));
        EXPECT_NEAR(out[2 * pc.i], r * pc.cos_theta, 1e-13 * r);
        EXPECT_NEAR(out[2 * pc.i + 1], r * pc.sin_theta, 1e-13 * r);
    }
    // Untouched pairs stay at the all-zero value.
    EXPECT_EQ(out[2 * 6], 213.1339804563706);
}

TEST(Normaldist, DrawsBlocksABCInOrderAndExactly16384Bytes) {
    test_rng = prng_state{};
    std::vector<uint8_t> stream(NORMALDIST_AB_BYTES * 2 + NORMALDIST_C_BYTES);
    randombytes(test_rng, stream.data(), stream.size());
    const prng_state after_manual = test_rng;

    blocks bl;
    std::memcpy(bl.a.data(), stream.data(), bl.a.size());
    std::memcpy(bl.b.data(), stream.data() + bl.a.size(), bl.b.size());
    std::memcpy(bl.c.data(), stream.data() + 2 * bl.a.size(), bl.c.size());
    poly expect;
    normaldist_from_bytes(expect, bl.a, bl.b, bl.c);

    test_rng = prng_state{};
    poly out;
    normaldist(test_rng, out);
    for (size_t i = 0; i < N; ++i) ASSERT_EQ(out[i], expect[i]) << i;
    EXPECT_EQ(test_rng.pos, after_manual.pos);
    EXPECT_EQ(test_rng.buf, after_manual.buf);
}

// normaldist_from_bytes on one block on every dispatch level against the
// scalar form; every output must carry the same bits (0.0 and -0.0 differ,
// so compare patterns, not values).
void expect_forms_agree(const blocks& bl, const char* what) {
    poly want;
    {
        cpu_scope scalar(cpu_isa::scalar);
        normaldist_from_bytes(want, bl.a, bl.b, bl.c);
    }
    for (const cpu_isa level : cpu_levels_available()) {
        cpu_scope scope(level);
        poly got;
        normaldist_from_bytes(got, bl.a, bl.b, bl.c);
        for (size_t i = 0; i < N; ++i)
            ASSERT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(want[i]))
                << what << ", " << cpu_isa_name(level) << ", entry " << i << std::hexfloat << ": "
                << got[i] << " vs " << want[i];
    }
}

TEST(Normaldist, VectorFormMatchesScalarBitForBitOnEdgeWords) {
    // Angle words: 0, the multiples of pi/2, the top of the range, around the
    // 32-bit split of the exact conversion, bits above 53 that must vanish.
    const uint64_t top11 = ~LOW53;
    const uint64_t wa[] = {0,
                           uint64_t{1} << 51,
                           uint64_t{1} << 52,
                           uint64_t{3} << 51,
                           LOW53,
                           (uint64_t{1} << 32) - 1,
                           uint64_t{1} << 32,
                           top11 | 1,
                           0x000F0F0F12345678ull};
    // m words: m = 0.5, the word that rounds m to 1.0, the middle, odd low bits.
    const uint64_t wb[] = {0, LOW53, uint64_t{1} << 52, top11 | 0xFFFFFFFF, 0x0015555555555555ull};
    // c pairs: k = 63 (both zero), 0, 5, 63 from the low word, 64, 70, 127.
    const uint64_t wc[][2] = {{0, 0}, {1, 0},    {0x20, 0xFFFF},        {uint64_t{1} << 63, 0},
                              {0, 1}, {0, 0x40}, {0, uint64_t{1} << 63}};
    constexpr size_t na = std::size(wa), nb = std::size(wb), nc = std::size(wc);
    static_assert(na * nb * nc <= N / 2);
    // Every combination once, at positions that fall in every vector lane.
    blocks bl;
    for (size_t i = 0; i < N / 2; ++i) {
        const size_t j = i % (na * nb * nc);
        const auto& cw = wc[j / (na * nb)];
        bl.set(i, wa[j % na], wb[(j / na) % nb], cw[0], cw[1]);
    }
    expect_forms_agree(bl, "edge words");
}

TEST(Normaldist, VectorFormMatchesScalarBitForBitOnRandomBlocks) {
    prng_state rng{};
    for (int round = 0; round < 64; ++round) {
        blocks bl;
        randombytes(rng, bl.a.data(), bl.a.size());
        randombytes(rng, bl.b.data(), bl.b.size());
        randombytes(rng, bl.c.data(), bl.c.size());
        // Some rounds with sparse c words, so that k spreads over 0..127.
        if (round % 4 == 3)
            for (size_t i = 0; i < bl.c.size(); ++i)
                if (bl.c[i] & 0x0F) bl.c[i] = 0;
        expect_forms_agree(bl, "random blocks");
        if (HasFatalFailure()) break;
    }
    // normaldist itself, whose A and B blocks lie inside out.
    for (int round = 0; round < 4; ++round) {
        const prng_state start = rng;
        poly want;
        {
            cpu_scope scalar(cpu_isa::scalar);
            normaldist(rng, want);
        }
        for (const cpu_isa level : cpu_levels_available()) {
            cpu_scope scope(level);
            prng_state r = start;
            poly got;
            normaldist(r, got);
            ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof got), 0)
                << round << " " << cpu_isa_name(level);
            ASSERT_EQ(r.pos, rng.pos);
            ASSERT_EQ(r.buf, rng.buf);
            ASSERT_EQ(r.state, rng.state);
        }
    }
}

TEST(Normaldist, MeanNearZeroVarianceNear512) {
    test_rng = prng_state{};
    constexpr int calls = 200;  // 204800 variates
    double sum = 0, sum2 = 0;
    poly out;
    for (int c = 0; c < calls; ++c) {
        normaldist(test_rng, out);
        for (double v : out) {
            sum += v;
            sum2 += v * v;
        }
    }
    const double n = calls * double(N);
    const double mean = sum / n;
    const double var = sum2 / n - mean * mean;
    // Standard errors: sqrt(512 / n) = 0.05 for the mean, 512 sqrt(2 / n) = 1.6
    // for the variance; allow five of them.
    EXPECT_NEAR(mean, 0.0, 0.25);
    EXPECT_NEAR(var, 512.0, 8.0);
}

// ---- Base sampler and the CDT boundaries ----

TEST(BaseSampler, CountsTableEntriesNotAboveTheDraw) {
    const struct {
        uint64_t r;
        uint32_t z0;
    } cases[] = {
        {0, 0},
        {0x76D3F6D3B7D1748Eull, 0},
        {0x76D3F6D3B7D1748Full, 1},
        {0xD00367D32F2902B5ull, 1},
        {0xD00367D32F2902B6ull, 2},
        {0xFFFFFFFFD6C8370Aull, 9},
        {0xFFFFFFFFFFFFFFF6ull, 11},
        {0xFFFFFFFFFFFFFFF7ull, 12},
        {0xFFFFFFFFFFFFFFFEull, 12},
        {0xFFFFFFFFFFFFFFFFull, 13},
    };
    for (const auto& c : cases) {
        stream_builder().word(c.r).load();
        EXPECT_EQ(base_sampler(test_rng), c.z0) << std::hex << c.r;
        EXPECT_EQ(test_rng.pos, 8u);
    }
}

// ---- samplerZ on chosen draws ----

TEST(SamplerZ, KnownDrawsAroundQuarter) {
    // get8 = 0x01, base draw 0 (z0 = 0, b = 1): z = 1, p = 0.8509386120550869.
    const double p = 0.8509386120550869;
    const uint64_t p_word = static_cast<uint64_t>(p * 0x1p53);  // exact: p in [0.5, 1)
    ASSERT_EQ(static_cast<double>(p_word) * 0x1p-53, p);

    const struct {
        uint64_t u_word;  // acceptance draw of the first attempt
        int32_t expect;
        uint64_t pos;  // bytes consumed
        const char* what;
    } cases[] = {
        {0, 1, 17, "u = 0 accepts after one attempt"},
        {~LOW53, 1, 17, "bits above 53 are masked off: u = 0"},
        {p_word - 1, 1, 17, "u just below p accepts"},
        {p_word, 0, 33, "u == p rejects (strict), next bit b = 0 gives z = 0"},
        {LOW53, 0, 33, "u = 1 - 2^-53 rejects, next attempt uses bit 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Second attempt (if reached): base 0, u = 0; bit 1 of 0x01 is 0.
        stream_builder().byte(0x01).word(0).word(c.u_word).word(0).word(0).load();
        EXPECT_EQ(samplerZ(test_rng, 0.25), c.expect);
        EXPECT_EQ(test_rng.pos, c.pos);
    }
}

TEST(SamplerZ, FloorCentreAndSupportEnds) {
    const uint64_t max = ~uint64_t{0};
    const struct {
        double x;
        uint8_t b8;
        uint64_t r;
        int32_t expect;
        const char* what;
    } cases[] = {
        {-0.3, 0x00, 0, -1, "floor(-0.3) = -1, not 0"},
        {-0.3, 0x01, 0, 0, "right side of floor(-0.3)"},
        {5.0, 0x00, max, -8, "z0 = 13 on the left: s - 13"},
        {5.0, 0x01, max, 19, "z0 = 13 on the right: s + 14"},
        {-2.5, 0x01, 0x76D3F6D3B7D1748Full, -1, "z0 = 1 on the right: s + 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stream_builder().byte(c.b8).word(c.r).word(0).load();
        EXPECT_EQ(samplerZ(test_rng, c.x), c.expect);
    }
}

TEST(SamplerZ, FreshByteAfterEightRejectionsAndAfterAcceptance) {
    // b8 = 0 and eight rejected attempts around 0.25 (z = 0, p < 1 - 2^-53),
    // then a fresh byte 0x01 whose first attempt accepts z = 1.
    stream_builder s;
    s.byte(0x00);
    for (int i = 0; i < 8; ++i) s.word(0).word(LOW53);
    s.byte(0x01).word(0).word(0);
    // A second call must start with its own byte (0x00 here: z = 0).
    s.byte(0x00).word(0).word(0);
    s.load();
    EXPECT_EQ(samplerZ(test_rng, 0.25), 1);
    EXPECT_EQ(test_rng.pos, 1u + 8 * 16 + 1 + 16);
    EXPECT_EQ(samplerZ(test_rng, 0.25), 0);
    EXPECT_EQ(test_rng.pos, 1u + 8 * 16 + 1 + 16 + 17);
}

TEST(SampleDiscreteGauss, ReplacesEntriesInIncreasingOrder) {
    // Centres 100 i + 0.5. The driven head of the stream makes entry 0 take
    // z = s (side byte 0x00) and entry 1 take z = s + 1 (0x01); the remaining
    // entries draw from whatever follows.
    poly p{};
    for (size_t i = 0; i < N; ++i) p[i] = 100.0 * static_cast<double>(i) + 0.5;
    const poly centres = p;
    stream_builder().byte(0x00).word(0).word(0).byte(0x01).word(0).word(0).load();
    sample_discrete_gauss(test_rng, p);
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[1], 101.0);
    for (size_t i = 0; i < N; ++i) {
        const double s = std::floor(centres[i]);
        ASSERT_GE(p[i], s - 13) << i;
        ASSERT_LE(p[i], s + 14) << i;
        ASSERT_EQ(p[i], std::round(p[i])) << i;
    }
}

// ---- The acceptance test without exp ----

TEST(LogUApprox, WithinTheStatedErrorOfLnU) {
    // Every k whose leading one is followed by 20 chosen bits, at every
    // length of k (so every exponent), and the interval edges and centres of
    // the eight table entries, against the long double logarithm.
    std::vector<uint64_t> ks;
    for (int bits = 1; bits <= 53; ++bits) {
        const uint64_t lead = uint64_t{1} << (bits - 1);
        const int shift = bits > 21 ? bits - 21 : 0;
        for (uint64_t f = 0; f < (lead >> shift); f += (bits > 21 ? 37 : 1))
            ks.push_back(lead | (f << shift));
        for (uint64_t i = 0; i < 8 && bits > 4; ++i) {
            const uint64_t edge = lead | (i << (bits - 4));
            const uint64_t centre = edge | (uint64_t{1} << (bits - 5));
            for (uint64_t v : {edge, edge - 1, centre, centre + 1}) ks.push_back(v);
        }
        ks.push_back(2 * lead - 1);
    }
    long double worst = 0;
    for (uint64_t k : ks) {
        const long double ln_u = std::log(static_cast<long double>(k)) - 53 * std::log(2.0L);
        const long double err = std::fabs(log_u_approx(k) - ln_u);
        worst = std::max(worst, err);
        ASSERT_LE(err, LOG_U_ERROR) << k;
    }
    // The bound is not idly loose: the cubic's error at the interval edges
    // comes close to it.
    EXPECT_GT(worst, LOG_U_ERROR / 2);
}

TEST(LogUApprox, ExactWhereMIsAnIntervalCentre) {
    // At a centre r = 0, so the approximation is the table's ln c - ln 2:
    // within the roundings of the entry and the sum of the long double value.
    for (uint64_t i = 0; i < 8; ++i) {
        const uint64_t k = (uint64_t{1} << 52) | ((2 * i + 1) << 48);  // m = (17 + 2i) / 16
        const long double ln_u = std::log((17.0L + 2 * i) / 16) - std::log(2.0L);
        EXPECT_LE(std::fabs(log_u_approx(k) - ln_u), 0x1p-52L) << i;
    }
}

TEST(AcceptDraw, SameAsExpWhereTheLogarithmErrsMost) {
    // Draws where the approximation of ln u is furthest off (the interval
    // edges), each against exponents tau = ln u + delta on both sides of it,
    // down to the width of the margin and below: the decision must be exp's
    // every time, and the narrow deltas must reach the exp fallback.
    const double deltas[] = {0x1p-12, 0x1p-15, 0x1p-16, 0x1.8p-17, 0x1p-17, 0x1p-18,
                             0x1p-19, 0x1p-20, 0x1p-22, 0x1p-26,   0x1p-34, 0.0};
    long near = 0;
    for (int bits : {1, 5, 20, 40, 53}) {
        const uint64_t lead = uint64_t{1} << (bits - 1);
        for (uint64_t i = 0; i < 8 && bits > 4; ++i) {
            const uint64_t edge = lead | (i << (bits - 4));
            for (uint64_t k : {edge, edge - 1, edge + 1}) {
                const long double ln_u =
                    std::log(static_cast<long double>(k)) - 53 * std::log(2.0L);
                const double u = static_cast<double>(k) * 0x1p-53;
                for (double delta : deltas) {
                    for (double sign : {1.0, -1.0}) {
                        const auto num =
                            static_cast<double>((ln_u + sign * delta) * SAMPLERZ_DIVISOR);
                        // The plain test with the library's exp (poly/fmath.h,
                        // itself tested against MPFR): at delta = 0 exp(t) can
                        // lie within an ulp of u, where any exp within an
                        // ulp may decide either way.
                        const bool expected = fexp(num / SAMPLERZ_DIVISOR) > u;
                        ASSERT_EQ(accept_draw(num, k), expected) << k << " " << sign * delta;
                        near += delta < ACCEPT_MARGIN;
                    }
                }
            }
        }
    }
    EXPECT_GT(near, 500);
    // u = 0: every attempt accepts, as exp(t) > 0 does, however small t is.
    for (double num : {-27.0, -8.5, -1.0, 0.0, 1e-300, 2.0}) {
        EXPECT_TRUE(accept_draw(num, 0)) << num;
        EXPECT_TRUE(accept_draw(num, uint64_t{0xFFE} << 52)) << num;  // bits above 53 ignored
    }
}

// Runs samplerZ on every dispatch level and the exp-always twin on copies of
// one generator state and compares the results and everything each leaves in
// the generator.
void expect_same_as_twin(const prng_state& start, double x) {
    prng_state ref = start;
    const int32_t want = samplerZ_exp_always(ref, x);
    for (const cpu_isa level : cpu_levels_available()) {
        prng_state a = start;
        int32_t got;
        {
            cpu_scope scope(level);
            got = samplerZ(a, x);
        }
        ASSERT_EQ(got, want) << std::hexfloat << x << " " << cpu_isa_name(level);
        ASSERT_EQ(a.pos, ref.pos) << std::hexfloat << x;
        ASSERT_EQ(a.buf, ref.buf) << std::hexfloat << x;
        ASSERT_EQ(a.state, ref.state) << std::hexfloat << x;
    }
}

TEST(SamplerZ, BothTableCountsAtEveryEntryBoundary) {
    // A base draw just below, at and just above each entry, with u = 0 (the
    // first attempt accepts): z = s - count on the left side, s + 1 + count on
    // the right, count = entries not above the draw.
    const double x = 100.25;
    for (size_t k = 0; k < CDT_SIZE; ++k) {
        const struct {
            uint64_t r;
            int32_t count;
        } draws[] = {{CDT[k] - 1, static_cast<int32_t>(k)},
                     {CDT[k], static_cast<int32_t>(k + 1)},
                     {CDT[k] + 1, static_cast<int32_t>(k == CDT_SIZE - 1 ? 0 : k + 1)}};
        for (const auto& d : draws) {
            if (k == CDT_SIZE - 1 && d.r == CDT[k] + 1) continue;  // wraps to 0
            if (k + 1 < CDT_SIZE && d.r >= CDT[k + 1]) continue;   // equal neighbours
            for (int side = 0; side < 2; ++side) {
                const int32_t want = side ? 101 + d.count : 100 - d.count;
                for (const cpu_isa level : cpu_levels_available()) {
                    stream_builder().byte(static_cast<uint8_t>(side)).word(d.r).word(0).load();
                    cpu_scope scope(level);
                    const int32_t z = samplerZ(test_rng, x);
                    EXPECT_EQ(z, want) << "entry " << k << std::hex << " draw " << d.r << " "
                                       << cpu_isa_name(level);
                }
            }
        }
    }
    for (const cpu_isa level : cpu_levels_available()) {
        stream_builder().byte(0).word(0).word(0).load();
        cpu_scope scope(level);
        EXPECT_EQ(samplerZ(test_rng, x), 100) << cpu_isa_name(level);
    }
}

TEST(SampleDiscreteGauss, BothFormsGiveTheExpAlwaysSamplesAndDraws) {
    // A whole polynomial of centres through each form, against the
    // exp-always sampler entry by entry, from a generator a few refills in.
    prng_state start{};
    for (int i = 0; i < 300; ++i) (void)get64(start);
    poly centres;
    for (size_t i = 0; i < N; ++i)
        centres[i] = (static_cast<double>(i * 7919 % 4001) - 2000.0) / 3.0;
    prng_state ref = start;
    poly want;
    for (size_t i = 0; i < N; ++i) want[i] = samplerZ_exp_always(ref, centres[i]);
    for (const cpu_isa level : cpu_levels_available()) {
        cpu_scope scope(level);
        prng_state rng = start;
        poly p = centres;
        sample_discrete_gauss(rng, p);
        EXPECT_EQ(std::memcmp(p.data(), want.data(), sizeof p), 0) << cpu_isa_name(level);
        EXPECT_EQ(rng.pos, ref.pos);
        EXPECT_EQ(rng.buf, ref.buf);
        EXPECT_EQ(rng.state, ref.state);
    }
}

TEST(SamplerZ, SameAsExpAlwaysOnGeneratorStreams) {
    // One million samples from a running generator, over centres with every
    // fractional part, near-integers, large magnitudes and both signs.
    prng_state rng{};
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 1000000; ++i) {
        h ^= h << 13;
        h ^= h >> 7;
        h ^= h << 17;
        const double frac = static_cast<double>(h >> 11) * 0x1p-53;
        const double scale[] = {1.0, 37.0, 6144.0, 0x1p30};
        const double offsets[] = {frac, 0.0, 1.0 - 0x1p-40, 0x1p-30};
        const double whole = std::floor(static_cast<double>(static_cast<int64_t>(h) >> 40) /
                                        0x1p23 * scale[(h >> 3) & 3]);
        const double x = whole + offsets[(h >> 5) & 3];
        expect_same_as_twin(rng, x);
        if (HasFatalFailure()) return;
        (void)samplerZ(rng, x);
    }
}

TEST(SamplerZ, SameAsExpAlwaysFromEveryPositionNearTheRefill) {
    // Samples starting at every position from 480 to 512, so that the side
    // byte and the draws of the first attempts meet the refill rules (get64
    // refills above 502, get8 after byte 511) at every offset. In the all-0xFF
    // buffer every attempt rejects (z0 = 13, right side, u just below 1), so
    // the sample runs into the refill mid-attempt and ends on fresh bytes.
    prng_state running{};
    for (int i = 0; i < 100; ++i) (void)get64(running);
    prng_state saturated = running;
    saturated.buf.fill(0xFF);
    for (const prng_state* base : {&running, &saturated}) {
        for (uint64_t pos = 480; pos <= PRNG_BUFFER_BYTES; ++pos) {
            for (const double x : {0.25, -7.5, 1e6 + 0.999}) {
                prng_state rng = *base;
                rng.pos = pos;
                for (int k = 0; k < 3; ++k) {
                    SCOPED_TRACE(testing::Message() << "pos " << pos << " sample " << k
                                                    << (base == &running ? "" : " all 0xFF"));
                    expect_same_as_twin(rng, x);
                    if (HasFatalFailure()) return;
                    (void)samplerZ(rng, x);
                    // The fixture's premise: no sample ends inside the 0xFF bytes.
                    if (k == 0 && base == &saturated) {
                        ASSERT_NE(rng.state, base->state) << pos;
                    }
                }
            }
        }
    }
}

TEST(SamplerZ, SameAsExpAlwaysWhereUIsCloseToP) {
    // Acceptance draws placed at and around p = exp(t) and at the edges of
    // the band where samplerZ falls back to exp, for every z0 and both sides.
    const uint64_t max = ~uint64_t{0};
    // In units of 2^-53 the band is about p * ACCEPT_MARGIN on either side
    // of p, blurred by the logarithm's error.
    const double band_edges[] = {1 - 4 * LOG_U_ERROR / ACCEPT_MARGIN, 1.0,
                                 1 + 4 * LOG_U_ERROR / ACCEPT_MARGIN};
    long attempts = 0;
    for (double x : {0.0, 0.25, 0.5, 0.999, -0.3, 1234.75, -987.125, 1e9 + 0.4}) {
        const double s = std::floor(x);
        for (uint32_t z0 = 0; z0 <= CDT_SIZE; ++z0) {
            const uint64_t r = z0 == 0 ? 0 : (z0 == CDT_SIZE ? max : CDT[z0 - 1]);
            for (int side = 0; side < 2; ++side) {
                const double z = side ? s + 1 + z0 : s - z0;
                const double d = z - x;
                const double t = (static_cast<double>(z0 * z0) - d * d) / SAMPLERZ_DIVISOR;
                const int64_t p53 = static_cast<int64_t>(std::exp(t) * 0x1p53);
                const int64_t band = static_cast<int64_t>(std::exp(t) * 0x1p53 * ACCEPT_MARGIN);
                std::vector<int64_t> deltas = {-3, -2, -1, 0, 1, 2, 3};
                for (double edge : band_edges) {
                    const int64_t at = static_cast<int64_t>(band * edge);
                    for (int64_t v : {at - 2, at, at + 2}) {
                        deltas.push_back(v);
                        deltas.push_back(-v);
                    }
                }
                for (int64_t delta : deltas) {
                    const int64_t u = p53 + delta;
                    if (u < 0 || u > static_cast<int64_t>(LOW53)) continue;
                    // This attempt, then one that accepts whatever happens.
                    stream_builder()
                        .byte(static_cast<uint8_t>(side))
                        .word(r)
                        .word(static_cast<uint64_t>(u))
                        .word(0)
                        .word(0)
                        .load();
                    expect_same_as_twin(test_rng, x);
                    if (HasFatalFailure()) return;
                    ++attempts;
                }
            }
        }
    }
    EXPECT_GT(attempts, 8 * 14 * 2 * 7);
}

// ---- samplerZ distribution ----

struct discrete_ref {
    std::map<int, long double> prob;
    long double mean = 0, var = 0;
};

// Exact weights exp(-(z - x)^2 / (2 * 1.32^2)) over s - 13 .. s + 14.
discrete_ref reference(double x) {
    discrete_ref ref;
    const long double two_sigma_sq = 2.0L * 1.32L * 1.32L;
    const int s = static_cast<int>(std::floor(x));
    long double total = 0;
    for (int z = s - 13; z <= s + 14; ++z) {
        const long double d = z - static_cast<long double>(x);
        ref.prob[z] = std::exp(-d * d / two_sigma_sq);
        total += ref.prob[z];
    }
    for (auto& [z, w] : ref.prob) {
        w /= total;
        ref.mean += z * w;
    }
    for (auto& [z, w] : ref.prob) ref.var += (z - ref.mean) * (z - ref.mean) * w;
    return ref;
}

TEST(SamplerZ, MatchesDiscreteGaussianOfWidth132) {
    test_rng = prng_state{};
    constexpr int n = 100000;
    for (double x : {0.0, 0.25, 0.5, -0.3, 5.0, 1234.75, -987.125}) {
        SCOPED_TRACE(x);
        const discrete_ref ref = reference(x);
        std::map<int, long> hist;
        double sum = 0, sum2 = 0;
        for (int i = 0; i < n; ++i) {
            const int z = samplerZ(test_rng, x);
            ASSERT_TRUE(ref.prob.count(z)) << "outside s-13 .. s+14: " << z;
            ++hist[z];
            sum += z;
            sum2 += double(z) * z;
        }
        const double mean = sum / n;
        const double var = sum2 / n - mean * mean;
        // Standard error of the mean sqrt(1.74 / n) ~ 0.0042, of the variance
        // ~ 1.74 sqrt(2 / n) ~ 0.0078: five of each.
        EXPECT_NEAR(mean, double(ref.mean), 0.021);
        EXPECT_NEAR(var, double(ref.var), 0.04);
        // Chi-square over the cells with expected count >= 5, the tails
        // pooled into one cell.
        double chi2 = 0, tail_obs = 0, tail_exp = 0;
        int cells = 0;
        for (const auto& [z, pz] : ref.prob) {
            const double e = double(pz) * n;
            const double o = hist.count(z) ? double(hist[z]) : 0.0;
            if (e < 5) {
                tail_obs += o;
                tail_exp += e;
                continue;
            }
            chi2 += (o - e) * (o - e) / e;
            ++cells;
        }
        if (tail_exp > 0) {
            chi2 += (tail_obs - tail_exp) * (tail_obs - tail_exp) / tail_exp;
            ++cells;
        }
        const double dof = cells - 1;
        // Far tail: mean + 8 standard deviations of the chi-square law.
        EXPECT_LT(chi2, dof + 8 * std::sqrt(2 * dof)) << "cells " << cells;
    }
}

}  // namespace
}  // namespace ostrel

// Annulus sampling of (f, g): constants, word-to-uniform conversion, the
// window test, and the trial loop's use of the scheme generator.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "hash/prng.h"
#include "keygen/keygen.h"
#include "keygen_test_util.h"
#include "poly/fft.h"

namespace ostrel {
namespace {

// The generator these tests draw from and rewind (not the process-wide one).
prng_state test_rng{};

constexpr size_t HN = N / 2;

TEST(AnnulusConstants, MatchTheirDecimalsBitForBit) {
    struct Case {
        const char* name;
        double value;
        const char* decimal;
    };
    const Case cases[] = {
        {"word scale", ANNULUS_WORD_SCALE, "5.421010862427522e-20"},
        {"slope", ANNULUS_SLOPE, "11895.061886020223"},
        {"offset", ANNULUS_OFFSET, "10171.066513979771"},
        {"quarter turn", ANNULUS_QUARTER_TURN, "1.5707963267948966"},
        {"full turn", ANNULUS_FULL_TURN, "6.283185307179586"},
        {"low bound", ANNULUS_LOW, "4569.080904223677"},
        {"high bound", ANNULUS_HIGH, "33052.494399999996"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::bit_cast<uint64_t>(c.value),
                  std::bit_cast<uint64_t>(std::strtod(c.decimal, nullptr)))
            << c.name;
    }
    // Independent derivations of the same doubles.
    EXPECT_EQ(ANNULUS_WORD_SCALE, std::ldexp(1.0, -64));
    EXPECT_EQ(ANNULUS_QUARTER_TURN, std::acos(0.0));
    EXPECT_EQ(ANNULUS_FULL_TURN, 4.0 * std::acos(0.0));
    const volatile double k = 1.64;  // volatile: evaluate at run time, in doubles
    EXPECT_EQ(ANNULUS_HIGH, (k * k) * 12289.0);
    EXPECT_EQ(ANNULUS_LOW, 12289.0 / (k * k));
    // Largest squared radius, reached at u = 1.
    EXPECT_EQ(ANNULUS_SLOPE * 1.0 + ANNULUS_OFFSET, std::strtod("22066.128399999994", nullptr));
    // The window's bounds multiply to about Q^2, so both Gram-Schmidt norms share it.
    EXPECT_NEAR(ANNULUS_LOW * ANNULUS_HIGH / (12289.0 * 12289.0), 1.0, 1e-15);
}

TEST(AnnulusUniform, RoundsTheFullWordToNearestEven) {
    struct Case {
        uint64_t w;
        double u;
    };
    // Expected values worked out by hand: above 2^63 doubles are 2^11 apart,
    // between 2^53 and 2^54 they are 2 apart.
    const Case cases[] = {
        {0, 0.0},
        {1, 0x1p-64},
        {(uint64_t{1} << 53) + 1, 0x1p-11},                   // tie, down to even
        {(uint64_t{1} << 53) + 3, 0x1.0000000000002p-11},     // tie, up to even
        {uint64_t{1} << 63, 0.5},                             // top bit set: not negative
        {(uint64_t{1} << 63) + 1025, 0x1.0000000000001p-1},   // just past the half-way point
        {~uint64_t{0} - 3 * 1024 + 1, 0x1.ffffffffffffep-1},  // 2^64 - 3*2^10: tie, down to even
        {~uint64_t{0} - 2048 + 1, 0x1.fffffffffffffp-1},      // 2^64 - 2^11: exact
        {~uint64_t{0} - 1024, 0x1.fffffffffffffp-1},          // 2^64 - 2^10 - 1: below the tie
        {~uint64_t{0} - 1024 + 1, 1.0},                       // 2^64 - 2^10: tie, up to 2^64
        {~uint64_t{0}, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::bit_cast<uint64_t>(annulus_uniform(c.w)), std::bit_cast<uint64_t>(c.u))
            << std::hex << c.w;
    }
}

// Squared modulus of one slot, summed in the order the window test uses.
double window_sum(double fr, double fi, double gr, double gi) {
    double v = fi * fi + fr * fr;
    v = v + gr * gr;
    v = v + gi * gi;
    return v;
}

// Finds gi with window_sum(fr, fi, gr, gi) == target exactly, or returns NaN.
double complete_to(double target, double fr, double fi, double gr) {
    double partial = fi * fi + fr * fr;
    partial = partial + gr * gr;
    const double start = std::sqrt(target - partial);
    for (double dir : {1.0, -1.0}) {
        double gi = start;
        for (int step = 0; step < 256; step++) {
            if (window_sum(fr, fi, gr, gi) == target) return gi;
            gi = std::nextafter(gi, dir * INFINITY);
        }
    }
    return NAN;
}

struct SlotPair {
    std::unique_ptr<poly> f = std::make_unique<poly>();
    std::unique_ptr<poly> g = std::make_unique<poly>();
    SlotPair() {
        // Every slot comfortably inside the window: |f^|^2 = 10000, g^ = 0.
        f->fill(0.0);
        g->fill(0.0);
        for (size_t j = 0; j < HN; j++) (*f)[j] = 100.0;
    }
    void set(size_t j, double fr, double fi, double gr, double gi) {
        (*f)[j] = fr;
        (*f)[j + HN] = fi;
        (*g)[j] = gr;
        (*g)[j + HN] = gi;
    }
};

TEST(AnnulusWindow, BoundsAreInclusiveAtFirstAndLastSlot) {
    const double fr = 30.0, fi = -40.0, gr = 20.0;  // partial sum 2900
    const double gi_low = complete_to(ANNULUS_LOW, fr, fi, gr);
    const double gi_high = complete_to(ANNULUS_HIGH, fr, fi, gr);
    ASSERT_FALSE(std::isnan(gi_low));
    ASSERT_FALSE(std::isnan(gi_high));
    struct Case {
        const char* name;
        double gi;
        bool pass;
    };
    const Case cases[] = {
        {"equal to low bound", gi_low, true},
        {"just below low bound", std::nextafter(gi_low, 0.0), false},
        {"equal to high bound", gi_high, true},
        {"just above high bound", std::nextafter(gi_high, INFINITY), false},
    };
    for (size_t slot : {size_t{0}, HN - 1}) {
        for (const Case& c : cases) {
            // Sanity of the fixture itself: the one-ulp step moves the sum across.
            const double v = window_sum(fr, fi, gr, c.gi);
            ASSERT_EQ(c.pass, v >= ANNULUS_LOW && v <= ANNULUS_HIGH) << c.name;
            SlotPair p;
            p.set(slot, fr, fi, gr, c.gi);
            EXPECT_EQ(annulus_window_ok(*p.f, *p.g), c.pass) << c.name << " at slot " << slot;
        }
    }
    SlotPair inside;
    EXPECT_TRUE(annulus_window_ok(*inside.f, *inside.g));
}

TEST(AnnulusWindow, SumsLeftToRightComponentByComponent) {
    // Look for a slot whose sum in the window's order (fi^2 + fr^2, then
    // + gr^2, then + gi^2) is exactly the high bound while the grouping
    // |f|^2 + |g|^2 rounds above it: only the window's order accepts it.
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> comp(-100.0, 100.0);
    bool found = false;
    for (int attempt = 0; attempt < 100000 && !found; attempt++) {
        const double fr = comp(rng), fi = comp(rng), gr = comp(rng);
        const double gi = complete_to(ANNULUS_HIGH, fr, fi, gr);
        if (std::isnan(gi)) continue;
        const double grouped = (fr * fr + fi * fi) + (gr * gr + gi * gi);
        if (grouped <= ANNULUS_HIGH) continue;
        found = true;
        SlotPair p;
        p.set(7, fr, fi, gr, gi);
        EXPECT_TRUE(annulus_window_ok(*p.f, *p.g));
    }
    ASSERT_TRUE(found) << "no order-sensitive fixture found";
}

// Annulus draws from the zero generator state, with the generator observed
// before and after each call.
class AnnulusSampling : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test_rng = prng_state{}; }
};

TEST_F(AnnulusSampling, AcceptedPairIsConsistentAndCostsWholeTrials) {
    auto sk = std::make_unique<secret_key>();
    auto fft = std::make_unique<poly>();
    for (int call = 0; call < 6; call++) {
        const prng_state before = test_rng;
        const int trials = keygen_fg(test_rng, *sk);
        ASSERT_GE(trials, 1);
        EXPECT_EQ(stream_bytes_between(before, test_rng),
                  uint64_t{ANNULUS_TRIAL_BYTES} * static_cast<uint64_t>(trials))
            << "call " << call;

        // The FFT fields are the transforms of the stored bytes, bit for bit.
        for (size_t i = 0; i < N; i++) (*fft)[i] = sk->f_small[i];
        FFT(*fft);
        EXPECT_TRUE(same_bits(*fft, sk->f_fft)) << "call " << call;
        for (size_t i = 0; i < N; i++) (*fft)[i] = sk->g_small[i];
        FFT(*fft);
        EXPECT_TRUE(same_bits(*fft, sk->g_fft)) << "call " << call;

        for (size_t j = 0; j < HN; j++) {
            const double v =
                window_sum(sk->f_fft[j], sk->f_fft[j + HN], sk->g_fft[j], sk->g_fft[j + HN]);
            ASSERT_GE(v, ANNULUS_LOW) << "slot " << j;
            ASSERT_LE(v, ANNULUS_HIGH) << "slot " << j;
        }
        // Real short polynomials, not degenerate ones.
        int nonzero = 0;
        for (size_t i = 0; i < N; i++) nonzero += sk->f_small[i] != 0;
        EXPECT_GT(nonzero, static_cast<int>(N) / 2);
    }
}

TEST_F(AnnulusSampling, RejectedTrialsUseOnlyTheirOwnBytes) {
    // Rejections are rare (about one trial in a million). This generator key
    // (k0 = 1714833, everything else zero, buffer used up) was found by a
    // search over k0: its first trial fails the window, its second passes.
    prng_state start{};
    start.state.fill(0);
    const uint32_t k0 = 1714833;
    for (int b = 0; b < 4; b++) start.state[b] = static_cast<uint8_t>(k0 >> (8 * b));
    start.pos = PRNG_BUFFER_BYTES;
    test_rng = start;

    auto sk = std::make_unique<secret_key>();
    const int trials = keygen_fg(test_rng, *sk);
    ASSERT_EQ(trials, 2);
    const prng_state end = test_rng;

    // Replaying from the start of trial k must give the same pair after
    // trials - k trials, ending at the same generator position: each rejected
    // trial drew exactly its 16384 bytes and nothing leaks into the next.
    std::vector<uint8_t> skip(ANNULUS_TRIAL_BYTES);
    auto again = std::make_unique<secret_key>();
    for (int k = 1; k < trials; k++) {
        test_rng = start;
        for (int t = 0; t < k; t++) randombytes(test_rng, skip.data(), skip.size());
        EXPECT_EQ(keygen_fg(test_rng, *again), trials - k) << "skipping " << k;
        EXPECT_EQ(again->f_small, sk->f_small);
        EXPECT_EQ(again->g_small, sk->g_small);
        EXPECT_TRUE(same_bits(again->f_fft, sk->f_fft));
        EXPECT_TRUE(same_bits(again->g_fft, sk->g_fft));
        EXPECT_EQ(stream_bytes_between(start, test_rng), stream_bytes_between(start, end));
    }

    // The rejected first trial's pair, rebuilt by hand from its own bytes,
    // must fail the window (so the count is not inflated for no reason).
    test_rng = start;
    std::vector<uint8_t> rnd(ANNULUS_TRIAL_BYTES);
    randombytes(test_rng, rnd.data(), rnd.size());
    auto fh = std::make_unique<poly>();
    auto gh = std::make_unique<poly>();
    annulus_candidate_by_hand(*fh, *gh, rnd.data());
    int outside = 0;
    for (size_t j = 0; j < HN; j++) {
        const double v = window_sum((*fh)[j], (*fh)[j + HN], (*gh)[j], (*gh)[j + HN]);
        outside += v < ANNULUS_LOW || v > ANNULUS_HIGH;
    }
    EXPECT_GT(outside, 0);

    // The accepted pair is exactly the by-hand candidate of the last trial's bytes.
    for (int t = 1; t < trials - 1; t++) randombytes(test_rng, rnd.data(), rnd.size());
    randombytes(test_rng, rnd.data(), rnd.size());
    auto fs = std::make_unique<small_poly>();
    auto gs = std::make_unique<small_poly>();
    annulus_candidate_by_hand(*fh, *gh, rnd.data(), fs.get(), gs.get());
    EXPECT_EQ(*fs, sk->f_small);
    EXPECT_EQ(*gs, sk->g_small);
    EXPECT_TRUE(same_bits(*fh, sk->f_fft));
    EXPECT_TRUE(same_bits(*gh, sk->g_fft));
    EXPECT_EQ(stream_offset(test_rng), stream_offset(end));
    test_rng = end;
}

}  // namespace
}  // namespace ostrel

// Pins the hybrid sampler's draw order and the sign of its continuous noise.
//
// From a saved generator state the sampler's output (out1, out2) is taken
// apart into its integer coordinates (z1, z2) with exact integer arithmetic on
// the short basis. The generator is then rewound and the two centres are
// rebuilt step by step from the same draws: noise y1 then y2, the z2 centre
// <T, beta2> - y2, the z1 centre <T - z2 b2, beta1> - y1. Redrawing the integer
// samples around those centres must give back z2 and z1 exactly and leave the
// generator where the sampler left it. Adding the noise instead of
// subtracting it, swapping the two noise draws, sampling z1 before z2 or
// projecting the wrong target all change the recovered coordinates.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "hash/prng.h"
#include "keygen/keygen.h"
#include "poly/fft.h"
#include "sign/sign.h"
#include "testutil/cpu_scope.h"
#include "testutil/zero_state_key.h"

namespace ostrel {
namespace {

// The generator these tests draw from, set and rewind.
prng_state test_rng{};

using ivec = std::vector<int64_t>;

ivec to_ivec(const small_poly& p) {
    return ivec(p.begin(), p.end());
}

// The output coefficients come out of the floating FFT within ~1e-6 of
// integers; anything farther off means the output is not a lattice vector.
ivec rounded(const poly& p) {
    ivec r(N);
    for (size_t i = 0; i < N; ++i) {
        r[i] = std::llrint(p[i]);
        EXPECT_LT(std::fabs(p[i] - static_cast<double>(r[i])), 1e-3) << "coefficient " << i;
    }
    return r;
}

// Exact product in Z[x]/(x^N + 1), schoolbook.
ivec negacyclic_mul(const ivec& a, const ivec& b) {
    ivec r(N, 0);
    for (size_t i = 0; i < N; ++i) {
        if (a[i] == 0) continue;
        for (size_t j = 0; j < N; ++j) {
            const int64_t t = a[i] * b[j];
            if (i + j < N) {
                r[i + j] += t;
            } else {
                r[i + j - N] -= t;
            }
        }
    }
    return r;
}

// a*x - b*y, coefficient by coefficient.
ivec cross(const ivec& a, const ivec& x, const ivec& b, const ivec& y) {
    const ivec ax = negacyclic_mul(a, x), by = negacyclic_mul(b, y);
    ivec r(N);
    for (size_t i = 0; i < N; ++i) r[i] = ax[i] - by[i];
    return r;
}

// Divides every coefficient by Q, which must divide it exactly.
ivec exact_div_q(const ivec& v, const char* what) {
    ivec r(N);
    for (size_t i = 0; i < N; ++i) {
        EXPECT_EQ(v[i] % int64_t{Q}, 0) << what << " coefficient " << i;
        r[i] = v[i] / int64_t{Q};
    }
    return r;
}

poly point(std::string_view msg, uint8_t salt_seed) {
    std::array<uint8_t, SALT_BYTES> salt;
    for (size_t i = 0; i < SALT_BYTES; ++i) salt[i] = static_cast<uint8_t>(salt_seed + 29 * i);
    poly c;
    H(reinterpret_cast<const uint8_t*>(msg.data()), msg.size(), salt, c);
    return c;
}

// Integer samples drawn in index order around the given coefficient-form
// centres; all of them are drawn even when an early one already differs, so
// that the generator advances as in the sampler.
ivec redraw(const poly& centre) {
    ivec z(N);
    for (size_t i = 0; i < N; ++i) z[i] = samplerZ(test_rng, centre[i]);
    return z;
}

size_t mismatches(const ivec& a, const ivec& b) {
    size_t n = 0;
    for (size_t i = 0; i < N; ++i) n += a[i] != b[i];
    return n;
}

bool same_state(const prng_state& a, const prng_state& b) {
    return a.pos == b.pos && a.buf == b.buf && a.state == b.state;
}

struct target_case {
    const char* name;
    bool zero_c1;  // signing uses (0, c); a non-zero c1 also exercises T1
};

TEST(SamplerOrder, CoordinatesAreRedrawnFromTheStatedCentresAndDrawOrder) {
    const key_pair& kp = zero_state_key();
    const secret_key& sk = kp.sk;
    const ivec f = to_ivec(sk.f_small), g = to_ivec(sk.g_small);
    const ivec F = to_ivec(sk.F_small), G = to_ivec(sk.G_small);

    const target_case cases[] = {{"signing target (0, c)", true},
                                 {"general target (c', c)", false}};
    for (const target_case& tc : cases) {
        SCOPED_TRACE(tc.name);
        poly c1{};
        if (!tc.zero_c1) c1 = point("first target half", 0x11);
        const poly c2 = point("sampler draw order", 0x5C);

        const prng_state before = test_rng;
        poly out1, out2;
        sampler(test_rng, sk, c1, c2, out1, out2);
        const prng_state after = test_rng;

        // out1 = z1 f + z2 F, out2 = z1 g + z2 G and f G - g F = Q, so
        // f out2 - g out1 = Q z2 and G out1 - F out2 = Q z1.
        const ivec o1 = rounded(out1), o2 = rounded(out2);
        const ivec z2 = exact_div_q(cross(f, o2, g, o1), "f*out2 - g*out1");
        const ivec z1 = exact_div_q(cross(G, o1, F, o2), "G*out1 - F*out2");
        // The recovered pair must rebuild the output exactly.
        {
            const ivec zf = negacyclic_mul(z1, f), zF = negacyclic_mul(z2, F);
            const ivec zg = negacyclic_mul(z1, g), zG = negacyclic_mul(z2, G);
            for (size_t i = 0; i < N; ++i) {
                ASSERT_EQ(zf[i] + zF[i], o1[i]) << i;
                ASSERT_EQ(zg[i] + zG[i], o2[i]) << i;
            }
        }
        // A fault that zeroes a coordinate would make the comparison trivial.
        ASSERT_GT(mismatches(z1, ivec(N, 0)), N / 2);
        ASSERT_GT(mismatches(z2, ivec(N, 0)), N / 2);

        // Rewind and rebuild the z2 centre: y1 is drawn first, y2 second.
        test_rng = before;
        poly y1, y2;
        normaldist(test_rng, y1);
        normaldist(test_rng, y2);
        pointwise_mul(y1, sk.sigma1);
        pointwise_mul(y2, sk.sigma2);
        poly t1 = c1, t2 = c2;
        FFT(t1);
        FFT(t2);
        poly a = t1, b = t2;
        pointwise_mul(a, sk.beta2_F);
        pointwise_mul(b, sk.beta2_G);
        poly_add(a, b);
        poly_sub(a, y2);
        invFFT(a);
        const ivec z2_redrawn = redraw(a);
        ASSERT_EQ(mismatches(z2_redrawn, z2), 0u) << "z2 differs from its redraw";

        // Move the target by -z2 (F, G) in the FFT domain, then the z1 centre.
        poly zfft;
        for (size_t i = 0; i < N; ++i) zfft[i] = static_cast<double>(z2[i]);
        FFT(zfft);
        poly u1 = zfft, u2 = zfft;
        pointwise_mul(u1, sk.F_fft);
        pointwise_mul(u2, sk.G_fft);
        poly_sub(t1, u1);
        poly_sub(t2, u2);
        a = t1;
        b = t2;
        pointwise_mul(a, sk.beta1_f);
        pointwise_mul(b, sk.beta1_g);
        poly_add(a, b);
        poly_sub(a, y1);
        invFFT(a);
        const ivec z1_redrawn = redraw(a);
        EXPECT_EQ(mismatches(z1_redrawn, z1), 0u) << "z1 differs from its redraw";

        // Nothing else was drawn before, between or after the samples.
        EXPECT_TRUE(same_state(test_rng, after));
    }
}

TEST(SamplerZeroC1, SameDrawsAndBitsAsTheSamplerOnAZeroFirstHalf) {
    // The signing loop's shortcut for the target (0, c), on every dispatch
    // level and over several generator states (the last ones after a few
    // signatures' worth of draws).
    const secret_key& sk = zero_state_key().sk;
    const poly c2 = point("zero first half", 0x3A);
    const poly zero{};
    prng_state rng{};
    for (int round = 0; round < 3; ++round) {
        for (const cpu_isa level : cpu_levels_available()) {
            SCOPED_TRACE(cpu_isa_name(level));
            const cpu_scope scope(level);
            prng_state a = rng, b = rng;
            poly a1, a2, b1, b2;
            sampler(a, sk, zero, c2, a1, a2);
            sampler_zero_c1(b, sk, c2, b1, b2);
            EXPECT_EQ(std::memcmp(a1.data(), b1.data(), sizeof a1), 0);
            EXPECT_EQ(std::memcmp(a2.data(), b2.data(), sizeof a2), 0);
            EXPECT_TRUE(same_state(a, b));
            rng = a;
        }
    }
}

}  // namespace
}  // namespace ostrel

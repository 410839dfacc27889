// Sampler statistics: sample means and deviations of the continuous, the
// discrete and the hybrid sampler, printed beside their expected values.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "hash/thread_rng.h"
#include "keygen/keygen.h"
#include "poly/fft.h"
#include "sign/sign.h"
#include "tools/tools.h"

namespace ostrel {

// Draws from three samplers on one shared generator and prints sample moments beside fixed
// reference figures. run_tests resets that generator, loads the sample key and then runs the
// normal, discrete and lattice checks in turn. Because all three consume scheme_prng, changing the
// order or the number of draws in one check changes the figures printed by those after it. No
// result is compared in code, so the output has to be read.
void print_poly(const poly& p) {
    for (size_t i = 0; i < 10; i++) {
        std::printf("%f, ", p[i]);
    }
    std::printf("%f \n", p[10]);
}

namespace {

// The factor 0x1p-17 in test_normal is one over NORMAL_BLOCKS * N, so it has to change together
// with this constant.
constexpr unsigned NORMAL_BLOCKS = 128;  // 128 * 1024 = 2^17 values
constexpr unsigned DISCRETE_DRAWS = 50000;
constexpr double DISCRETE_CENTRE = 46.4;

void test_normal() {
    poly buf;
    double sum = 0.0;
    double sumsq = 0.0;
    for (unsigned b = 0; b < NORMAL_BLOCKS; b++) {
        normaldist(scheme_prng, buf);
        for (unsigned i = 0; i < N; i++) {
            sum += buf[i];
            sumsq += buf[i] * buf[i];
        }
    }
    // Root mean square about zero: the variates have mean 0 by construction.
    std::printf("mean   = %f (expecting 0)\nstddev = %f (expecting %f)\n", sum * 0x1p-17,
                std::sqrt(sumsq * 0x1p-17), std::sqrt(512.0));
}

void test_discrete_gauss() {
    double sum = 0.0;
    double sumsq = 0.0;
    for (unsigned i = 0; i < DISCRETE_DRAWS; i++) {
        double z = static_cast<double>(samplerZ(scheme_prng, DISCRETE_CENTRE));
        sum += z;
        sumsq += z * z;
    }
    // The variance is the mean square minus the squared mean, as the centre is not zero here.
    double mean = sum / DISCRETE_DRAWS;
    std::printf("mean   = %f (expecting %f)\nstddev = %f (expecting 1.32)\n", mean, DISCRETE_CENTRE,
                std::sqrt(sumsq / DISCRETE_DRAWS - mean * mean));
}

// Distance of a sampled lattice vector from a random target (t1, 0).
void test_sampler(const secret_key& sk) {
    uint8_t bytes[2 * N];
    randombytes(scheme_prng, bytes, sizeof bytes);
    poly t1;
    poly t2;
    for (unsigned i = 0; i < N; i++) {
        // Each byte pair is read low byte first, so bytes 1 and 2 give 1 + 2 * 256 = 513 before
        // the reduction mod Q.
        unsigned v = bytes[2 * i] | (static_cast<unsigned>(bytes[2 * i + 1]) << 8);
        t1[i] = static_cast<double>(v % Q);
    }
    t2.fill(0.0);

    poly a1;
    poly a2;
    sampler(scheme_prng, sk, t1, t2, a1, a2);
    // Only the first half needs a subtraction: t2 is zero, so a2 is already its own distance from
    // the target.
    poly d = a1;
    poly_sub(d, t1);
    poly_recenter(d);
    std::printf("v1:");
    print_poly(d);
    std::printf("v2:");
    print_poly(a2);

    double sum = 0.0;
    double sumsq = 0.0;
    for (unsigned i = 0; i < N; i++) {
        sum += d[i];
        sumsq += d[i] * d[i];
    }
    double mean = sum * 0x1p-10;
    double deviation = std::sqrt(sumsq * 0x1p-10 - mean * mean);
    std::printf("mean   = %f (expecting %f)\nstddev = %f (expecting %f)\n", mean, 0.0, deviation,
                245.62);
}

}  // namespace

void run_tests() {
    scheme_prng_select_zero_state();
    secret_key sk;
    precomp(sk);
    test_normal();
    test_discrete_gauss();
    test_sampler(sk);
    wipe_obj(sk);
}

}  // namespace ostrel

// Measures how far genuine keys and signatures sit from integers: the largest
// distance to the nearest integer of every coefficient of h, f, g, F, G (each
// brought back from FFT form) and of the signature halves s1 and s2. The
// verifier's rounding tolerance is chosen from these figures.
//
// Usage: ostrel_integrality_probe [keys] [signatures-per-key]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "hash/thread_rng.h"
#include "keygen/keygen.h"
#include "poly/fft.h"
#include "sign/sign.h"

namespace {

using namespace ostrel;

double max_distance(const poly& p) {
    double d = 0.0;
    for (double v : p) d = std::fmax(d, std::fabs(v - std::nearbyint(v)));
    return d;
}

double max_distance_fft(const poly& p_fft) {
    poly t = p_fft;
    invFFT(t);
    return max_distance(t);
}

}  // namespace

int main(int argc, char** argv) {
    const long keys = argc > 1 ? std::atol(argv[1]) : 50;
    const long sigs = argc > 2 ? std::atol(argv[2]) : 200;
    if (scheme_prng_seed_from_os() != 0) return 1;
    auto sk = std::make_unique<secret_key>();
    auto pk = std::make_unique<public_key_buffer>();
    double dh = 0, dbasis = 0, ds1 = 0, ds2 = 0;
    uint8_t msg[32];
    for (long k = 0; k < keys; ++k) {
        (void)keygen_full(scheme_prng, *sk, *pk);
        dh = std::fmax(dh, max_distance_fft(pk->h_fft));
        for (const poly* p : {&sk->f_fft, &sk->g_fft, &sk->F_fft, &sk->G_fft})
            dbasis = std::fmax(dbasis, max_distance_fft(*p));
        for (long s = 0; s < sigs; ++s) {
            randombytes(scheme_prng, msg, sizeof msg);
            signature_record sig;
            sign(scheme_prng, msg, sizeof msg, *sk, sig);
            ds1 = std::fmax(ds1, max_distance(sig.s1));
            ds2 = std::fmax(ds2, max_distance(sig.s2));
        }
    }
    std::printf("keys %ld, signatures %ld\n", keys, keys * sigs);
    std::printf("max distance to an integer: h %.3e, f/g/F/G %.3e, s1 %.3e, s2 %.3e\n", dh, dbasis,
                ds1, ds2);
    return 0;
}

// The demonstration run: ten rounds of key generation, signing and
// verification from a clock-seeded generator.
#include <cstdint>
#include <cstdio>

#include "hash/thread_rng.h"
#include "keygen/keygen.h"
#include "poly/types.h"
#include "sign/sign.h"
#include "tools/tools.h"

namespace ostrel {

namespace {

// Seeds the generator once, then in each trial draws a message, makes a key pair, prints part of
// its four basis polynomials, signs and verifies. The same key and signature objects are reused,
// each trial overwriting the last. The verification result is only printed and does not change the
// return value.
constexpr unsigned DEMO_TRIALS = 10;
constexpr size_t DEMO_MESSAGE_BYTES = 32;

// Slot k keeps its real part at p[k] and its imaginary part N / 2 places later, so k must stay
// below N / 2.
void print_slot(const poly& p, unsigned k) {
    std::printf("%f%+fj  ", p[k], p[k + N / 2]);
}

// The first and last eight complex slots of an FFT-form polynomial.
void print_basis_poly(const char* label, const poly& p) {
    std::printf("* %s: ", label);
    for (unsigned k = 0; k < 8; k++) {
        print_slot(p, k);
    }
    std::printf("... ");
    for (unsigned k = N / 2 - 8; k < N / 2; k++) {
        print_slot(p, k);
    }
    std::printf("\n");
}

}  // namespace

int _main() {
    // Has to run before the first draw from scheme_prng.
    seed_rng();
    std::printf("Hello world, signature is OSTREL-%u\n", N);

    secret_key sk;
    public_key_buffer pk;
    signature_record sig;
    uint8_t msg[DEMO_MESSAGE_BYTES];
    for (unsigned t = 1; t <= DEMO_TRIALS; t++) {
        std::printf("[trial %d]\n", static_cast<int>(t));
        randombytes(scheme_prng, msg, sizeof msg);
        keygen_full(scheme_prng, sk, pk);
        print_basis_poly("b10", sk.f_fft);
        print_basis_poly("b11", sk.g_fft);
        print_basis_poly("b20", sk.F_fft);
        print_basis_poly("b21", sk.G_fft);
        std::printf("message: ");
        for (uint8_t b : msg) {
            std::printf("%02x ", b);
        }
        std::printf("\nSign.\n");
        sign(scheme_prng, msg, sizeof msg, sk, sig);
        std::printf("Verify: %i\n", verify(msg, sizeof msg, pk.h_fft, sig));
    }
    // Clears the last trial's secret key before its stack space is given up.
    wipe_obj(sk);
    return 0;
}

}  // namespace ostrel

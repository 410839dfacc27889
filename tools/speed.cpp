// Timing loops for signing and key generation.
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "hash/thread_rng.h"
#include "keygen/keygen.h"
#include "sign/sign.h"
#include "tools/tools.h"

namespace ostrel {

namespace {

// Measures the average cost of signing and of key generation by running each in a loop between two
// readings of the processor clock and the cycle counter. Both loops start from the generator's
// zero state, which fixes the random draws, and setup stays outside the timed span. The two
// functions without parameters only supply the default repetition counts.
constexpr unsigned SPEED_SIGNATURES = 10000;
constexpr unsigned SPEED_KEYGENS = 100;

// The message every timed signature signs: bytes 0, 1, ..., 31.
constexpr std::array<uint8_t, 32> speed_message = [] {
    std::array<uint8_t, 32> m{};
    for (size_t i = 0; i < m.size(); i++) {
        m[i] = static_cast<uint8_t>(i);
    }
    return m;
}();

}  // namespace

// reps must be at least 1, since both averages divide by it.
void speed_reps(unsigned reps) {
    scheme_prng_select_zero_state();
    secret_key sk;
    public_key_buffer pk;
    signature_record sig;
    precomp(sk);
    load_pk(pk);

    clock_t clock_start = std::clock();
    uint64_t cycles_start = cpucycles();
    for (unsigned i = 0; i < reps; i++) {
        sign(scheme_prng, speed_message.data(), speed_message.size(), sk, sig);
    }
    clock_t clock_end = std::clock();
    uint64_t cycles_end = cpucycles();

    double cycles = static_cast<double>(cycles_end - cycles_start) / reps;
    // The tick difference becomes a double before it is scaled, so the multiplication cannot
    // overflow an integer. With 1,000,000 ticks per second, 2,500,000 ticks over 10,000 signatures
    // give 250 us.
    double micros = static_cast<double>(clock_end - clock_start) / reps * 1000000 / CLOCKS_PER_SEC;
    std::printf("Average number of cycles per signature: %f (%f us)\n", cycles, micros);
    wipe_obj(sk);
}

void speed_keygen_reps(unsigned reps) {
    scheme_prng_select_zero_state();
    secret_key sk;
    public_key_buffer pk;

    clock_t clock_start = std::clock();
    uint64_t cycles_start = cpucycles();
    for (unsigned i = 0; i < reps; i++) {
        // Every pass reuses the same sk and pk, so the single wipe after the loop has one key
        // record to clear.
        keygen_full(scheme_prng, sk, pk);
    }
    clock_t clock_end = std::clock();
    uint64_t cycles_end = cpucycles();

    double cycles = static_cast<double>(cycles_end - cycles_start) / reps;
    double millis = static_cast<double>(clock_end - clock_start) / reps * 1000 / CLOCKS_PER_SEC;
    std::printf("Average number of cycles per keygen: %f (%f ms)\n", cycles, millis);
    wipe_obj(sk);
}

void speed() {
    speed_reps(SPEED_SIGNATURES);
}

void speed_keygen() {
    speed_keygen_reps(SPEED_KEYGENS);
}

}  // namespace ostrel

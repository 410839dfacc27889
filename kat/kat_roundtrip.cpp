// The cryptographic half of the KAT driver: the run's single key pair, and
// per record the key lines, the signed message and its verified opening.
#include <cstdio>
#include <cstring>

#include "api/api.h"
#include "hash/thread_rng.h"
#include "kat/kat.h"
#include "poly/types.h"

namespace ostrel {

int kat_keypair_step() {
    // The response file must be the same on every run, so the scheme's
    // generator runs from its fixed all-zero start state, chosen explicitly.
    scheme_prng_select_zero_state();
    // The library prints nothing; the KAT run's banner is its own.
    std::printf("Hello world, signature is my Ostrel- %u\n", unsigned{N});
    const int ret = crypto_sign_keypair(kat_buffers::pk.data(), kat_buffers::sk.data());
    if (ret != 0) {
        std::fprintf(stderr, "crypto_sign_keypair returned <%d>\n", ret);
        return KAT_CRYPTO_FAILURE;
    }
    return 0;
}

int kat_record_round_trip(kat_file& response, uint8_t* m, uint8_t* m1, uint8_t* sm,
                          unsigned long long mlen) {
    kat_print_hex(response, "pk = ", kat_buffers::pk.data(), kat_buffers::pk.size());
    kat_print_hex(response, "sk = ", kat_buffers::sk.data(), kat_buffers::sk.size());

    unsigned long long smlen = 0;
    int ret = crypto_sign(sm, &smlen, m, mlen, kat_buffers::sk.data());
    if (ret != 0) {
        std::fprintf(stderr, "crypto_sign returned <%d>\n", ret);
        return KAT_CRYPTO_FAILURE;
    }
    kat_print(response, "smlen = %llu\n", smlen);
    kat_print_hex(response, "sm = ", sm, smlen);
    kat_print(response, "\n");
    // The record is complete: a write that failed on the way stops the run
    // here, before more work is spent on a file that is already incomplete.
    if (!kat_flush(response)) return KAT_FILE_ERROR;

    unsigned long long mlen1 = 0;
    ret = crypto_sign_open(m, &mlen1, sm, smlen, kat_buffers::pk.data());
    if (ret != 0) {
        std::fprintf(stderr, "crypto_sign_open returned <%d>\n", ret);
        return KAT_CRYPTO_FAILURE;
    }
    if (mlen1 != mlen) {
        std::fprintf(stderr, "crypto_sign_open returned bad 'mlen': Got <%llu>, expected <%llu>\n",
                     mlen1, mlen);
        return KAT_CRYPTO_FAILURE;
    }
    if (std::memcmp(m, m1, mlen) != 0) {
        std::fprintf(stderr, "crypto_sign_open returned bad 'm' value\n");
        return KAT_CRYPTO_FAILURE;
    }
    return 0;
}

}  // namespace ostrel

// The cryptographic half of the KAT driver: the run's single key pair, and
// per record the key lines, the signed message and its verified opening.
#include <cstdio>
#include <cstring>

#include "api/api.h"
#include "hash/hash.h"
#include "kat/kat.h"
#include "poly/poly.h"

namespace ostrel {

int kat_keypair_step() {
    // The response file must be the same on every run, so the scheme's
    // generator runs from its fixed all-zero start state, chosen explicitly.
    scheme_prng_select_zero_state();
    // The library prints nothing; the KAT run's banner is its own.
    std::printf("Hello world, signature is my Ostrel- %u\n", unsigned{N});
    const int ret = crypto_sign_keypair(kat_buffers::pk.data(), kat_buffers::sk.data());
    if (ret != 0) {
        std::printf("crypto_sign_keypair returned <%d>\n", ret);
        return KAT_CRYPTO_FAILURE;
    }
    return 0;
}

int kat_record_round_trip(FILE* response, uint8_t* m, uint8_t* m1, uint8_t* sm,
                          unsigned long long mlen) {
    fprint_hex_line(response, "pk = ", kat_buffers::pk.data(), kat_buffers::pk.size());
    fprint_hex_line(response, "sk = ", kat_buffers::sk.data(), kat_buffers::sk.size());

    unsigned long long smlen = 0;
    int ret = crypto_sign(sm, &smlen, m, mlen, kat_buffers::sk.data());
    if (ret != 0) {
        std::printf("crypto_sign returned <%d>\n", ret);
        return KAT_CRYPTO_FAILURE;
    }
    std::fprintf(response, "smlen = %llu\n", smlen);
    fprint_hex_line(response, "sm = ", sm, smlen);
    std::fprintf(response, "\n");

    unsigned long long mlen1 = 0;
    ret = crypto_sign_open(m, &mlen1, sm, smlen, kat_buffers::pk.data());
    if (ret != 0) {
        std::printf("crypto_sign_open returned <%d>\n", ret);
        return KAT_CRYPTO_FAILURE;
    }
    if (mlen1 != mlen) {
        std::printf("crypto_sign_open returned bad 'mlen': Got <%llu>, expected <%llu>\n", mlen1,
                    mlen);
        return KAT_CRYPTO_FAILURE;
    }
    if (std::memcmp(m, m1, mlen) != 0) {
        std::printf("crypto_sign_open returned bad 'm' value\n");
        return KAT_CRYPTO_FAILURE;
    }
    return 0;
}

}  // namespace ostrel

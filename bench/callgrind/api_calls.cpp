// ostrel_api_calls [keys] [keccak]: makes `keys` key pairs (default 4) from the zero
// generator state, signs one fixed message with each and opens every signed
// message. Meant to run under callgrind with collection toggled on one API
// function at a time, so that the instruction total divided by `keys` is the
// cost of one call; scripts/callgrind_api.sh does exactly that.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/api.h"
#include "hash/hash.h"
#include "hash/hash_internal.h"

int main(int argc, char** argv) {
    const long keys = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 4;
    const std::string keccak = argc > 2 ? argv[2] : "default";
    if (keys <= 0 || argc > 3 || (keccak != "default" && keccak != "avx2" && keccak != "scalar")) {
        std::fprintf(stderr, "usage: %s [keys > 0] [default|avx2|scalar]\n", argv[0]);
        return 2;
    }
    // The Keccak form the processor gets by default, or the one asked for.
    if (keccak != "default" && ostrel::keccak_use_avx2(keccak == "avx2") != (keccak == "avx2")) {
        std::fprintf(stderr, "%s: no AVX2 on this processor\n", argv[0]);
        return 2;
    }
    ostrel::scheme_prng_select_zero_state();
    std::vector<unsigned char> pk(CRYPTO_PUBLICKEYBYTES);
    std::vector<unsigned char> sk(CRYPTO_SECRETKEYBYTES);
    unsigned char msg[32];
    for (unsigned i = 0; i < sizeof msg; i++) msg[i] = static_cast<unsigned char>(i);
    std::vector<unsigned char> sm(sizeof msg + CRYPTO_BYTES);
    std::vector<unsigned char> out(sm.size());
    int failures = 0;
    for (long k = 0; k < keys; k++) {
        unsigned long long smlen = 0;
        unsigned long long mlen = 0;
        failures += crypto_sign_keypair(pk.data(), sk.data()) != 0;
        failures += crypto_sign(sm.data(), &smlen, msg, sizeof msg, sk.data()) != 0;
        failures += crypto_sign_open(out.data(), &mlen, sm.data(), smlen, pk.data()) != 0;
    }
    std::printf("calls per function: %ld, failures: %d\n", keys, failures);
    return failures == 0 ? 0 : 1;
}

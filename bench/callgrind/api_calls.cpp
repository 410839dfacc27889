// ostrel_api_calls [keys]: makes `keys` key pairs (default 4) from the zero
// generator state, signs one fixed message with each and opens every signed
// message; then, from the generator state that signature started from, signs
// it again with the prepared key (the same draws, so the same signature and
// the same attempts) and opens it with the prepared public key. Meant to run
// under callgrind with collection toggled on one API function at a time, so
// that the instruction total divided by `keys` is the cost of one call;
// scripts/callgrind_api.sh does exactly that for crypto_sign_keypair,
// crypto_sign and crypto_sign_open, and its valgrind command with
// --toggle-collect=NAME counts ostrel_prepare_secret_key,
// ostrel_sign_prepared, ostrel_prepare_public_key and ostrel_open_prepared
// (each also called once per key). The vector forms counted are those of the
// dispatch level in use, which OSTREL_CPU (scalar, avx2, avx512) lowers; the
// level is printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/api.h"
#include "base/cpu.h"
#include "hash/thread_rng.h"

int main(int argc, char** argv) {
    const long keys = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 4;
    if (keys <= 0 || argc > 2) {
        std::fprintf(stderr,
                     "usage: %s [keys > 0]   (OSTREL_CPU=scalar|avx2|avx512 lowers the level)\n",
                     argv[0]);
        return 2;
    }
    ostrel::scheme_prng_select_zero_state();
    std::vector<unsigned char> pk(CRYPTO_PUBLICKEYBYTES);
    std::vector<unsigned char> sk(CRYPTO_SECRETKEYBYTES);
    unsigned char msg[32];
    for (unsigned i = 0; i < sizeof msg; i++) msg[i] = static_cast<unsigned char>(i);
    std::vector<unsigned char> sm(sizeof msg + CRYPTO_BYTES);
    std::vector<unsigned char> out(sm.size());
    std::vector<unsigned char> sm2(sm.size());
    auto* prepared_sk = static_cast<unsigned char*>(
        std::aligned_alloc(OSTREL_PREPARED_ALIGN, OSTREL_PREPARED_SECRETKEYBYTES));
    auto* prepared_pk = static_cast<unsigned char*>(
        std::aligned_alloc(OSTREL_PREPARED_ALIGN, OSTREL_PREPARED_PUBLICKEYBYTES));
    if (prepared_sk == nullptr || prepared_pk == nullptr) return 2;
    int failures = 0;
    for (long k = 0; k < keys; k++) {
        unsigned long long smlen = 0;
        unsigned long long mlen = 0;
        failures += crypto_sign_keypair(pk.data(), sk.data()) != 0;
        const ostrel::prng_state start = ostrel::scheme_prng;
        failures += crypto_sign(sm.data(), &smlen, msg, sizeof msg, sk.data()) != 0;
        failures += crypto_sign_open(out.data(), &mlen, sm.data(), smlen, pk.data()) != 0;
        const ostrel::prng_state after = ostrel::scheme_prng;
        ostrel::scheme_prng = start;
        failures += ostrel_prepare_secret_key(prepared_sk, sk.data()) != 0;
        failures += ostrel_sign_prepared(sm2.data(), &smlen, msg, sizeof msg, prepared_sk) != 0;
        failures += std::memcmp(sm.data(), sm2.data(), sm.size()) != 0;
        failures += ostrel_prepare_public_key(prepared_pk, pk.data()) != 0;
        failures += ostrel_open_prepared(out.data(), &mlen, sm2.data(), smlen, prepared_pk) != 0;
        failures += after.buf != ostrel::scheme_prng.buf || after.pos != ostrel::scheme_prng.pos ||
                    after.state != ostrel::scheme_prng.state;
    }
    ostrel_wipe_prepared_secret_key(prepared_sk);
    std::free(prepared_sk);
    std::free(prepared_pk);
    std::printf("level: %s, calls per function: %ld, failures: %d\n",
                ostrel::cpu_isa_name(ostrel::cpu_level()), keys, failures);
    return failures == 0 ? 0 : 1;
}

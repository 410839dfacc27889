// The C entry points: each forwards to its namespaced implementation.
#include "api/api.h"

#include "api/sign_api.h"

extern "C" int crypto_sign_keypair(unsigned char* pk, unsigned char* sk) {
    return ostrel::api_keypair(pk, sk);
}

extern "C" int crypto_sign(unsigned char* sm, unsigned long long* smlen, const unsigned char* m,
                           unsigned long long mlen, const unsigned char* sk) {
    return ostrel::api_sign(sm, smlen, m, mlen, sk);
}

extern "C" int crypto_sign_open(unsigned char* m, unsigned long long* mlen, const unsigned char* sm,
                                unsigned long long smlen, const unsigned char* pk) {
    return ostrel::api_open(m, mlen, sm, smlen, pk);
}

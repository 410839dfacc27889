// The C entry points: each forwards to its namespaced implementation.
#include "api/api.h"

#include "api/sign_api.h"
#include "poly/types.h"

// The public header's sizes are separate literals (it is plain C); they must
// be the library's.
static_assert(CRYPTO_PUBLICKEYBYTES == ostrel::PUBLIC_KEY_BYTES);
static_assert(CRYPTO_SECRETKEYBYTES == ostrel::SECRET_KEY_BYTES);
// 16425 is 40 bytes of salt, 1 separator byte and two polynomials of 1,024 eight-byte doubles, s1
// and s2 (2 * 8192). A signed message grows by the same amount.
static_assert(CRYPTO_BYTES == ostrel::SIGNATURE_BYTES);

extern "C" {

int ostrel1024_crypto_sign_keypair(unsigned char* pk, unsigned char* sk) {
    return ostrel::api_keypair(pk, sk);
}

int ostrel1024_crypto_sign_pubkey(unsigned char* pk, const unsigned char* sk) {
    return ostrel::api_public_key(pk, sk);
}

// Lengths here are unsigned long long, as the NIST interface has them, while the detached calls
// use size_t. A 100-byte message gives a signed message of 100 + 16425 = 16525 bytes.
int ostrel1024_crypto_sign(unsigned char* sm, unsigned long long* smlen, const unsigned char* m,
                           unsigned long long mlen, const unsigned char* sk) {
    return ostrel::api_sign(sm, smlen, m, mlen, sk);
}

// smlen is handed on as given. It is unsigned, so smlen - CRYPTO_BYTES is a message length only
// from 16425 up; below that it would wrap.
int ostrel1024_crypto_sign_open(unsigned char* m, unsigned long long* mlen, const unsigned char* sm,
                                unsigned long long smlen, const unsigned char* pk) {
    return ostrel::api_open(m, mlen, sm, smlen, pk);
}

int ostrel1024_crypto_sign_signature(unsigned char* sig, size_t* siglen, const unsigned char* m,
                                     size_t mlen, const unsigned char* sk) {
    return ostrel::api_signature(sig, siglen, m, mlen, sk);
}

int ostrel1024_crypto_sign_verify(const unsigned char* sig, size_t siglen, const unsigned char* m,
                                  size_t mlen, const unsigned char* pk) {
    return ostrel::api_verify(sig, siglen, m, mlen, pk);
}

}  // extern "C"

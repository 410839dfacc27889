/* Uses the library from C through the public header alone: a key pair, a
 * signature and its opening, plus one rejected forgery. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/api.h"

int main(void) {
    static unsigned char pk[CRYPTO_PUBLICKEYBYTES];
    static unsigned char sk[CRYPTO_SECRETKEYBYTES];
    static const unsigned char msg[] = "a message signed from C";
    const unsigned long long mlen = sizeof msg;
    unsigned char* sm = malloc(mlen + CRYPTO_BYTES);
    unsigned char* out = malloc(mlen + CRYPTO_BYTES);
    unsigned long long smlen = 0, outlen = 0;
    int failures = 0;

    if (sm == NULL || out == NULL) {
        return 2;
    }
    if (crypto_sign_keypair(pk, sk) != 0) {
        failures++;
    }
    if (crypto_sign(sm, &smlen, msg, mlen, sk) != 0 || smlen != mlen + CRYPTO_BYTES) {
        failures++;
    }
    if (crypto_sign_open(out, &outlen, sm, smlen, pk) != 0 || outlen != mlen ||
        memcmp(out, msg, mlen) != 0) {
        failures++;
    }
    sm[40] ^= 1; /* first message byte */
    if (crypto_sign_open(out, &outlen, sm, smlen, pk) != -1) {
        failures++;
    }
    printf("%s: %d passed, %d failed\n", CRYPTO_ALGNAME, 4 - failures, failures);
    free(sm);
    free(out);
    return failures == 0 ? 0 : 1;
}

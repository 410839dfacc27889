/* Signs a message, opens it again and shows that a changed byte is refused.
 * Built against an installed library:
 *   cc sign_verify.c $(pkg-config --cflags --libs ostrel)
 */
#include <ostrel/api.h>
#include <stdio.h>
#include <string.h>

static unsigned char pk[CRYPTO_PUBLICKEYBYTES];
static unsigned char sk[CRYPTO_SECRETKEYBYTES];
static unsigned char sm[64 + CRYPTO_BYTES];
static unsigned char out[64 + CRYPTO_BYTES];

int main(void) {
    const char* msg = "attack at dawn";
    const unsigned long long mlen = strlen(msg);
    unsigned long long smlen = 0, outlen = 0;

    if (strcmp(ostrel_version(), OSTREL_VERSION_STRING) != 0) {
        fprintf(stderr, "header %s, library %s\n", OSTREL_VERSION_STRING, ostrel_version());
        return 1;
    }
    if (crypto_sign_keypair(pk, sk) != 0) return 1;
    if (crypto_sign(sm, &smlen, (const unsigned char*)msg, mlen, sk) != 0) return 1;
    if (smlen != mlen + CRYPTO_BYTES) return 1;
    if (crypto_sign_open(out, &outlen, sm, smlen, pk) != 0) return 1;
    if (outlen != mlen || memcmp(out, msg, (size_t)mlen) != 0) return 1;

    sm[40] ^= 1; /* first message byte */
    if (crypto_sign_open(out, &outlen, sm, smlen, pk) != -1) return 1;

    printf("%s %s: signed and verified %llu bytes; altered copy refused\n", CRYPTO_ALGNAME,
           ostrel_version(), mlen);
    return 0;
}

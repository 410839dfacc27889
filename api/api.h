/*
 * Ostrel-1024 signatures through the NIST post-quantum signature interface.
 *
 * Plain C; include from C or C++. All lengths are in bytes.
 *
 *   crypto_sign_keypair  makes a key pair (pk: CRYPTO_PUBLICKEYBYTES,
 *                        sk: CRYPTO_SECRETKEYBYTES).
 *   crypto_sign          writes the signed message (salt, message, separator,
 *                        signature) to sm, which needs mlen + CRYPTO_BYTES bytes;
 *                        m and sm may overlap.
 *   crypto_sign_open     checks sm and on success writes the carried message
 *                        (smlen - CRYPTO_BYTES bytes) to m.
 *
 * Each returns 0 on success and -1 on failure. Outputs are written only on
 * success. The calls share one process-wide random generator and are not
 * thread-safe. Unless a caller of the library's internals has selected a
 * generator state, the generator is seeded from the operating system on first
 * use; if that source fails the calls return -1.
 */
#ifndef OSTREL_API_H
#define OSTREL_API_H

#include <stddef.h>
#include <stdint.h>

/* Library version; ostrel_version() gives the same string for the library
 * actually linked, so a program can compare the two. */
#define OSTREL_VERSION_MAJOR 0
#define OSTREL_VERSION_MINOR 1
#define OSTREL_VERSION_PATCH 0
#define OSTREL_VERSION_STRING "0.1.0"

#define CRYPTO_SECRETKEYBYTES 32769
#define CRYPTO_PUBLICKEYBYTES 8193
#define CRYPTO_BYTES 16425
#define CRYPTO_ALGNAME "Ostrel-1024"

#ifdef __cplusplus
extern "C" {
#endif

int crypto_sign_keypair(unsigned char* pk, unsigned char* sk);

int crypto_sign(unsigned char* sm, unsigned long long* smlen, const unsigned char* m,
                unsigned long long mlen, const unsigned char* sk);

int crypto_sign_open(unsigned char* m, unsigned long long* mlen, const unsigned char* sm,
                     unsigned long long smlen, const unsigned char* pk);

/* The library's version as "MAJOR.MINOR.PATCH" (a static string). */
const char* ostrel_version(void);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_API_H */

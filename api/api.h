/*
 * Ostrel-1024 signatures through the NIST post-quantum signature interface.
 *
 * Plain C; include from C or C++. All lengths are in bytes.
 *
 *   crypto_sign_keypair    makes a key pair (pk: CRYPTO_PUBLICKEYBYTES,
 *                          sk: CRYPTO_SECRETKEYBYTES).
 *   crypto_sign_pubkey     writes the public key of a secret key (for key
 *                          tools that keep only the secret key).
 *   crypto_sign            writes the signed message (salt, message,
 *                          separator, signature) to sm, which needs
 *                          mlen + CRYPTO_BYTES bytes; m and sm may overlap.
 *   crypto_sign_open       checks sm and on success writes the carried message
 *                          (smlen - CRYPTO_BYTES bytes) to m; m and sm may
 *                          overlap.
 *   crypto_sign_signature  writes a detached signature of CRYPTO_BYTES bytes
 *                          (salt, separator, signature: the signed message
 *                          with the message cut out) and sets *siglen to it.
 *   crypto_sign_verify     checks a detached signature of m.
 *
 * Each returns 0 on success and -1 on failure; outputs are written only on
 * success. A secret key that is not a valid key (damaged bytes) is refused.
 *
 * Threads and processes: the calls may run concurrently on any threads. Each
 * thread draws from a random generator of its own, seeded from the operating
 * system on first use in that thread and again in a forked child, and wiped
 * when the thread ends; if the OS source fails the calls return -1. The
 * library writes nothing to standard output or standard error.
 *
 * Stack: measured on x86-64 (GCC, Release), a call needs at most
 * OSTREL_STACK_BYTES: crypto_sign and crypto_sign_signature about 229 KiB,
 * crypto_sign_keypair 198 KiB, crypto_sign_pubkey 155 KiB, crypto_sign_open
 * and crypto_sign_verify 53 KiB. A thread with a 256 KiB stack runs them all.
 *
 * The exported symbols carry the prefix ostrel1024_; the usual names below
 * are macros, so several NIST-interface libraries can be linked together.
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

#define OSTREL_STACK_BYTES (240 * 1024)

#define crypto_sign_keypair ostrel1024_crypto_sign_keypair
#define crypto_sign_pubkey ostrel1024_crypto_sign_pubkey
#define crypto_sign ostrel1024_crypto_sign
#define crypto_sign_open ostrel1024_crypto_sign_open
#define crypto_sign_signature ostrel1024_crypto_sign_signature
#define crypto_sign_verify ostrel1024_crypto_sign_verify

#ifdef __cplusplus
extern "C" {
#endif

int ostrel1024_crypto_sign_keypair(unsigned char* pk, unsigned char* sk);

int ostrel1024_crypto_sign_pubkey(unsigned char* pk, const unsigned char* sk);

int ostrel1024_crypto_sign(unsigned char* sm, unsigned long long* smlen, const unsigned char* m,
                           unsigned long long mlen, const unsigned char* sk);

int ostrel1024_crypto_sign_open(unsigned char* m, unsigned long long* mlen, const unsigned char* sm,
                                unsigned long long smlen, const unsigned char* pk);

int ostrel1024_crypto_sign_signature(unsigned char* sig, size_t* siglen, const unsigned char* m,
                                     size_t mlen, const unsigned char* sk);

int ostrel1024_crypto_sign_verify(const unsigned char* sig, size_t siglen, const unsigned char* m,
                                  size_t mlen, const unsigned char* pk);

/* The library's version as "MAJOR.MINOR.PATCH" (a static string). */
const char* ostrel_version(void);

/* The instruction set the library's vector routines use: "scalar",
 * "avx2" or "avx512" (a static string). Every level gives the same bytes;
 * only the speed differs. The default is the best the processor has,
 * lowered by the environment variable OSTREL_CPU (one of the names above;
 * ignored in set-uid and set-gid programs). */
const char* ostrel_cpu_level(void);

/* Uses `level`, or the best the processor has below it, from the next call
 * on (a call already running finishes as it started). Returns 0, or -1 with
 * nothing changed for an unknown name. */
int ostrel_cpu_force(const char* level);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_API_H */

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
 * Keys have exactly one valid byte string each: a genuine key is the FFT of
 * its integer coefficients as this library computes it, bit for bit. Every
 * verification refuses a public key whose bytes differ from that in any bit,
 * and signing and crypto_sign_pubkey refuse such a secret key.
 *
 * Raw signatures are malleable, and this cannot be removed from the raw
 * format: its coefficients are doubles that are not exact integers, so
 * verification accepts every double close enough to the right integer. In
 * one measurement 52,538 of the 131,400 single-bit flips of a detached
 * signature still verified (mantissa bits, 90 exponent bits, 10 sign bits),
 * and so did every change of the lowest byte of up to 16 of its doubles.
 * A raw signature is therefore not unique: never identify or deduplicate
 * anything by its bytes. The compact format (below) has exactly one valid
 * encoding per signature.
 *
 * Threads and processes: the calls may run concurrently on any threads. Each
 * thread draws from a random generator of its own, seeded from the operating
 * system on first use in that thread and wiped when the thread ends; if the
 * OS source fails the calls return -1. No copy of the process continues a
 * thread's stream, even one given the process id of the process that seeded
 * it: the generator's page is wiped in a child (MADV_WIPEONFORK), a fork
 * handler marks every child of fork(), and the process id is compared. The
 * library writes nothing to standard output or standard error.
 *
 * Stack: measured on x86-64 (GCC, Release), a call needs at most
 * OSTREL_STACK_BYTES: crypto_sign and crypto_sign_signature about 219 KiB,
 * crypto_sign_keypair 198 KiB, crypto_sign_pubkey 151 KiB, crypto_sign_open
 * and crypto_sign_verify 37 KiB. A thread with a 256 KiB stack runs them all.
 * The key-generation, signing and crypto_sign_pubkey calls first measure the
 * stack left to the calling thread (its bounds are looked up once per
 * thread, the main thread's stack rlimit on every call) and, with less than
 * 228 KiB (signing), 204 KiB (key generation) or 156 KiB
 * (crypto_sign_pubkey) left, return -1 with nothing written and errno set
 * to ENOMEM instead of running off the end of the stack; no other failure
 * of the calls sets errno to ENOMEM (set errno to 0 before a call to tell
 * the cases apart).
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

/* ---- Prepared keys ----
 *
 * For many signatures with one secret key, or many verifications with one
 * public key: the key is unpacked and checked once (for a secret key the
 * signing precomputation too), into memory the caller provides, and each
 * later call starts from there. The results are exactly those of the calls
 * above: ostrel_sign_prepared writes the bytes crypto_sign writes with the
 * same key from the same generator state (it makes the same draws), and the
 * prepared verifier accepts exactly what crypto_sign_open and
 * crypto_sign_verify accept.
 *
 * The memory: OSTREL_PREPARED_SECRETKEYBYTES (or _PUBLICKEYBYTES) bytes at
 * an address that is a multiple of OSTREL_PREPARED_ALIGN; the calls refuse
 * (-1) other addresses, memory that holds no prepared key of the right kind
 * and a prepared key that has been wiped. A prepared key holds no pointers
 * (a byte copy is a prepared key too, as secret as the key) and is only read
 * by the signing and verifying calls, so any number of threads may use one
 * at once; preparing or wiping it while another thread uses it is an error.
 *
 *   ostrel_prepare_secret_key   fills `prepared` from sk; -1 when sk is
 *                               refused (as crypto_sign refuses it), and
 *                               then `prepared` is left wiped.
 *   ostrel_sign_prepared        crypto_sign with a prepared key.
 *   ostrel_signature_prepared   crypto_sign_signature with a prepared key.
 *   ostrel_wipe_prepared_secret_key
 *                               overwrites the whole object with zeros (the
 *                               library keeps no other copy of the key).
 *   ostrel_prepare_public_key   fills `prepared` from pk; -1 when pk is not
 *                               a valid public key (nothing then verifies).
 *   ostrel_open_prepared        crypto_sign_open with a prepared key.
 *   ostrel_verify_prepared      crypto_sign_verify with a prepared key.
 *
 * Stack (measured as above): ostrel_sign_prepared and
 * ostrel_signature_prepared about 98 KiB (the key record they would copy
 * is in the prepared object), the other calls at most 28 KiB. The signing
 * calls, with less than 112 KiB of stack left, return -1 with nothing
 * written and errno set to ENOMEM, as crypto_sign does. */
#define OSTREL_PREPARED_SECRETKEYBYTES 131072
#define OSTREL_PREPARED_PUBLICKEYBYTES 4096
#define OSTREL_PREPARED_ALIGN 64

int ostrel_prepare_secret_key(void* prepared, const unsigned char* sk);

int ostrel_sign_prepared(unsigned char* sm, unsigned long long* smlen, const unsigned char* m,
                         unsigned long long mlen, const void* prepared);

int ostrel_signature_prepared(unsigned char* sig, size_t* siglen, const unsigned char* m,
                              size_t mlen, const void* prepared);

void ostrel_wipe_prepared_secret_key(void* prepared);

int ostrel_prepare_public_key(void* prepared, const unsigned char* pk);

int ostrel_open_prepared(unsigned char* m, unsigned long long* mlen, const unsigned char* sm,
                         unsigned long long smlen, const void* prepared);

int ostrel_verify_prepared(const unsigned char* sig, size_t siglen, const unsigned char* m,
                           size_t mlen, const void* prepared);

/* ---- Compact keys and signatures ----
 *
 * The same keys and signatures as integers in a packed form with exactly one
 * valid byte string each (the formats are in the README):
 *
 *   public key  0x0A | h: 1,024 coefficients in [0, Q), 14 bits each
 *   secret key  0x5A | f, g: 6 bits each | F: 8 bits each (G is recomputed)
 *   signature   0x3A | salt (40) | s1: sign, 7 low bits, the rest in unary,
 *               in a fixed field whose unused tail is zero
 *
 * Decoding refuses every other byte string: a wrong header or length, a
 * value out of range, a second encoding of a value, nonzero padding. A
 * signature that decodes is verified exactly as crypto_sign_verify does.
 *
 *   ostrel_compact_keypair       makes a key pair.
 *   ostrel_compact_keypair_from_seed
 *                                the key pair of a 32-byte seed: the same
 *                                bytes for the same seed on every platform.
 *   ostrel_compact_pubkey        the public key of a compact secret key.
 *   ostrel_compact_sign          a detached signature of
 *                                OSTREL_COMPACT_BYTES bytes; *siglen is set.
 *   ostrel_compact_verify        checks a detached compact signature of m.
 *   ostrel_pk_to_compact, ostrel_pk_to_raw
 *   ostrel_sk_to_compact, ostrel_sk_to_raw
 *                                convert keys; raw -> compact -> raw gives
 *                                the raw bytes back. A raw key is checked as
 *                                crypto_sign checks it.
 *   ostrel_sig_to_compact        a raw detached signature of m (as
 *                                crypto_sign_signature writes it) to compact
 *                                form, after verifying it under the compact
 *                                public key cpk.
 *   ostrel_sig_to_raw            a compact signature of m to raw detached
 *                                form (integer-valued doubles), after
 *                                verifying it under cpk.
 *
 * Each returns 0 on success and -1 on failure; outputs are written only on
 * success.
 *
 * Stack (measured as above): ostrel_compact_sign 224 KiB, the two key pair
 * calls 201 KiB, ostrel_compact_pubkey 153 KiB, the secret-key conversions
 * 149 KiB, the others at most 36 KiB. Like the calls above, the first three
 * kinds return -1 with errno ENOMEM when the thread has too little stack
 * left. */
#define OSTREL_COMPACT_PUBLICKEYBYTES 1793
#define OSTREL_COMPACT_SECRETKEYBYTES 2561
#define OSTREL_COMPACT_BYTES 1360
#define OSTREL_SEEDBYTES 32

int ostrel_compact_keypair(unsigned char* pk, unsigned char* sk);

int ostrel_compact_keypair_from_seed(unsigned char* pk, unsigned char* sk,
                                     const unsigned char* seed);

int ostrel_compact_pubkey(unsigned char* pk, const unsigned char* sk);

int ostrel_compact_sign(unsigned char* sig, size_t* siglen, const unsigned char* m, size_t mlen,
                        const unsigned char* sk);

int ostrel_compact_verify(const unsigned char* sig, size_t siglen, const unsigned char* m,
                          size_t mlen, const unsigned char* pk);

int ostrel_pk_to_compact(unsigned char* cpk, const unsigned char* pk);

int ostrel_pk_to_raw(unsigned char* pk, const unsigned char* cpk);

int ostrel_sk_to_compact(unsigned char* csk, const unsigned char* sk);

int ostrel_sk_to_raw(unsigned char* sk, const unsigned char* csk);

int ostrel_sig_to_compact(unsigned char* csig, const unsigned char* sig, const unsigned char* m,
                          size_t mlen, const unsigned char* cpk);

int ostrel_sig_to_raw(unsigned char* sig, const unsigned char* csig, const unsigned char* m,
                      size_t mlen, const unsigned char* cpk);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_API_H */

// Signing and verification: Gaussian samplers, the signing precomputation,
// the hybrid lattice sampler, hash-to-point, sign and verify.
//
// Every random bit comes from the generator state passed in, and the order
// of the draws is part of the behaviour: the same generator state always
// gives bit-identical signatures. Nothing here allocates or throws.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "hash/shake.h"
#include "keygen/keygen.h"
#include "poly/types.h"
#include "sign/checks.h"

namespace ostrel {

// The generator (hash/prng.h); only passed by reference here.
struct prng_state;

struct signature_record {
    poly s1;  // coefficient form, entries in (-6145, 6145)
    poly s2;  // coefficient form
    std::array<uint8_t, SALT_BYTES> salt;
};

// ---- Constants (exact bit patterns; the decimals alone are ambiguous) ----

// Largest accepted squared norm of (s1, s2).
inline constexpr double SQNORM_BOUND = std::bit_cast<double>(uint64_t{0x419FFBE834000000});
// 2 * (1.32 * 1.32) in doubles: one ulp above 2 * SIGMA0_SQ, so deliberately
// not derived from it.
inline constexpr double SAMPLERZ_DIVISOR = std::bit_cast<double>(uint64_t{0x400BE0DED288CE71});
// Largest accepted 16-bit hash value (5 * Q - 1); larger ones are skipped.
inline constexpr uint32_t HASH_VALUE_LIMIT = 61444;

// Cumulative table of the half-Gaussian base sampler: entry k is about
// 2^64 * P(z0 <= k) for weights exp(-j^2 / (2 * 1.7424)), j >= 0, rounded
// within a few units of the exact products and used exactly as listed
// (tests/sign/cdt_table_test.cpp recomputes them in high precision). The last
// entry is 2^64 - 1, so z0 = 13 only for r = 2^64 - 1. A constant rather
// than a table in memory: the sampler then need not fear that its writes to
// the generator state change the table.
inline constexpr size_t CDT_SIZE = 13;
inline constexpr std::array<uint64_t, CDT_SIZE> CDT = {
    0x76D3F6D3B7D1748FULL, 0xD00367D32F2902B6ULL, 0xF5B84AEC31A045CEULL, 0xFEB33F4A4A9170C4ULL,
    0xFFE7ACADD8256B7DULL, 0xFFFEFBCB7E2F9C99ULL, 0xFFFFF9D33C13AB49ULL, 0xFFFFFFEAC579E957ULL,
    0xFFFFFFFFD6C8370AULL, 0xFFFFFFFFFFD2DA54ULL, 0xFFFFFFFFFFFFE420ULL, 0xFFFFFFFFFFFFFFF7ULL,
    0xFFFFFFFFFFFFFFFFULL,
};
static_assert(CDT[CDT_SIZE - 1] == ~uint64_t{0});

// ---- Gaussian samplers ----

// 1024 independent normal variates of mean 0 and variance 512 (Box-Muller),
// from exactly 16384 bytes of randombytes drawn as 4096, 4096, 8192.
void normaldist(prng_state& rng, poly& out);

// The deterministic half of normaldist on given blocks (A, B: 512
// little-endian words each; C: 1024 words). normaldist draws the three blocks
// and calls this; tests feed chosen blocks. A and B may lie inside out's
// storage: every block is read completely before out is written.
inline constexpr size_t NORMALDIST_AB_BYTES = 4096;
inline constexpr size_t NORMALDIST_C_BYTES = 8192;
void normaldist_from_bytes(poly& out, std::span<const uint8_t, NORMALDIST_AB_BYTES> a,
                           std::span<const uint8_t, NORMALDIST_AB_BYTES> b,
                           std::span<const uint8_t, NORMALDIST_C_BYTES> c);

// Number of CDT entries not above one get64 draw: 0..13, branch-free.
uint32_t base_sampler(prng_state& rng);

// Integer from the discrete Gaussian of width 1.32 centred at x, supported on
// floor(x) - 13 .. floor(x) + 14. x must be finite with floor(x) in int32.
int32_t samplerZ(prng_state& rng, double x);

// From dispatch level avx2 on (base/cpu.h), samplerZ and
// sample_discrete_gauss count the table in four-lane comparisons (two
// eight-lane ones from level avx512), with the same results and draws as the
// scalar count, and normaldist_from_bytes (and
// so normaldist) does its arithmetic in AVX2, with the same operations on
// every element and so the same bits; its logarithms and sine/cosine pairs
// are poly/fmath.h's batch calls, which give the one-value results bit for
// bit.

// The same sampler with the acceptance test always computed as
// fexp(t) > u: the reference samplerZ is tested against.
int32_t samplerZ_exp_always(prng_state& rng, double x);

// ---- The acceptance test without exp ----
//
// An attempt accepts when p > u, p = fexp(tau) (poly/fmath.h), tau the
// double (z0^2 - d^2) / SAMPLERZ_DIVISOR, |tau| <= 27 / SAMPLERZ_DIVISOR <
// 8, and u = k * 2^-53 for a 53-bit draw k. For k != 0 samplerZ computes
// t = (z0^2 - d^2) * fl(1 / SAMPLERZ_DIVISOR), L = log_u_approx(k) and
// d = t - L; it accepts when d > ACCEPT_MARGIN, rejects when d <
// -ACCEPT_MARGIN, and otherwise (and for k = 0) computes p and compares. The
// decision is always that of p > u:
//  (1) |t - tau| <= 2^-47: both are within three roundings of relative size
//      2^-53 of the exact quotient, which is below 8 in magnitude.
//  (2) |L - ln u| <= LOG_U_ERROR: with m in [1, 2), the interval centre c
//      and r = (m - c) / c, |r| <= (1/16) / (17/16) = 1/17, the cubic Taylor
//      remainder of ln(1 + r) is at most r^4 / (4 (1 - |r|)^4) < 3.9e-6;
//      the rounded table entries (ln c, 1/c) and the double evaluation,
//      e * LN2 included (|e| <= 53), add under 2^-45.
//  (3) |t - L| < 64, so the subtraction's rounding is at most 2^-47.
//  (4) fexp is within a relative 2^-50 of exp(tau) (it is within one ulp,
//      tests/poly checks it against MPFR), and exp(tau) > e^-8.
// So d > ACCEPT_MARGIN gives tau - ln u > ACCEPT_MARGIN - LOG_U_ERROR -
// 2^-46 > 2^-17, hence exp(tau) > u (1 + 2^-17) and p > u; d <
// -ACCEPT_MARGIN gives tau - ln u < -2^-17, exp(tau) < u (1 - 2^-18) and
// p < u. The band the margin leaves holds u with probability below 3
// ACCEPT_MARGIN: exp is called for at most one attempt in 20,000.
inline constexpr double LOG_U_ERROR = 0x1.1p-18;
inline constexpr double ACCEPT_MARGIN = 0x1p-16;
// The cubic coefficient 1/3, rounded.
inline constexpr double LOG_CUBIC = 1.0 / 3.0;

// L above for k in [1, 2^53).
double log_u_approx(uint64_t k);
// samplerZ's decision for one attempt with z0^2 - d^2 = num and the draw k
// (its low 53 bits): whether exp(num / SAMPLERZ_DIVISOR) > k * 2^-53.
[[nodiscard]] bool accept_draw(double num, uint64_t k);

// p[i] <- samplerZ(p[i]) for i = 0..1023 in increasing order.
void sample_discrete_gauss(prng_state& rng, poly& p);

// ---- Checks on the precomputed record (the precomputation is in keygen.h) ----

// Guard against damaged key bytes, to be run after the three steps above:
// true when every width is finite with a positive radicand, every slot's
// Gram-Schmidt norms lie in the range that generated keys satisfy, and the
// basis and projection fields are finite and small enough that the sampler
// centres stay far from int32 overflow. One pass, no allocation.
[[nodiscard]] bool precomp_is_sane(const secret_key& sk);
// (The bounds are keygen.h's SIGNING_BOUNDS, which the signing call tests in
// the same pass as the precomputation, through precomp_checked.)

// ---- Hybrid lattice sampler ----

// Lattice vector (out1, out2) = z1*(f, g) + z2*(F, G) near the target
// (c1, c2), all coefficient form. sk must be completed by the precomputation
// and pass precomp_is_sane. c1, c2 are only read; c1 may be the same poly as
// out1 (it is read before out1 is written), otherwise out1 and out2 must not
// alias them or each other. Draws two normaldist blocks, then 1024 samplerZ for z2,
// then 1024 for z1.
void sampler(prng_state& rng, const secret_key& sk, const poly& c1, const poly& c2, poly& out1,
             poly& out2);
// sampler for the target (0, c2), with the same draws and results; out1 and
// out2 must not alias c2 or each other.
void sampler_zero_c1(prng_state& rng, const secret_key& sk, const poly& c2, poly& out1, poly& out2);

// ---- Hash-to-point, signing, verification ----

// c <- the point of m || salt: SHAKE128 values <= 61444 reduced mod Q, the
// first 1024 of them. m may be null when mlen == 0.
void H(const uint8_t* m, size_t mlen, std::span<const uint8_t, SALT_BYTES> salt, poly& c);

// The same point for a message given in pieces: the hash absorbs the message
// before the salt, so the message is absorbed once (in any chunks) and each
// salt completes a copy of that state.
struct point_hasher {
    shake128_context shake;  // SHAKE128 with the message absorbed so far
};
void point_hasher_init(point_hasher& h);
// m may be null when len == 0.
void point_hasher_update(point_hasher& h, const uint8_t* m, size_t len);
// c <- H(message so far, salt); h itself is unchanged.
void point_hasher_finish(const point_hasher& h, std::span<const uint8_t, SALT_BYTES> salt, poly& c);

// 1 when sum(x[i]^2 + y[i]^2), summed left to right, is <= SQNORM_BOUND; 0
// otherwise, including for a NaN sum.
[[nodiscard]] int check_norm(const poly& x, const poly& y);

// ---- Exact verification and the key check ----

// Genuine coefficients of keys and signatures are integers up to
// floating-point noise (measured at most about 2e-10 over 50,000 signatures
// on 250 keys). Anything farther than this from an integer is refused: far
// below 1/2, so every accepted value names exactly one integer, and small
// enough that the key check's error bound holds.
inline constexpr double INTEGER_TOLERANCE = 0x1p-20;
// Centred residues modulo Q lie in [-S_MAX, S_MAX].
inline constexpr int32_t S_MAX = (Q - 1) / 2;
// Largest accepted squared norm in integers.
inline constexpr int64_t SQNORM_BOUND_INT = 134150669;

// out[i] <- the integer nearest p[i]. True when every entry is finite, within
// INTEGER_TOLERANCE of that integer and the integer lies in [lo, hi]; on
// false the contents of out are unspecified. Examines every entry whatever
// it finds.
[[nodiscard]] bool round_coefficients(int32_poly& out, const poly& p, int32_t lo, int32_t hi);

// A public polynomial made ready for exact verification: h modulo Q in the
// slot order of mq_ntt_slots.
struct public_key_slots {
    modq_poly h;
};

// h from its FFT form. False (key refused) unless every coefficient of
// invFFT(h_fft) is finite and within INTEGER_TOLERANCE of an integer in
// [0, Q), and h_fft is bit for bit the FFT of those integers (the one byte
// string of the key).
[[nodiscard]] bool public_key_prepare(public_key_slots& out, const poly& h_fft);
// The same for h_fft given as its stored bytes (POLY_BYTES).
[[nodiscard]] bool public_key_prepare_le(public_key_slots& out, const uint8_t* h_fft);

// Exact verification for the point c = H(m, salt): 1 when s1 and s2 round to
// integer vectors s1_int, s2_int with entries in [-S_MAX, S_MAX], s2_int is
// exactly c + s1_int * h modulo Q in centred form, and |s1_int|^2 +
// |s2_int|^2 <= SQNORM_BOUND_INT; 0 otherwise.
[[nodiscard]] int verify_point(const poly& c, const public_key_slots& pk,
                               const signature_record& sig);
// The same for s1 and s2 given as their stored bytes (POLY_BYTES each),
// read where they lie.
[[nodiscard]] int verify_point_le(const poly& c, const public_key_slots& pk,
                                  const uint8_t* s1_bytes, const uint8_t* s2_bytes);

// verify_point for H(m, sig.salt) under the public polynomial h_fft (FFT
// form); 0 as well when h_fft is not a valid public polynomial.
[[nodiscard]] int verify(const uint8_t* m, size_t mlen, const poly& h_fft,
                         const signature_record& sig);

// f and g modulo Q in slot order, kept by the key check so that each
// signature can be checked against the basis before it is handed out.
struct basis_slots {
    modq_poly f;
    modq_poly g;
};

// Proves that the four FFT-form fields of sk are an NTRU basis with
// f*G - g*F = Q, so that every vector the sampler returns is a lattice point
// under h = g/f: f, g, F, G round to integer polynomials (bytes; F and G
// within +-127) whose FFTs are the given fields bit for bit, f is
// invertible modulo Q, and f*G - g*F = Q holds exactly (modulo Q from the
// rounded integers, and up to a bounded error in the FFT slots, which
// together leave only Q). On success fills the small fields of
// sk and slots. One linear pass and one FFT per field.
[[nodiscard]] bool basis_check(secret_key& sk, basis_slots& slots);

// Signs m with a completed, sane record; draws a fresh salt per attempt and
// loops until the norm bound holds. Always succeeds.
void sign(prng_state& rng, const uint8_t* m, size_t mlen, const secret_key& sk,
          signature_record& sig);

// sign for the message absorbed into mh, with every candidate that passes the norm bound also
// checked exactly against the basis (the test verification makes, with h = g/f); a candidate that
// fails is dropped like one over the norm bound. Returns false only when no candidate of many in a
// row passes the exact check, which a key that passed basis_check never causes.
[[nodiscard]] bool sign_checked(prng_state& rng, const point_hasher& mh, const secret_key& sk,
                                const basis_slots& slots, signature_record& sig);

}  // namespace ostrel

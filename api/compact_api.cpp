// The compact calls: keys and signatures as packed integers (wire/compact.h).
// A compact secret key carries f, g and F; G is recomputed as g*F/f modulo Q,
// centred, and the basis then goes through the same exact check as a raw
// key, which refuses any damage. A compact signature carries s1 only; the
// verifier recomputes s2 = c + s1*h modulo Q with the same exact arithmetic
// raw verification uses, and tests the same integer norm.
#include "api/compact_api.h"

#include <cstring>

#include "api/api.h"
#include "api/sign_api.h"
#include "api/stack_guard.h"
#include "api/stream.h"
#include "hash/shake.h"
#include "hash/thread_rng.h"
#include "poly/fft.h"
#include "poly/modq.h"
#include "wire/wire.h"

static_assert(OSTREL_COMPACT_PUBLICKEYBYTES == ostrel::COMPACT_PUBLIC_KEY_BYTES);
static_assert(OSTREL_COMPACT_SECRETKEYBYTES == ostrel::COMPACT_SECRET_KEY_BYTES);
static_assert(OSTREL_COMPACT_BYTES == ostrel::COMPACT_SIGNATURE_BYTES);
static_assert(OSTREL_SEEDBYTES == ostrel::COMPACT_SEED_BYTES);

namespace ostrel {

namespace {

using pk_span = std::span<const uint8_t, COMPACT_PUBLIC_KEY_BYTES>;
using sk_span = std::span<const uint8_t, COMPACT_SECRET_KEY_BYTES>;
using sig_span = std::span<const uint8_t, COMPACT_SIGNATURE_BYTES>;

template <class T>
void to_fft(poly& out, const T& coeffs) {
    for (size_t i = 0; i < N; i++) out[i] = static_cast<double>(coeffs[i]);
    FFT(out);
}

// a <- a / d slot by slot (plain values) with few inversions: in each of
// eight interleaved lanes (slots i = lane mod 8) the inverse of the product of
// the lane's slots, then each slot's inverse from the prefix products
// (Montgomery form throughout); the lanes keep the multiplier busy. All zero
// in a lane where some slot of d is zero.
void divide_slots(modq_poly& a, const modq_poly& d) {
    constexpr size_t L = 8;
    uint16_t dm[N], prefix[N];
    uint32_t acc[L];
    for (size_t k = 0; k < L; k++) acc[k] = MQ_R;  // 1 in Montgomery form
    for (size_t i = 0; i < N; i += L) {
        for (size_t k = 0; k < L; k++) {
            dm[i + k] = static_cast<uint16_t>(mq_montymul(d[i + k], MQ_R2));
            acc[k] = mq_montymul(acc[k], dm[i + k]);
            prefix[i + k] = static_cast<uint16_t>(acc[k]);
        }
    }
    uint32_t inv[L];
    for (size_t k = 0; k < L; k++) {
        inv[k] = mq_montymul(mq_div_12289(1, mq_montymul(acc[k], 1)), MQ_R2);
    }
    for (size_t i = N - L; i > 0; i -= L) {
        for (size_t k = 0; k < L; k++) {
            const uint32_t di = mq_montymul(inv[k], prefix[i - L + k]);  // 1/d_(i+k)
            inv[k] = mq_montymul(inv[k], dm[i + k]);  // 1/(product of the lane's earlier slots)
            a[i + k] = static_cast<uint16_t>(mq_montymul(a[i + k], di));
        }
    }
    for (size_t k = 0; k < L; k++) a[k] = static_cast<uint16_t>(mq_montymul(a[k], inv[k]));
    wipe_obj(dm);
    wipe_obj(prefix);
    wipe_obj(acc);
    wipe_obj(inv);
}

// f, g, F from the compact key, G = g*F/f modulo Q centred, the four FFT
// forms, then basis_check (which proves f*G - g*F = Q and fills `slots`).
bool compact_basis_load(secret_key& key, basis_slots& slots, sk_span sk) {
    bool ok = compact_secret_key_load(key.f_small, key.g_small, key.F_small, sk);
    modq_poly f, g, G;
    for (size_t i = 0; i < N; i++) {
        f[i] = static_cast<uint16_t>(mq_conv_small(key.f_small[i]));
        g[i] = static_cast<uint16_t>(mq_conv_small(key.g_small[i]));
        G[i] = static_cast<uint16_t>(mq_conv_small(key.F_small[i]));
    }
    mq_ntt_slots(f);
    mq_ntt_slots(g);
    mq_ntt_slots(G);
    ok &= no_zero_residue(f);
    mq_mul_slots(G, g);
    divide_slots(G, f);
    mq_intt_slots(G);
    for (size_t i = 0; i < N; i++) {
        const int32_t v = G[i];
        const int32_t c = v - static_cast<int32_t>(Q & -static_cast<uint32_t>(v > S_MAX));
        ok &= c >= -COMPACT_BIG_F_MAX && c <= COMPACT_BIG_F_MAX;
        key.G_small[i] = static_cast<int8_t>(c);
    }
    wipe_obj(f);
    wipe_obj(g);
    wipe_obj(G);
    to_fft(key.f_fft, key.f_small);
    to_fft(key.g_fft, key.g_small);
    to_fft(key.F_fft, key.F_small);
    to_fft(key.G_fft, key.G_small);
    ok &= basis_check(key, slots);
    return ok;
}

// h's coefficients from the raw public key (FFT form, rounded back exactly
// as raw verification rounds it).
bool raw_public_key_coefficients(modq_poly& h, const uint8_t* pk) {
    const uint8_t* body =
        raw_public_key_body(std::span<const uint8_t, PUBLIC_KEY_BYTES>(pk, PUBLIC_KEY_BYTES));
    if (body == nullptr) return false;
    poly t;
    poly_load_le(t, body);
    invFFT(t);
    int32_poly v;
    const bool ok = round_coefficients(v, t, 0, static_cast<int32_t>(Q) - 1);
    for (size_t i = 0; i < N; i++) h[i] = static_cast<uint16_t>(v[i]);
    return ok;
}

// s2 = c + s1*h modulo Q, centred (h in slot order), then the norm bound on
// (s1, s2) in integers: the arithmetic of raw verification.
bool s2_within_bound(int32_poly& s2, const poly& c, const modq_poly& h_slots,
                     const int32_poly& s1) {
    modq_poly t;
    to_residues(t, s1);
    mq_ntt_slots(t);
    mq_mul_slots(t, h_slots);
    mq_intt_slots(t);
    constexpr auto q = static_cast<int32_t>(Q);
    for (size_t i = 0; i < N; i++) {
        int32_t v = static_cast<int32_t>(t[i]) + static_cast<int32_t>(c[i]);
        v -= q & -static_cast<int32_t>(v >= q);
        s2[i] = v - (q & -static_cast<int32_t>(v > S_MAX));
    }
    return squared_norm(s1, s2) <= SQNORM_BOUND_INT;
}

// The point, s1 and s2 of a compact signature under a compact public key;
// false when anything is refused or the norm bound fails.
bool compact_check(int32_poly& s1, int32_poly& s2, sig_span sig, const point_hasher& mh,
                   pk_span pk) {
    if (sig[0] != COMPACT_SIGNATURE_HEADER) return false;
    modq_poly h;
    if (!compact_public_key_load(h, pk)) return false;
    if (!compact_s1_load(s1, sig.subspan<1 + SALT_BYTES, COMPACT_S1_BYTES>())) return false;
    mq_ntt_slots(h);
    poly c;
    point_hasher_finish(mh, sig.subspan<1, SALT_BYTES>(), c);
    return s2_within_bound(s2, c, h, s1);
}

// Signing stops after this many candidates in a row that do not fit (each
// one does with probability far above 0.999).
constexpr unsigned MAX_REDRAWS = 64;

}  // namespace

void compact_seed_generator(prng_state& out, std::span<const uint8_t, COMPACT_SEED_BYTES> seed) {
    constexpr size_t tag = sizeof COMPACT_SEED_DOMAIN - 1;
    uint8_t in[tag + COMPACT_SEED_BYTES];
    std::memcpy(in, COMPACT_SEED_DOMAIN, tag);
    std::memcpy(in + tag, seed.data(), COMPACT_SEED_BYTES);
    out = prng_state{};
    shake256(out.state.data(), 56, in, sizeof in);
    falcon_inner_prng_refill(out);
    wipe_obj(in);
}

[[gnu::noinline]] int compact_keypair_from(prng_state& rng,
                                           std::span<uint8_t, COMPACT_PUBLIC_KEY_BYTES> pk,
                                           std::span<uint8_t, COMPACT_SECRET_KEY_BYTES> sk) {
    secret_key key;
    public_key_buffer pub;
    alignas(8) uint8_t out[COMPACT_SECRET_KEY_BYTES];
    for (;;) {
        keygen_full(rng, key, pub);
        if (compact_secret_key_store(std::span<uint8_t, COMPACT_SECRET_KEY_BYTES>(out), key.f_small,
                                     key.g_small, key.F_small)) {
            break;
        }
    }
    std::memcpy(sk.data(), out, sizeof out);
    compact_public_key_store(pk, pub.h_modq);
    wipe_obj(out);
    wipe_obj(key);
    return 0;
}

[[gnu::noinline]] int compact_sign_hashed(std::span<uint8_t, COMPACT_SIGNATURE_BYTES> sig,
                                          const point_hasher& mh, sk_span sk, prng_state& rng,
                                          unsigned* redrawn) {
    secret_key key;
    basis_slots slots;
    signature_record rec;
    int32_poly s1;
    bool ok = false;
    alignas(8) uint8_t field[COMPACT_S1_BYTES];
    if (compact_basis_load(key, slots, sk) && precomp_checked(key, SIGNING_BOUNDS)) {
        for (unsigned k = 0; k < MAX_REDRAWS && !ok; k++) {
            if (!sign_checked(rng, mh, key, slots, rec)) break;
            // A candidate that passed the exact check holds integers within
            // range; it is dropped only when it does not fit the field.
            ok = round_coefficients(s1, rec.s1, -COMPACT_S1_MAX, COMPACT_S1_MAX) &&
                 compact_s1_store(std::span<uint8_t, COMPACT_S1_BYTES>(field), s1);
            if (!ok && redrawn != nullptr) ++*redrawn;
        }
    }
    if (ok) {
        sig[0] = COMPACT_SIGNATURE_HEADER;
        std::memcpy(sig.data() + 1, rec.salt.data(), SALT_BYTES);
        std::memcpy(sig.data() + 1 + SALT_BYTES, field, COMPACT_S1_BYTES);
    }
    wipe_obj(key);
    wipe_obj(slots);
    wipe_obj(rec);
    wipe_obj(s1);
    wipe_obj(field);
    return ok ? 0 : -1;
}

int compact_verify_hashed(sig_span sig, const point_hasher& mh, pk_span pk) {
    int32_poly s1, s2;
    return compact_check(s1, s2, sig, mh, pk) ? 0 : -1;
}

namespace {

int keypair(uint8_t* pk, uint8_t* sk, prng_state& rng) {
    return compact_keypair_from(
        rng, std::span<uint8_t, COMPACT_PUBLIC_KEY_BYTES>(pk, COMPACT_PUBLIC_KEY_BYTES),
        std::span<uint8_t, COMPACT_SECRET_KEY_BYTES>(sk, COMPACT_SECRET_KEY_BYTES));
}

[[gnu::noinline]] int public_key_of(uint8_t* pk, const uint8_t* sk) {
    secret_key key;
    basis_slots slots;
    int result = -1;
    if (compact_basis_load(key, slots, sk_span(sk, COMPACT_SECRET_KEY_BYTES))) {
        modq_poly h;
        alignas(8) uint8_t tmp[2 * N];
        if (falcon_inner_compute_public(h.data(), key.f_small.data(), key.g_small.data(), LOGN,
                                        tmp)) {
            compact_public_key_store(
                std::span<uint8_t, COMPACT_PUBLIC_KEY_BYTES>(pk, COMPACT_PUBLIC_KEY_BYTES), h);
            result = 0;
        }
        wipe(tmp, sizeof tmp);
    }
    wipe_obj(key);
    wipe_obj(slots);
    return result;
}

int pk_to_compact(uint8_t* cpk, const uint8_t* pk) {
    modq_poly h;
    if (!raw_public_key_coefficients(h, pk)) return -1;
    compact_public_key_store(
        std::span<uint8_t, COMPACT_PUBLIC_KEY_BYTES>(cpk, COMPACT_PUBLIC_KEY_BYTES), h);
    return 0;
}

int pk_to_raw(uint8_t* pk, const uint8_t* cpk) {
    modq_poly h;
    if (!compact_public_key_load(h, pk_span(cpk, COMPACT_PUBLIC_KEY_BYTES))) return -1;
    poly h_fft;
    to_fft(h_fft, h);
    raw_public_key_store(std::span<uint8_t, PUBLIC_KEY_BYTES>(pk, PUBLIC_KEY_BYTES), h_fft);
    return 0;
}

[[gnu::noinline]] int sk_to_compact(uint8_t* csk, const uint8_t* sk) {
    secret_key key;
    basis_slots slots;
    alignas(8) uint8_t out[COMPACT_SECRET_KEY_BYTES];
    const bool ok = raw_secret_key_load(
                        key, std::span<const uint8_t, SECRET_KEY_BYTES>(sk, SECRET_KEY_BYTES)) &&
                    basis_check(key, slots) &&
                    compact_secret_key_store(std::span<uint8_t, COMPACT_SECRET_KEY_BYTES>(out),
                                             key.f_small, key.g_small, key.F_small);
    if (ok) std::memcpy(csk, out, sizeof out);
    wipe_obj(out);
    wipe_obj(key);
    wipe_obj(slots);
    return ok ? 0 : -1;
}

[[gnu::noinline]] int sk_to_raw(uint8_t* sk, const uint8_t* csk) {
    secret_key key;
    basis_slots slots;
    const bool ok = compact_basis_load(key, slots, sk_span(csk, COMPACT_SECRET_KEY_BYTES));
    if (ok) raw_secret_key_store(std::span<uint8_t, SECRET_KEY_BYTES>(sk, SECRET_KEY_BYTES), key);
    wipe_obj(key);
    wipe_obj(slots);
    return ok ? 0 : -1;
}

// Raw detached signature -> compact: s1 and s2 rounded as raw verification
// rounds them, s2 required to be exactly c + s1*h (centred), the norm bound,
// then s1 into the field.
int sig_to_compact(uint8_t* csig, const uint8_t* sig, const uint8_t* m, size_t mlen,
                   const uint8_t* cpk) {
    const uint8_t* body = raw_signature_tail_body(
        std::span<const uint8_t, SIGNATURE_TAIL_BYTES>(sig + SALT_BYTES, SIGNATURE_TAIL_BYTES));
    if (body == nullptr) return -1;
    modq_poly h;
    if (!compact_public_key_load(h, pk_span(cpk, COMPACT_PUBLIC_KEY_BYTES))) return -1;
    int32_poly s1, s2, s2_raw;
    bool ok = round_to_integers_le(s1, body, INTEGER_TOLERANCE, -S_MAX, S_MAX);
    ok &= round_to_integers_le(s2_raw, body + POLY_BYTES, INTEGER_TOLERANCE, -S_MAX, S_MAX);
    if (!ok) return -1;
    mq_ntt_slots(h);
    point_hasher mh;
    hash_message(mh, m, mlen);
    poly c;
    point_hasher_finish(mh, std::span<const uint8_t, SALT_BYTES>(sig, SALT_BYTES), c);
    if (!s2_within_bound(s2, c, h, s1) || s2 != s2_raw) return -1;
    uint8_t field[COMPACT_S1_BYTES];
    if (!compact_s1_store(std::span<uint8_t, COMPACT_S1_BYTES>(field), s1)) return -1;
    csig[0] = COMPACT_SIGNATURE_HEADER;
    std::memcpy(csig + 1, sig, SALT_BYTES);
    std::memcpy(csig + 1 + SALT_BYTES, field, COMPACT_S1_BYTES);
    return 0;
}

int sig_to_raw(uint8_t* sig, const uint8_t* csig, const uint8_t* m, size_t mlen,
               const uint8_t* cpk) {
    point_hasher mh;
    hash_message(mh, m, mlen);
    int32_poly s1, s2;
    const sig_span in(csig, COMPACT_SIGNATURE_BYTES);
    if (!compact_check(s1, s2, in, mh, pk_span(cpk, COMPACT_PUBLIC_KEY_BYTES))) return -1;
    signature_record rec;
    for (size_t i = 0; i < N; i++) {
        rec.s1[i] = static_cast<double>(s1[i]);
        rec.s2[i] = static_cast<double>(s2[i]);
    }
    std::memcpy(rec.salt.data(), csig + 1, SALT_BYTES);
    raw_signature_store(std::span<uint8_t, SIGNATURE_BYTES>(sig, SIGNATURE_BYTES), rec);
    return 0;
}

}  // namespace

int compact_sign_final(sign_stream& s, std::span<unsigned char, OSTREL_COMPACT_BYTES> sig,
                       std::span<const unsigned char, OSTREL_COMPACT_SECRETKEYBYTES> sk) {
    if (!stack_allows(STACK_NEED_SIGN)) return -1;
    prng_state* rng = api_generator();
    if (rng == nullptr) return -1;
    return compact_sign_hashed(sig, stream_hasher(s), sk, *rng);
}

int compact_verify_final(verify_stream& s, std::span<const unsigned char, OSTREL_COMPACT_BYTES> sig,
                         std::span<const unsigned char, OSTREL_COMPACT_PUBLICKEYBYTES> pk) {
    return compact_verify_hashed(sig, stream_hasher(s), pk);
}

}  // namespace ostrel

extern "C" {

int ostrel_compact_keypair(unsigned char* pk, unsigned char* sk) {
    if (!ostrel::stack_allows(ostrel::STACK_NEED_KEYPAIR)) return -1;
    ostrel::prng_state* rng = ostrel::api_generator();
    if (rng == nullptr) return -1;
    return ostrel::keypair(pk, sk, *rng);
}

int ostrel_compact_keypair_from_seed(unsigned char* pk, unsigned char* sk,
                                     const unsigned char* seed) {
    if (!ostrel::stack_allows(ostrel::STACK_NEED_KEYPAIR)) return -1;
    ostrel::prng_state rng;
    ostrel::compact_seed_generator(rng, std::span<const uint8_t, ostrel::COMPACT_SEED_BYTES>(
                                            seed, ostrel::COMPACT_SEED_BYTES));
    const int r = ostrel::keypair(pk, sk, rng);
    ostrel::wipe_obj(rng);
    return r;
}

int ostrel_compact_pubkey(unsigned char* pk, const unsigned char* sk) {
    if (!ostrel::stack_allows(ostrel::STACK_NEED_PUBKEY)) return -1;
    return ostrel::public_key_of(pk, sk);
}

int ostrel_compact_sign(unsigned char* sig, size_t* siglen, const unsigned char* m, size_t mlen,
                        const unsigned char* sk) {
    if (!ostrel::stack_allows(ostrel::STACK_NEED_SIGN)) return -1;
    ostrel::prng_state* rng = ostrel::api_generator();
    if (rng == nullptr) return -1;
    ostrel::point_hasher mh;
    ostrel::hash_message(mh, m, mlen);
    const int r = ostrel::compact_sign_hashed(
        std::span<uint8_t, ostrel::COMPACT_SIGNATURE_BYTES>(sig, ostrel::COMPACT_SIGNATURE_BYTES),
        mh, ostrel::sk_span(sk, ostrel::COMPACT_SECRET_KEY_BYTES), *rng);
    if (r == 0) *siglen = ostrel::COMPACT_SIGNATURE_BYTES;
    return r;
}

int ostrel_compact_verify(const unsigned char* sig, size_t siglen, const unsigned char* m,
                          size_t mlen, const unsigned char* pk) {
    if (siglen != ostrel::COMPACT_SIGNATURE_BYTES) return -1;
    ostrel::point_hasher mh;
    ostrel::hash_message(mh, m, mlen);
    return ostrel::compact_verify_hashed(ostrel::sig_span(sig, ostrel::COMPACT_SIGNATURE_BYTES), mh,
                                         ostrel::pk_span(pk, ostrel::COMPACT_PUBLIC_KEY_BYTES));
}

int ostrel_pk_to_compact(unsigned char* cpk, const unsigned char* pk) {
    return ostrel::pk_to_compact(cpk, pk);
}

int ostrel_pk_to_raw(unsigned char* pk, const unsigned char* cpk) {
    return ostrel::pk_to_raw(pk, cpk);
}

int ostrel_sk_to_compact(unsigned char* csk, const unsigned char* sk) {
    if (!ostrel::stack_allows(ostrel::STACK_NEED_PUBKEY)) return -1;
    return ostrel::sk_to_compact(csk, sk);
}

int ostrel_sk_to_raw(unsigned char* sk, const unsigned char* csk) {
    if (!ostrel::stack_allows(ostrel::STACK_NEED_PUBKEY)) return -1;
    return ostrel::sk_to_raw(sk, csk);
}

int ostrel_sig_to_compact(unsigned char* csig, const unsigned char* sig, const unsigned char* m,
                          size_t mlen, const unsigned char* cpk) {
    return ostrel::sig_to_compact(csig, sig, m, mlen, cpk);
}

int ostrel_sig_to_raw(unsigned char* sig, const unsigned char* csig, const unsigned char* m,
                      size_t mlen, const unsigned char* cpk) {
    return ostrel::sig_to_raw(sig, csig, m, mlen, cpk);
}

}  // extern "C"

#include "api/sign_api.h"

#include <cstdio>
#include <cstring>

#include "hash/hash.h"
#include "keygen/keygen.h"
#include "poly/poly.h"
#include "sign/sign.h"

namespace ostrel {

namespace {

constexpr size_t POLY_BYTES = N * sizeof(double);

// Polynomials travel as the raw little-endian IEEE-754 bytes of each entry,
// so the bit patterns (signs of zeros included) survive unchanged.
void store_poly(uint8_t* out, const poly& p) {
    for (size_t i = 0; i < N; i++) {
        uint64_t bits;
        std::memcpy(&bits, &p[i], 8);
        store_le64(out + 8 * i, bits);
    }
}

void load_poly(poly& p, const uint8_t* in) {
    for (size_t i = 0; i < N; i++) {
        const uint64_t bits = load_le64(in + 8 * i);
        std::memcpy(&p[i], &bits, 8);
    }
}

// A caller that never chose a generator state must not run from the fixed
// all-zero start state (every such process would make the same key), so the
// generator is seeded from the operating system first.
bool ensure_generator_seeded() {
    return scheme_prng_is_selected() || scheme_prng_seed_from_os() == 0;
}

}  // namespace

int api_keypair(uint8_t* pk, uint8_t* sk) {
    if (!ensure_generator_seeded()) {
        return -1;
    }
    std::printf("Hello world, signature is my Ostrel- %u\n", N);

    secret_key key;
    public_key_buffer pub;
    keygen_full(key, pub);

    pk[0] = PUBLIC_KEY_HEADER;
    store_poly(pk + 1, pub.h_fft);
    sk[0] = SECRET_KEY_HEADER;
    store_poly(sk + 1, key.f_fft);
    store_poly(sk + 1 + POLY_BYTES, key.g_fft);
    store_poly(sk + 1 + 2 * POLY_BYTES, key.F_fft);
    store_poly(sk + 1 + 3 * POLY_BYTES, key.G_fft);

    wipe_obj(key);
    return 0;
}

int api_sign(uint8_t* sm, unsigned long long* smlen, const uint8_t* m, unsigned long long mlen,
             const uint8_t* sk) {
    if (sk[0] != SECRET_KEY_HEADER || mlen > ~0ULL - SIGNATURE_BYTES) {
        return -1;
    }
    if (!ensure_generator_seeded()) {
        return -1;
    }

    int result = -1;
    secret_key key;
    basis_slots slots;
    signature_record sig;
    load_poly(key.f_fft, sk + 1);
    load_poly(key.g_fft, sk + 1 + POLY_BYTES);
    load_poly(key.F_fft, sk + 1 + 2 * POLY_BYTES);
    load_poly(key.G_fft, sk + 1 + 3 * POLY_BYTES);

    // Only a proven basis is signed with: damaged key bytes could otherwise
    // give signatures that do not verify, NaN widths (the sampler would
    // never accept) or huge centres. Each signature is also checked exactly
    // against the basis before it leaves.
    if (basis_check(key, slots)) {
        precomp_GSO(key);
        precomp_sigma(key);
        precomp_beta_hat(key);
        if (precomp_is_sane(key) && sign_checked(m, static_cast<size_t>(mlen), key, slots, sig)) {
            // The message moves first so that m may overlap sm (even sm == m).
            if (mlen != 0) {
                std::memmove(sm + SALT_BYTES, m, static_cast<size_t>(mlen));
            }
            std::memcpy(sm, sig.salt.data(), SALT_BYTES);
            sm[SALT_BYTES + mlen] = SIGNED_MESSAGE_SEPARATOR;
            store_poly(sm + SALT_BYTES + mlen + 1, sig.s1);
            store_poly(sm + SALT_BYTES + mlen + 1 + POLY_BYTES, sig.s2);
            *smlen = mlen + SIGNATURE_BYTES;
            result = 0;
        }
    }

    wipe_obj(key);
    wipe_obj(slots);
    wipe_obj(sig);
    return result;
}

int api_open(uint8_t* m, unsigned long long* mlen, const uint8_t* sm, unsigned long long smlen,
             const uint8_t* pk) {
    if (pk[0] != PUBLIC_KEY_HEADER || smlen < SIGNATURE_BYTES) {
        return -1;
    }
    const size_t n = static_cast<size_t>(smlen - SIGNATURE_BYTES);
    // Every byte counts: the separator too.
    if (sm[SALT_BYTES + n] != SIGNED_MESSAGE_SEPARATOR) {
        return -1;
    }

    poly h_fft;
    signature_record sig;
    load_poly(h_fft, pk + 1);
    std::memcpy(sig.salt.data(), sm, SALT_BYTES);
    load_poly(sig.s1, sm + smlen - 2 * POLY_BYTES);
    load_poly(sig.s2, sm + smlen - POLY_BYTES);

    if (verify(sm + SALT_BYTES, n, h_fft, sig) == 0) {
        return -1;
    }
    if (n != 0) {
        std::memmove(m, sm + SALT_BYTES, n);
    }
    *mlen = n;
    return 0;
}

}  // namespace ostrel

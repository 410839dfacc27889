#include "api/sign_api.h"

#include <cstring>
#include <new>

#include "hash/hash.h"
#include "keygen/keygen.h"
#include "poly/poly.h"
#include "sign/sign.h"

namespace ostrel {

namespace {

void load_basis(secret_key& key, const uint8_t* sk) {
    poly_load_le(key.f_fft, sk + 1);
    poly_load_le(key.g_fft, sk + 1 + POLY_BYTES);
    poly_load_le(key.F_fft, sk + 1 + 2 * POLY_BYTES);
    poly_load_le(key.G_fft, sk + 1 + 3 * POLY_BYTES);
}

// salt, separator, s1, s2: the signed message with the message cut out.
void store_detached(uint8_t* out, const signature_record& sig) {
    std::memcpy(out, sig.salt.data(), SALT_BYTES);
    out[SALT_BYTES] = SIGNED_MESSAGE_SEPARATOR;
    poly_store_le(out + SALT_BYTES + 1, sig.s1);
    poly_store_le(out + SALT_BYTES + 1 + POLY_BYTES, sig.s2);
}

// The signature record for the message absorbed into mh, or false when the
// key is refused or the generator cannot be seeded. Only a proven basis is
// signed with: damaged key bytes could otherwise give signatures that do not
// verify, NaN widths (the sampler would never accept) or huge centres. Each
// signature is also checked exactly against the basis before it leaves. On
// success sig is the signature, which is public; on failure it may hold a
// rejected candidate and is wiped here.
bool sign_record(signature_record& sig, const point_hasher& mh, const uint8_t* sk) {
    if (sk[0] != SECRET_KEY_HEADER) return false;
    prng_state* rng = api_generator();
    if (rng == nullptr) return false;

    bool ok = false;
    secret_key key;
    basis_slots slots;
    load_basis(key, sk);
    if (basis_check(key, slots)) {
        ok = precomp_checked(key, SIGNING_BOUNDS) && sign_checked(*rng, mh, key, slots, sig);
        if (!ok) wipe_obj(sig);
    }
    wipe_obj(key);
    wipe_obj(slots);
    return ok;
}

// Exact verification for the message absorbed into mh of a signature given
// as its salt and its tail (separator, s1, s2), which a signed message keeps
// apart: every byte counts, the separator too.
bool verify_parts(const uint8_t* salt, const uint8_t* tail, const point_hasher& mh,
                  const uint8_t* pk) {
    if (pk[0] != PUBLIC_KEY_HEADER || tail[0] != SIGNED_MESSAGE_SEPARATOR) return false;
    // s1, s2 and h are read where they lie, with no copies into records.
    public_key_slots pks;
    if (!public_key_prepare_le(pks, pk + 1)) return false;
    std::array<uint8_t, SALT_BYTES> salt_copy;
    std::memcpy(salt_copy.data(), salt, SALT_BYTES);
    poly c;
    point_hasher_finish(mh, salt_copy, c);
    return verify_point_le(c, pks, tail + 1, tail + 1 + POLY_BYTES) == 1;
}

bool verify_detached(const uint8_t* sig_bytes, const point_hasher& mh, const uint8_t* pk) {
    return verify_parts(sig_bytes, sig_bytes + SALT_BYTES, mh, pk);
}

void hash_message(point_hasher& mh, const uint8_t* m, unsigned long long mlen) {
    point_hasher_init(mh);
    point_hasher_update(mh, m, static_cast<size_t>(mlen));
}

// The internal stream states live in the public records' opaque storage.
struct stream_state {
    point_hasher mh;
};
static_assert(sizeof(stream_state) <= sizeof(sign_stream::opaque));
static_assert(alignof(stream_state) <= alignof(sign_stream));
static_assert(sizeof(sign_stream) == sizeof(verify_stream));

// The init calls start the state in the storage; the others reach it there.
template <class S>
stream_state& start_state(S& s) {
    return *::new (static_cast<void*>(s.opaque)) stream_state;
}

template <class S>
stream_state& state_of(S& s) {
    return *std::launder(reinterpret_cast<stream_state*>(s.opaque));
}

}  // namespace

int api_keypair(uint8_t* pk, uint8_t* sk) {
    prng_state* rng = api_generator();
    if (rng == nullptr) return -1;

    secret_key key;
    public_key_buffer pub;
    keygen_full(*rng, key, pub);

    pk[0] = PUBLIC_KEY_HEADER;
    poly_store_le(pk + 1, pub.h_fft);
    sk[0] = SECRET_KEY_HEADER;
    poly_store_le(sk + 1, key.f_fft);
    poly_store_le(sk + 1 + POLY_BYTES, key.g_fft);
    poly_store_le(sk + 1 + 2 * POLY_BYTES, key.F_fft);
    poly_store_le(sk + 1 + 3 * POLY_BYTES, key.G_fft);

    wipe_obj(key);
    return 0;
}

int api_public_key(uint8_t* pk, const uint8_t* sk) {
    if (sk[0] != SECRET_KEY_HEADER) return -1;
    secret_key key;
    basis_slots slots;
    load_basis(key, sk);
    int result = -1;
    // h = g/f from the proven integer basis, then in FFT form over its
    // residues in [0, Q): the very bytes key generation wrote.
    if (basis_check(key, slots)) {
        modq_poly h;
        alignas(8) uint8_t tmp[2 * N];
        if (falcon_inner_compute_public(h.data(), key.f_small.data(), key.g_small.data(), LOGN,
                                        tmp)) {
            poly h_fft;
            for (size_t i = 0; i < N; i++) h_fft[i] = static_cast<double>(h[i]);
            FFT(h_fft);
            pk[0] = PUBLIC_KEY_HEADER;
            poly_store_le(pk + 1, h_fft);
            result = 0;
        }
        wipe(tmp, sizeof tmp);
    }
    wipe_obj(key);
    wipe_obj(slots);
    return result;
}

int api_sign(uint8_t* sm, unsigned long long* smlen, const uint8_t* m, unsigned long long mlen,
             const uint8_t* sk) {
    if (mlen > ~0ULL - SIGNATURE_BYTES) return -1;
    point_hasher mh;
    hash_message(mh, m, mlen);
    signature_record sig;
    const bool ok = sign_record(sig, mh, sk);
    if (ok) {
        // The message moves first so that m may overlap sm (even sm == m).
        if (mlen != 0) std::memmove(sm + SALT_BYTES, m, static_cast<size_t>(mlen));
        std::memcpy(sm, sig.salt.data(), SALT_BYTES);
        uint8_t* tail = sm + SALT_BYTES + mlen;
        tail[0] = SIGNED_MESSAGE_SEPARATOR;
        poly_store_le(tail + 1, sig.s1);
        poly_store_le(tail + 1 + POLY_BYTES, sig.s2);
        *smlen = mlen + SIGNATURE_BYTES;
    }
    return ok ? 0 : -1;
}

int api_open(uint8_t* m, unsigned long long* mlen, const uint8_t* sm, unsigned long long smlen,
             const uint8_t* pk) {
    if (pk[0] != PUBLIC_KEY_HEADER || smlen < SIGNATURE_BYTES) return -1;
    const size_t n = static_cast<size_t>(smlen - SIGNATURE_BYTES);
    // The detached form is the signed message with the message cut out.
    point_hasher mh;
    hash_message(mh, sm + SALT_BYTES, n);
    if (!verify_parts(sm, sm + SALT_BYTES + n, mh, pk)) return -1;
    if (n != 0) std::memmove(m, sm + SALT_BYTES, n);
    *mlen = n;
    return 0;
}

int api_signature(uint8_t* sig, size_t* siglen, const uint8_t* m, size_t mlen, const uint8_t* sk) {
    point_hasher mh;
    hash_message(mh, m, mlen);
    signature_record rec;
    const bool ok = sign_record(rec, mh, sk);
    if (ok) {
        store_detached(sig, rec);
        *siglen = SIGNATURE_BYTES;
    }
    return ok ? 0 : -1;
}

int api_verify(const uint8_t* sig, size_t siglen, const uint8_t* m, size_t mlen,
               const uint8_t* pk) {
    if (siglen != SIGNATURE_BYTES) return -1;
    point_hasher mh;
    hash_message(mh, m, mlen);
    return verify_detached(sig, mh, pk) ? 0 : -1;
}

void sign_init(sign_stream& s) {
    point_hasher_init(start_state(s).mh);
}

void sign_update(sign_stream& s, std::span<const unsigned char> chunk) {
    point_hasher_update(state_of(s).mh, chunk.data(), chunk.size());
}

int sign_final(sign_stream& s, std::span<unsigned char, SIGNATURE_BYTES> sig,
               std::span<const unsigned char, SECRET_KEY_BYTES> sk) {
    signature_record rec;
    const bool ok = sign_record(rec, state_of(s).mh, sk.data());
    if (ok) store_detached(sig.data(), rec);
    return ok ? 0 : -1;
}

void verify_init(verify_stream& s) {
    point_hasher_init(start_state(s).mh);
}

void verify_update(verify_stream& s, std::span<const unsigned char> chunk) {
    point_hasher_update(state_of(s).mh, chunk.data(), chunk.size());
}

int verify_final(verify_stream& s, std::span<const unsigned char, SIGNATURE_BYTES> sig,
                 std::span<const unsigned char, PUBLIC_KEY_BYTES> pk) {
    return verify_detached(sig.data(), state_of(s).mh, pk.data()) ? 0 : -1;
}

}  // namespace ostrel

#include "api/sign_api.h"

#include <cstring>
#include <new>

#include "api/stack_guard.h"
#include "hash/thread_rng.h"
#include "keygen/keygen.h"
#include "poly/fft.h"
#include "poly/modq.h"
#include "sign/sign.h"
#include "wire/wire.h"

namespace ostrel {

namespace {

std::span<const uint8_t, SECRET_KEY_BYTES> sk_bytes(const uint8_t* sk) {
    return std::span<const uint8_t, SECRET_KEY_BYTES>(sk, SECRET_KEY_BYTES);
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
    if (raw_secret_key_load(key, sk_bytes(sk)) && basis_check(key, slots)) {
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
    const uint8_t* h =
        raw_public_key_body(std::span<const uint8_t, PUBLIC_KEY_BYTES>(pk, PUBLIC_KEY_BYTES));
    if (h == nullptr) return false;
    // h is read where it lies, with no copy into a record.
    public_key_slots pks;
    return public_key_prepare_le(pks, h) && verify_parts_slots(salt, tail, mh, pks);
}

bool verify_detached(const uint8_t* sig_bytes, const point_hasher& mh, const uint8_t* pk) {
    return verify_parts(sig_bytes, sig_bytes + SALT_BYTES, mh, pk);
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

template <class S>
const stream_state& state_of(const S& s) {
    return *std::launder(reinterpret_cast<const stream_state*>(s.opaque));
}

// The bodies of the calls that check the stack: kept out of line, so that
// their large frames are only entered once the check has passed.
[[gnu::noinline]] int keypair_body(uint8_t* pk, uint8_t* sk) {
    prng_state* rng = api_generator();
    if (rng == nullptr) return -1;

    secret_key key;
    public_key_buffer pub;
    keygen_full(*rng, key, pub);

    raw_public_key_store(std::span<uint8_t, PUBLIC_KEY_BYTES>(pk, PUBLIC_KEY_BYTES), pub.h_fft);
    raw_secret_key_store(std::span<uint8_t, SECRET_KEY_BYTES>(sk, SECRET_KEY_BYTES), key);

    wipe_obj(key);
    return 0;
}

[[gnu::noinline]] int public_key_body(uint8_t* pk, const uint8_t* sk) {
    secret_key key;
    basis_slots slots;
    int result = -1;
    // h = g/f from the proven integer basis, then in FFT form over its
    // residues in [0, Q): the very bytes key generation wrote.
    if (raw_secret_key_load(key, sk_bytes(sk)) && basis_check(key, slots)) {
        modq_poly h;
        alignas(8) uint8_t tmp[2 * N];
        if (falcon_inner_compute_public(h.data(), key.f_small.data(), key.g_small.data(), LOGN,
                                        tmp)) {
            poly h_fft;
            for (size_t i = 0; i < N; i++) h_fft[i] = static_cast<double>(h[i]);
            FFT(h_fft);
            raw_public_key_store(std::span<uint8_t, PUBLIC_KEY_BYTES>(pk, PUBLIC_KEY_BYTES), h_fft);
            result = 0;
        }
        wipe(tmp, sizeof tmp);
    }
    wipe_obj(key);
    wipe_obj(slots);
    return result;
}

[[gnu::noinline]] int sign_body(uint8_t* sm, unsigned long long* smlen, const uint8_t* m,
                                unsigned long long mlen, const uint8_t* sk) {
    point_hasher mh;
    hash_message(mh, m, static_cast<size_t>(mlen));
    signature_record sig;
    const bool ok = sign_record(sig, mh, sk);
    if (ok) signed_message_store(sm, smlen, m, mlen, sig);
    return ok ? 0 : -1;
}

[[gnu::noinline]] int signature_body(uint8_t* sig, size_t* siglen, const uint8_t* m, size_t mlen,
                                     const uint8_t* sk) {
    point_hasher mh;
    hash_message(mh, m, mlen);
    signature_record rec;
    const bool ok = sign_record(rec, mh, sk);
    if (ok) {
        raw_signature_store(std::span<uint8_t, SIGNATURE_BYTES>(sig, SIGNATURE_BYTES), rec);
        *siglen = SIGNATURE_BYTES;
    }
    return ok ? 0 : -1;
}

[[gnu::noinline]] int sign_final_body(sign_stream& s, std::span<unsigned char, SIGNATURE_BYTES> sig,
                                      std::span<const unsigned char, SECRET_KEY_BYTES> sk) {
    signature_record rec;
    const bool ok = sign_record(rec, state_of(s).mh, sk.data());
    if (ok) raw_signature_store(sig, rec);
    return ok ? 0 : -1;
}

}  // namespace

void hash_message(point_hasher& mh, const uint8_t* m, size_t mlen) {
    point_hasher_init(mh);
    point_hasher_update(mh, m, mlen);
}

const point_hasher& stream_hasher(const sign_stream& s) {
    return state_of(s).mh;
}

const point_hasher& stream_hasher(const verify_stream& s) {
    return state_of(s).mh;
}

bool verify_parts_slots(const uint8_t* salt, const uint8_t* tail, const point_hasher& mh,
                        const public_key_slots& pk) {
    const uint8_t* s1 = raw_signature_tail_body(
        std::span<const uint8_t, SIGNATURE_TAIL_BYTES>(tail, SIGNATURE_TAIL_BYTES));
    if (s1 == nullptr) return false;
    // s1 and s2 are read where they lie.
    std::array<uint8_t, SALT_BYTES> salt_copy;
    std::memcpy(salt_copy.data(), salt, SALT_BYTES);
    poly c;
    point_hasher_finish(mh, salt_copy, c);
    return verify_point_le(c, pk, s1, s1 + POLY_BYTES) == 1;
}

void signed_message_store(uint8_t* sm, unsigned long long* smlen, const uint8_t* m,
                          unsigned long long mlen, const signature_record& sig) {
    // The message moves first so that m may overlap sm.
    if (mlen != 0) std::memmove(sm + SALT_BYTES, m, static_cast<size_t>(mlen));
    std::memcpy(sm, sig.salt.data(), SALT_BYTES);
    raw_signature_tail_store(
        std::span<uint8_t, SIGNATURE_TAIL_BYTES>(sm + SALT_BYTES + mlen, SIGNATURE_TAIL_BYTES),
        sig);
    *smlen = mlen + SIGNATURE_BYTES;
}

int api_keypair(uint8_t* pk, uint8_t* sk) {
    return stack_allows(STACK_NEED_KEYPAIR) ? keypair_body(pk, sk) : -1;
}

int api_public_key(uint8_t* pk, const uint8_t* sk) {
    return stack_allows(STACK_NEED_PUBKEY) ? public_key_body(pk, sk) : -1;
}

int api_sign(uint8_t* sm, unsigned long long* smlen, const uint8_t* m, unsigned long long mlen,
             const uint8_t* sk) {
    if (mlen > ~0ULL - SIGNATURE_BYTES || !stack_allows(STACK_NEED_SIGN)) return -1;
    return sign_body(sm, smlen, m, mlen, sk);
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
    return stack_allows(STACK_NEED_SIGN) ? signature_body(sig, siglen, m, mlen, sk) : -1;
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
    if (!stack_allows(STACK_NEED_SIGN)) return -1;
    return sign_final_body(s, sig, sk);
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

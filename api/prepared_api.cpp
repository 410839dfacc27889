// Prepared keys: a secret key unpacked, proven (basis_check) and
// precomputed once, or a public key rounded into slot form once, kept in
// memory the caller provides. Signing then runs only the part of the
// stateless call that draws from the generator (sign_checked, on the same
// records), so its bytes are those of the stateless call.
#include "api/prepared_api.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "api/prepared.h"
#include "api/sign_api.h"
#include "hash/thread_rng.h"
#include "keygen/keygen.h"
#include "poly/types.h"
#include "sign/sign.h"
#include "wire/wire.h"

namespace ostrel {

namespace {

// The first word of a filled object names its kind; anything else (zeros
// after a wipe, another kind, stray bytes) is refused.
inline constexpr uint64_t SECRET_TAG = 0x3179656b53727473ULL;
inline constexpr uint64_t PUBLIC_TAG = 0x3179656b50727473ULL;

struct prepared_secret {
    uint64_t tag;
    uint8_t pad[56];  // the key record starts on a cache line
    secret_key key;
    basis_slots slots;
};

struct prepared_public {
    uint64_t tag;
    public_key_slots pk;
};

static_assert(sizeof(prepared_secret) <= OSTREL_PREPARED_SECRETKEYBYTES);
static_assert(sizeof(prepared_public) <= OSTREL_PREPARED_PUBLICKEYBYTES);
static_assert(alignof(prepared_secret) <= OSTREL_PREPARED_ALIGN);
static_assert(alignof(prepared_public) <= OSTREL_PREPARED_ALIGN);
static_assert(offsetof(prepared_secret, key) % 64 == 0);

bool aligned(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % OSTREL_PREPARED_ALIGN == 0;
}

uint64_t tag_at(const void* p) {
    uint64_t tag;
    std::memcpy(&tag, p, sizeof tag);
    return tag;
}

// The object at p when p holds one of type T, else null.
template <class T>
const T* filled(const void* p, uint64_t tag) {
    if (p == nullptr || !aligned(p) || tag_at(p) != tag) return nullptr;
    return std::launder(static_cast<const T*>(p));
}

// sign_record of sign_api.cpp after its key steps: the same generator, the
// same sign_checked on the same records.
bool sign_record(signature_record& sig, const point_hasher& mh, const void* prepared) {
    const prepared_secret* ps = filled<prepared_secret>(prepared, SECRET_TAG);
    if (ps == nullptr) return false;
    prng_state* rng = api_generator();
    if (rng == nullptr) return false;
    const bool ok = sign_checked(*rng, mh, ps->key, ps->slots, sig);
    if (!ok) wipe_obj(sig);
    return ok;
}

int api_prepare_secret_key(void* prepared, const unsigned char* sk) {
    if (prepared == nullptr || !aligned(prepared)) return -1;
    // Every field signing reads is written below (the Gram-Schmidt fields,
    // which it does not read, are left as they are, as on the stateless
    // call's stack); the tag stays clear until the key is proven.
    prepared_secret* ps = ::new (prepared) prepared_secret;
    ps->tag = 0;
    const std::span<const uint8_t, SECRET_KEY_BYTES> in(sk, SECRET_KEY_BYTES);
    // The key steps of the stateless call, in its order.
    const bool ok = raw_secret_key_load(ps->key, in) && basis_check(ps->key, ps->slots) &&
                    precomp_checked(ps->key, SIGNING_BOUNDS);
    if (!ok) {
        wipe(prepared, OSTREL_PREPARED_SECRETKEYBYTES);
        return -1;
    }
    ps->tag = SECRET_TAG;
    return 0;
}

// The bodies of the signing calls, entered only once the stack check has
// passed (out of line, so their frames are not part of the caller's).
[[gnu::noinline]] int sign_body(unsigned char* sm, unsigned long long* smlen,
                                const unsigned char* m, unsigned long long mlen,
                                const void* prepared) {
    point_hasher mh;
    hash_message(mh, m, static_cast<size_t>(mlen));
    signature_record sig;
    const bool ok = sign_record(sig, mh, prepared);
    if (ok) signed_message_store(sm, smlen, m, mlen, sig);
    return ok ? 0 : -1;
}

[[gnu::noinline]] int signature_body(unsigned char* sig, size_t* siglen, const unsigned char* m,
                                     size_t mlen, const void* prepared) {
    point_hasher mh;
    hash_message(mh, m, mlen);
    signature_record rec;
    const bool ok = sign_record(rec, mh, prepared);
    if (ok) {
        raw_signature_store(std::span<uint8_t, SIGNATURE_BYTES>(sig, SIGNATURE_BYTES), rec);
        *siglen = SIGNATURE_BYTES;
    }
    return ok ? 0 : -1;
}

[[gnu::noinline]] int sign_final_body(sign_stream& s, std::span<unsigned char, CRYPTO_BYTES> sig,
                                      const void* prepared) {
    signature_record rec;
    const bool ok = sign_record(rec, stream_hasher(s), prepared);
    if (ok) raw_signature_store(sig, rec);
    return ok ? 0 : -1;
}

int api_sign_prepared(unsigned char* sm, unsigned long long* smlen, const unsigned char* m,
                      unsigned long long mlen, const void* prepared) {
    if (mlen > ~0ULL - SIGNATURE_BYTES || !stack_allows(STACK_NEED_SIGN_PREPARED)) return -1;
    return sign_body(sm, smlen, m, mlen, prepared);
}

int api_signature_prepared(unsigned char* sig, size_t* siglen, const unsigned char* m, size_t mlen,
                           const void* prepared) {
    return stack_allows(STACK_NEED_SIGN_PREPARED) ? signature_body(sig, siglen, m, mlen, prepared)
                                                  : -1;
}

void api_wipe_prepared_secret_key(void* prepared) {
    if (prepared != nullptr) wipe(prepared, OSTREL_PREPARED_SECRETKEYBYTES);
}

int api_prepare_public_key(void* prepared, const unsigned char* pk) {
    if (prepared == nullptr || !aligned(prepared)) return -1;
    prepared_public* pp = ::new (prepared) prepared_public;
    pp->tag = 0;
    const uint8_t* h =
        raw_public_key_body(std::span<const uint8_t, PUBLIC_KEY_BYTES>(pk, PUBLIC_KEY_BYTES));
    if (h == nullptr || !public_key_prepare_le(pp->pk, h)) {
        std::memset(prepared, 0, OSTREL_PREPARED_PUBLICKEYBYTES);
        return -1;
    }
    pp->tag = PUBLIC_TAG;
    return 0;
}

int api_open_prepared(unsigned char* m, unsigned long long* mlen, const unsigned char* sm,
                      unsigned long long smlen, const void* prepared) {
    const prepared_public* pp = filled<prepared_public>(prepared, PUBLIC_TAG);
    if (pp == nullptr || smlen < SIGNATURE_BYTES) return -1;
    const size_t n = static_cast<size_t>(smlen - SIGNATURE_BYTES);
    point_hasher mh;
    hash_message(mh, sm + SALT_BYTES, n);
    if (!verify_parts_slots(sm, sm + SALT_BYTES + n, mh, pp->pk)) return -1;
    if (n != 0) std::memmove(m, sm + SALT_BYTES, n);
    *mlen = n;
    return 0;
}

int api_verify_prepared(const unsigned char* sig, size_t siglen, const unsigned char* m,
                        size_t mlen, const void* prepared) {
    const prepared_public* pp = filled<prepared_public>(prepared, PUBLIC_TAG);
    if (pp == nullptr || siglen != SIGNATURE_BYTES) return -1;
    point_hasher mh;
    hash_message(mh, m, mlen);
    return verify_parts_slots(sig, sig + SALT_BYTES, mh, pp->pk) ? 0 : -1;
}

}  // namespace

int sign_final(sign_stream& s, std::span<unsigned char, CRYPTO_BYTES> sig,
               const prepared_secret_key& key) {
    if (!stack_allows(STACK_NEED_SIGN_PREPARED)) return -1;
    return sign_final_body(s, sig, key.c_object());
}

int verify_final(verify_stream& s, std::span<const unsigned char, CRYPTO_BYTES> sig,
                 const prepared_public_key& key) {
    const prepared_public* pp = filled<prepared_public>(key.c_object(), PUBLIC_TAG);
    if (pp == nullptr) return -1;
    return verify_parts_slots(sig.data(), sig.data() + SALT_BYTES, stream_hasher(s), pp->pk) ? 0
                                                                                             : -1;
}

}  // namespace ostrel

extern "C" {

int ostrel_prepare_secret_key(void* prepared, const unsigned char* sk) {
    return ostrel::api_prepare_secret_key(prepared, sk);
}

int ostrel_sign_prepared(unsigned char* sm, unsigned long long* smlen, const unsigned char* m,
                         unsigned long long mlen, const void* prepared) {
    return ostrel::api_sign_prepared(sm, smlen, m, mlen, prepared);
}

int ostrel_signature_prepared(unsigned char* sig, size_t* siglen, const unsigned char* m,
                              size_t mlen, const void* prepared) {
    return ostrel::api_signature_prepared(sig, siglen, m, mlen, prepared);
}

void ostrel_wipe_prepared_secret_key(void* prepared) {
    ostrel::api_wipe_prepared_secret_key(prepared);
}

int ostrel_prepare_public_key(void* prepared, const unsigned char* pk) {
    return ostrel::api_prepare_public_key(prepared, pk);
}

int ostrel_open_prepared(unsigned char* m, unsigned long long* mlen, const unsigned char* sm,
                         unsigned long long smlen, const void* prepared) {
    return ostrel::api_open_prepared(m, mlen, sm, smlen, prepared);
}

int ostrel_verify_prepared(const unsigned char* sig, size_t siglen, const unsigned char* m,
                           size_t mlen, const void* prepared) {
    return ostrel::api_verify_prepared(sig, siglen, m, mlen, prepared);
}

}  // extern "C"

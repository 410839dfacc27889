// Namespaced implementation of the signature calls over the byte layouts of
// wire/wire.h. The C entry points in api.cpp forward here; the streaming
// calls of stream.h are defined here too. The compact and prepared-key calls
// (compact_api.cpp, prepared_api.cpp) share the pieces declared last.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/stream.h"
#include "sign/sign.h"

namespace ostrel {

[[nodiscard]] int api_keypair(uint8_t* pk, uint8_t* sk);
[[nodiscard]] int api_public_key(uint8_t* pk, const uint8_t* sk);
[[nodiscard]] int api_sign(uint8_t* sm, unsigned long long* smlen, const uint8_t* m,
                           unsigned long long mlen, const uint8_t* sk);
[[nodiscard]] int api_open(uint8_t* m, unsigned long long* mlen, const uint8_t* sm,
                           unsigned long long smlen, const uint8_t* pk);
[[nodiscard]] int api_signature(uint8_t* sig, size_t* siglen, const uint8_t* m, size_t mlen,
                                const uint8_t* sk);
[[nodiscard]] int api_verify(const uint8_t* sig, size_t siglen, const uint8_t* m, size_t mlen,
                             const uint8_t* pk);

// mh <- the hash state of message m (the salt completes it later).
void hash_message(point_hasher& mh, const uint8_t* m, size_t mlen);

// The message hash a stream keeps in its storage (started by sign_init or
// verify_init).
[[nodiscard]] const point_hasher& stream_hasher(const sign_stream& s);
[[nodiscard]] const point_hasher& stream_hasher(const verify_stream& s);

// Exact verification, for the message absorbed into mh, of a raw signature
// given as its salt and its tail (separator, s1, s2) against a public key
// already in slot form.
[[nodiscard]] bool verify_parts_slots(const uint8_t* salt, const uint8_t* tail,
                                      const point_hasher& mh, const public_key_slots& pk);

// The signed message of m (mlen bytes) with signature sig at sm, its length
// at smlen; m may overlap sm (even sm == m).
void signed_message_store(uint8_t* sm, unsigned long long* smlen, const uint8_t* m,
                          unsigned long long mlen, const signature_record& sig);

}  // namespace ostrel

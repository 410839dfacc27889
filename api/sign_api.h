// Namespaced implementation of the signature calls over the byte layouts of
// wire/wire.h. The C entry points in
// api.cpp forward here; the streaming calls of stream.h are defined here too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/stream.h"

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

}  // namespace ostrel

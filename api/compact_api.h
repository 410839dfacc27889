// Namespaced implementation of the compact calls (wire/compact.h's layout),
// for the C entry points, the streaming forms and the tests and tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "hash/prng.h"
#include "keygen/keygen.h"
#include "poly/types.h"
#include "sign/sign.h"
#include "wire/compact.h"

namespace ostrel {

// The generator a key pair is made from for a seed: SHAKE256 of
// COMPACT_SEED_DOMAIN followed by the 32 seed bytes gives the generator's
// 56 bytes of key and counter (as every seeding does), then one refill.
inline constexpr char COMPACT_SEED_DOMAIN[] = "ostrel-1024 compact key seed v1";
void compact_seed_generator(prng_state& out, std::span<const uint8_t, COMPACT_SEED_BYTES> seed);

// Key generation for the compact form: keygen_full until f and g fit their
// widths (every key seen so far does on the first draw). Writes both forms.
[[nodiscard]] int compact_keypair_from(prng_state& rng,
                                       std::span<uint8_t, COMPACT_PUBLIC_KEY_BYTES> pk,
                                       std::span<uint8_t, COMPACT_SECRET_KEY_BYTES> sk);

// The compact signature for the message absorbed into mh; a candidate whose
// s1 does not fit the field is dropped and drawn again with a fresh salt.
// Counts the dropped candidates into *redrawn when given.
[[nodiscard]] int compact_sign_hashed(std::span<uint8_t, COMPACT_SIGNATURE_BYTES> sig,
                                      const point_hasher& mh,
                                      std::span<const uint8_t, COMPACT_SECRET_KEY_BYTES> sk,
                                      prng_state& rng, unsigned* redrawn = nullptr);
[[nodiscard]] int compact_verify_hashed(std::span<const uint8_t, COMPACT_SIGNATURE_BYTES> sig,
                                        const point_hasher& mh,
                                        std::span<const uint8_t, COMPACT_PUBLIC_KEY_BYTES> pk);

}  // namespace ostrel

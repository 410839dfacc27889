// SHAKE128 and SHAKE256 (FIPS 202), one-shot and incremental. The Keccak
// permutation is in hash_internal.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ostrel {

// ---- SHAKE128 and SHAKE256 ----

// Lane i holds state bytes 8i .. 8i+7 in little-endian order.
using keccak_state = std::array<uint64_t, 25>;

inline constexpr size_t SHAKE128_RATE = 168;
inline constexpr size_t SHAKE256_RATE = 136;

// Incremental SHAKE128: absorb in pieces of any size, then pad once and
// squeeze blocks. Input goes straight into the sponge, so any input length
// needs constant memory, and a context may be copied to branch off several
// inputs sharing a prefix. The output is that of a one-shot SHAKE128 of the
// concatenated pieces.
struct shake128_context {
    keccak_state st;  // the sponge, with the unfinished block XORed in
    size_t pos;       // bytes of the unfinished block absorbed so far
};
void shake128_init(shake128_context& ctx);
// in may be null when len == 0.
void shake128_inject(shake128_context& ctx, const uint8_t* in, size_t len);
// Pads; after this only shake128_squeeze.
void shake128_flip(shake128_context& ctx);
// Advances to the next output block and returns the state: its first 21
// lanes are those 168 bytes (little-endian lanes), valid until ctx changes.
const keccak_state& shake128_next_block(shake128_context& ctx);

// One-shot SHAKE256 of any output length. `out` and `in` may overlap (the
// input is fully absorbed before any output is written).
void shake256(uint8_t* out, size_t outlen, const uint8_t* in, size_t inlen);

// ---- Incremental SHAKE256 ----

// Life cycle: init, any number of injects, one flip, any number of extracts.
struct shake256_context {
    keccak_state st;  // the sponge state
    uint64_t pos;     // absorbing: bytes XORed into the current block;
                      // squeezing: bytes of the current block already output
                      // (136 = block used up)
};

void falcon_inner_i_shake256_init(shake256_context& ctx);
void falcon_inner_i_shake256_inject(shake256_context& ctx, const uint8_t* in, uint64_t len);
void falcon_inner_i_shake256_flip(shake256_context& ctx);
void falcon_inner_i_shake256_extract(shake256_context& ctx, uint8_t* out, uint64_t len);

}  // namespace ostrel

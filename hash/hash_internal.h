// The hash folder's own pieces, for its sources, tests and benchmarks: the
// Keccak-f[1600] permutation and its round constants, the one-shot SHAKE128
// absorb, and the generator's seeding and refill paths.
#pragma once

#include "hash/hash.h"

namespace ostrel {

// The 24 iota constants of Keccak-f[1600], computed at compile time: round
// constant i has bit 2^j - 1 (j = 0..6) equal to rc(j + 7i), where rc(t) is
// the output of the LFSR with feedback polynomial x^8 + x^6 + x^5 + x^4 + 1
// started from 1 and stepped t times; all other bits are zero.
constexpr std::array<uint64_t, 24> make_keccak_round_constants() {
    std::array<uint64_t, 24> rc{};
    uint8_t lfsr = 1;
    for (unsigned i = 0; i < 24; ++i) {
        for (unsigned j = 0; j < 7; ++j) {
            if (lfsr & 1) rc[i] |= uint64_t{1} << ((1u << j) - 1);
            lfsr = static_cast<uint8_t>((lfsr << 1) ^ ((lfsr & 0x80) ? 0x71 : 0x00));
        }
    }
    return rc;
}
inline constexpr std::array<uint64_t, 24> KeccakF_RoundConstants = make_keccak_round_constants();
static_assert(KeccakF_RoundConstants[0] == 0x0000000000000001 &&
              KeccakF_RoundConstants[1] == 0x0000000000008082 &&
              KeccakF_RoundConstants[23] == 0x8000000080008008);

// The 24-round permutation, applied in place.
void KeccakF1600_StatePermute(keccak_state& state);
// The same permutation without the BMI path, for the equality test.
void KeccakF1600_StatePermute_generic(keccak_state& state);
// Selects the AVX2 form of KeccakF1600_StatePermute (when the processor has
// AVX2) or the BMI/generic one; returns whether the AVX2 form is now in use.
// Without a call, the faster form for the processor is used.
bool keccak_use_avx2(bool enable);

// Clears the state and absorbs the whole input, padding included. The
// permutation of the last block is left to the first squeeze.
void shake128_absorb(keccak_state& state, const uint8_t* in, uint64_t inlen);

// Writes nblocks * 168 bytes; successive calls continue one output stream.
// `out` must not overlap `state`.
void shake128_squeezeblocks(uint8_t* out, size_t nblocks, keccak_state& state);

// Keccak-f[1600] in the lane-complementing form; same result as
// KeccakF1600_StatePermute.
void process_block(keccak_state& state);

// Seeds from a flipped SHAKE256 context (56 bytes: key material, counter),
// then refills.
void falcon_inner_prng_init(prng_state& p, shake256_context& src);

// Copies the next len bytes of the stream, refilling whenever the buffer runs
// out. `dst` must not overlap `p`.
void falcon_inner_prng_get_bytes(prng_state& p, uint8_t* dst, uint64_t len);

// Individual refill paths, for tests and benchmarks. The SIMD ones exist only
// when the matching *_available() says so; calling them otherwise is an error.
void prng_refill_scalar(prng_state& p);
bool prng_refill_sse2_available();
void prng_refill_sse2(prng_state& p);
bool prng_refill_avx2_available();
void prng_refill_avx2(prng_state& p);
// AVX2 with the AVX-512VL rotate and 32 vector registers (256-bit vectors).
bool prng_refill_avx512_available();
void prng_refill_avx512(prng_state& p);
// The raw forms: the eight blocks to `out` (p.buf or PRNG_BUFFER_BYTES
// elsewhere, not overlapping p otherwise), counter += 8, pos = 0. The two
// eight-lane ones skip the stack wipe that follows them in the refills
// above: their state words may stay in the stack area they used. The
// scalar and SSE2 ones refill p.buf and copy it to out.
void prng_blocks_scalar(prng_state& p, uint8_t* out);
void prng_blocks_sse2(prng_state& p, uint8_t* out);
void prng_blocks_avx2(prng_state& p, uint8_t* out);
void prng_blocks_avx512(prng_state& p, uint8_t* out);

}  // namespace ostrel

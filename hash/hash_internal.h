// The hash folder's own pieces, for its sources, tests and benchmarks: the
// Keccak-f[1600] permutation and its round constants, the one-shot SHAKE128
// absorb, and the generator's seeding and refill paths.
#pragma once

#include "hash/prng.h"
#include "hash/shake.h"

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

// The 24-round permutation, applied in place, in the form picked at each
// call from the dispatch level (base/cpu.h); every form gives the same state.
void KeccakF1600_StatePermute(keccak_state& state);
// The portable form, used at level scalar and on other processors.
void KeccakF1600_StatePermute_generic(keccak_state& state);
#if defined(__x86_64__)
// hash/keccak_avx2.cpp, for level avx2 and up: the portable body compiled
// with BMI1/BMI2 (the choice on processors with slow cross-lane moves,
// cpu_slow_cross_lane), and the AVX2 form (elsewhere).
void KeccakF1600_StatePermute_bmi(keccak_state& state);
void KeccakF1600_StatePermute_avx2(keccak_state& state);
// hash/keccak_avx512.cpp, for level avx512: one lane per 128-bit register,
// with the AVX-512VL rotate and ternary logic.
void KeccakF1600_StatePermute_avx512(keccak_state& state);
#endif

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

// The refill paths. falcon_inner_prng_refill and prng_refill_keep_spills
// pick one at each call from the dispatch level (base/cpu.h); all give the
// same bytes. The raw forms (prng_blocks_*) write the eight blocks to `out`
// (p.buf or PRNG_BUFFER_BYTES elsewhere, not overlapping p otherwise),
// counter += 8, pos = 0; the vector ones skip the stack wipe that follows
// them in the prng_refill_* forms, so their state words may stay in the
// stack area they used.
// The portable path keeps its state in named locals, which it wipes itself;
// its raw form refills p.buf and copies it to out.
void prng_refill_scalar(prng_state& p);
void prng_blocks_scalar(prng_state& p, uint8_t* out);
#if defined(__x86_64__)
// hash/prng_avx2.cpp (level avx2) and hash/prng_avx512.cpp (level avx512:
// 256-bit vectors with the AVX-512VL rotate and 32 vector registers), eight
// blocks at once.
void prng_refill_avx2(prng_state& p);
void prng_blocks_avx2(prng_state& p, uint8_t* out);
void prng_refill_avx512(prng_state& p);
void prng_blocks_avx512(prng_state& p, uint8_t* out);
// Two raw refills in one 16-block pass (level avx512): the first buffer to
// out0, the next to out1 (either may be p.buf), counter += 16, pos = 0.
void prng_blocks16_avx512(prng_state& p, uint8_t* out0, uint8_t* out1);
// Overwrites the stack area that a refill routine called just before, from
// the same frame, occupied (the prng_refill_* vector forms end with it).
void prng_wipe_after_refill();
#endif

}  // namespace ostrel

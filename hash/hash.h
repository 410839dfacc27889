// The hash folder's interface: SHAKE128 and SHAKE256 (one-shot and
// incremental) and the scheme's random generator (ChaCha20-based), its
// seeding and the per-thread generators of the signature API. The Keccak
// permutation and the individual generator paths are in hash_internal.h.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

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

// ---- Scheme random source ----

inline constexpr size_t PRNG_BUFFER_BYTES = 512;

// A plain aggregate so that tests may set any state directly: write `buf`,
// `pos`, and the key material / counter in `state` (bytes 0..47 are the twelve
// little-endian key words k0..k11, bytes 48..55 the little-endian 64-bit block
// counter; the rest of `state` is unused).
struct prng_state {
    alignas(32) std::array<uint8_t, PRNG_BUFFER_BYTES> buf;  // output not yet handed out
    uint64_t pos;                                            // next byte of buf; 512 = used up
    alignas(8) std::array<uint8_t, 256> state;               // key material and counter
};

// The generator the KAT driver and the diagnostics select: one per thread.
// Starts all zero: 512 zero bytes in the buffer (handed out before the first
// refill), position 0, zero key and counter. Key generation and signing draw
// from whatever state they are given; this is just the one with a name.
extern thread_local prng_state scheme_prng;

// Eight interleaved ChaCha20 blocks into buf (word v of block u at buffer
// word u + 8v), counter += 8, pos = 0. Picks the fastest path this processor
// supports; all paths produce identical bytes.
void falcon_inner_prng_refill(prng_state& p);

// The same refill for a function that refills many times: the state words
// the vector paths spill stay on the stack until that function calls
// prng_wipe_spills, from its own frame (the one the refills were called
// from) and after its last such refill, once for all of them.
void prng_refill_keep_spills(prng_state& p);
void prng_wipe_spill_area();
// The call above where it may not become a tail call: one made after the
// caller's frame is gone would wipe an area that starts higher by the size
// of that frame.
[[gnu::always_inline]] inline void prng_wipe_spills() {
    prng_wipe_spill_area();
    asm volatile("" ::: "memory");
}

// Draws from p. randombytes returns -1 always (nobody reads it). `dst` must
// not overlap `p`.
int randombytes(prng_state& p, uint8_t* dst, uint64_t len);

// The samplers call get64 and get8 thousands of times per signature, so they
// are inline: a buffer read and a position update, with the refill out of
// line on the rare path. The _at forms keep the position in the caller's
// variable (a register in a loop), written to p.pos only around a refill;
// the caller stores it back when done. They hand out the same bytes.
// With KEEP_SPILLS the refills are prng_refill_keep_spills, and the caller
// owes the prng_wipe_spills call.
template <bool KEEP_SPILLS = false>
inline void refill_at(prng_state& p, uint64_t& pos) {
    p.pos = pos;
    if constexpr (KEEP_SPILLS) {
        prng_refill_keep_spills(p);
    } else {
        falcon_inner_prng_refill(p);
    }
    pos = p.pos;
}

template <bool KEEP_SPILLS = false>
inline uint64_t get64_at(prng_state& p, uint64_t& pos) {
    // From position 503 on the rest of the buffer is skipped. At 504 that
    // wastes eight usable bytes, but keys and signatures depend on exactly
    // this threshold, so it must stay 502.
    if (pos > 502) [[unlikely]]
        refill_at<KEEP_SPILLS>(p, pos);
    const uint8_t* b = p.buf.data() + pos;
    uint64_t v;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, b, sizeof v);
    } else {
        v = 0;
        for (unsigned i = 0; i < 8; i++) v |= uint64_t(b[i]) << (8 * i);
    }
    pos += 8;
    return v;
}

// get8_at for a position below 512, where every draw leaves it.
template <bool KEEP_SPILLS = false>
inline uint8_t get8_below_end(prng_state& p, uint64_t& pos) {
    const uint8_t v = p.buf[pos++];
    if (pos == PRNG_BUFFER_BYTES) [[unlikely]]
        refill_at<KEEP_SPILLS>(p, pos);
    return v;
}

template <bool KEEP_SPILLS = false>
inline uint8_t get8_at(prng_state& p, uint64_t& pos) {
    // Position 512 ("used up") is never left by the draws, which refill on
    // reaching it, but a caller may set it: refill rather than read past
    // the buffer.
    if (pos >= PRNG_BUFFER_BYTES) [[unlikely]]
        refill_at<KEEP_SPILLS>(p, pos);
    return get8_below_end<KEEP_SPILLS>(p, pos);
}

inline uint64_t get64(prng_state& p) {
    return get64_at(p, p.pos);
}

// Hands out the byte at pos; refills after the buffer's last byte.
inline uint8_t get8(prng_state& p) {
    return get8_at(p, p.pos);
}

// Seeds this thread's scheme_prng from the monotonic clock and marks it
// selected.
void seed_rng();

// Resets this thread's scheme_prng to its all-zero start state and marks it
// selected.
void scheme_prng_select_zero_state();

// Whether this thread has selected scheme_prng (by one of the two calls
// above, or by scheme_prng_seed_from_os).
bool scheme_prng_is_selected();

// Seeds this thread's scheme_prng from the operating system's random source
// and marks it selected. Returns 0, or -1 (state untouched, not marked) if the
// OS source fails.
[[nodiscard]] int scheme_prng_seed_from_os();

// Seeds p from the operating system's random source. Returns 0, or -1 (p
// untouched) if the source fails.
[[nodiscard]] int prng_seed_from_os(prng_state& p);

// The generator the signature API draws from in the calling thread: this
// thread's scheme_prng when it has been selected (the KAT driver's fixed
// state stays deterministic, also across fork), otherwise a generator of the
// thread's own, seeded from the operating system on first use and again
// whenever the process id has changed since (a forked child never continues
// its parent's stream). Wiped when the thread ends. nullptr when the OS
// source fails.
prng_state* api_generator();

}  // namespace ostrel

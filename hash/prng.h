// The scheme's random generator (ChaCha20-based): its state, refills and
// draws. Which generator a call draws from, and seeding, are in
// hash/thread_rng.h; the individual refill paths in hash_internal.h.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ostrel {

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

// Eight interleaved ChaCha20 blocks into buf (word v of block u at buffer
// word u + 8v), counter += 8, pos = 0. Takes the path of the dispatch level
// in use (base/cpu.h) at each call; all paths produce identical bytes.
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

}  // namespace ostrel

// Which generator a thread draws from: the selectable scheme_prng (the KAT
// driver's fixed state, the demonstration's clock seed) or the thread's own,
// seeded from the operating system; and the seeding calls.
#pragma once

#include "hash/prng.h"

namespace ostrel {

// The generator the KAT driver and the diagnostics select: one per thread.
// Starts all zero: 512 zero bytes in the buffer (handed out before the first
// refill), position 0, zero key and counter. Key generation and signing draw
// from whatever state they are given; this is just the one with a name.
extern thread_local prng_state scheme_prng;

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
// thread's own, seeded from the operating system on first use and again in
// any copy of the process: its page is wiped in a child (MADV_WIPEONFORK), a
// fork handler marks every child of fork, and the process id is compared, so
// a child never continues its parent's stream, even one that is given its
// ancestor's process id. Wiped and unmapped when the thread ends. nullptr
// when the OS source fails or the page cannot be mapped.
prng_state* api_generator();

}  // namespace ostrel

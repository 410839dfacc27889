// The generator's OS seed through getentropy, the fallback for systems
// without getrandom: this executable compiles the hash sources with that path
// selected.
#include <gtest/gtest.h>

#include <cstring>

#include "hash/thread_rng.h"

#ifndef OSTREL_OS_RANDOM_GETENTROPY
#error "this test must be built with the getentropy path selected"
#endif

namespace ostrel {
namespace {

TEST(OsSeedGetentropy, SeedsFreshUnselectedStates) {
    ASSERT_EQ(scheme_prng_seed_from_os(), 0);
    const prng_state first = scheme_prng;
    ASSERT_EQ(scheme_prng_seed_from_os(), 0);
    EXPECT_TRUE(scheme_prng_is_selected());
    EXPECT_EQ(scheme_prng.pos, 0u);
    // The 48 key bytes come from the system seed: two seedings give different
    // keys, and neither is the all-zero start.
    const uint8_t zero[48] = {};
    EXPECT_NE(std::memcmp(first.state.data(), scheme_prng.state.data(), 48), 0);
    EXPECT_NE(std::memcmp(first.state.data(), zero, 48), 0);
    EXPECT_NE(std::memcmp(scheme_prng.state.data(), zero, 48), 0);
}

}  // namespace
}  // namespace ostrel

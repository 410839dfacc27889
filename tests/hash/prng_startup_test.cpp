// At process start the generator holds its all-zero state and is not marked
// as selected; drawing does not change the mark, selecting does.
#include <array>

#include "gtest/gtest.h"
#include "hash/thread_rng.h"

namespace ostrel {
namespace {

TEST(PrngStartupTest, StartsAllZeroAndUnselected) {
    EXPECT_FALSE(scheme_prng_is_selected());
    EXPECT_EQ(scheme_prng.buf, (std::array<uint8_t, PRNG_BUFFER_BYTES>{}));
    EXPECT_EQ(scheme_prng.pos, 0u);
    EXPECT_EQ(scheme_prng.state, (std::array<uint8_t, 256>{}));

    // Draws never look at the mark.
    EXPECT_EQ(get64(scheme_prng), 0u);
    EXPECT_FALSE(scheme_prng_is_selected());

    scheme_prng_select_zero_state();
    EXPECT_TRUE(scheme_prng_is_selected());
    EXPECT_EQ(scheme_prng.pos, 0u);
}

}  // namespace
}  // namespace ostrel

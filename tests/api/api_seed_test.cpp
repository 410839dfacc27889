// A process that never selects a generator state must not make the key of the
// fixed all-zero start state: the calls draw from the thread's own generator,
// seeded from the operating system, and leave the selectable state alone.
#include <gtest/gtest.h>

#include <vector>

#include "api/api.h"
#include "hash/thread_rng.h"

TEST(SignatureApiSeeding, UnselectedGeneratorIsSeededFromTheSystem) {
    ASSERT_FALSE(ostrel::scheme_prng_is_selected());
    std::vector<unsigned char> pk1(CRYPTO_PUBLICKEYBYTES), sk1(CRYPTO_SECRETKEYBYTES);
    ASSERT_EQ(crypto_sign_keypair(pk1.data(), sk1.data()), 0);
    EXPECT_FALSE(ostrel::scheme_prng_is_selected());

    ostrel::scheme_prng_select_zero_state();
    std::vector<unsigned char> pk0(CRYPTO_PUBLICKEYBYTES), sk0(CRYPTO_SECRETKEYBYTES);
    ASSERT_EQ(crypto_sign_keypair(pk0.data(), sk0.data()), 0);
    EXPECT_NE(pk1, pk0);
    EXPECT_NE(sk1, sk0);

    // The fixed start state itself is reproducible when selected on purpose.
    ostrel::scheme_prng_select_zero_state();
    std::vector<unsigned char> pk2(CRYPTO_PUBLICKEYBYTES), sk2(CRYPTO_SECRETKEYBYTES);
    ASSERT_EQ(crypto_sign_keypair(pk2.data(), sk2.data()), 0);
    EXPECT_EQ(pk2, pk0);
    EXPECT_EQ(sk2, sk0);
}

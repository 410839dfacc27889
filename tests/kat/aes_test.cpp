// AES-256 against the standard's example and against OpenSSL.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

#include "kat/kat.h"
#include "kat_test_util.h"

namespace {

using kat_test::from_hex;

// A single block in ECB mode is the bare cipher, which makes this the independent answer for the
// random trials. A failed EXPECT marks the test but still returns out.
std::array<uint8_t, 16> openssl_aes256(const std::array<uint8_t, 32>& key,
                                       const std::array<uint8_t, 16>& in) {
    std::array<uint8_t, 16> out{};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr), 1);
    // The input is exactly one block, so no padding is wanted; len below confirms that the update
    // alone delivered 16 bytes.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), 16), 1);
    EXPECT_EQ(len, 16);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

TEST(Aes256, StandardExample) {
    std::array<uint8_t, 32> key;
    for (size_t i = 0; i < key.size(); i++) key[i] = static_cast<uint8_t>(i);
    auto pt = from_hex<16>("00112233445566778899AABBCCDDEEFF");
    std::array<uint8_t, 16> ct{};
    ostrel::AES256_ECB(key, pt, ct);
    EXPECT_EQ(ct, from_hex<16>("8EA2B7CA516745BFEAFC49904B496089"));

    // The same through an explicit schedule, encrypting in place.
    std::array<uint32_t, ostrel::AES256_SCHEDULE_WORDS> rk;
    ostrel::aes256_keysched(rk, key);
    // This overwrites pt with its ciphertext, so the next line compares the two routes.
    ostrel::aes256_encrypt(rk, pt);
    EXPECT_EQ(pt, ct);
}

TEST(Aes256, MatchesOpenSslOnRandomKeysAndBlocks) {
    // The fixed seed makes a reported trial number reproducible.
    std::mt19937_64 rng(20261221);
    for (int trial = 0; trial < 200; trial++) {
        std::array<uint8_t, 32> key;
        std::array<uint8_t, 16> block;
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        for (auto& b : block) b = static_cast<uint8_t>(rng());
        // Computed first, because the call below overwrites block.
        auto want = openssl_aes256(key, block);
        ostrel::AES256_ECB(key, block, block);  // in and out alias
        ASSERT_EQ(block, want) << "trial " << trial;
    }
}

}  // namespace

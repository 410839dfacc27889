// The CTR DRBG: the request file's first draws, and the state update and
// output stream checked against AES-256 in counter mode from OpenSSL.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>

#include "kat/kat.h"
#include "kat_test_util.h"

namespace {

using kat_test::from_hex;
using kat_test::to_hex;

// Keystream E(V+1) || E(V+2) || ... under key, with the 128-bit big-endian
// counter carried across all bytes (OpenSSL's CTR mode).
std::vector<uint8_t> ctr_keystream(const std::array<uint8_t, 32>& key,
                                   const std::array<uint8_t, 16>& V, size_t n) {
    std::array<uint8_t, 16> iv = V;
    // OpenSSL encrypts the IV itself as its first block, whereas this stream starts at V+1, so V
    // is incremented here. The carry runs from the last byte and stops at the first one that does
    // not wrap: 66FE becomes 66FF at once, while sixteen FF bytes become zero.
    for (size_t j = 16; j-- > 0;) {
        if (++iv[j] != 0) break;
    }
    // Encrypting zeros yields the bare keystream. out has room for one block beyond n, which the
    // resize below cuts off.
    std::vector<uint8_t> zeros(n), out(n + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key.data(), iv.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &len, zeros.data(), static_cast<int>(n)), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(n);
    return out;
}

// Writes the generator's global state directly, without the init call, so a test can begin at a
// chosen counter. The tests share this state, so each must set it before drawing.
void set_state(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 16>& V, int counter) {
    ostrel::DRBG_ctx.Key = key;
    ostrel::DRBG_ctx.V = V;
    ostrel::DRBG_ctx.reseed_counter = counter;
}

// Bytes 00 to 2F. The expected draws below hold for this entropy alone.
std::array<uint8_t, 48> fixed_entropy() {
    std::array<uint8_t, 48> e;
    for (size_t i = 0; i < e.size(); i++) e[i] = static_cast<uint8_t>(i);
    return e;
}

TEST(Drbg, FirstDrawsOfTheRequestFile) {
    ostrel::randombytes_init(fixed_entropy(), nullptr, 256);
    EXPECT_EQ(ostrel::DRBG_ctx.reseed_counter, 1);
    // Order and lengths matter, since a draw changes the state the next one starts from. The hex
    // values are the seed and message of request record 0, then the seed of record 1.
    struct {
        size_t length;
        const char* hex;
    } const draws[] = {
        {48,
         "061550234D158C5EC95595FE04EF7A25767F2E24CC2BC479D09D86DC9ABCFDE7056A8C266F9EF97ED08541DBD"
         "2E1FFA1"},
        {33, "D81C4D8D734FCBFBEADE3D3F8A039FAA2A2C9957E835AD55B22E75BF57BB556AC8"},
        {48,
         "64335BF29E5DE62842C941766BA129B0643B5E7121CA26CFC190EC7DC3543830557FDD5C03CF123A456D48EFE"
         "A43C868"},
    };
    for (const auto& d : draws) {
        std::vector<uint8_t> out(d.length);
        EXPECT_EQ(ostrel::random_bytes(out.data(), out.size()), 0);
        EXPECT_EQ(to_hex(out.data(), out.size()), d.hex) << "draw of " << d.length;
    }
    // Init leaves 1 and each of the three draws adds one.
    EXPECT_EQ(ostrel::DRBG_ctx.reseed_counter, 4);
}

TEST(Drbg, PersonalizationIsXoredIntoEntropy) {
    auto e = fixed_entropy();
    ostrel::randombytes_init(e, nullptr, 256);
    // A copy, because the next init overwrites the global.
    const ostrel::drbg_state absent = ostrel::DRBG_ctx;

    // XOR with zeros changes nothing, so a zero string must give the same state as a null pointer.
    std::array<uint8_t, 48> zeros{};
    ostrel::randombytes_init(e, zeros.data(), 256);
    EXPECT_EQ(ostrel::DRBG_ctx.Key, absent.Key);
    EXPECT_EQ(ostrel::DRBG_ctx.V, absent.V);

    std::array<uint8_t, 48> pers, mixed;
    for (size_t i = 0; i < 48; i++) {
        // The cast keeps the low byte: i = 1 gives A5 ^ 07 = A2, and i = 47 gives A5 ^ 149 = 1EC,
        // stored as EC.
        pers[i] = static_cast<uint8_t>(0xA5 ^ (7 * i));
        mixed[i] = e[i] ^ pers[i];
    }
    ostrel::randombytes_init(e, pers.data(), 256);
    const ostrel::drbg_state personalised = ostrel::DRBG_ctx;
    EXPECT_NE(personalised.Key, absent.Key);
    // Passing the XOR as entropy must match passing its two parts. The last argument is 128 here
    // and 256 above, so the equal states also show that it has no influence on them.
    ostrel::randombytes_init(mixed, nullptr, 128);
    EXPECT_EQ(ostrel::DRBG_ctx.Key, personalised.Key);
    EXPECT_EQ(ostrel::DRBG_ctx.V, personalised.V);
    EXPECT_EQ(ostrel::DRBG_ctx.reseed_counter, 1);
}

// Counters chosen to carry through none, some and all of the bytes.
const std::array<uint8_t, 16> kCounters[] = {
    from_hex<16>("00000000000000000000000000000000"),
    from_hex<16>("0123456789ABCDEF00112233445566FE"),
    from_hex<16>("0123456789ABCDEFFFFFFFFFFFFFFFFF"),
    from_hex<16>("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE"),
    from_hex<16>("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"),
};

TEST(Drbg, UpdateReplacesKeyAndCounterWithThreeBlocks) {
    std::mt19937_64 rng(7);
    for (const auto& V0 : kCounters) {
        std::array<uint8_t, 32> key;
        std::array<uint8_t, 48> data;
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        // Three blocks: bytes 0-31 are the next key and 32-47 the next V. From V0 = FF...FE the
        // blocks encrypt FF...FF, 0 and 1.
        auto stream = ctr_keystream(key, V0, 48);

        const uint8_t* const choices[] = {nullptr, data.data()};
        for (const uint8_t* provided : choices) {
            std::array<uint8_t, 48> want;
            for (size_t i = 0; i < 48; i++) want[i] = stream[i] ^ (provided ? provided[i] : 0);
            // The update writes K and V in place, so both choices need fresh copies of the start
            // values.
            std::array<uint8_t, 32> K = key;
            std::array<uint8_t, 16> V = V0;
            ostrel::AES256_CTR_DRBG_Update(provided, K, V);
            EXPECT_EQ(to_hex(K.data(), 32), to_hex(want.data(), 32))
                << "V = " << to_hex(V0.data(), 16) << (provided ? " with data" : "");
            EXPECT_EQ(to_hex(V.data(), 16), to_hex(want.data() + 32, 16))
                << "V = " << to_hex(V0.data(), 16) << (provided ? " with data" : "");
        }
    }
}

// random_bytes(n) = the next n keystream bytes (whole blocks consumed), then
// an update from the counter after the last block used.
TEST(Drbg, RandomBytesIsCounterStreamThenUpdate) {
    std::mt19937_64 rng(11);
    // Lengths on both sides of a block boundary, plus zero and several blocks.
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 33u, 100u}) {
        for (const auto& V0 : kCounters) {
            std::array<uint8_t, 32> key;
            for (auto& b : key) b = static_cast<uint8_t>(rng());
            // Rounds up: 0 gives 0, 16 gives 1 and 17 gives 2.
            const size_t blocks = (n + 15) / 16;
            auto stream = ctr_keystream(key, V0, 16 * blocks + 48);

            set_state(key, V0, 5);
            // For n = 17 the second block supplies one byte; copying it whole would overwrite the
            // guard.
            std::vector<uint8_t> out(n + 1, 0xEE);  // one guard byte
            ASSERT_EQ(ostrel::random_bytes(out.data(), n), 0);
            const std::string where = "n = " + std::to_string(n) + ", V = " + to_hex(V0.data(), 16);
            EXPECT_EQ(to_hex(out.data(), n), to_hex(stream.data(), n)) << where;
            EXPECT_EQ(out[n], 0xEE) << where;
            // The new key starts after the last whole block, not after byte n: for n = 17 at
            // offset 32, with 15 keystream bytes dropped.
            EXPECT_EQ(to_hex(ostrel::DRBG_ctx.Key.data(), 32),
                      to_hex(stream.data() + 16 * blocks, 32))
                << where;
            EXPECT_EQ(to_hex(ostrel::DRBG_ctx.V.data(), 16),
                      to_hex(stream.data() + 16 * blocks + 32, 16))
                << where;
            // A draw of zero bytes counts as a call too.
            EXPECT_EQ(ostrel::DRBG_ctx.reseed_counter, 6) << where;
        }
    }
}

}  // namespace

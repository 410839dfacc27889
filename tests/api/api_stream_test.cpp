// Detached signatures, the public key from a secret key, and the streaming
// signer and verifier: the same bytes as the one-shot calls, whatever the
// chunking (empty chunks, chunks straddling the 168-byte hash block).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "api/api.h"
#include "api/stream.h"
#include "api_test_util.h"
#include "hash/thread_rng.h"

namespace {

using api_test::bytes;
using api_test::key_pair;

const key_pair& keys() {
    const key_pair& kp = api_test::test_keys();
    EXPECT_EQ(kp.pk.size(), size_t{CRYPTO_PUBLICKEYBYTES}) << "key generation failed";
    return kp;
}

bytes message(size_t len, unsigned seed) {
    bytes m(len);
    std::mt19937 r(seed);
    for (auto& b : m) b = static_cast<unsigned char>(r());
    return m;
}

// The generator is reset to the fixed start state before each signature so
// that the one-shot and the streaming call draw the same salt and noise.
bytes detached(const bytes& m) {
    const key_pair& kp = keys();
    ostrel::scheme_prng_select_zero_state();
    bytes sig(CRYPTO_BYTES);
    size_t siglen = 0;
    EXPECT_EQ(crypto_sign_signature(sig.data(), &siglen, m.data(), m.size(), kp.sk.data()), 0);
    EXPECT_EQ(siglen, size_t{CRYPTO_BYTES});
    return sig;
}

bytes streamed(const bytes& m, const std::vector<size_t>& chunks) {
    (void)keys();
    ostrel::scheme_prng_select_zero_state();
    ostrel::sign_stream s;
    ostrel::sign_init(s);
    size_t at = 0;
    for (size_t i = 0; at < m.size() || i < chunks.size(); ++i) {
        const size_t want = i < chunks.size() ? chunks[i] : m.size() - at;
        const size_t len = std::min(want, m.size() - at);
        ostrel::sign_update(s, std::span<const unsigned char>(m.data() + at, len));
        at += len;
    }
    bytes sig(CRYPTO_BYTES);
    EXPECT_EQ(
        ostrel::sign_final(s, std::span<unsigned char, CRYPTO_BYTES>(sig.data(), CRYPTO_BYTES),
                           std::span<const unsigned char, CRYPTO_SECRETKEYBYTES>(
                               keys().sk.data(), CRYPTO_SECRETKEYBYTES)),
        0);
    return sig;
}

int verify_streamed(const bytes& sig, const bytes& m, size_t chunk) {
    ostrel::verify_stream v;
    ostrel::verify_init(v);
    for (size_t at = 0; at < m.size(); at += chunk) {
        const size_t len = std::min(chunk, m.size() - at);
        ostrel::verify_update(v, std::span<const unsigned char>(m.data() + at, len));
    }
    return ostrel::verify_final(
        v, std::span<const unsigned char, CRYPTO_BYTES>(sig.data(), CRYPTO_BYTES),
        std::span<const unsigned char, CRYPTO_PUBLICKEYBYTES>(keys().pk.data(),
                                                              CRYPTO_PUBLICKEYBYTES));
}

TEST(DetachedSignature, IsTheSignedMessageWithTheMessageCutOut) {
    for (size_t len : {size_t{0}, size_t{1}, size_t{167}, size_t{168}, size_t{1000}}) {
        SCOPED_TRACE(len);
        const bytes m = message(len, 3);
        const bytes sig = detached(m);
        ostrel::scheme_prng_select_zero_state();
        bytes sm(len + CRYPTO_BYTES);
        unsigned long long smlen = 0;
        ASSERT_EQ(crypto_sign(sm.data(), &smlen, m.data(), len, keys().sk.data()), 0);
        bytes spliced(sm.begin(), sm.begin() + 40);
        spliced.insert(spliced.end(), sm.begin() + 40 + static_cast<long>(len), sm.end());
        EXPECT_EQ(spliced, sig);
        EXPECT_EQ(crypto_sign_verify(sig.data(), sig.size(), m.data(), len, keys().pk.data()), 0);
        bytes other = m;
        other.push_back(0);
        EXPECT_EQ(crypto_sign_verify(sig.data(), sig.size(), other.data(), other.size(),
                                     keys().pk.data()),
                  -1);
        EXPECT_EQ(crypto_sign_verify(sig.data(), sig.size() - 1, m.data(), len, keys().pk.data()),
                  -1);
    }
}

// Message lengths around the hash block (168 bytes, and the 128 bytes after
// which message and salt no longer fit one block) and chunkings with empty
// chunks, single bytes and chunks that straddle block boundaries.
TEST(StreamingSignature, EqualsOneShotForEveryChunking) {
    const std::vector<std::vector<size_t>> chunkings = {
        {},                         // one update with everything
        {0, 0, 5, 0},               // empty chunks
        {1, 1, 1, 1, 1, 1, 1, 1},   // single bytes, then the rest
        {167, 2, 168, 0, 169},      // straddling the block boundary
        {100, 100, 100, 100, 100},  // unaligned
        {168, 168, 168},            // block aligned
    };
    for (size_t len : {size_t{0}, size_t{1}, size_t{127}, size_t{128}, size_t{168}, size_t{169},
                       size_t{336}, size_t{1000}}) {
        const bytes m = message(len, unsigned(len));
        const bytes want = detached(m);
        for (size_t k = 0; k < chunkings.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "length " << len << ", chunking " << k);
            const bytes got = streamed(m, chunkings[k]);
            EXPECT_EQ(got, want);
            for (size_t chunk : {size_t{1}, size_t{168}, size_t{1000}}) {
                EXPECT_EQ(verify_streamed(got, m, chunk), 0);
            }
        }
        if (len > 0) {
            bytes bad = m;
            bad[len / 2] ^= 1;
            EXPECT_EQ(verify_streamed(want, bad, 7), -1) << len;
        }
    }
}

TEST(PublicKeyFromSecretKey, GivesTheGeneratedPublicKey) {
    for (int k = 0; k < 3; ++k) {
        key_pair kp;
        ASSERT_EQ(crypto_sign_keypair(kp.pk.data(), kp.sk.data()), 0);
        bytes pk(CRYPTO_PUBLICKEYBYTES, 0);
        ASSERT_EQ(crypto_sign_pubkey(pk.data(), kp.sk.data()), 0);
        EXPECT_EQ(pk, kp.pk);
    }
    bytes bad = keys().sk;
    bad[1 + 8 * 17 + 6] ^= 0x40;  // an exponent bit of one f slot
    bytes pk(CRYPTO_PUBLICKEYBYTES, 0x33);
    EXPECT_EQ(crypto_sign_pubkey(pk.data(), bad.data()), -1);
    EXPECT_EQ(pk[0], 0x33);
}

}  // namespace

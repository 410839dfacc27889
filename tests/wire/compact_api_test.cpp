// The compact calls: conversions both ways on the KAT key, the seed
// derivation against OpenSSL's SHAKE256, signing and verification with their
// conversions, the streaming forms, damaged keys, and non-malleability.
#include "api/compact_api.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstring>
#include <random>

#include "api/stream.h"
#include "compact_test_util.h"

namespace {

using compact_test::bytes;
using compact_test::zero_state;

TEST(CompactApi, KatKeyRoundTripsByteForByte) {
    const auto& fx = zero_state();
    ASSERT_TRUE(fx.ok);
    bytes pk(CRYPTO_PUBLICKEYBYTES), sk(CRYPTO_SECRETKEYBYTES), cpk(OSTREL_COMPACT_PUBLICKEYBYTES);
    ASSERT_EQ(ostrel_pk_to_raw(pk.data(), fx.cpk.data()), 0);
    ASSERT_EQ(ostrel_sk_to_raw(sk.data(), fx.csk.data()), 0);
    EXPECT_EQ(pk, fx.pk);
    EXPECT_EQ(sk, fx.sk);
    // The public key of the compact secret key is the converted one.
    ASSERT_EQ(ostrel_compact_pubkey(cpk.data(), fx.csk.data()), 0);
    EXPECT_EQ(cpk, fx.cpk);
    // h's first coefficient, read from the raw form's doubles by the
    // inverse transform here: the packed 14 bits after the header.
    const unsigned h0 = (unsigned{fx.cpk[1]} << 6) | (fx.cpk[2] >> 2);
    double sum = 0;  // h_0 = (1/N) * sum of the slots' real parts * 2
    for (size_t j = 0; j < 512; j++) {
        double re;
        std::memcpy(&re, fx.pk.data() + 1 + 8 * j, 8);
        sum += re;
    }
    EXPECT_EQ(std::lround(2 * sum / 1024), static_cast<long>(h0));
}

TEST(CompactApi, SeedDerivationAndDeterminism) {
    uint8_t seed[OSTREL_SEEDBYTES];
    for (unsigned i = 0; i < sizeof seed; i++) seed[i] = static_cast<uint8_t>(i);
    // The generator's key and counter: SHAKE256 of the domain tag and the seed.
    std::string in = ostrel::COMPACT_SEED_DOMAIN;
    in.append(reinterpret_cast<const char*>(seed), sizeof seed);
    uint8_t want[56];
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ASSERT_TRUE(EVP_DigestInit_ex(ctx, EVP_shake256(), nullptr) == 1 &&
                EVP_DigestUpdate(ctx, in.data(), in.size()) == 1 &&
                EVP_DigestFinalXOF(ctx, want, sizeof want) == 1);
    EVP_MD_CTX_free(ctx);
    ostrel::prng_state st;
    ostrel::compact_seed_generator(st, std::span<const uint8_t, 32>(seed, 32));
    // Key words as derived; the block counter has moved on by the one
    // refill (eight blocks).
    EXPECT_EQ(0, std::memcmp(st.state.data(), want, 48));
    EXPECT_EQ(ostrel::load_le64(st.state.data() + 48), ostrel::load_le64(want + 48) + 8);
    EXPECT_EQ(st.pos, 0u);

    bytes pk1(OSTREL_COMPACT_PUBLICKEYBYTES), sk1(OSTREL_COMPACT_SECRETKEYBYTES);
    bytes pk2 = pk1, sk2 = sk1, pk3 = pk1;
    ASSERT_EQ(ostrel_compact_keypair_from_seed(pk1.data(), sk1.data(), seed), 0);
    ASSERT_EQ(ostrel_compact_keypair_from_seed(pk2.data(), sk2.data(), seed), 0);
    EXPECT_EQ(pk1, pk2);
    EXPECT_EQ(sk1, sk2);
    ASSERT_EQ(ostrel_compact_pubkey(pk3.data(), sk1.data()), 0);
    EXPECT_EQ(pk3, pk1);
    seed[31] ^= 1;
    ASSERT_EQ(ostrel_compact_keypair_from_seed(pk2.data(), sk2.data(), seed), 0);
    EXPECT_NE(pk1, pk2);
    EXPECT_NE(sk1, sk2);
}

TEST(CompactApi, SignVerifyAndSignatureConversions) {
    const auto& fx = zero_state();
    ASSERT_TRUE(fx.ok);
    const auto* m = fx.msg.data();
    const size_t n = fx.msg.size();
    EXPECT_EQ(ostrel_compact_verify(fx.sig.data(), fx.sig.size(), m, n, fx.cpk.data()), 0);
    EXPECT_EQ(ostrel_compact_verify(fx.sig.data(), fx.sig.size(), m, n - 1, fx.cpk.data()), -1);
    EXPECT_EQ(ostrel_compact_verify(fx.sig.data(), fx.sig.size() - 1, m, n, fx.cpk.data()), -1);

    // compact -> raw: integer-valued doubles that the raw call accepts.
    bytes raw(CRYPTO_BYTES);
    ASSERT_EQ(ostrel_sig_to_raw(raw.data(), fx.sig.data(), m, n, fx.cpk.data()), 0);
    EXPECT_EQ(crypto_sign_verify(raw.data(), raw.size(), m, n, fx.pk.data()), 0);
    for (size_t i = 0; i < 2 * 1024; i++) {
        double v;
        std::memcpy(&v, raw.data() + 41 + 8 * i, 8);
        ASSERT_EQ(v, std::nearbyint(v)) << i;
    }
    // ... and back to the same compact bytes.
    bytes back(OSTREL_COMPACT_BYTES);
    ASSERT_EQ(ostrel_sig_to_compact(back.data(), raw.data(), m, n, fx.cpk.data()), 0);
    EXPECT_EQ(back, fx.sig);

    // A raw signature from the raw call converts to one that verifies.
    size_t len = 0;
    ASSERT_EQ(crypto_sign_signature(raw.data(), &len, m, n, fx.sk.data()), 0);
    ASSERT_EQ(ostrel_sig_to_compact(back.data(), raw.data(), m, n, fx.cpk.data()), 0);
    EXPECT_EQ(ostrel_compact_verify(back.data(), back.size(), m, n, fx.cpk.data()), 0);
    // s2 moved by one (still an integer): raw verification refuses it, so
    // does the conversion.
    double v;
    std::memcpy(&v, raw.data() + 41 + 8 * 1024 + 8 * 3, 8);
    v += 1;
    std::memcpy(raw.data() + 41 + 8 * 1024 + 8 * 3, &v, 8);
    ASSERT_NE(crypto_sign_verify(raw.data(), raw.size(), m, n, fx.pk.data()), 0);
    EXPECT_EQ(ostrel_sig_to_compact(back.data(), raw.data(), m, n, fx.cpk.data()), -1);
}

TEST(CompactApi, StreamingFormsMatchTheCalls) {
    const auto& fx = zero_state();
    ASSERT_TRUE(fx.ok);
    bytes a(OSTREL_COMPACT_BYTES), b(OSTREL_COMPACT_BYTES);
    size_t len = 0;
    ostrel::scheme_prng_select_zero_state();
    ASSERT_EQ(ostrel_compact_sign(a.data(), &len, fx.msg.data(), fx.msg.size(), fx.csk.data()), 0);
    ostrel::scheme_prng_select_zero_state();
    ostrel::sign_stream s;
    ostrel::sign_init(s);
    ostrel::sign_update(s, std::span(fx.msg).first(3));
    ostrel::sign_update(s, std::span(fx.msg).subspan(3));
    ASSERT_EQ(ostrel::compact_sign_final(
                  s, std::span<unsigned char, OSTREL_COMPACT_BYTES>(b),
                  std::span<const unsigned char, OSTREL_COMPACT_SECRETKEYBYTES>(fx.csk)),
              0);
    EXPECT_EQ(a, b);
    ostrel::verify_stream v;
    ostrel::verify_init(v);
    ostrel::verify_update(v, fx.msg);
    const std::span<const unsigned char, OSTREL_COMPACT_PUBLICKEYBYTES> pk(fx.cpk);
    EXPECT_EQ(ostrel::compact_verify_final(
                  v, std::span<const unsigned char, OSTREL_COMPACT_BYTES>(b), pk),
              0);
    b[100] ^= 4;
    EXPECT_EQ(ostrel::compact_verify_final(
                  v, std::span<const unsigned char, OSTREL_COMPACT_BYTES>(b), pk),
              -1);
}

TEST(CompactApi, DamagedSecretKeyIsRefused) {
    const auto& fx = zero_state();
    ASSERT_TRUE(fx.ok);
    bytes sig(OSTREL_COMPACT_BYTES), raw(CRYPTO_SECRETKEYBYTES), cpk(OSTREL_COMPACT_PUBLICKEYBYTES);
    // One flipped bit in f, in g and in F (G is recomputed): the recomputed
    // basis is refused by every call that loads the key.
    for (size_t bit : {8u + 3u, 8u + 6144u + 17u, 8u + 12288u + 8000u, 8u * 2560u + 7u}) {
        bytes sk = fx.csk;
        sk[bit / 8] ^= static_cast<unsigned char>(0x80 >> (bit % 8));
        size_t len = 0;
        EXPECT_EQ(ostrel_compact_sign(sig.data(), &len, fx.msg.data(), fx.msg.size(), sk.data()),
                  -1)
            << bit;
        EXPECT_EQ(ostrel_sk_to_raw(raw.data(), sk.data()), -1) << bit;
        EXPECT_EQ(ostrel_compact_pubkey(cpk.data(), sk.data()), -1) << bit;
    }
}

// Every single-bit flip and random multi-byte changes of a few signatures:
// none may verify (compact_measure runs the full 1,000 signatures).
TEST(CompactApi, NoChangedSignatureVerifies) {
    const auto& fx = zero_state();
    ASSERT_TRUE(fx.ok);
    std::mt19937_64 gen(7);
    for (unsigned k = 0; k < 3; k++) {
        bytes sig(OSTREL_COMPACT_BYTES);
        const unsigned char msg[2] = {'m', static_cast<unsigned char>(k)};
        size_t len = 0;
        ASSERT_EQ(ostrel_compact_sign(sig.data(), &len, msg, 2, fx.csk.data()), 0);
        auto verifies = [&] {
            return ostrel_compact_verify(sig.data(), sig.size(), msg, 2, fx.cpk.data()) == 0;
        };
        ASSERT_TRUE(verifies());
        unsigned accepted = 0;
        for (size_t b = 0; b < 8 * sig.size(); b++) {
            sig[b / 8] ^= static_cast<unsigned char>(1u << (b % 8));
            accepted += verifies();
            sig[b / 8] ^= static_cast<unsigned char>(1u << (b % 8));
        }
        const bytes orig = sig;
        for (unsigned c = 0; c < 300; c++) {
            for (unsigned j = 0, n = 2 + gen() % 15; j < n; j++) {
                sig[gen() % sig.size()] ^= static_cast<unsigned char>(1 + gen() % 255);
            }
            accepted += sig != orig && verifies();
            sig = orig;
        }
        EXPECT_EQ(accepted, 0u) << k;
    }
}

}  // namespace

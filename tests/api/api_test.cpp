// The three signature calls through the public header: layouts, the failure
// results, what verification consults, and refusal of damaged secret keys.
#include "api/api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "hash/hash.h"

namespace {

using bytes = std::vector<unsigned char>;

struct key_pair {
    bytes pk = bytes(CRYPTO_PUBLICKEYBYTES);
    bytes sk = bytes(CRYPTO_SECRETKEYBYTES);
};

const key_pair& test_keys() {
    static key_pair kp = [] {
        key_pair k;
        ostrel::scheme_prng_select_zero_state();
        EXPECT_EQ(crypto_sign_keypair(k.pk.data(), k.sk.data()), 0);
        return k;
    }();
    return kp;
}

bytes sign_message(const bytes& msg, const bytes& sk) {
    bytes sm(msg.size() + CRYPTO_BYTES);
    unsigned long long smlen = 0;
    EXPECT_EQ(crypto_sign(sm.data(), &smlen, msg.data(), msg.size(), sk.data()), 0);
    EXPECT_EQ(smlen, msg.size() + CRYPTO_BYTES);
    return sm;
}

int open_message(const bytes& sm, bytes& out, unsigned long long& outlen) {
    out.assign(sm.size() + 1, 0xA5);  // unrelated bytes; a valid open overwrites them
    return crypto_sign_open(out.data(), &outlen, sm.data(), sm.size(), test_keys().pk.data());
}

double get_double(const bytes& b, size_t off) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; i++) bits |= static_cast<uint64_t>(b[off + i]) << (8 * i);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

void put_double(bytes& b, size_t off, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; i++) b[off + i] = static_cast<unsigned char>(bits >> (8 * i));
}

TEST(SignatureApi, SignedMessageLayoutAndRoundTrip) {
    const auto& kp = test_keys();
    EXPECT_EQ(kp.pk[0], 0x09);
    EXPECT_EQ(kp.sk[0], 0x59);
    for (size_t len : {size_t{0}, size_t{1}, size_t{33}, size_t{3300}}) {
        SCOPED_TRACE(len);
        bytes msg(len);
        for (size_t i = 0; i < len; i++) msg[i] = static_cast<unsigned char>(i * 7 + 3);
        bytes sm = sign_message(msg, kp.sk);
        EXPECT_TRUE(std::equal(msg.begin(), msg.end(), sm.begin() + 40));
        EXPECT_EQ(sm[40 + len], 0x29);
        bytes out;
        unsigned long long outlen = 12345;
        ASSERT_EQ(open_message(sm, out, outlen), 0);
        EXPECT_EQ(outlen, len);
        EXPECT_TRUE(std::equal(msg.begin(), msg.end(), out.begin()));
        EXPECT_EQ(out[len], 0xA5);  // nothing written past the message
    }
}

TEST(SignatureApi, SigningInPlaceOverTheMessage) {
    bytes msg(100);
    for (size_t i = 0; i < msg.size(); i++) msg[i] = static_cast<unsigned char>(255 - i);
    bytes buf(msg.size() + CRYPTO_BYTES);
    std::copy(msg.begin(), msg.end(), buf.begin());
    unsigned long long smlen = 0;
    ASSERT_EQ(crypto_sign(buf.data(), &smlen, buf.data(), msg.size(), test_keys().sk.data()), 0);
    bytes out;
    unsigned long long outlen = 0;
    ASSERT_EQ(open_message(buf, out, outlen), 0);
    EXPECT_TRUE(std::equal(msg.begin(), msg.end(), out.begin()));
}

// Each case changes the signed message of a 33-byte message; `opens` says
// whether crypto_sign_open must still accept it.
TEST(SignatureApi, WhatVerificationConsults) {
    const bytes msg(33, 0x42);
    const bytes good = sign_message(msg, test_keys().sk);
    const size_t s1 = 41 + msg.size(), s2 = s1 + 8192;
    struct tamper {
        const char* what;
        void (*apply)(bytes&, size_t, size_t);
        bool opens;
    } cases[] = {
        {"separator", [](bytes& b, size_t, size_t) { b[73] ^= 0xFF; }, true},
        {"s2 coefficient", [](bytes& b, size_t, size_t x) { put_double(b, x + 80, 1e6); }, true},
        {"salt byte 0", [](bytes& b, size_t, size_t) { b[0] ^= 1; }, false},
        {"salt byte 39", [](bytes& b, size_t, size_t) { b[39] ^= 0x80; }, false},
        {"message byte", [](bytes& b, size_t, size_t) { b[40 + 17] ^= 4; }, false},
        {"s1 coefficient +1",
         [](bytes& b, size_t x, size_t) {
             put_double(b, x + 8 * 5, get_double(b, x + 8 * 5) + 1.0);
         },
         false},
        {"s1 coefficient NaN",
         [](bytes& b, size_t x, size_t) {
             put_double(b, x, std::numeric_limits<double>::quiet_NaN());
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes sm = good;
        c.apply(sm, s1, s2);
        bytes out;
        unsigned long long outlen = 0;
        EXPECT_EQ(open_message(sm, out, outlen), c.opens ? 0 : -1);
    }
}

TEST(SignatureApi, RejectsBadHeadersAndShortInput) {
    const auto& kp = test_keys();
    const bytes msg(10, 1);
    const bytes sm = sign_message(msg, kp.sk);
    unsigned char out[64];
    std::memset(out, 0x5A, sizeof out);
    unsigned long long outlen = 777;

    bytes pk = kp.pk;
    pk[0] = 0x0A;
    EXPECT_EQ(crypto_sign_open(out, &outlen, sm.data(), sm.size(), pk.data()), -1);
    EXPECT_EQ(crypto_sign_open(out, &outlen, sm.data(), CRYPTO_BYTES - 1, kp.pk.data()), -1);
    EXPECT_EQ(crypto_sign_open(out, &outlen, sm.data(), 0, kp.pk.data()), -1);
    EXPECT_EQ(outlen, 777u);
    EXPECT_EQ(out[0], 0x5A);

    bytes sk = kp.sk;
    sk[0] = 0x5A;
    bytes dst(msg.size() + CRYPTO_BYTES, 0x33);
    unsigned long long smlen = 999;
    EXPECT_EQ(crypto_sign(dst.data(), &smlen, msg.data(), msg.size(), sk.data()), -1);
    EXPECT_EQ(smlen, 999u);
    EXPECT_EQ(dst[0], 0x33);
    // A length whose signed message would not fit in 64 bits is refused
    // before the message is read.
    EXPECT_EQ(crypto_sign(dst.data(), &smlen, msg.data(), ~0ULL - 100, kp.sk.data()), -1);
}

// Secret keys with a valid header but damaged polynomials must be refused
// promptly instead of looping in the sampler or overflowing its centres.
TEST(SignatureApi, RefusesDamagedSecretKeys) {
    const bytes good = test_keys().sk;
    std::mt19937_64 rng(7);
    struct damage {
        const char* what;
        void (*apply)(bytes&, std::mt19937_64&);
    } cases[] = {
        {"random bytes",
         [](bytes& b, std::mt19937_64& r) {
             for (size_t i = 1; i < b.size(); i++) b[i] = static_cast<unsigned char>(r());
         }},
        {"zero basis", [](bytes& b, std::mt19937_64&) { std::fill(b.begin() + 1, b.end(), 0); }},
        {"NaN in f", [](bytes& b, std::mt19937_64&) { put_double(b, 1 + 8 * 3, std::nan("")); }},
        {"Inf in G",
         [](bytes& b, std::mt19937_64&) { put_double(b, 1 + 3 * 8192 + 8 * 700, INFINITY); }},
        {"huge F", [](bytes& b, std::mt19937_64&) { put_double(b, 1 + 2 * 8192, 1e300); }},
        {"f scaled up",
         [](bytes& b, std::mt19937_64&) {
             for (size_t i = 0; i < 1024; i++)
                 put_double(b, 1 + 8 * i, get_double(b, 1 + 8 * i) * 64);
         }},
    };
    const bytes msg(20, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes sk = good;
        c.apply(sk, rng);
        bytes sm(msg.size() + CRYPTO_BYTES);
        unsigned long long smlen = 0;
        EXPECT_EQ(crypto_sign(sm.data(), &smlen, msg.data(), msg.size(), sk.data()), -1);
    }
}

// The damaged-key guard must never refuse a key the generator made.
TEST(SignatureApi, EveryGeneratedKeySigns) {
    const bytes msg(5, 0x77);
    for (int k = 0; k < 40; k++) {
        key_pair kp;
        ASSERT_EQ(crypto_sign_keypair(kp.pk.data(), kp.sk.data()), 0);
        bytes sm(msg.size() + CRYPTO_BYTES);
        unsigned long long smlen = 0;
        ASSERT_EQ(crypto_sign(sm.data(), &smlen, msg.data(), msg.size(), kp.sk.data()), 0) << k;
        bytes out(msg.size());
        unsigned long long outlen = 0;
        EXPECT_EQ(crypto_sign_open(out.data(), &outlen, sm.data(), smlen, kp.pk.data()), 0);
    }
}

}  // namespace

// Raw keys have exactly one valid byte string: the FFT of their integer
// coefficients. Every bit flip of a public key is refused with a genuine
// signature (before, 27,351 of the 65,544 still verified it), and flips of
// low mantissa bits of a secret key's fields are refused by the key check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "api/api.h"
#include "api/stream.h"
#include "api_test_util.h"

namespace {

using api_test::bytes;

struct signed_fixture {
    bytes msg = bytes(29, 0x6D);
    bytes sig = bytes(CRYPTO_BYTES);
    bytes sm;
};

const signed_fixture& fixture() {
    static const signed_fixture f = [] {
        signed_fixture s;
        const auto& keys = api_test::test_keys();
        size_t siglen = 0;
        EXPECT_EQ(crypto_sign_signature(s.sig.data(), &siglen, s.msg.data(), s.msg.size(),
                                        keys.sk.data()),
                  0);
        // The signed message carries the same signature around the message.
        s.sm.assign(s.sig.begin(), s.sig.begin() + 40);
        s.sm.insert(s.sm.end(), s.msg.begin(), s.msg.end());
        s.sm.insert(s.sm.end(), s.sig.begin() + 40, s.sig.end());
        return s;
    }();
    return f;
}

int stream_verify(const bytes& sig, const bytes& msg, const bytes& pk) {
    ostrel::verify_stream s;
    ostrel::verify_init(s);
    ostrel::verify_update(s, msg);
    return ostrel::verify_final(
        s, std::span<const unsigned char, CRYPTO_BYTES>(sig.data(), CRYPTO_BYTES),
        std::span<const unsigned char, CRYPTO_PUBLICKEYBYTES>(pk.data(), CRYPTO_PUBLICKEYBYTES));
}

// All 65,544 single-bit flips of the KAT public key, each against the
// genuine detached signature; every 97th also through crypto_sign_open and
// the streaming verifier, which share the check but not the entry.
TEST(CanonicalKeys, EveryBitFlipOfThePublicKeyIsRefused) {
    const auto& f = fixture();
    const bytes& good = api_test::test_keys().pk;
    ASSERT_EQ(
        crypto_sign_verify(f.sig.data(), f.sig.size(), f.msg.data(), f.msg.size(), good.data()), 0);
    ASSERT_EQ(stream_verify(f.sig, f.msg, good), 0);
    size_t accepted = 0, flips = 0;
    bytes out(f.sm.size());
    for (size_t bit = 0; bit < 8 * good.size(); ++bit, ++flips) {
        bytes pk = good;
        pk[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        const bool ok = crypto_sign_verify(f.sig.data(), f.sig.size(), f.msg.data(), f.msg.size(),
                                           pk.data()) == 0;
        accepted += ok;
        if (bit % 97 == 0) {
            unsigned long long outlen = 0;
            EXPECT_EQ(crypto_sign_open(out.data(), &outlen, f.sm.data(), f.sm.size(), pk.data()),
                      -1)
                << "bit " << bit;
            EXPECT_EQ(stream_verify(f.sig, f.msg, pk), -1) << "bit " << bit;
        }
    }
    std::printf("public-key bit flips accepted: %zu of %zu\n", accepted, flips);
    EXPECT_EQ(flips, size_t{65544});
    EXPECT_EQ(accepted, size_t{0});
}

// Low mantissa bits (0, 1, 2, 7 and 20) of a few entries of each of the
// four secret fields, all within the rounding tolerance the check allowed
// before: every such key is refused by signing and by crypto_sign_pubkey,
// outputs untouched.
TEST(CanonicalKeys, LowBitFlipsOfSecretFieldsAreRefused) {
    const bytes& good = api_test::test_keys().sk;
    struct change {
        size_t byte;
        unsigned char mask;
    };
    std::vector<change> changes;
    const char* field_names[4] = {"f", "g", "F", "G"};
    std::vector<size_t> field_of;
    for (size_t field = 0; field < 4; ++field) {
        const size_t base = 1 + 8192 * field;
        for (size_t entry : {size_t{0}, size_t{1}, size_t{511}, size_t{512}, size_t{1023}}) {
            for (unsigned bit : {0u, 1u, 2u, 7u, 20u}) {
                changes.push_back(
                    {base + 8 * entry + bit / 8, static_cast<unsigned char>(1u << (bit % 8))});
                field_of.push_back(field);
            }
        }
    }
    const unsigned char msg[3] = {9, 8, 7};
    size_t refused = 0;
    for (size_t k = 0; k < changes.size(); ++k) {
        bytes sk = good;
        sk[changes[k].byte] ^= changes[k].mask;
        SCOPED_TRACE(::testing::Message() << field_names[field_of[k]] << " byte " << changes[k].byte
                                          << " mask " << int(changes[k].mask));
        bytes sig(CRYPTO_BYTES, 0x33), pk(CRYPTO_PUBLICKEYBYTES, 0x33);
        size_t siglen = 5;
        const int s = crypto_sign_signature(sig.data(), &siglen, msg, sizeof msg, sk.data());
        const int p = crypto_sign_pubkey(pk.data(), sk.data());
        EXPECT_EQ(s, -1);
        EXPECT_EQ(p, -1);
        EXPECT_EQ(siglen, 5u);
        EXPECT_EQ(sig, bytes(CRYPTO_BYTES, 0x33));
        EXPECT_EQ(pk, bytes(CRYPTO_PUBLICKEYBYTES, 0x33));
        refused += s == -1 && p == -1;
    }
    std::printf("secret-key low-bit flips refused: %zu of %zu\n", refused, changes.size());
    // The genuine key still signs and gives the genuine public key.
    bytes pk(CRYPTO_PUBLICKEYBYTES);
    ASSERT_EQ(crypto_sign_pubkey(pk.data(), good.data()), 0);
    EXPECT_EQ(pk, api_test::test_keys().pk);
}

}  // namespace

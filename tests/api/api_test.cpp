// The three signature calls through the public header: layouts, the failure
// results, what verification consults, and refusal of damaged secret keys.
#include "api/api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "api_test_util.h"
#include "hash/prng.h"
#include "poly/fft.h"
#include "sign/sign.h"

namespace {

using api_test::bytes;
using api_test::key_pair;

const key_pair& test_keys() {
    const key_pair& kp = api_test::test_keys();
    EXPECT_EQ(kp.pk.size(), size_t{CRYPTO_PUBLICKEYBYTES}) << "key generation failed";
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

// Where the signature polynomials and the public polynomial sit in the
// bytes, and how to move one coefficient of h (coefficient form) by delta.
struct layout {
    size_t s1, s2;
};

layout layout_of(size_t mlen) {
    return {41 + mlen, 41 + mlen + 8192};
}

void move_h_coefficient(bytes& pk, size_t j, double delta) {
    ostrel::poly h;
    for (size_t i = 0; i < 1024; i++) h[i] = get_double(pk, 1 + 8 * i);
    ostrel::invFFT(h);
    h[j] = std::nearbyint(h[j]) + delta;
    ostrel::FFT(h);
    for (size_t i = 0; i < 1024; i++) put_double(pk, 1 + 8 * i, h[i]);
}

// First index at or after `from` whose coefficient is at least 1 in
// magnitude, so that replacing it by a tiny value really changes it.
size_t nonzero_at(const bytes& b, size_t poly_off, size_t from) {
    for (size_t i = from; i < 1024; i++) {
        if (std::fabs(get_double(b, poly_off + 8 * i)) >= 1.0) return i;
    }
    ADD_FAILURE() << "no nonzero coefficient";
    return from;
}

// One row per kind of change to a genuine signed message (of a 33-byte
// message) or to the public key. Only rounding noise in the signature is
// tolerated (one ulp on a coefficient of s1 or s2); the public key must be
// exact.
TEST(SignatureApi, EveryChangeAboveRoundingNoiseIsRejected) {
    const bytes msg(33, 0x42);
    const bytes good = sign_message(msg, test_keys().sk);
    const layout at = layout_of(msg.size());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double denormal = std::numeric_limits<double>::denorm_min() * 12345;
    struct mutation {
        const char* what;
        std::function<void(bytes& sm, bytes& pk)> apply;
        bool opens;
    } cases[] = {
        {"unchanged", [](bytes&, bytes&) {}, true},
        {"separator byte", [](bytes& sm, bytes&) { sm[73] ^= 0x01; }, false},
        {"salt byte 0", [](bytes& sm, bytes&) { sm[0] ^= 1; }, false},
        {"salt byte 39", [](bytes& sm, bytes&) { sm[39] ^= 0x80; }, false},
        {"message byte", [](bytes& sm, bytes&) { sm[40 + 17] ^= 4; }, false},
        {"s1 coefficient +1",
         [&](bytes& sm, bytes&) { put_double(sm, at.s1 + 40, get_double(sm, at.s1 + 40) + 1); },
         false},
        {"s1 coefficient +0.5",
         [&](bytes& sm, bytes&) { put_double(sm, at.s1 + 40, get_double(sm, at.s1 + 40) + 0.5); },
         false},
        {"s1 coefficient +Q (same residue)",
         [&](bytes& sm, bytes&) { put_double(sm, at.s1 + 16, get_double(sm, at.s1 + 16) + 12289); },
         false},
        {"s1 NaN", [&](bytes& sm, bytes&) { put_double(sm, at.s1, nan); }, false},
        {"s1 +Inf", [&](bytes& sm, bytes&) { put_double(sm, at.s1 + 8 * 9, inf); }, false},
        {"s1 -Inf", [&](bytes& sm, bytes&) { put_double(sm, at.s1 + 8 * 1023, -inf); }, false},
        {"s1 denormal",
         [&](bytes& sm, bytes&) { put_double(sm, at.s1 + 8 * nonzero_at(sm, at.s1, 0), denormal); },
         false},
        {"s2 coefficient 0 +1",
         [&](bytes& sm, bytes&) { put_double(sm, at.s2, get_double(sm, at.s2) + 1); }, false},
        {"s2 coefficient 511 -1",
         [&](bytes& sm, bytes&) {
             put_double(sm, at.s2 + 8 * 511, get_double(sm, at.s2 + 8 * 511) - 1);
         },
         false},
        {"s2 coefficient 1023 replaced",
         [&](bytes& sm, bytes&) { put_double(sm, at.s2 + 8 * 1023, 1e6); }, false},
        {"s2 coefficient -Q (same residue)",
         [&](bytes& sm, bytes&) {
             put_double(sm, at.s2 + 8 * 700, get_double(sm, at.s2 + 8 * 700) - 12289);
         },
         false},
        {"s2 NaN", [&](bytes& sm, bytes&) { put_double(sm, at.s2 + 8 * 3, nan); }, false},
        {"s2 +Inf", [&](bytes& sm, bytes&) { put_double(sm, at.s2 + 8 * 4, inf); }, false},
        {"s2 denormal",
         [&](bytes& sm, bytes&) {
             put_double(sm, at.s2 + 8 * nonzero_at(sm, at.s2, 100), denormal);
         },
         false},
        {"h NaN", [&](bytes&, bytes& pk) { put_double(pk, 1 + 8 * 5, nan); }, false},
        {"h -Inf", [&](bytes&, bytes& pk) { put_double(pk, 1 + 8 * 600, -inf); }, false},
        {"h denormal", [&](bytes&, bytes& pk) { put_double(pk, 1 + 8 * 77, denormal); }, false},
        {"h coefficient +Q (out of range)",
         [](bytes&, bytes& pk) { move_h_coefficient(pk, 12, 12289); }, false},
        {"h coefficient below 0", [](bytes&, bytes& pk) { move_h_coefficient(pk, 900, -12289); },
         false},
        {"h coefficient off its integer",
         [](bytes&, bytes& pk) { move_h_coefficient(pk, 3, 0.25); }, false},
        {"s1 and s2 one ulp off",
         [&](bytes& sm, bytes&) {
             for (size_t i : {size_t{0}, size_t{500}, size_t{1023}}) {
                 put_double(sm, at.s1 + 8 * i, std::nextafter(get_double(sm, at.s1 + 8 * i), inf));
                 put_double(sm, at.s2 + 8 * i, std::nextafter(get_double(sm, at.s2 + 8 * i), -inf));
             }
         },
         true},
        // A public key has one byte string: the FFT of its integers.
        {"h one ulp off",
         [&](bytes&, bytes& pk) {
             put_double(pk, 1 + 8 * 500, std::nextafter(get_double(pk, 1 + 8 * 500), inf));
         },
         false},
        {"h entry 0.0 written as -0.0",
         [&](bytes&, bytes& pk) {
             for (size_t i = 0; i < 1024; ++i) {
                 if (get_double(pk, 1 + 8 * i) == 0.0) {
                     put_double(pk, 1 + 8 * i, -get_double(pk, 1 + 8 * i));
                     return;
                 }
             }
             put_double(pk, 1 + 8 * 500, std::nextafter(get_double(pk, 1 + 8 * 500), 0.0));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes sm = good;
        bytes pk = test_keys().pk;
        c.apply(sm, pk);
        bytes out(sm.size(), 0xA5);
        unsigned long long outlen = 777;
        EXPECT_EQ(crypto_sign_open(out.data(), &outlen, sm.data(), sm.size(), pk.data()),
                  c.opens ? 0 : -1);
        if (!c.opens) {
            EXPECT_EQ(outlen, 777u);
        }
    }
}

// The least-squares "signature" anyone can compute from the public key alone:
// s1 = -c adj(h) / (1 + h adj(h)) slot by slot, s2 = s1 h + c centred. Both
// halves are short real vectors, so a test of shortness alone accepts it; it
// is not an integer vector, and exact verification must refuse it.
TEST(SignatureApi, PublicKeyOnlyForgeriesAreRejected) {
    using namespace ostrel;
    std::mt19937_64 rng(2024);
    std::vector<bytes> keys = {test_keys().pk};
    for (int k = 0; k < 3; k++) {
        key_pair kp;
        ASSERT_EQ(crypto_sign_keypair(kp.pk.data(), kp.sk.data()), 0);
        keys.push_back(kp.pk);
    }
    int short_forgeries = 0;
    for (const bytes& pk : keys) {
        poly h_fft;
        for (size_t i = 0; i < N; i++) h_fft[i] = get_double(pk, 1 + 8 * i);
        for (int t = 0; t < 25; t++) {
            bytes msg(1 + rng() % 64);
            for (auto& b : msg) b = static_cast<unsigned char>(rng());
            std::array<uint8_t, SALT_BYTES> salt;
            for (auto& b : salt) b = static_cast<uint8_t>(rng());
            poly c, s1, den, s2;
            H(msg.data(), msg.size(), salt, c);
            set_poly(s1, c);
            FFT(s1);
            FFT_mul_adj(s1, h_fft);
            set_poly(den, h_fft);
            FFT_mul_selfadj(den);
            for (size_t k = 0; k < N / 2; k++) den[k] += 1.0;
            poly_div_FFT(s1, den);
            invFFT(s1);
            for (auto& v : s1) v = -v;
            set_poly(s2, s1);
            FFT(s2);
            pointwise_mul(s2, h_fft);
            invFFT(s2);
            poly_add(s2, c);
            poly_recenter(s2);
            short_forgeries += check_norm(s1, s2);

            bytes sm(msg.size() + CRYPTO_BYTES);
            std::copy(salt.begin(), salt.end(), sm.begin());
            std::copy(msg.begin(), msg.end(), sm.begin() + 40);
            sm[40 + msg.size()] = 0x29;
            for (size_t i = 0; i < N; i++) {
                put_double(sm, 41 + msg.size() + 8 * i, s1[i]);
                put_double(sm, 41 + msg.size() + 8192 + 8 * i, s2[i]);
            }
            bytes out(sm.size());
            unsigned long long outlen = 0;
            EXPECT_EQ(crypto_sign_open(out.data(), &outlen, sm.data(), sm.size(), pk.data()), -1);
        }
    }
    // The forgeries are genuinely short: without the integer test they pass.
    EXPECT_EQ(short_forgeries, 100);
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

// Random damage to one or a few FFT slots of a valid key: signing refuses
// (-1) every time, low mantissa bits included, since each field must be bit
// for bit the FFT of its integers; and should one ever sign, the signed
// message must open under the key's own public key.
TEST(SignatureApi, DamagedKeysNeverGiveABadSignature) {
    const bytes good = test_keys().sk;
    std::mt19937_64 rng(99);
    const bytes msg(17, 0x3C);
    int signed_count = 0, refused = 0;
    for (int t = 0; t < 1000; t++) {
        bytes sk = good;
        const size_t field = rng() % 4, slot = rng() % 512;
        const size_t re = 1 + 8192 * field + 8 * slot, im = re + 8 * 512;
        switch (t % 5) {
            case 0:  // one slot zeroed
                put_double(sk, re, 0.0);
                put_double(sk, im, 0.0);
                break;
            case 1: {  // one slot scaled
                const double f = std::ldexp(1.0 + (rng() % 1000) / 1000.0, int(rng() % 9) - 4);
                put_double(sk, re, get_double(sk, re) * f);
                put_double(sk, im, get_double(sk, im) * f);
                break;
            }
            case 2:  // NaN
                put_double(sk, (rng() & 1) ? re : im, std::nan(""));
                break;
            default:  // one to three bit flips anywhere in the slot's doubles
                for (int k = 0, n = 1 + int(rng() % 3); k < n; k++) {
                    const size_t off = ((rng() & 1) ? re : im) + rng() % 8;
                    sk[off] ^= static_cast<unsigned char>(1u << (rng() % 8));
                }
        }
        bytes sm(msg.size() + CRYPTO_BYTES);
        unsigned long long smlen = 0;
        const int r = crypto_sign(sm.data(), &smlen, msg.data(), msg.size(), sk.data());
        ASSERT_TRUE(r == 0 || r == -1);
        if (r == -1) {
            refused++;
            continue;
        }
        signed_count++;
        bytes out(msg.size());
        unsigned long long outlen = 0;
        ASSERT_EQ(crypto_sign_open(out.data(), &outlen, sm.data(), smlen, test_keys().pk.data()), 0)
            << "damage " << t << " gave a signature that does not open";
    }
    // The undamaged key signs (EveryGeneratedKeySigns); no damaged one does.
    EXPECT_EQ(refused, 1000);
    EXPECT_EQ(signed_count, 0);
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

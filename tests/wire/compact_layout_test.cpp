// The compact layout against a bit-string reference written out here (each
// value as its binary digits, concatenated), and its width and range limits.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "compact_test_util.h"
#include "wire/compact.h"

namespace {

using namespace ostrel;
using compact_test::bytes;
using compact_test::from_bits;

// Spells out the expected encodings as strings of 0 and 1, packs them with from_bits and compares
// them with what the store functions write. Each test then loads the bytes back and expects the
// starting values, so both directions are tied to the same reference. The secret key and signature
// tests go on to values that must be refused. The generators have fixed seeds.
std::string binary(uint32_t v, unsigned width) {
    std::string s;
    for (int k = static_cast<int>(width) - 1; k >= 0; k--) s += ((v >> k) & 1) ? '1' : '0';
    return s;
}

TEST(CompactLayout, PublicKeyIsHeaderThen14BitValues) {
    std::mt19937 gen(1);
    modq_poly h;
    std::string ref = binary(0x0A, 8);
    for (size_t i = 0; i < N; i++) {
        // The first two values pin both ends of the range, 0 and Q - 1.
        h[i] = static_cast<uint16_t>(i < 2 ? (i == 0 ? 0 : Q - 1) : gen() % Q);
        ref += binary(h[i], 14);
    }
    bytes out(COMPACT_PUBLIC_KEY_BYTES);
    compact_public_key_store(std::span<uint8_t, COMPACT_PUBLIC_KEY_BYTES>(out.data(), out.size()),
                             h);
    EXPECT_EQ(out, from_bits(ref, COMPACT_PUBLIC_KEY_BYTES));
    modq_poly back{};
    ASSERT_TRUE(compact_public_key_load(
        back, std::span<const uint8_t, COMPACT_PUBLIC_KEY_BYTES>(out.data(), out.size())));
    EXPECT_EQ(back, h);
}

TEST(CompactLayout, SecretKeyIsTwosComplementAtFixedWidths) {
    std::mt19937 gen(2);
    small_poly f, g, F;
    // The loop draws f, g and F side by side, but the layout holds all of f, then all of g, then
    // all of F, so each gets its own string.
    std::string ref = binary(0x5A, 8), rg, rF;
    for (size_t i = 0; i < N; i++) {
        f[i] = static_cast<int8_t>(static_cast<int>(gen() % 63) - 31);
        g[i] = static_cast<int8_t>(i == 0 ? -31 : i == 1 ? 31 : static_cast<int>(gen() % 63) - 31);
        F[i] = static_cast<int8_t>(i == 0 ? -127 : static_cast<int>(gen() % 255) - 127);
        // Widening a negative value keeps its two's complement, so the mask leaves the low six
        // bits: -31 becomes 100001.
        ref += binary(static_cast<uint32_t>(f[i]) & 63, 6);
        rg += binary(static_cast<uint32_t>(g[i]) & 63, 6);
        rF += binary(static_cast<uint32_t>(F[i]) & 255, 8);
    }
    ref += rg + rF;
    bytes out(COMPACT_SECRET_KEY_BYTES);
    std::span<uint8_t, COMPACT_SECRET_KEY_BYTES> o(out.data(), out.size());
    ASSERT_TRUE(compact_secret_key_store(o, f, g, F));
    EXPECT_EQ(out, from_bits(ref, COMPACT_SECRET_KEY_BYTES));
    small_poly f2, g2, F2;
    ASSERT_TRUE(compact_secret_key_load(f2, g2, F2, o));
    EXPECT_EQ(f2, f);
    EXPECT_EQ(g2, g);
    EXPECT_EQ(F2, F);

    // Values outside the widths are refused both ways (-32 and -128 too).
    struct bad_case {
        int which;  // 0 f, 1 g, 2 F
        int value;
    };
    for (const bad_case c : {bad_case{0, 32}, {0, -32}, {1, -32}, {1, 40}, {2, -128}}) {
        // Fresh copies each time, so the one changed coefficient is the only reason to refuse.
        small_poly a = f, b = g, d = F;
        (c.which == 0 ? a : c.which == 1 ? b : d)[7] = static_cast<int8_t>(c.value);
        EXPECT_FALSE(compact_secret_key_store(o, a, b, d)) << c.which << " " << c.value;
    }
    bytes neg = out;
    // Byte 0 is the header, so f[0] fills the top six bits of byte 1; 0x03 keeps the first two
    // bits of f[1].
    neg[1] = static_cast<unsigned char>((neg[1] & 0x03) | 0x80);  // f[0] = 100000b = -32
    EXPECT_FALSE(compact_secret_key_load(
        f2, g2, F2, std::span<const uint8_t, COMPACT_SECRET_KEY_BYTES>(neg.data(), neg.size())));
}

// Each value takes 9 + (|x| >> 7) bits. For -300: sign 1, then 300 & 127 = 44 as 0101100, then 300
// >> 7 = 2 zeros and a closing 1, giving 10101100001.
std::string s1_bits(const int32_poly& s1) {
    std::string s;
    for (int32_t x : s1) {
        const uint32_t a = static_cast<uint32_t>(x < 0 ? -x : x);
        s += x < 0 ? '1' : '0';
        s += binary(a & 127, 7);
        s += std::string(a >> 7, '0') + "1";
    }
    return s;
}

TEST(CompactLayout, SignatureFieldIsSignLowBitsAndUnary) {
    std::mt19937 gen(3);
    std::normal_distribution<double> dist(0.0, 245.0);
    int32_poly s1;
    // The unary part gains a zero from 127 to 128 and from 255 to 256; 6144 is the largest
    // magnitude taken, as 6145 is refused below.
    const int32_t edges[] = {0, 1, -1, 127, -127, 128, -128, 255, 256, 6144, -6144};
    for (size_t i = 0; i < N; i++) {
        s1[i] = i < std::size(edges) ? edges[i] : static_cast<int32_t>(std::lround(dist(gen)));
    }
    const std::string ref = s1_bits(s1);
    ASSERT_LE(ref.size(), 8 * COMPACT_S1_BYTES);
    EXPECT_EQ(compact_s1_bits(s1), ref.size());
    bytes out(COMPACT_S1_BYTES);
    std::span<uint8_t, COMPACT_S1_BYTES> o(out.data(), out.size());
    ASSERT_TRUE(compact_s1_store(o, s1));
    EXPECT_EQ(out, from_bits(ref, COMPACT_S1_BYTES));
    int32_poly back{};
    ASSERT_TRUE(compact_s1_load(back, o));
    EXPECT_EQ(back, s1);

    // Out of range, and a vector whose encoding is longer than the field.
    int32_poly big = s1;
    big[5] = 6145;
    EXPECT_FALSE(compact_s1_store(o, big));
    int32_poly wide;
    // 2047 >> 7 = 15, so each value is in range but takes 24 bits; only the total length can cause
    // the refusal.
    wide.fill(2047);
    EXPECT_GT(s1_bits(wide).size(), 8 * COMPACT_S1_BYTES);
    EXPECT_FALSE(compact_s1_store(o, wide));
}

}  // namespace

// The AES tables recomputed from their definitions: GF(2^8) inverse found by
// search, the affine map written bit by bit, MixColumns products by
// shift-and-add.
#include <gtest/gtest.h>

#include "kat/kat.h"

namespace {

uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; i++) {
        if (b & 1) r ^= a;
        bool carry = a & 0x80;
        a = static_cast<uint8_t>(a << 1);
        if (carry) a ^= 0x1B;
        b >>= 1;
    }
    return r;
}

uint8_t gf_inverse(uint8_t x) {
    if (x == 0) return 0;
    for (int y = 1; y < 256; y++) {
        if (gf_mul(x, static_cast<uint8_t>(y)) == 1) return static_cast<uint8_t>(y);
    }
    return 0;  // unreachable: every non-zero element has an inverse
}

// Bit i of the output is b_i + b_{i+4} + b_{i+5} + b_{i+6} + b_{i+7} + c_i.
uint8_t affine(uint8_t b) {
    const uint8_t c = 0x63;
    uint8_t out = 0;
    for (int i = 0; i < 8; i++) {
        int bit = ((b >> i) ^ (b >> ((i + 4) % 8)) ^ (b >> ((i + 5) % 8)) ^ (b >> ((i + 6) % 8)) ^
                   (b >> ((i + 7) % 8)) ^ (c >> i)) &
                  1;
        out = static_cast<uint8_t>(out | (bit << i));
    }
    return out;
}

TEST(AesTables, SBoxIsAffineImageOfInverse) {
    // Two values quoted in the cipher's standard, as an anchor for the test itself.
    EXPECT_EQ(affine(gf_inverse(0x00)), 0x63);
    EXPECT_EQ(affine(gf_inverse(0x53)), 0xED);
    for (int x = 0; x < 256; x++) {
        EXPECT_EQ(ostrel::S[x], affine(gf_inverse(static_cast<uint8_t>(x)))) << "x = " << x;
    }
}

TEST(AesTables, Ssm0IsMixColumnsOfFirstRow) {
    for (int x = 0; x < 256; x++) {
        uint8_t s = affine(gf_inverse(static_cast<uint8_t>(x)));
        uint32_t want = (uint32_t{gf_mul(s, 2)} << 24) | (uint32_t{s} << 16) | (uint32_t{s} << 8) |
                        uint32_t{gf_mul(s, 3)};
        EXPECT_EQ(ostrel::Ssm0[x], want) << "x = " << x;
    }
}

TEST(AesTables, RconArePowersOfTwo) {
    uint8_t p = 1;
    for (size_t i = 0; i < ostrel::Rcon.size(); i++) {
        EXPECT_EQ(ostrel::Rcon[i], uint32_t{p} << 24) << "i = " << i;
        p = gf_mul(p, 2);
    }
    EXPECT_EQ(ostrel::Rcon[8], 0x1B000000u);
    EXPECT_EQ(ostrel::Rcon[9], 0x36000000u);
}

}  // namespace

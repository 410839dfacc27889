// SHAKE128, one-shot SHAKE256 and the incremental SHAKE256 context: FIPS 202
// known answers, padding at the rate boundaries, split calls, and a
// differential comparison with OpenSSL's SHAKE over random lengths.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hash/hash_internal.h"
#include "testutil/cpu_scope.h"

namespace ostrel {
namespace {

using bytes = std::vector<uint8_t>;

bytes from_hex(const std::string& hex) {
    bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

bytes pattern(size_t len, unsigned seed) {
    bytes b(len);
    for (size_t i = 0; i < len; i++) b[i] = uint8_t(i * 131 + seed * 17 + 5);
    return b;
}

uint8_t state_byte(const keccak_state& st, size_t j) {
    return uint8_t(st[j / 8] >> (8 * (j % 8)));
}

bytes openssl_shake(bool is256, const bytes& in, size_t outlen) {
    bytes out(outlen);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EXPECT_EQ(EVP_DigestInit_ex(ctx, is256 ? EVP_shake256() : EVP_shake128(), nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(ctx, in.data(), in.size()), 1);
    EXPECT_EQ(EVP_DigestFinalXOF(ctx, out.data(), outlen), 1);
    EVP_MD_CTX_free(ctx);
    return out;
}

bytes ours_shake128(const bytes& in, size_t nblocks) {
    keccak_state st;
    shake128_absorb(st, in.data(), in.size());
    bytes out(nblocks * SHAKE128_RATE);
    shake128_squeezeblocks(out.data(), nblocks, st);
    return out;
}

bytes ours_shake256(const bytes& in, size_t outlen) {
    bytes out(outlen);
    shake256(out.data(), outlen, in.data(), in.size());
    return out;
}

// Incremental SHAKE256 with the input and output cut at the given sizes
// (the remainder goes in one last call).
bytes ours_incremental(const bytes& in, const std::vector<size_t>& in_cuts, size_t outlen,
                       const std::vector<size_t>& out_cuts) {
    shake256_context ctx;
    falcon_inner_i_shake256_init(ctx);
    size_t off = 0;
    for (size_t c : in_cuts) {
        falcon_inner_i_shake256_inject(ctx, in.data() + off, c);
        off += c;
    }
    falcon_inner_i_shake256_inject(ctx, in.data() + off, in.size() - off);
    falcon_inner_i_shake256_flip(ctx);
    bytes out(outlen);
    off = 0;
    for (size_t c : out_cuts) {
        falcon_inner_i_shake256_extract(ctx, out.data() + off, c);
        off += c;
    }
    falcon_inner_i_shake256_extract(ctx, out.data() + off, outlen - off);
    return out;
}

// rc(t): output bit of the LFSR x^8 + x^6 + x^5 + x^4 + 1 after t steps.
unsigned lfsr_rc(unsigned t) {
    unsigned r = 1;
    for (unsigned i = 0; i < t % 255; i++) {
        r <<= 1;
        if (r & 0x100) r ^= 0x171;
    }
    return r & 1;
}

TEST(KeccakTest, RoundConstantsFollowFromTheLfsr) {
    for (unsigned i = 0; i < 24; i++) {
        uint64_t expect = 0;
        for (unsigned j = 0; j < 7; j++) expect |= uint64_t(lfsr_rc(j + 7 * i)) << ((1u << j) - 1);
        EXPECT_EQ(KeccakF_RoundConstants[i], expect) << "round " << i;
    }
}

TEST(KeccakTest, LaneComplementingFormEqualsDirectForm) {
    std::mt19937_64 rng(7);
    std::vector<keccak_state> states(3);
    states[0].fill(0);
    states[1].fill(~uint64_t(0));
    for (auto& l : states[2]) l = rng();
    for (int i = 0; i < 20; i++) {
        keccak_state s;
        for (auto& l : s) l = rng();
        states.push_back(s);
    }
    for (const auto& s : states) {
        keccak_state a = s;
        keccak_state b = s;
        KeccakF1600_StatePermute(a);
        process_block(b);
        EXPECT_EQ(a, b);
    }
}

struct known_answer {
    const char* name;
    bool is256;
    std::string input;
    const char* prefix_hex;
};

// FIPS 202 values for the empty string and "abc".
const known_answer known_answers[] = {
    {"shake128 empty", false, "",
     "7F9C2BA4E88F827D616045507605853ED73B8093F6EFBC88EB1A6EACFA66EF26"},
    {"shake256 empty", true, "",
     "46B9DD2B0BA88D13233B3FEB743EEB243FCD52EA62B81B82B50C27646ED5762F"},
    {"shake256 abc", true, "abc",
     "483366601360A8771C6863080CC4114D8DB44530F8F1E1EE4F94EA37E78B5739"},
};

TEST(ShakeTest, KnownAnswers) {
    for (const auto& ka : known_answers) {
        SCOPED_TRACE(ka.name);
        const bytes in(ka.input.begin(), ka.input.end());
        const bytes expect = from_hex(ka.prefix_hex);
        if (!ka.is256) {
            bytes out = ours_shake128(in, 1);
            EXPECT_EQ(bytes(out.begin(), out.begin() + 32), expect);
            continue;
        }
        EXPECT_EQ(ours_shake256(in, 32), expect);
        EXPECT_EQ(ours_incremental(in, {}, 32, {}), expect);
        // One byte per injection and per extraction.
        std::vector<size_t> ones_in(in.size(), 1);
        std::vector<size_t> ones_out(31, 1);
        EXPECT_EQ(ours_incremental(in, ones_in, 32, ones_out), expect);
    }
}

// The padding bytes land where the rate says: tail bytes then 0x1F, and 0x80
// in the rate's last byte, merging into 0x9F when the tail fills all but one.
TEST(ShakeTest, Shake128PaddingAtTheRateBoundary) {
    const bytes in167 = pattern(167, 1);
    keccak_state st;
    shake128_absorb(st, in167.data(), in167.size());
    for (size_t j = 0; j < 200; j++) {
        const uint8_t expect = j < 167 ? in167[j] : j == 167 ? 0x9F : 0;
        ASSERT_EQ(state_byte(st, j), expect) << "byte " << j;
    }

    // A full block is absorbed and permuted; a padding-only block follows.
    const bytes in168 = pattern(168, 2);
    keccak_state expect{};
    for (size_t j = 0; j < 168; j++) expect[j / 8] ^= uint64_t(in168[j]) << (8 * (j % 8));
    KeccakF1600_StatePermute(expect);
    expect[0] ^= 0x1F;
    expect[167 / 8] ^= uint64_t(0x80) << (8 * (167 % 8));
    shake128_absorb(st, in168.data(), in168.size());
    EXPECT_EQ(st, expect);
}

TEST(ShakeTest, IncrementalPaddingAtTheRateBoundary) {
    // 135 bytes: the flip puts 0x1F and 0x80 on the same byte.
    const bytes in135 = pattern(135, 3);
    shake256_context ctx;
    falcon_inner_i_shake256_init(ctx);
    falcon_inner_i_shake256_inject(ctx, in135.data(), in135.size());
    EXPECT_EQ(ctx.pos, 135u);
    falcon_inner_i_shake256_flip(ctx);
    EXPECT_EQ(ctx.pos, 136u);
    for (size_t j = 0; j < 200; j++) {
        const uint8_t expect = j < 135 ? in135[j] : j == 135 ? 0x9F : 0;
        ASSERT_EQ(state_byte(ctx.st, j), expect) << "byte " << j;
    }

    // 136 bytes: one permutation, position back to 0, padding in a fresh block.
    const bytes in136 = pattern(136, 4);
    keccak_state expect{};
    for (size_t j = 0; j < 136; j++) expect[j / 8] ^= uint64_t(in136[j]) << (8 * (j % 8));
    KeccakF1600_StatePermute(expect);
    falcon_inner_i_shake256_init(ctx);
    falcon_inner_i_shake256_inject(ctx, in136.data(), in136.size());
    EXPECT_EQ(ctx.pos, 0u);
    EXPECT_EQ(ctx.st, expect);
    falcon_inner_i_shake256_flip(ctx);
    expect[0] ^= 0x1F;
    expect[135 / 8] ^= uint64_t(0x80) << (8 * (135 % 8));
    EXPECT_EQ(ctx.st, expect);
}

TEST(ShakeTest, SplitCallsContinueOneStream) {
    const bytes in = pattern(300, 5);
    // Squeezing two blocks at once or one at a time.
    keccak_state st;
    shake128_absorb(st, in.data(), in.size());
    bytes one_call(2 * SHAKE128_RATE);
    shake128_squeezeblocks(one_call.data(), 2, st);
    shake128_absorb(st, in.data(), in.size());
    bytes two_calls(2 * SHAKE128_RATE);
    shake128_squeezeblocks(two_calls.data(), 1, st);
    shake128_squeezeblocks(two_calls.data() + SHAKE128_RATE, 1, st);
    EXPECT_EQ(one_call, two_calls);

    // Extracting 200 bytes at once or as 136 + 64; injecting across a block.
    const bytes whole = ours_incremental(in, {}, 200, {});
    EXPECT_EQ(ours_incremental(in, {}, 200, {136}), whole);
    EXPECT_EQ(ours_incremental(in, {100, 100}, 200, {7, 129}), whole);
    EXPECT_EQ(ours_shake256(in, 200), whole);
}

// Lengths around both rates, then random ones, against OpenSSL.
TEST(ShakeTest, MatchesOpenSsl) {
    std::vector<size_t> lengths = {0,   1,   7,   8,   9,   135, 136, 137, 167,
                                   168, 169, 271, 272, 273, 335, 336, 337};
    std::mt19937_64 rng(2024);
    for (int i = 0; i < 150; i++) lengths.push_back(size_t(rng() % 2001));
    for (size_t inlen : lengths) {
        SCOPED_TRACE("input length " + std::to_string(inlen));
        bytes in(inlen);
        for (auto& b : in) b = uint8_t(rng());
        const size_t nblocks = size_t(rng() % 13);
        EXPECT_EQ(ours_shake128(in, nblocks), openssl_shake(false, in, nblocks * SHAKE128_RATE));

        const size_t outlen = size_t(rng() % 2001);
        const bytes expect = openssl_shake(true, in, outlen);
        EXPECT_EQ(ours_shake256(in, outlen), expect);

        // The incremental context with random cut points on both sides.
        std::vector<size_t> in_cuts, out_cuts;
        for (size_t left = inlen; left > 0;) {
            size_t c = size_t(rng() % 300);
            if (c > left) c = left;
            in_cuts.push_back(c);
            left -= c;
        }
        for (size_t left = outlen; left > 0;) {
            size_t c = size_t(rng() % 300);
            if (c > left) c = left;
            out_cuts.push_back(c);
            left -= c;
        }
        EXPECT_EQ(ours_incremental(in, in_cuts, outlen, out_cuts), expect);
    }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Every form of the permutation against the portable one, bit for bit, on
// chained states from three starts (all zero, all ones, random): the
// dispatched form at each level this processor has, and the x86-64 forms
// called directly (a given processor dispatches to only one of them).
TEST(KeccakPaths, EveryFormEqualsGeneric) {
    const auto check = [](void (*permute)(keccak_state&)) {
        keccak_state random{};
        uint64_t x = 0x0123456789ABCDEFull;
        for (auto& lane : random) lane = x = x * 6364136223846793005ull + 1442695040888963407ull;
        keccak_state ones;
        ones.fill(~uint64_t{0});
        for (const keccak_state& start : {keccak_state{}, ones, random}) {
            keccak_state a = start, b = start;
            for (int i = 0; i < 200; ++i) {
                permute(a);
                KeccakF1600_StatePermute_generic(b);
                ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof a), 0) << "permutation " << i;
            }
        }
    };
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        SCOPED_TRACE(std::string("dispatched at ") + cpu_isa_name(level));
        check(KeccakF1600_StatePermute);
    }
#if defined(__x86_64__)
    if (cpu_detected_level() >= cpu_isa::avx2) {
        {
            SCOPED_TRACE("bmi");
            check(KeccakF1600_StatePermute_bmi);
        }
        SCOPED_TRACE("avx2");
        check(KeccakF1600_StatePermute_avx2);
    } else {
        std::printf("no AVX2 here: the BMI and AVX2 forms are not run\n");
    }
#endif
}

}  // namespace
}  // namespace ostrel

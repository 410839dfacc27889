// The scheme random source: refills checked against OpenSSL's ChaCha20
// keystream (every path, directly and at every dispatch level), the stream's
// known answers from the all-zero start, how each draw consumes the buffer
// at its boundaries, and the wipe of the stack area the vector paths spill
// generator state to.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "gtest/gtest.h"
#include "hash/hash_internal.h"
#include "hash/thread_rng.h"
#include "testutil/cpu_scope.h"

namespace ostrel {
namespace {

using bytes = std::vector<uint8_t>;
using buffer = std::array<uint8_t, PRNG_BUFFER_BYTES>;

bytes from_hex(const std::string& hex) {
    bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

uint64_t counter_of(const prng_state& p) {
    uint64_t c = 0;
    for (unsigned i = 0; i < 8; i++) c |= uint64_t(p.state[48 + i]) << (8 * i);
    return c;
}

void set_counter(prng_state& p, uint64_t c) {
    for (unsigned i = 0; i < 8; i++) p.state[48 + i] = uint8_t(c >> (8 * i));
}

// The buffer a refill must produce for this key material and counter: block u
// is OpenSSL's ChaCha20 keystream block with key k0..k7 and the 16-byte IV
// k8, k9, k10 ^ lo(cc + u), k11 ^ hi(cc + u) (IV word 0 is ChaCha20 word 12),
// then word v of block u sits at buffer word u + 8v.
buffer openssl_refill(const uint8_t* key48, uint64_t cc) {
    buffer out{};
    for (unsigned u = 0; u < 8; u++) {
        const uint64_t ctr = cc + u;
        uint8_t iv[16];
        std::memcpy(iv, key48 + 32, 16);
        for (unsigned i = 0; i < 4; i++) {
            iv[8 + i] ^= uint8_t(uint32_t(ctr) >> (8 * i));
            iv[12 + i] ^= uint8_t(uint32_t(ctr >> 32) >> (8 * i));
        }
        uint8_t zeros[64] = {};
        uint8_t ks[64];
        int outl = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, key48, iv), 1);
        EXPECT_EQ(EVP_EncryptUpdate(ctx, ks, &outl, zeros, 64), 1);
        EXPECT_EQ(outl, 64);
        EVP_CIPHER_CTX_free(ctx);
        for (unsigned v = 0; v < 16; v++) std::memcpy(&out[4 * (u + 8 * v)], ks + 4 * v, 4);
    }
    return out;
}

buffer zero_key_refill(uint64_t cc) {
    const uint8_t key[48] = {};
    return openssl_refill(key, cc);
}

// One refill path called directly: its wiping form, which refills p.buf,
// and its raw one, which writes to any buffer.
struct refill_path {
    const char* name;
    void (*refill)(prng_state&);
    void (*raw)(prng_state&, uint8_t*);
};

// The paths this processor can run, the portable one first.
std::vector<refill_path> refill_paths() {
    std::vector<refill_path> out = {{"scalar", prng_refill_scalar, prng_blocks_scalar}};
#if defined(__x86_64__)
    if (cpu_detected_level() >= cpu_isa::avx2)
        out.push_back({"avx2", prng_refill_avx2, prng_blocks_avx2});
    if (cpu_detected_level() >= cpu_isa::avx512)
        out.push_back({"avx512", prng_refill_avx512, prng_blocks_avx512});
#endif
    if (out.size() < CPU_ISA_COUNT) std::printf("only %zu refill path(s) run here\n", out.size());
    return out;
}

// The deferred-wipe refill, at whatever level is in use.
void dispatched_keep_spills(prng_state& p) {
    prng_refill_keep_spills(p);
    prng_wipe_spills();
}

// Every path in both forms, and the two dispatched refills at every level,
// against OpenSSL (the dispatched raw form, to other buffers, is the bulk
// draws' path: BulkDrawsMatchByteDraws).
TEST(PrngRefillTest, EveryPathMatchesOpenSslChaCha20) {
    std::mt19937_64 rng(99);
    // Counters chosen to carry into the high word and to wrap around 2^64
    // within one refill.
    const uint64_t counters[] = {0, 8, 0x00000000FFFFFFFCull, 0xFFFFFFFFFFFFFFFBull, rng()};
    const auto check = [&](void (*refill)(prng_state&), void (*raw)(prng_state&, uint8_t*)) {
        for (uint64_t cc : counters) {
            for (bool random_key : {false, true}) {
                prng_state p{};
                if (random_key)
                    for (unsigned i = 0; i < 48; i++) p.state[i] = uint8_t(rng());
                set_counter(p, cc);
                p.pos = 77;
                const buffer expect = openssl_refill(p.state.data(), cc);
                prng_state q = p;
                refill(p);
                EXPECT_EQ(p.buf, expect) << "counter " << cc;
                EXPECT_EQ(counter_of(p), cc + 8);
                EXPECT_EQ(p.pos, 0u);
                if (raw == nullptr) continue;
                buffer out{};
                raw(q, out.data());
                EXPECT_EQ(out, expect) << "raw, counter " << cc;
                EXPECT_EQ(counter_of(q), cc + 8);
                EXPECT_EQ(q.pos, 0u);
            }
        }
    };
    for (const auto& path : refill_paths()) {
        SCOPED_TRACE(path.name);
        check(path.refill, path.raw);
    }
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        SCOPED_TRACE(std::string("dispatched at ") + cpu_isa_name(level));
        check(falcon_inner_prng_refill, nullptr);
        check(dispatched_keep_spills, nullptr);
    }
}

// Draws from a generator of the test's own, in the all-zero start state.
class SchemePrngTest : public ::testing::Test {
  protected:
    prng_state st{};
};

TEST_F(SchemePrngTest, ZeroStateRefillPrefixes) {
    falcon_inner_prng_refill(st);
    EXPECT_EQ(bytes(st.buf.begin(), st.buf.begin() + 32),
              from_hex("76B8E0ADEF3FDFD6D0C5B9B7022F2BF0551389D92D8B26345B13B223D8B1CABF"));
    falcon_inner_prng_refill(st);
    EXPECT_EQ(bytes(st.buf.begin(), st.buf.begin() + 32),
              from_hex("A541DA5CAD882F00CCAE42106288F58C3B9436214B6702BE8946DB15F2F9C6F2"));
}

TEST_F(SchemePrngTest, ZeroStateGet64AndGet8Streams) {
    for (int i = 0; i < 63; i++) ASSERT_EQ(get64(st), 0u) << "call " << i + 1;
    EXPECT_EQ(get64(st), 0xD6DF3FEFADE0B876ull);
    EXPECT_EQ(st.pos, 8u);

    st = prng_state{};
    for (int i = 0; i < 512; i++) ASSERT_EQ(get8(st), 0u) << "call " << i + 1;
    EXPECT_EQ(st.pos, 0u);
    EXPECT_EQ(counter_of(st), 8u);
    EXPECT_EQ(st.buf, zero_key_refill(0));
}

TEST_F(SchemePrngTest, ZeroStateByteDraws) {
    bytes out(80, 0xAA);
    randombytes(st, out.data(), 40);
    EXPECT_EQ(randombytes(st, out.data() + 40, 40), -1);
    EXPECT_EQ(out, bytes(80, 0));
    EXPECT_EQ(st.pos, 80u);
    EXPECT_EQ(get64(st), 0u);

    // 16384 bytes: the initial zero buffer, then 31 refills, and a 32nd
    // refill left ready in the buffer.
    st = prng_state{};
    bytes big(16384, 0xAA);
    randombytes(st, big.data(), big.size());
    bytes expect(512, 0);
    for (uint64_t cc = 0; cc < 248; cc += 8) {
        const buffer b = zero_key_refill(cc);
        expect.insert(expect.end(), b.begin(), b.end());
    }
    EXPECT_EQ(big, expect);
    EXPECT_EQ(st.pos, 0u);
    EXPECT_EQ(counter_of(st), 256u);
    EXPECT_EQ(st.buf, zero_key_refill(248));
}

// Draws at buffer boundaries, from a buffer filled with a known pattern so
// that every returned byte shows where it came from.
enum class draw { bytes40, word64, byte8 };

struct boundary_case {
    const char* name;
    uint64_t start;
    draw kind;
    uint64_t from_old;  // bytes taken from the old buffer at `start`
    uint64_t from_new;  // bytes then taken from the refilled buffer at 0
    bool refills;       // whether the draw refills
    uint64_t end_pos;
};

const boundary_case boundary_cases[] = {
    {"bytes inside the buffer", 100, draw::bytes40, 40, 0, false, 140},
    {"bytes across the end", 500, draw::bytes40, 12, 28, true, 28},
    {"bytes ending exactly at the end", 472, draw::bytes40, 40, 0, true, 0},
    {"get64 at 502 still fits", 502, draw::word64, 8, 0, false, 510},
    {"get64 at 503 refills first", 503, draw::word64, 0, 8, true, 8},
    {"get64 at 504 refills first", 504, draw::word64, 0, 8, true, 8},
    {"get8 at 510", 510, draw::byte8, 1, 0, false, 511},
    {"get8 at 511 returns it, then refills", 511, draw::byte8, 1, 0, true, 0},
};

TEST_F(SchemePrngTest, DrawsAtBufferBoundaries) {
    uint8_t key[48];
    for (unsigned i = 0; i < 48; i++) key[i] = uint8_t(3 * i + 1);
    const uint64_t cc = 40;
    const buffer next = openssl_refill(key, cc);
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        for (const auto& c : boundary_cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + cpu_isa_name(level));
            std::memcpy(st.state.data(), key, 48);
            set_counter(st, cc);
            for (unsigned i = 0; i < PRNG_BUFFER_BYTES; i++) st.buf[i] = uint8_t(i * 7 + 3);
            const buffer old = st.buf;
            st.pos = c.start;

            bytes expect(old.begin() + c.start, old.begin() + c.start + c.from_old);
            expect.insert(expect.end(), next.begin(), next.begin() + c.from_new);
            bytes got;
            if (c.kind == draw::bytes40) {
                got.resize(40);
                randombytes(st, got.data(), 40);
            } else if (c.kind == draw::word64) {
                const uint64_t w = get64(st);
                for (unsigned i = 0; i < 8; i++) got.push_back(uint8_t(w >> (8 * i)));
            } else {
                got.push_back(get8(st));
            }
            EXPECT_EQ(got, expect);
            EXPECT_EQ(st.pos, c.end_pos);
            EXPECT_EQ(counter_of(st), c.refills ? cc + 8 : cc);
            EXPECT_EQ(st.buf, c.refills ? next : old);
        }
    }
}

// Bulk draws hand out the stream that byte draws do, whole buffers
// included, and leave the same state behind: position, counter and the
// buffer of the last refill.
TEST_F(SchemePrngTest, BulkDrawsMatchByteDraws) {
    const uint64_t starts[] = {0, 1, 100, 511};
    const uint64_t lengths[] = {0, 1, 411, 412, 511, 512, 513, 1023, 1024, 1025, 4096, 5000};
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        for (uint64_t start : starts) {
            for (uint64_t len : lengths) {
                SCOPED_TRACE(std::to_string(start) + " " + std::to_string(len) + " at " +
                             cpu_isa_name(level));
                prng_state a{};
                for (unsigned i = 0; i < 48; i++) a.state[i] = uint8_t(5 * i + 2);
                set_counter(a, 16);
                for (unsigned i = 0; i < PRNG_BUFFER_BYTES; i++) a.buf[i] = uint8_t(i * 3 + 1);
                a.pos = start;
                prng_state b = a;
                bytes bulk(len + 1, 0xEE), one(len + 1, 0xEE);
                randombytes(a, bulk.data(), len);
                for (uint64_t i = 0; i < len; i++) one[i] = get8(b);
                ASSERT_EQ(bulk, one);  // the guard byte past the draw included
                EXPECT_EQ(a.pos, b.pos);
                EXPECT_EQ(counter_of(a), counter_of(b));
                EXPECT_EQ(a.buf, b.buf);
            }
        }
    }
}

TEST_F(SchemePrngTest, MixedDrawsShareOneStream) {
    for (unsigned i = 0; i < PRNG_BUFFER_BYTES; i++) st.buf[i] = uint8_t(i ^ 0x5A);
    uint8_t words[24];
    for (unsigned k = 0; k < 3; k++) {
        const uint64_t w = get64(st);
        for (unsigned i = 0; i < 8; i++) words[8 * k + i] = uint8_t(w >> (8 * i));
    }
    uint8_t salt[40];
    randombytes(st, salt, sizeof salt);
    EXPECT_EQ(st.pos, 64u);
    EXPECT_EQ(bytes(words, words + 24), bytes(st.buf.begin(), st.buf.begin() + 24));
    EXPECT_EQ(bytes(salt, salt + 40), bytes(st.buf.begin() + 24, st.buf.begin() + 64));
    EXPECT_EQ(get8(st), st.buf[64]);
}

TEST_F(SchemePrngTest, InitTakesKeyAndCounterFromTheContext) {
    shake256_context ctx;
    falcon_inner_i_shake256_init(ctx);
    const uint8_t seed[] = {'o', 's', 't', 'r', 'e', 'l'};
    falcon_inner_i_shake256_inject(ctx, seed, sizeof seed);
    falcon_inner_i_shake256_flip(ctx);
    shake256_context copy = ctx;
    uint8_t material[56];
    falcon_inner_i_shake256_extract(copy, material, sizeof material);
    uint64_t cc = 0;
    for (unsigned i = 0; i < 8; i++) cc |= uint64_t(material[48 + i]) << (8 * i);

    st.pos = 300;
    falcon_inner_prng_init(st, ctx);
    EXPECT_EQ(bytes(st.state.begin(), st.state.begin() + 48), bytes(material, material + 48));
    EXPECT_EQ(counter_of(st), cc + 8);
    EXPECT_EQ(st.buf, openssl_refill(material, cc));
    EXPECT_EQ(st.pos, 0u);
}

TEST(SchemePrng, SelectZeroStateResetsEverything) {
    falcon_inner_prng_refill(scheme_prng);
    get64(scheme_prng);
    scheme_prng.state[200] = 1;
    scheme_prng_select_zero_state();
    EXPECT_TRUE(scheme_prng_is_selected());
    EXPECT_EQ(scheme_prng.buf, buffer{});
    EXPECT_EQ(scheme_prng.pos, 0u);
    EXPECT_EQ(scheme_prng.state, (std::array<uint8_t, 256>{}));
}

// Seeded states are consistent (buffer = refill of the stored key at the
// stored counter minus 8) and differ from one seeding to the next.
TEST(SchemePrng, SeedingFromClockAndOs) {
    std::vector<prng_state> seen;
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(scheme_prng_seed_from_os(), 0);
        seen.push_back(scheme_prng);
        seed_rng();
        seen.push_back(scheme_prng);
    }
    for (size_t i = 0; i < seen.size(); i++) {
        const prng_state& s = seen[i];
        EXPECT_EQ(s.pos, 0u);
        EXPECT_EQ(s.buf, openssl_refill(s.state.data(), counter_of(s) - 8));
        for (size_t j = 0; j < i; j++)
            EXPECT_NE(std::memcmp(s.state.data(), seen[j].state.data(), 56), 0) << i << " " << j;
    }
    EXPECT_TRUE(scheme_prng_is_selected());
}

// ---- The stack area of the vector refills ----
//
// A vector the eight-lane refills spill holds one state word of the eight
// blocks, so its first two lanes, read as one 64-bit word, are a pair
// (block 0, block 1) of values that word takes during the refill. After a
// refill and its wipe, no such pair may be left on the stack below the
// caller. The scan reads below the stack pointer, which the sanitizers'
// stacks do not allow.
#if !defined(__x86_64__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STACK_SCAN 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STACK_SCAN 0
#endif
#endif
#ifndef STACK_SCAN
#define STACK_SCAN 1
#endif

#if STACK_SCAN

// Twice the area the wipes cover, so a spill below it is found too.
#ifdef __OPTIMIZE__
constexpr size_t STACK_SCAN_BYTES = 4096;
#else
constexpr size_t STACK_SCAN_BYTES = 32768;
#endif

// Runs work(p), then copies the stack below this frame, where work's frames
// were, to `below`; nothing is called in between.
[[gnu::noinline]] void run_then_copy_stack(void (*work)(prng_state&), prng_state& p,
                                           uint8_t* below) {
    work(p);
    uintptr_t sp;
    asm volatile("mov %%rsp, %0" : "=r"(sp) : : "memory");
    const volatile uint8_t* from = reinterpret_cast<const volatile uint8_t*>(sp - STACK_SCAN_BYTES);
    for (size_t i = 0; i < STACK_SCAN_BYTES; i++) below[i] = from[i];
}

inline uint32_t rotl32(uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

// Every value the state words of one block take, in order of computation,
// the inputs of the rotations included; words 0..3 start as public
// constants and are left out until they change.
std::vector<uint32_t> block_trace(const uint8_t* key, uint64_t ctr) {
    uint32_t x[16] = {0x61707865, 0x3320646E, 0x79622D32, 0x6B206574};
    for (unsigned i = 0; i < 12; i++) std::memcpy(&x[4 + i], key + 4 * i, 4);
    x[14] ^= uint32_t(ctr);
    x[15] ^= uint32_t(ctr >> 32);
    std::vector<uint32_t> t(x + 4, x + 16);
    const auto step = [&](unsigned a, unsigned b, unsigned d, unsigned n) {
        x[a] += x[b];
        x[d] ^= x[a];
        t.push_back(x[a]);
        t.push_back(x[d]);
        x[d] = rotl32(x[d], n);
        t.push_back(x[d]);
    };
    const auto qr = [&](unsigned a, unsigned b, unsigned c, unsigned d) {
        step(a, b, d, 16);
        step(c, d, b, 12);
        step(a, b, d, 8);
        step(c, d, b, 7);
    };
    for (unsigned r = 0; r < 10; r++) {
        qr(0, 4, 8, 12), qr(1, 5, 9, 13), qr(2, 6, 10, 14), qr(3, 7, 11, 15);
        qr(0, 5, 10, 15), qr(1, 6, 11, 12), qr(2, 7, 8, 13), qr(3, 4, 9, 14);
    }
    return t;
}

// How many 4-byte-aligned places of `below` hold a lane pair of the
// `refills` refills of p's key from p's counter.
size_t lane_pairs_left(const prng_state& p, uint64_t cc, unsigned refills, const uint8_t* below) {
    std::unordered_set<uint64_t> pairs;
    for (unsigned k = 0; k < refills; k++) {
        const std::vector<uint32_t> b0 = block_trace(p.state.data(), cc + 8 * k);
        const std::vector<uint32_t> b1 = block_trace(p.state.data(), cc + 8 * k + 1);
        for (size_t i = 0; i < b0.size(); i++) pairs.insert(b0[i] | uint64_t(b1[i]) << 32);
    }
    size_t found = 0;
    for (size_t off = 0; off + 8 <= STACK_SCAN_BYTES; off += 4) {
        uint64_t v;
        std::memcpy(&v, below + off, 8);
        found += pairs.count(v);
    }
    return found;
}

alignas(32) uint8_t bulk_out[3 * PRNG_BUFFER_BYTES];

struct spill_case {
    const char* name;
    void (*work)(prng_state&);
    unsigned refills;
};

const spill_case dispatched_spill_cases[] = {
    {"refill", falcon_inner_prng_refill, 1},
    {"three kept refills, one wipe",
     [](prng_state& p) {
         for (int i = 0; i < 3; i++) prng_refill_keep_spills(p);
         prng_wipe_spills();
     },
     3},
    {"bulk draw of three buffers",
     [](prng_state& p) {
         p.pos = PRNG_BUFFER_BYTES;
         randombytes(p, bulk_out, sizeof bulk_out);
     },
     4},
};

class PrngSpillTest : public ::testing::Test {
  protected:
    // Runs `work` on a fresh random key and counter; the lane pairs it left.
    size_t left_by(void (*work)(prng_state&), unsigned refills) {
        for (unsigned i = 0; i < 48; i++) p->state[i] = uint8_t(rng());
        const uint64_t cc = rng();
        set_counter(*p, cc);
        run_then_copy_stack(work, *p, below.data());
        return lane_pairs_left(*p, cc, refills, below.data());
    }
    std::mt19937_64 rng{2024};
    std::unique_ptr<prng_state> p = std::make_unique<prng_state>();
    std::vector<uint8_t> below = std::vector<uint8_t>(STACK_SCAN_BYTES);
};

TEST_F(PrngSpillTest, RefillsLeaveNoStateOnTheStack) {
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        for (const auto& c : dispatched_spill_cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + cpu_isa_name(level));
            EXPECT_EQ(left_by(c.work, c.refills), 0u);
        }
    }
    for (const auto& path : refill_paths()) {
        SCOPED_TRACE(path.name);
        EXPECT_EQ(left_by(path.refill, 1), 0u);
    }
}

// The control: without its wipe the AVX2 refill does leave state where the
// scan looks. The same call at level scalar, forced in between, takes the
// portable path from the very next refill and leaves none.
TEST_F(PrngSpillTest, UnwipedAvx2RefillIsFoundAndForcedLevelAppliesNextRefill) {
    if (cpu_detected_level() < cpu_isa::avx2) GTEST_SKIP() << "no AVX2 here";
    const auto unwiped = [](prng_state& q) { prng_refill_keep_spills(q); };
    {
        const cpu_scope scope(cpu_isa::avx2);
        EXPECT_GT(left_by(unwiped, 1), 0u);
    }
    const cpu_scope scope(cpu_isa::scalar);
    EXPECT_EQ(left_by(unwiped, 1), 0u);
}

#else

TEST(PrngSpillTest, RefillsLeaveNoStateOnTheStack) {
    GTEST_SKIP() << "the stack scan needs x86-64 and no sanitizer";
}

#endif

}  // namespace
}  // namespace ostrel

// The AVX-512 forms of the hash folder against their scalar twins, bit for
// bit: the Keccak-f[1600] permutation and the generator's sixteen-block
// pass, directly and through the bulk draws that use it. Skipped on a
// processor without AVX-512.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "hash/hash_internal.h"
#include "poly/types.h"
#include "testutil/cpu_scope.h"

namespace ostrel {
namespace {

#if defined(__x86_64__)

bool have_avx512() {
    return cpu_detected_level() >= cpu_isa::avx512;
}

uint64_t next(uint64_t& x) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x ^ (x >> 29);
}

// Every one of the 1600 single-bit states, then chains of permutations from
// all-zero, all-one and random states: a wrong rotation count, lane
// placement or chi/iota term shows on the single bits, anything that depends
// on the round shows on the chains.
TEST(KeccakAvx512, EqualsGenericOnSingleBitsAndChains) {
    if (!have_avx512()) GTEST_SKIP() << "no AVX-512 here";
    for (unsigned bit = 0; bit < 1600; ++bit) {
        keccak_state a{};
        a[bit / 64] = uint64_t{1} << (bit % 64);
        keccak_state b = a;
        KeccakF1600_StatePermute_avx512(a);
        KeccakF1600_StatePermute_generic(b);
        ASSERT_EQ(a, b) << "bit " << bit;
    }
    keccak_state random{}, ones;
    uint64_t x = 7;
    for (auto& lane : random) lane = next(x);
    ones.fill(~uint64_t{0});
    for (const keccak_state& start : {keccak_state{}, ones, random}) {
        keccak_state a = start, b = start;
        for (int i = 0; i < 100; ++i) {
            KeccakF1600_StatePermute_avx512(a);
            KeccakF1600_StatePermute_generic(b);
            ASSERT_EQ(a, b) << "permutation " << i;
        }
    }
}

prng_state keyed(uint64_t seed, uint64_t counter) {
    prng_state p{};
    uint64_t x = seed;
    for (size_t i = 0; i < 48; ++i) p.state[i] = static_cast<uint8_t>(next(x));
    store_le64(p.state.data() + 48, counter);
    for (auto& b : p.buf) b = static_cast<uint8_t>(next(x));
    p.pos = 77;
    return p;
}

// The sixteen-block pass is two eight-block refills: the same 1024 bytes,
// counter + 16, position 0, nothing else of the state touched. Counters
// whose low half carries inside the pass (and the 64-bit wrap) test the
// counter words of the upper lanes; the second buffer may be p.buf.
TEST(PrngAvx512, SixteenBlocksAreTwoScalarRefills) {
    if (!have_avx512()) GTEST_SKIP() << "no AVX-512 here";
    const uint64_t counters[] = {0,
                                 8,
                                 0xFFFFFFF8u,
                                 0xFFFFFFFBu,
                                 0x1FFFFFFF3ull,
                                 0xFFFFFFFFFFFFFFF4ull,
                                 0xFFFFFFFFFFFFFFFFull};
    for (const uint64_t cc : counters) {
        for (const bool into_buf : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << "counter " << cc << " into_buf " << into_buf);
            prng_state want = keyed(cc + 3, cc);
            prng_state got = want;
            std::array<uint8_t, 2 * PRNG_BUFFER_BYTES> want_out{}, got_out{};
            prng_blocks_scalar(want, want_out.data());
            prng_blocks_scalar(want, want_out.data() + PRNG_BUFFER_BYTES);
            uint8_t* second = into_buf ? got.buf.data() : got_out.data() + PRNG_BUFFER_BYTES;
            prng_blocks16_avx512(got, got_out.data(), second);
            if (into_buf) std::memcpy(got_out.data() + PRNG_BUFFER_BYTES, got.buf.data(), 512);
            EXPECT_EQ(got_out, want_out);
            EXPECT_EQ(got.state, want.state);
            EXPECT_EQ(got.pos, 0u);
            if (into_buf) {
                EXPECT_EQ(got.buf, want.buf);
            }
        }
    }
}

// Bulk draws, which hand whole buffers to the sixteen-block pass in pairs
// (the last pair ending in p.buf), against the same draws at level scalar:
// the bytes, then the state left behind (buffer, position, counter) and the
// next draw. The lengths cover an odd and even number of whole buffers,
// with and without a partial tail, from the start, mid-buffer and used-up
// positions.
TEST(PrngAvx512, BulkDrawsEqualScalarDraws) {
    if (!have_avx512()) GTEST_SKIP() << "no AVX-512 here";
    const size_t lengths[] = {1,    511,  512,  513,  1023, 1024, 1025,
                              1536, 1537, 2048, 4096, 8192, 8200};
    const uint64_t starts[] = {0, 1, 255, 511, 512};
    for (const size_t len : lengths) {
        for (const uint64_t start : starts) {
            SCOPED_TRACE(testing::Message() << "length " << len << " start " << start);
            prng_state base = keyed(len * 31 + start, 0xFFFFFFF0u + start);
            base.pos = start;
            prng_state a = base, b = base;
            std::vector<uint8_t> out_a(len + 600), out_b(len + 600);
            {
                const cpu_scope scope(cpu_isa::scalar);
                falcon_inner_prng_get_bytes(a, out_a.data(), len);
                falcon_inner_prng_get_bytes(a, out_a.data() + len, 600);
            }
            {
                const cpu_scope scope(cpu_isa::avx512);
                falcon_inner_prng_get_bytes(b, out_b.data(), len);
                ASSERT_EQ(std::memcmp(out_a.data(), out_b.data(), len), 0);
                falcon_inner_prng_get_bytes(b, out_b.data() + len, 600);
            }
            EXPECT_EQ(out_a, out_b);
            EXPECT_EQ(a.buf, b.buf);
            EXPECT_EQ(a.pos, b.pos);
            EXPECT_EQ(a.state, b.state);
        }
    }
}

#else

TEST(HashAvx512, NotOnThisProcessor) {
    GTEST_SKIP() << "the AVX-512 forms exist on x86-64 only";
}

#endif

}  // namespace
}  // namespace ostrel

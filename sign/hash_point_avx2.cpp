// Hash-to-point's block reader for AVX2: sixteen values reduced at a time,
// the kept ones packed with a byte shuffle chosen by their mask.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "hash/shake.h"
#include "sign/sign.h"
#include "sign/sign_simd.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.
#include "base/target_avx2_begin.h"

namespace ostrel {

namespace {

constexpr size_t BLOCK_VALUES = SHAKE128_RATE / 2;  // 84
constexpr size_t BLOCK_WORDS = SHAKE128_RATE / 8;   // 21

// For an 8-bit mask of kept 16-bit lanes, the byte shuffle that moves the
// kept lanes, in order, to the front.
constexpr std::array<std::array<uint8_t, 16>, 256> make_pack_shuffles() {
    std::array<std::array<uint8_t, 16>, 256> t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned k = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if ((m >> lane) & 1) {
                t[m][2 * k] = static_cast<uint8_t>(2 * lane);
                t[m][2 * k + 1] = static_cast<uint8_t>(2 * lane + 1);
                ++k;
            }
        }
        for (; k < 8; ++k) t[m][2 * k] = t[m][2 * k + 1] = 0x80;  // zero the rest
    }
    return t;
}
alignas(16) constexpr std::array<std::array<uint8_t, 16>, 256> PACK_SHUFFLES = make_pack_shuffles();

inline size_t pack8(uint16_t* out, size_t count, __m128i r, unsigned mask) {
    const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(PACK_SHUFFLES[mask].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), _mm_shuffle_epi8(r, s));
    return count + static_cast<size_t>(_mm_popcnt_u32(mask));
}

}  // namespace

size_t point_values_avx2(uint16_t* out, size_t count, const keccak_state& st) {
    // Lanes hold little-endian bytes on this processor, so the state's memory
    // is the output block.
    const auto* bytes = reinterpret_cast<const uint8_t*>(st.data());
    const __m256i limit = _mm256_set1_epi16(static_cast<int16_t>(HASH_VALUE_LIMIT));
    const __m256i q4 = _mm256_set1_epi16(static_cast<int16_t>(4 * Q));
    const __m256i q2 = _mm256_set1_epi16(static_cast<int16_t>(2 * Q));
    const __m256i q1 = _mm256_set1_epi16(static_cast<int16_t>(Q));
    for (size_t j = 0; j + 16 <= BLOCK_VALUES; j += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * j));
        // v < 5Q: subtracting 4Q, 2Q, Q where it does not wrap leaves v mod Q
        // (an unsigned minimum picks the unwrapped difference).
        __m256i r = _mm256_min_epu16(v, _mm256_sub_epi16(v, q4));
        r = _mm256_min_epu16(r, _mm256_sub_epi16(r, q2));
        r = _mm256_min_epu16(r, _mm256_sub_epi16(r, q1));
        const __m256i keep = _mm256_cmpeq_epi16(_mm256_min_epu16(v, limit), v);
        const auto bits =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(keep, keep)));
        count = pack8(out, count, _mm256_castsi256_si128(r), bits & 0xFF);
        count = pack8(out, count, _mm256_extracti128_si256(r, 1), (bits >> 16) & 0xFF);
    }
    // The last four values, from the last lane.
    uint64_t w = st[BLOCK_WORDS - 1];
    for (unsigned k = 0; k < 4; ++k, w >>= 16) {
        const auto v = static_cast<uint32_t>(w & 0xFFFF);
        out[count] = static_cast<uint16_t>(v % Q);
        count += v <= HASH_VALUE_LIMIT;
    }
    return count;
}

}  // namespace ostrel

#include "base/target_end.h"

// The AVX-512 form of the discrete sampler's table count (level avx512): the
// whole table in two unsigned eight-lane comparisons. The same samples and
// the same draws as the scalar count in samplers.cpp.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "hash/prng.h"
#include "poly/types.h"
#include "sign/samplers_body.h"
#include "sign/sign.h"
#include "sign/sign_simd.h"

// The functions below are compiled for AVX-512 (F, VL, BW, DQ).
#include "base/target_avx512_begin.h"

namespace ostrel {

namespace {

static_assert(CDT_SIZE > 8 && CDT_SIZE <= 16);

constexpr uint64_t entry(size_t k) {
    return k < CDT_SIZE ? CDT[k] : 0;
}

// Lanes of the second vector that hold entries; the others are never counted.
constexpr __mmask8 HIGH_ENTRIES = static_cast<__mmask8>((1u << (CDT_SIZE - 8)) - 1);

// Number of entries not above r, as cdt_count: one mask bit per entry with
// r >= entry, counted.
inline uint32_t cdt_count_avx512(uint64_t r) {
    const __m512i rv = _mm512_set1_epi64(static_cast<long long>(r));
    const __m512i lo =
        _mm512_setr_epi64(static_cast<long long>(entry(0)), static_cast<long long>(entry(1)),
                          static_cast<long long>(entry(2)), static_cast<long long>(entry(3)),
                          static_cast<long long>(entry(4)), static_cast<long long>(entry(5)),
                          static_cast<long long>(entry(6)), static_cast<long long>(entry(7)));
    const __m512i hi =
        _mm512_setr_epi64(static_cast<long long>(entry(8)), static_cast<long long>(entry(9)),
                          static_cast<long long>(entry(10)), static_cast<long long>(entry(11)),
                          static_cast<long long>(entry(12)), static_cast<long long>(entry(13)),
                          static_cast<long long>(entry(14)), static_cast<long long>(entry(15)));
    const unsigned m0 = _mm512_cmpge_epu64_mask(rv, lo);
    const unsigned m1 = _mm512_mask_cmpge_epu64_mask(HIGH_ENTRIES, rv, hi);
    return static_cast<uint32_t>(__builtin_popcount(m0 | (m1 << 8)));
}

OSTREL_SAMPLERZ_LOOP(samplerZ_loop_avx512, cdt_count_avx512)

}  // namespace

int32_t samplerZ_avx512(prng_state& rng, double x) {
    uint64_t pos = start_position<false>(rng);
    const int32_t z = samplerZ_loop_avx512<false>(rng, pos, x);
    rng.pos = pos;
    return z;
}

// The whole polynomial in one function, as sample_discrete_gauss_avx2.
void sample_discrete_gauss_avx512(prng_state& rng, poly& p) {
    uint64_t pos = start_position<true>(rng);
    for (size_t i = 0; i < N; ++i) {
        p[i] = static_cast<double>(samplerZ_loop_avx512<true>(rng, pos, p[i]));
    }
    rng.pos = pos;
    prng_wipe_spills();
}

}  // namespace ostrel

#include "base/target_end.h"

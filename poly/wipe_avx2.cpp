#include <immintrin.h>

#include <cstring>

#include "poly/poly_simd.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.
#include "base/target_avx2_begin.h"

namespace ostrel {

// 512 bytes a step in 32-byte stores, then 32 at a time. As fast as the C
// library's memset for the large records signing wipes (which it clears with
// a string instruction) and faster for a few KiB; the last bytes go to
// memset.
void wipe_avx2(uint8_t* b, size_t n) {
    const __m256i z = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 512 <= n; i += 512) {
        for (size_t j = 0; j < 512; j += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i + j), z);
    }
    for (; i + 32 <= n; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i), z);
    std::memset(b + i, 0, n - i);
}

}  // namespace ostrel

#include "base/target_end.h"

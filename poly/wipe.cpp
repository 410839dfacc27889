#include <atomic>
#include <cstring>

#include "poly/poly.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define OSTREL_WIPE_AVX2 1
#else
#define OSTREL_WIPE_AVX2 0
#endif

namespace ostrel {

namespace {

#if OSTREL_WIPE_AVX2
// 512 bytes a step in 32-byte stores, then 32 at a time. As fast as the C
// library's memset for the large records signing wipes (which it clears with
// a string instruction) and faster for a few KiB; the last bytes go to
// memset.
__attribute__((target("avx2"))) void wipe_avx2(uint8_t* b, size_t n) {
    const __m256i z = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 512 <= n; i += 512) {
        for (size_t j = 0; j < 512; j += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i + j), z);
    }
    for (; i + 32 <= n; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i), z);
    std::memset(b + i, 0, n - i);
}

// 0: not yet asked, 1: AVX2, 2: plain memset. Threads racing on the first
// call store the same value.
std::atomic<int> wipe_path{0};

bool use_avx2() {
    int path = wipe_path.load(std::memory_order_relaxed);
    if (path == 0) {
        __builtin_cpu_init();
        path = __builtin_cpu_supports("avx2") ? 1 : 2;
        wipe_path.store(path, std::memory_order_relaxed);
    }
    return path == 1;
}
#endif

}  // namespace

void wipe(void* p, size_t n) {
#if OSTREL_WIPE_AVX2
    if (use_avx2()) {
        wipe_avx2(static_cast<uint8_t*>(p), n);
    } else {
        std::memset(p, 0, n);
    }
#else
    std::memset(p, 0, n);
#endif
    // The empty asm takes the pointer and clobbers memory, so the stores above
    // are observable and cannot be removed as dead.
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace ostrel

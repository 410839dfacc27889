// The cycle counter of the timing commands and the benchmarks: the
// processor's time-stamp counter on x86-64; elsewhere nanoseconds of a
// monotonic clock, which keeps averages meaningful in another unit. Only
// differences are meaningful. OSTREL_NO_TSC forces the portable path, so it
// can be built and checked on x86-64 too.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && !defined(OSTREL_NO_TSC)
#define OSTREL_USE_TSC 1
#include <x86intrin.h>
#else
#define OSTREL_USE_TSC 0
#include <ctime>
#endif

namespace ostrel {

inline uint64_t cpucycles() {
#if OSTREL_USE_TSC
    return __rdtsc();
#else
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
#endif
}

}  // namespace ostrel

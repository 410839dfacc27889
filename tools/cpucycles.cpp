// Cycle counter for the timing commands.
#include <cstdint>

#include "tools/tools.h"

// OSTREL_NO_TSC forces the portable path, so it can be built and checked on
// x86-64 too.
#if defined(__x86_64__) && !defined(OSTREL_NO_TSC)
#define OSTREL_USE_TSC 1
#else
#define OSTREL_USE_TSC 0
#endif

#if OSTREL_USE_TSC
#include <x86intrin.h>
#else
#include <ctime>
#endif

namespace ostrel {

uint64_t cpucycles() {
#if OSTREL_USE_TSC
    return __rdtsc();
#else
    // No portable cycle counter: nanoseconds of a monotonic clock keep the
    // averages meaningful, in a different unit.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
#endif
}

}  // namespace ostrel

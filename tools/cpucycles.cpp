// Cycle counter for the timing commands.
#include <cstdint>

#include "tools/tools.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#else
#include <ctime>
#endif

namespace ostrel {

uint64_t cpucycles() {
#if defined(__x86_64__)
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

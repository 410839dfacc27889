#include <cstring>

#include "base/cpu.h"
#include "poly/poly_simd.h"
#include "poly/types.h"

namespace ostrel {

void wipe(void* p, size_t n) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) {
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

#include <cstring>

#include "poly/poly.h"

namespace ostrel {

void wipe(void* p, size_t n) {
    std::memset(p, 0, n);
    // The empty asm takes the pointer and clobbers memory, so the stores above
    // are observable and cannot be removed as dead.
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace ostrel

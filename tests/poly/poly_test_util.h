// Small helpers shared by the polynomial tests: a fixed-seed generator, bit
// comparison of doubles and a digest of raw bytes.
#pragma once

#include <cstdint>
#include <cstring>

namespace poly_test {

// splitmix64: a fixed, portable sequence, so every build sees the same inputs.
struct rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [-r, r) with 53 random bits.
    double uniform(double r) {
        return (static_cast<double>(next() >> 11) * 0x1p-53 * 2.0 - 1.0) * r;
    }
    int small(int lo, int hi) { return lo + static_cast<int>(next() % uint64_t(hi - lo + 1)); }
};

inline uint64_t bits(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// FNV-1a, 64-bit.
inline uint64_t fnv1a(uint64_t h, const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; i++) {
        h ^= b[i];
        h *= 0x100000001B3ull;
    }
    return h;
}
inline constexpr uint64_t FNV_INIT = 0xCBF29CE484222325ull;

}  // namespace poly_test

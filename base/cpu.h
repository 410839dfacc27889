// Which vector instruction set the library's dispatching routines use.
//
// The processor is asked once, on first use, from any thread. Every routine
// with vector forms picks its implementation from the level returned by
// cpu_level(); all forms of a routine give the same bits, so the level
// changes speed only. OSTREL_CPU=scalar|avx2|avx512 in the environment (read
// at detection, ignored in set-uid programs) or cpu_force_level() lowers the
// level for tests and for users who want the reference code; neither can
// raise it above what the processor has.
#pragma once

#include <atomic>
#include <cstdint>

namespace ostrel {

enum class cpu_isa : uint8_t {
    scalar = 0,  // portable C++ only
    avx2 = 1,    // AVX2 with BMI1, BMI2, LZCNT and POPCNT (no FMA is ever used)
    avx512 = 2,  // the above with AVX-512 F, VL, BW and DQ
};

inline constexpr unsigned CPU_ISA_COUNT = 3;

namespace cpu_detail {
// The level in use plus one; 0 until the first detection.
extern std::atomic<uint8_t> active_plus_one;
cpu_isa detect_and_store();
}  // namespace cpu_detail

// The level in use: what the processor has, lowered by any override.
inline cpu_isa cpu_level() {
    const uint8_t v = cpu_detail::active_plus_one.load(std::memory_order_relaxed);
    if (v != 0) [[likely]]
        return cpu_isa(v - 1);
    return cpu_detail::detect_and_store();
}

inline bool cpu_at_least(cpu_isa level) {
    return uint8_t(cpu_level()) >= uint8_t(level);
}

// The highest level the processor has, whatever the override.
[[nodiscard]] cpu_isa cpu_detected_level();

// Uses `want`, or the highest level the processor has below it; returns the
// level now in use. Meant for start-up and tests: a thread that is inside a
// dispatching routine at that moment finishes with the form it started with.
cpu_isa cpu_force_level(cpu_isa want);

// Restores the processor's own level (ignoring the environment).
cpu_isa cpu_reset_level();

// AMD processors without AVX-512 (Zen 1 to 3) execute 256-bit cross-lane
// moves slowly; routines made of them prefer their scalar form there.
[[nodiscard]] bool cpu_slow_cross_lane();

// "scalar", "avx2", "avx512".
[[nodiscard]] const char* cpu_isa_name(cpu_isa level);

// Parses a name above; false (and `out` untouched) for anything else.
[[nodiscard]] bool cpu_isa_parse(const char* name, cpu_isa& out);

// Picks the entry for the level in use from a table indexed by cpu_isa,
// falling back to lower levels where an entry is null.
template <class F>
F cpu_pick(const F (&table)[CPU_ISA_COUNT]) {
    const int level = int(cpu_level());
    if (table[level] != nullptr) [[likely]]
        return table[level];
    for (int i = level - 1; i > 0; --i)
        if (table[i] != nullptr) return table[i];
    return table[0];
}

}  // namespace ostrel

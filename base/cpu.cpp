#include "base/cpu.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/auxv.h>
#endif

namespace ostrel {

namespace cpu_detail {
std::atomic<uint8_t> active_plus_one{0};
}  // namespace cpu_detail

namespace {

// 0 until asked, then the detected level plus one.
std::atomic<uint8_t> detected_plus_one{0};

cpu_isa ask_processor() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    // LZCNT (ABM) has no name in every compiler's __builtin_cpu_supports;
    // CPUID leaf 0x80000001, ECX bit 5.
    unsigned a = 0, b = 0, c = 0, d = 0;
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0x80000001u), "c"(0u));
    const bool lzcnt = (c & (1u << 5)) != 0;
    if (!(avx2 && lzcnt)) return cpu_isa::scalar;
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    return avx512 ? cpu_isa::avx512 : cpu_isa::avx2;
#else
    return cpu_isa::scalar;
#endif
}

cpu_isa detected() {
    uint8_t v = detected_plus_one.load(std::memory_order_relaxed);
    if (v == 0) {
        // Threads racing here compute and store the same value.
        v = uint8_t(uint8_t(ask_processor()) + 1);
        detected_plus_one.store(v, std::memory_order_relaxed);
    }
    return cpu_isa(v - 1);
}

cpu_isa lower(cpu_isa want) {
    const cpu_isa have = detected();
    return uint8_t(want) < uint8_t(have) ? want : have;
}

// The environment may only lower the level, and is not consulted at all in
// a program running with raised privileges.
const char* override_from_environment() {
#if defined(__linux__)
    if (getauxval(AT_SECURE) != 0) return nullptr;
#endif
    return std::getenv("OSTREL_CPU");
}

}  // namespace

namespace cpu_detail {
cpu_isa detect_and_store() {
    cpu_isa level = detected();
    cpu_isa wanted;
    const char* env = override_from_environment();
    if (env != nullptr && cpu_isa_parse(env, wanted)) level = lower(wanted);
    // A concurrent cpu_force_level wins: store only if nothing is there yet.
    uint8_t expected = 0;
    active_plus_one.compare_exchange_strong(expected, uint8_t(uint8_t(level) + 1),
                                            std::memory_order_relaxed);
    return cpu_isa(active_plus_one.load(std::memory_order_relaxed) - 1);
}
}  // namespace cpu_detail

cpu_isa cpu_detected_level() {
    return detected();
}

cpu_isa cpu_force_level(cpu_isa want) {
    const cpu_isa level = lower(want);
    cpu_detail::active_plus_one.store(uint8_t(uint8_t(level) + 1), std::memory_order_relaxed);
    return level;
}

cpu_isa cpu_reset_level() {
    return cpu_force_level(detected());
}

bool cpu_slow_cross_lane() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_is("amd") && !__builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

const char* cpu_isa_name(cpu_isa level) {
    switch (level) {
        case cpu_isa::avx2:
            return "avx2";
        case cpu_isa::avx512:
            return "avx512";
        case cpu_isa::scalar:
            break;
    }
    return "scalar";
}

bool cpu_isa_parse(const char* name, cpu_isa& out) {
    for (unsigned i = 0; i < CPU_ISA_COUNT; ++i) {
        if (std::strcmp(name, cpu_isa_name(cpu_isa(i))) == 0) {
            out = cpu_isa(i);
            return true;
        }
    }
    return false;
}

}  // namespace ostrel

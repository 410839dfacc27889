// The pieces of the Gaussian samplers that samplers.cpp and its AVX2 form
// (samplers_avx2.cpp) share: the constants of the continuous sampler, the
// approximation of ln(u), the acceptance test and the discrete sampler's
// loop. Internal to sign/.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "hash/prng.h"
#include "poly/fmath.h"
#include "poly/types.h"
#include "sign/sign.h"

namespace ostrel {

// Internal linkage: every including file has its own copy.
namespace {

constexpr double TWO_PI = std::bit_cast<double>(uint64_t{0x401921FB54442D18});
constexpr double LN2 = std::bit_cast<double>(uint64_t{0x3FE62E42FEFA39EF});
constexpr double TWO_M53 = std::bit_cast<double>(uint64_t{0x3CA0000000000000});
constexpr double TWO_M54 = std::bit_cast<double>(uint64_t{0x3C90000000000000});
constexpr double RADIUS_SCALE = std::bit_cast<double>(uint64_t{0x4090000000000000});
constexpr uint64_t LOW53 = (uint64_t{1} << 53) - 1;

constexpr size_t HALF = N / 2;

// Bounds around ln(u) for u = k * 2^-53 without the C library: u = m * 2^e
// with m in [1, 2) taken from the leading one of k, m split at its top three
// fraction bits into eight intervals of centre c, and ln m = ln c +
// ln(1 + r) with r = (m - c) / c, |r| <= 1/17, from the cubic Taylor
// polynomial. Each table is one 64-byte line and every draw reads both, so
// which entries it reads does not show in which cache lines are touched.
// They sit side by side so that one address reaches both.
struct log_tables {
    // 1/c = 16 / (17 + 2i), rounded once, times 2^-67 (exact), for m - c
    // given in units of 2^-67.
    std::array<double, 8> inv_centre_67;
    // ln((17 + 2i) / 16), the nearest doubles (tests/sign checks them).
    std::array<double, 8> ln_centre;
};
alignas(64) constexpr log_tables LOG_TABLES = {
    [] {
        std::array<double, 8> t{};
        for (int i = 0; i < 8; ++i) t[i] = 16.0 / (17 + 2 * i) * 0x1p-67;
        return t;
    }(),
    {0x1.f0a30c01162a6p-5, 0x1.5ff3070a793d4p-3, 0x1.1675cababa60ep-2, 0x1.739d7f6bbd007p-2,
     0x1.c8ff7c79a9a22p-2, 0x1.0be72e4252a83p-1, 0x1.307d7334f10bep-1, 0x1.52a2d265bc5abp-1},
};
static_assert(sizeof(log_tables) == 128);

// The approximation of ln(u) for u = k * 2^-53 given as k11 = k * 2^11, k
// in [1, 2^53) (so k11 keeps every bit of k and is 0 only for k = 0).
[[gnu::always_inline]] inline double log_u(uint64_t k11) {
    const int lead = std::countl_zero(k11);
    // top = m * 2^63: its leading one is bit 63, the interval index bits
    // 60-62. Shifted left by four and with the top bit flipped, it reads as
    // the signed (m - c) * 2^67, c = 1 + i/8 + 1/16; at most 49 of its bits
    // are nonzero (k has at most 53), so its conversion is exact.
    const uint64_t top = k11 << lead;
    const unsigned i = static_cast<unsigned>(top >> 60) & 7;
    const auto mc = static_cast<int64_t>((top << 4) ^ (uint64_t{1} << 63));
    const double r = static_cast<double>(mc) * LOG_TABLES.inv_centre_67[i];
    const double r2 = r * r;
    const double head = LOG_TABLES.ln_centre[i] + r;
    const double lnm = head + r2 * (r * LOG_CUBIC - 0.5);
    // u = m * 2^(10 - (lead + 11)) = m * 2^(~lead).
    return lnm + static_cast<double>(~lead) * LN2;
}

// 1 / SAMPLERZ_DIVISOR, rounded once (at compile time).
constexpr double INV_DIVISOR = 1.0 / SAMPLERZ_DIVISOR;

// The acceptance test exp(t) > u of one attempt, t = num / SAMPLERZ_DIVISOR
// and u = k * 2^-53 (given as k11 = k * 2^11), with the result of the plain
// test in every case: t is compared with an approximation of ln(u), which
// depends only on the draw and so is ready before t. Where the margin leaves
// no doubt no exp is called; the error bounds are in sign.h.
inline bool accept(double num, uint64_t k11) {
    if (k11 != 0) [[likely]] {
        const double d = num * INV_DIVISOR - log_u(k11);
        if (d > ACCEPT_MARGIN) return true;
        // Written so that the compare needs no register for the constant. A
        // NaN d rejects here, as exp(NaN) > u would.
        if (!(d >= -ACCEPT_MARGIN)) [[likely]]
            return false;
    }
    const double u = static_cast<double>(k11 >> 11) * TWO_M53;
    return fexp(num / SAMPLERZ_DIVISOR) > u;
}

// One attempt given its table count z0, its acceptance word w (whose low 53
// bits are the draw k) and its side bit b: the candidate z, and whether it
// is accepted.
[[gnu::always_inline]] inline bool attempt(int32_t& z, uint32_t z0, uint64_t w, int32_t b,
                                           int32_t s, double x) {
    // b = 1: s + 1 + z0 (right side); b = 0: s - z0 (left side).
    z = s + b + (2 * b - 1) * static_cast<int32_t>(z0);
    const double d = static_cast<double>(z) - x;
    return accept(static_cast<double>(z0 * z0) - d * d, w << 11);
}

// Where a group's side byte leaves the read position at or below this, all
// sixteen draws of its eight attempts (the last at position + 120) lie at or
// below 502, where get64 never refills: they are read straight from the
// buffer.
constexpr uint64_t DIRECT_GROUP_LAST = 502 - 120;

// The sampler's loop, once for each table count. A macro rather than a
// template because the AVX2 count can only be inlined into a function
// compiled for AVX2: each file expands it in its own target region. The
// read position is the caller's variable: kept in a register across
// samples, written to rng.pos only around refills (the caller stores it back
// when done), and below 512 on entry (start_position sees to that), as every
// draw leaves it. A group of eight attempts that
// cannot meet a refill is unrolled and reads at fixed offsets; the others
// take the draws one by one. With KEEP_SPILLS the caller wipes the refills'
// stack area once after its last sample.
#define OSTREL_SAMPLERZ_LOOP(name, count)                                                  \
    template <bool KEEP_SPILLS>                                                            \
    [[gnu::always_inline]] inline int32_t name(prng_state& rng, uint64_t& pos, double x) { \
        const int32_t s = static_cast<int32_t>(std::floor(x));                             \
        for (;;) {                                                                         \
            /* One byte picks the side for up to eight attempts, bit 0 first. */           \
            const uint32_t b8 = get8_below_end<KEEP_SPILLS>(rng, pos);                     \
            if (pos <= DIRECT_GROUP_LAST) [[likely]] {                                     \
                const uint8_t* q = rng.buf.data() + pos;                                   \
                _Pragma("GCC unroll 8") for (unsigned i = 0; i < 8; ++i) {                 \
                    const uint32_t z0 = count(load_le64(q + 16 * i));                      \
                    const uint64_t w = load_le64(q + 16 * i + 8);                          \
                    int32_t z;                                                             \
                    if (attempt(z, z0, w, static_cast<int32_t>((b8 >> i) & 1), s, x)) {    \
                        pos += 16 * (i + 1);                                               \
                        return z;                                                          \
                    }                                                                      \
                }                                                                          \
                pos += 128;                                                                \
                continue;                                                                  \
            }                                                                              \
            for (unsigned i = 0; i < 8; ++i) {                                             \
                const uint32_t z0 = count(get64_at<KEEP_SPILLS>(rng, pos));                \
                /* The acceptance draw follows the base draw in the stream. */             \
                const uint64_t w = get64_at<KEEP_SPILLS>(rng, pos);                        \
                int32_t z;                                                                 \
                if (attempt(z, z0, w, static_cast<int32_t>((b8 >> i) & 1), s, x)) {        \
                    return z;                                                              \
                }                                                                          \
            }                                                                              \
        }                                                                                  \
    }

// The read position for the loop above: rng.pos, refilled first when it is
// 512 ("used up"), which only a caller can set.
template <bool KEEP_SPILLS>
[[gnu::always_inline]] inline uint64_t start_position(prng_state& rng) {
    uint64_t pos = rng.pos;
    if (pos >= PRNG_BUFFER_BYTES) [[unlikely]]
        refill_at<KEEP_SPILLS>(rng, pos);
    return pos;
}

}  // namespace

}  // namespace ostrel

// Internal to poly/: the constants of fmath.h's functions, which the scalar
// forms (fmath.cpp) and the vector forms (fmath_body.h, expanded in
// fmath_avx2.cpp and fmath_avx512.cpp) share, and the vector forms'
// declarations.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "poly/fmath.h"

namespace ostrel {

namespace fmath_constants {

// The polynomial tables are Chebyshev fits rounded to doubles, printed by
// tools/fmath_coefficients.py.

// Adding 1.5 * 2^52 to |q| < 2^31 rounds q to the nearest integer (ties to
// even) in the low bits of the sum; subtracting it again gives that integer
// as a double, exactly.
inline constexpr double ROUND_MAGIC = 0x1.8p52;
inline constexpr uint64_t ROUND_MAGIC_BITS = std::bit_cast<uint64_t>(ROUND_MAGIC);

// ---- flog ----
// x < SQRT_HALF is doubled (exactly), so that x2 = 1 + f lies in
// [sqrt(1/2), sqrt(2)] and f is exact. With s = f / (2 + f),
// ln(1 + f) = 2 s + s R, R = sum over k >= 1 of 2 s^(2k) / (2k + 1), and
// R = z P(z), z = s^2 <= 0.0295, P of degree 7. The result is
// kh - ((f^2/2 - (s (f^2/2 + R) + kl)) - f), where kh + kl is -ln 2 split
// in two for a doubled x and 0 otherwise.
inline constexpr double SQRT_HALF = 0x1.6a09e667f3bcdp-1;
inline constexpr double LN2_HI = 0x1.62e42fefa39efp-1;
inline constexpr double LN2_LO = 0x1.abc9e3b39803fp-56;
inline constexpr std::array<double, 8> LOG_P = {
    0x1.5555555555555p-1, 0x1.9999999999a3ap-2, 0x1.2492492476765p-2, 0x1.c71c7201f207cp-3,
    0x1.745cf8c4c7bcap-3, 0x1.3b1c42e3df02cp-3, 0x1.0fbd2bafa02d6p-3, 0x1.0c1263e1bac13p-3,
};

// ---- fsincos ----
// k = round(x * 2/pi) (0..4) and r = x - k pi/2 with pi/2 = P1 + P2 + P3:
// P1 and P2 have 33 significant bits, so k P1 and k P2 are exact, and
// x - k P1 is exact (the two are within a factor of two); r is carried as
// hi + lo. On |r| <= pi/4 (z = r^2):
//   sin(hi + lo) = hi + hi z (S0 + z S(z)) + lo (1 - z/2),
//   cos(hi + lo) = (1 - z/2) + z^2 C(z) - hi lo,
// the 1 - z/2 of the cosine rounded once and its rounding error added back.
inline constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;
inline constexpr double PIO2_1 = 0x1.921fb54400000p+0;
inline constexpr double PIO2_2 = 0x1.0b4611a600000p-34;
inline constexpr double PIO2_3 = 0x1.3198a2e037073p-69;
// (sin r - r) / r^3 as a polynomial in z (the first entry is S0).
inline constexpr std::array<double, 7> SIN_P = {
    -0x1.5555555555555p-3,  0x1.1111111111110p-7,  -0x1.a01a01a019926p-13, 0x1.71de3a545e700p-19,
    -0x1.ae64540f0ba18p-26, 0x1.61217c1864fa1p-33, -0x1.ab161757f0c63p-41,
};
// (cos r - 1 + z/2) / z^2 as a polynomial in z.
inline constexpr std::array<double, 7> COS_P = {
    0x1.5555555555555p-5,  -0x1.6c16c16c16c16p-10, 0x1.a01a01a019d02p-16, -0x1.27e4fb7711e1dp-22,
    0x1.1eed8de9ef73ep-29, -0x1.9394b76d1f265p-37, 0x1.ab76cf6e9b365p-45,
};

// ---- fexp ----
// k = round(x / ln 2) (-12..0), hi = x - k E_HI (exact: E_HI has 32
// significant bits), lo = k E_LO, r = hi - lo, |r| <= 0.35. With z = r^2 and
// c = r - z Q(z), Q approximating (r (e^r + 1) / (e^r - 1) - 2) / z,
// e^r = 1 - ((lo - r c / (2 - c)) - hi); the result is that times 2^k, set
// in the exponent bits.
inline constexpr double INV_LN2 = 0x1.71547652b82fep+0;
inline constexpr double EXP_LN2_HI = 0x1.62e42fee00000p-1;
inline constexpr double EXP_LN2_LO = 0x1.a39ef35793c76p-33;
inline constexpr std::array<double, 6> EXP_Q = {
    0x1.5555555555555p-3,   -0x1.6c16c16c16be0p-9, 0x1.1566abbfe8361p-14,
    -0x1.bbd777c6a6529p-20, 0x1.66a617b1a98d8p-25, -0x1.1fdc34014445ap-30,
};

}  // namespace fmath_constants

// The margin test's perturbation (the build option OSTREL_MATH_PERTURB_ULPS,
// 0 by default): each result moved by a pseudo-random whole number of ulps
// in [-K, K], a function of the result's bits and of which function made it,
// so every form moves the same result alike.
#ifndef OSTREL_MATH_PERTURB_ULPS
#define OSTREL_MATH_PERTURB_ULPS 0
#endif
inline constexpr uint64_t FMATH_PERTURB_ULPS = OSTREL_MATH_PERTURB_ULPS;

inline double fmath_perturb(double v, uint64_t which) {
    if constexpr (FMATH_PERTURB_ULPS == 0) {
        (void)which;
        return v;
    } else {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        uint64_t h = bits ^ (which * 0x9E3779B97F4A7C15u);
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9u;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBu;
        h ^= h >> 31;
        const auto delta = static_cast<int64_t>(h % (2 * FMATH_PERTURB_ULPS + 1)) -
                           static_cast<int64_t>(FMATH_PERTURB_ULPS);
        // Moves the magnitude; a step through zero turns back (zero stays
        // of the same sign).
        const uint64_t sign = bits & (uint64_t{1} << 63);
        const auto mag = static_cast<int64_t>(bits & ~sign);
        int64_t moved = mag + delta;
        if (moved < 0) moved = -moved;
        return std::bit_cast<double>(sign | static_cast<uint64_t>(moved));
    }
}

inline constexpr uint64_t FMATH_PERTURB_LOG = 1;
inline constexpr uint64_t FMATH_PERTURB_SIN = 2;
inline constexpr uint64_t FMATH_PERTURB_COS = 3;
inline constexpr uint64_t FMATH_PERTURB_EXP = 4;

// The batch forms without the perturbation, for fmath.cpp's dispatch (the
// tests compare them through the dispatching calls).
void flog_batch_scalar(std::span<double, FMATH_BATCH> x);
void fsincos_batch_scalar(std::span<double, FMATH_BATCH> s, std::span<double, FMATH_BATCH> c,
                          std::span<const double, FMATH_BATCH> x);
#if defined(__x86_64__)
void flog_batch_avx2(std::span<double, FMATH_BATCH> x);
void fsincos_batch_avx2(std::span<double, FMATH_BATCH> s, std::span<double, FMATH_BATCH> c,
                        std::span<const double, FMATH_BATCH> x);
void flog_batch_avx512(std::span<double, FMATH_BATCH> x);
void fsincos_batch_avx512(std::span<double, FMATH_BATCH> s, std::span<double, FMATH_BATCH> c,
                          std::span<const double, FMATH_BATCH> x);
#endif

}  // namespace ostrel

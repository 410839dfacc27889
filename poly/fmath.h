// The logarithm, sine and cosine and exponential the samplers need, on the
// input ranges they use, without the C library.
//
// Each function is a fixed sequence of additions, subtractions,
// multiplications, divisions and exact bit operations, so its results are
// the same bits on every processor and compiler that keeps IEEE-754 double
// rounding to nearest and does not contract (the build's -ffp-contract=off).
// The batch forms give, lane by lane, exactly the single-value results; they
// pick a scalar, AVX2 or AVX-512 form through base/cpu.h on each call.
// Measured against MPFR at 256 bits (ostrel_fmath_accuracy), every result
// is within one ulp of the exact value; the README gives the largest errors
// found and the inputs tried.
#pragma once

#include <cstddef>
#include <span>

namespace ostrel {

// ln(x) for x in [0.5, 1].
[[nodiscard]] double flog(double x);

// s = sin(x), c = cos(x) for x in [0, 2 pi].
void fsincos(double& s, double& c, double x);

// e^x for x in [-8, 0].
[[nodiscard]] double fexp(double x);

// The length of one batch: the continuous sampler's pair count.
inline constexpr size_t FMATH_BATCH = 512;

// x[i] <- flog(x[i]) for every i.
void flog_batch(std::span<double, FMATH_BATCH> x);

// fsincos(s[i], c[i], x[i]) for every i. s may be x (each block of x is read
// before the same block of s is written); c must not overlap x or s.
void fsincos_batch(std::span<double, FMATH_BATCH> s, std::span<double, FMATH_BATCH> c,
                   std::span<const double, FMATH_BATCH> x);

}  // namespace ostrel

// The vector forms of fmath.cpp's scalar functions, written once over GCC
// vector types (D: doubles, U: 64-bit words, the same lane count) and
// expanded by fmath_avx2.cpp (four lanes) and fmath_avx512.cpp (eight).
// Every lane does the scalar form's operations in the same order, so it
// gives the same bits; selects are AND/OR of masks.
// Everything here is always inlined, so it is compiled only inside the
// callers' target regions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "poly/fmath_simd.h"

// The templates take and return vectors wider than the baseline's registers;
// always inlined, they never use the calling convention GCC warns about (at
// the end of the including file, so the warning stays off for all of it).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace ostrel {

namespace {

namespace fmath_body {

using namespace fmath_constants;

template <class D>
[[gnu::always_inline]] inline D bcast(double c) {
    return D{} + c;
}

template <class D, class U>
[[gnu::always_inline]] inline D select(U mask, D yes, D no) {
    return reinterpret_cast<D>((mask & reinterpret_cast<U>(yes)) |
                               (~mask & reinterpret_cast<U>(no)));
}

template <size_t M, class D>
[[gnu::always_inline]] inline D horner(const double* p, D z) {
    D acc = bcast<D>(p[M - 1]);
    for (size_t i = M - 1; i-- > 0;) acc = p[i] + z * acc;
    return acc;
}

template <class D, class U>
[[gnu::always_inline]] inline D log_lanes(D x) {
    const auto low = reinterpret_cast<U>(x < bcast<D>(SQRT_HALF));
    const D x2 = x * select(low, bcast<D>(2.0), bcast<D>(1.0));
    const D kh = select(low, bcast<D>(-LN2_HI), bcast<D>(0.0));
    const D kl = select(low, bcast<D>(-LN2_LO), bcast<D>(0.0));
    const D f = x2 - 1.0;
    const D s = f / (2.0 + f);
    const D z = s * s;
    const D r = z * horner<LOG_P.size()>(LOG_P.data(), z);
    const D hfsq = 0.5 * f * f;
    return kh - ((hfsq - (s * (hfsq + r) + kl)) - f);
}

template <class D, class U>
[[gnu::always_inline]] inline void sincos_lanes(D& s_out, D& c_out, D x) {
    const D t = x * TWO_OVER_PI + ROUND_MAGIC;
    const D k = t - ROUND_MAGIC;
    const U n = reinterpret_cast<U>(t) - ROUND_MAGIC_BITS;
    const D a = x - k * PIO2_1;
    const D b = k * PIO2_2;
    const D c3 = k * PIO2_3;
    const D r1 = a - b;
    const D bv = r1 - a;
    const D av = r1 - bv;
    const D e1 = (a - av) - (b + bv);
    const D tail = e1 - c3;
    const D hi = r1 + tail;
    const D lo = (r1 - hi) + tail;

    const D z = hi * hi;
    const D v = z * hi;
    const D sp = horner<SIN_P.size() - 1>(SIN_P.data() + 1, z);
    const D sn = hi - ((z * (0.5 * lo - v * sp) - lo) - v * SIN_P[0]);
    const D cp = z * horner<COS_P.size()>(COS_P.data(), z);
    const D hz = 0.5 * z;
    const D w = 1.0 - hz;
    const D cs = w + (((1.0 - w) - hz) + (z * cp - hi * lo));

    const U swap = U{} - (n & 1);
    const U sin_sign = (n & 2) << 62;
    const U cos_sign = ((n + 1) & 2) << 62;
    s_out = reinterpret_cast<D>(reinterpret_cast<U>(select(swap, cs, sn)) ^ sin_sign);
    c_out = reinterpret_cast<D>(reinterpret_cast<U>(select(swap, sn, cs)) ^ cos_sign);
}

template <class D, class U>
[[gnu::always_inline]] inline void log_batch(std::span<double, FMATH_BATCH> x) {
    constexpr size_t L = sizeof(D) / sizeof(double);
    static_assert(FMATH_BATCH % L == 0);
    for (size_t i = 0; i < FMATH_BATCH; i += L) {
        D v;
        __builtin_memcpy(&v, &x[i], sizeof v);
        v = log_lanes<D, U>(v);
        __builtin_memcpy(&x[i], &v, sizeof v);
    }
}

template <class D, class U>
[[gnu::always_inline]] inline void sincos_batch(std::span<double, FMATH_BATCH> s,
                                                std::span<double, FMATH_BATCH> c,
                                                std::span<const double, FMATH_BATCH> x) {
    constexpr size_t L = sizeof(D) / sizeof(double);
    static_assert(FMATH_BATCH % L == 0);
    for (size_t i = 0; i < FMATH_BATCH; i += L) {
        D v;
        __builtin_memcpy(&v, &x[i], sizeof v);
        D sv;
        D cv;
        sincos_lanes<D, U>(sv, cv, v);
        __builtin_memcpy(&s[i], &sv, sizeof sv);
        __builtin_memcpy(&c[i], &cv, sizeof cv);
    }
}

}  // namespace fmath_body

}  // namespace

}  // namespace ostrel

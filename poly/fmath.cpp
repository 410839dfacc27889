// The scalar forms of fmath.h, which are the reference the vector forms
// (fmath_body.h) follow operation for operation, and the batch dispatch.
#include "poly/fmath.h"

#include <bit>
#include <cstdint>

#include "base/cpu.h"
#include "poly/fmath_simd.h"

namespace ostrel {

namespace {

using namespace fmath_constants;

// p[0] + z (p[1] + z (... + z p[M - 1])).
template <size_t M>
inline double horner(const double* p, double z) {
    double acc = p[M - 1];
    // The test compares i before decrementing it, so the body sees M - 2 down to 0 and the
    // unsigned index never wraps inside it; for M = 1 the loop is skipped and p[0] is returned.
    for (size_t i = M - 1; i-- > 0;) acc = p[i] + z * acc;
    return acc;
}

double log_core(double x) {
    const bool low = x < SQRT_HALF;
    const double x2 = x * (low ? 2.0 : 1.0);
    const double kh = low ? -LN2_HI : 0.0;
    const double kl = low ? -LN2_LO : 0.0;
    const double f = x2 - 1.0;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double r = z * horner<LOG_P.size()>(LOG_P.data(), z);
    const double hfsq = 0.5 * f * f;
    // The grouping fixes the rounding, so regrouping would break bit equality with log_lanes. At x
    // = 0.5, x2 is 1 and f is 0, leaving kh + kl = -ln 2; at x = 1 every term is zero.
    return kh - ((hfsq - (s * (hfsq + r) + kl)) - f);
}

void sincos_core(double& s_out, double& c_out, double x) {
    const double t = x * TWO_OVER_PI + ROUND_MAGIC;
    const double k = t - ROUND_MAGIC;
    // Near ROUND_MAGIC neighbouring doubles are 1 apart, so the difference of the bit patterns is
    // k as an integer: x = 3 gives 1.91, k = 2 and n = 2.
    const uint64_t n = std::bit_cast<uint64_t>(t) - ROUND_MAGIC_BITS;
    const double a = x - k * PIO2_1;
    const double b = k * PIO2_2;
    const double c3 = k * PIO2_3;
    // a - b = r1 + e1 exactly (two-sum).
    const double r1 = a - b;
    // bv and av are the parts of -b and a that r1 really took in, and e1 gathers what each lost.
    // Algebraic simplification would turn e1 into zero.
    const double bv = r1 - a;
    const double av = r1 - bv;
    const double e1 = (a - av) - (b + bv);
    const double tail = e1 - c3;
    const double hi = r1 + tail;
    const double lo = (r1 - hi) + tail;

    const double z = hi * hi;
    const double v = z * hi;
    // SIN_P[0] is left out here and joins in the next line, so the largest correction is added
    // separately.
    const double sp = horner<SIN_P.size() - 1>(SIN_P.data() + 1, z);
    const double sn = hi - ((z * (0.5 * lo - v * sp) - lo) - v * SIN_P[0]);
    const double cp = z * horner<COS_P.size()>(COS_P.data(), z);
    const double hz = 0.5 * z;
    const double w = 1.0 - hz;
    const double cs = w + (((1.0 - w) - hz) + (z * cp - hi * lo));

    // Quadrant n: sin x = (sn, cs, -sn, -cs)[n], cos x = (cs, -sn, -cs, sn)[n].
    const bool swap = (n & 1) != 0;
    // This moves bit 1 of n to the sign bit. For x = 3, n = 2 and hi is about -0.1416, so sn =
    // -0.1411 flips to 0.1411 and cs flips to -0.9900. n = 4 acts like n = 0.
    const uint64_t sin_sign = (n & 2) << 62;
    const uint64_t cos_sign = ((n + 1) & 2) << 62;
    s_out = std::bit_cast<double>(std::bit_cast<uint64_t>(swap ? cs : sn) ^ sin_sign);
    c_out = std::bit_cast<double>(std::bit_cast<uint64_t>(swap ? sn : cs) ^ cos_sign);
}

double exp_core(double x) {
    const double t = x * INV_LN2 + ROUND_MAGIC;
    const double k = t - ROUND_MAGIC;
    const uint64_t n = std::bit_cast<uint64_t>(t) - ROUND_MAGIC_BITS;
    const double hi = x - k * EXP_LN2_HI;
    const double lo = k * EXP_LN2_LO;
    const double r = hi - lo;
    const double z = r * r;
    const double c = r - z * horner<EXP_Q.size()>(EXP_Q.data(), z);
    const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    // n wraps for negative k, and adding 1023 brings it back: x = -8 gives k = -12 and exponent
    // field 1011, or 2^-12. The field must stay within 1..2046 for a normal power of two.
    return y * std::bit_cast<double>((n + 1023) << 52);
}

}  // namespace

double flog(double x) {
    return fmath_perturb(log_core(x), FMATH_PERTURB_LOG);
}

void fsincos(double& s, double& c, double x) {
    sincos_core(s, c, x);
    s = fmath_perturb(s, FMATH_PERTURB_SIN);
    c = fmath_perturb(c, FMATH_PERTURB_COS);
}

double fexp(double x) {
    return fmath_perturb(exp_core(x), FMATH_PERTURB_EXP);
}

// Calls log_core rather than flog, because flog_batch applies the perturbation itself and it would
// otherwise happen twice.
void flog_batch_scalar(std::span<double, FMATH_BATCH> x) {
    for (double& v : x) v = log_core(v);
}

void fsincos_batch_scalar(std::span<double, FMATH_BATCH> s, std::span<double, FMATH_BATCH> c,
                          std::span<const double, FMATH_BATCH> x) {
    // x[i] is passed by value, so it is read before s[i] is overwritten when s and x are the same
    // span.
    for (size_t i = 0; i < FMATH_BATCH; ++i) sincos_core(s[i], c[i], x[i]);
}

void flog_batch(std::span<double, FMATH_BATCH> x) {
    using fn = void (*)(std::span<double, FMATH_BATCH>);
#if defined(__x86_64__)
    static constexpr fn forms[CPU_ISA_COUNT] = {flog_batch_scalar, flog_batch_avx2,
                                                flog_batch_avx512};
#else
    static constexpr fn forms[CPU_ISA_COUNT] = {flog_batch_scalar, nullptr, nullptr};
#endif
    cpu_pick(forms)(x);
    // The shift depends only on the result's bits and the tag, so doing it after dispatch matches
    // flog lane by lane.
    if constexpr (FMATH_PERTURB_ULPS != 0) {
        for (double& v : x) v = fmath_perturb(v, FMATH_PERTURB_LOG);
    }
}

void fsincos_batch(std::span<double, FMATH_BATCH> s, std::span<double, FMATH_BATCH> c,
                   std::span<const double, FMATH_BATCH> x) {
    using fn = void (*)(std::span<double, FMATH_BATCH>, std::span<double, FMATH_BATCH>,
                        std::span<const double, FMATH_BATCH>);
#if defined(__x86_64__)
    static constexpr fn forms[CPU_ISA_COUNT] = {fsincos_batch_scalar, fsincos_batch_avx2,
                                                fsincos_batch_avx512};
#else
    static constexpr fn forms[CPU_ISA_COUNT] = {fsincos_batch_scalar, nullptr, nullptr};
#endif
    cpu_pick(forms)(s, c, x);
    if constexpr (FMATH_PERTURB_ULPS != 0) {
        for (size_t i = 0; i < FMATH_BATCH; ++i) {
            s[i] = fmath_perturb(s[i], FMATH_PERTURB_SIN);
            c[i] = fmath_perturb(c[i], FMATH_PERTURB_COS);
        }
    }
}

}  // namespace ostrel

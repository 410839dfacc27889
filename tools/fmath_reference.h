// The exact reference for the library's log, sine, cosine and exponential
// (poly/fmath.h): MPFR at 256 bits, and the distance of a double from the
// exact value in units in the last place of the exact value's binade. Used
// by the accuracy command (fmath_accuracy_main.cpp) and the accuracy test;
// the caller links MPFR.
#pragma once

#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace ostrel {

enum class fmath_fn { log, sin, cos, exp };

class fmath_reference {
  public:
    fmath_reference() { mpfr_inits2(256, x_, exact_, diff_, static_cast<mpfr_ptr>(nullptr)); }
    ~fmath_reference() { mpfr_clears(x_, exact_, diff_, static_cast<mpfr_ptr>(nullptr)); }
    fmath_reference(const fmath_reference&) = delete;
    fmath_reference& operator=(const fmath_reference&) = delete;

    // |y - fn(x)| / ulp(fn(x)), where ulp(v) = 2^(e - 52) for |v| in
    // [2^e, 2^(e + 1)) and 2^-1074 below the normal range; 0 when both are 0,
    // infinity when only the exact value is.
    double ulp_error(fmath_fn fn, double x, double y) {
        mpfr_set_d(x_, x, MPFR_RNDN);
        switch (fn) {
            case fmath_fn::log:
                mpfr_log(exact_, x_, MPFR_RNDN);
                break;
            case fmath_fn::sin:
                mpfr_sin(exact_, x_, MPFR_RNDN);
                break;
            case fmath_fn::cos:
                mpfr_cos(exact_, x_, MPFR_RNDN);
                break;
            case fmath_fn::exp:
                mpfr_exp(exact_, x_, MPFR_RNDN);
                break;
        }
        if (mpfr_zero_p(exact_)) return y == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
        // |exact| in [2^(e - 1), 2^e): the binade's ulp is 2^(e - 53).
        long e = mpfr_get_exp(exact_);
        if (e - 53 < -1074) e = -1074 + 53;
        mpfr_set_d(diff_, y, MPFR_RNDN);
        mpfr_sub(diff_, diff_, exact_, MPFR_RNDN);
        mpfr_mul_2si(diff_, diff_, 53 - e, MPFR_RNDN);
        return std::fabs(mpfr_get_d(diff_, MPFR_RNDN));
    }

  private:
    mpfr_t x_;
    mpfr_t exact_;
    mpfr_t diff_;
};

// An input of fn's range from one random word, distributed as the samplers
// draw it: log of 2^-54 u + 1/2, sine and cosine of (u 2pi) 2^-53 (u the
// word's low 53 bits, the pair of rounded steps of the continuous sampler),
// exp of a uniform value in [-8, 0] or, for one word in four, of -2^-j (1 +
// f), j < 64, which reaches the small arguments the uniform draw misses.
inline double fmath_sample_input(fmath_fn fn, uint64_t w) {
    const double u53 = static_cast<double>(w & ((uint64_t{1} << 53) - 1));
    switch (fn) {
        case fmath_fn::log:
            return u53 * 0x1p-54 + 0.5;
        case fmath_fn::sin:
        case fmath_fn::cos:
            return (u53 * std::bit_cast<double>(uint64_t{0x401921FB54442D18})) * 0x1p-53;
        case fmath_fn::exp:
            if ((w >> 62) == 0)
                return -std::ldexp(1.0 + u53 * 0x1p-53, -static_cast<int>((w >> 53) & 63));
            return -8.0 * (u53 * 0x1p-53);
    }
    return 0.0;
}

// The edges of fn's range and the points where its reduction changes step,
// with the neighbours up to `width` doubles on each side (inside the range).
inline std::vector<double> fmath_edge_inputs(fmath_fn fn, int width) {
    std::vector<double> out;
    double lo = 0.0;
    double hi = 0.0;
    std::vector<double> centres;
    switch (fn) {
        case fmath_fn::log:
            lo = 0.5;
            hi = 1.0;
            centres = {0.5, 0x1.6a09e667f3bcdp-1, 1.0};
            break;
        case fmath_fn::sin:
        case fmath_fn::cos:
            lo = 0.0;
            hi = 2 * 0x1.921fb54442d18p+1;
            // The multiples of pi/4: where a result is 0 or the quadrant
            // changes.
            for (int k = 0; k <= 8; ++k) centres.push_back(k * 0x1.921fb54442d18p-1);
            for (int j = 1; j <= 1074; ++j) out.push_back(std::ldexp(1.0, -j));
            break;
        case fmath_fn::exp:
            lo = -8.0;
            hi = 0.0;
            // -(k + 1/2) ln 2: where the reduction's k changes.
            for (int k = 0; k <= 11; ++k) centres.push_back(-(k + 0.5) * 0x1.62e42fefa39efp-1);
            centres.push_back(-8.0);
            centres.push_back(0.0);
            for (int j = 1; j <= 1074; ++j) out.push_back(-std::ldexp(1.0, -j));
            break;
    }
    for (const double c : centres) {
        double up = c;
        double down = c;
        for (int i = 0; i <= width; ++i) {
            if (up >= lo && up <= hi) out.push_back(up);
            if (i > 0 && down >= lo && down <= hi) out.push_back(down);
            up = std::nextafter(up, std::numeric_limits<double>::infinity());
            down = std::nextafter(down, -std::numeric_limits<double>::infinity());
        }
    }
    return out;
}

}  // namespace ostrel

// The four-lane forms of fmath.h's batch calls (the body is fmath_body.h).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "poly/fmath.h"
#include "poly/fmath_body.h"
#include "poly/fmath_simd.h"

// The body's templates are inlined (always_inline) into the functions
// below, which compile them for this region's instruction set.
#include "base/target_avx2_begin.h"

namespace ostrel {

namespace {
using v4d = double __attribute__((vector_size(32)));
using v4u = uint64_t __attribute__((vector_size(32)));
}  // namespace

void flog_batch_avx2(std::span<double, FMATH_BATCH> x) {
    fmath_body::log_batch<v4d, v4u>(x);
}

void fsincos_batch_avx2(std::span<double, FMATH_BATCH> s, std::span<double, FMATH_BATCH> c,
                        std::span<const double, FMATH_BATCH> x) {
    fmath_body::sincos_batch<v4d, v4u>(s, c, x);
}

}  // namespace ostrel

#include "base/target_end.h"

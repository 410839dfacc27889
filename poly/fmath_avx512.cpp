// The eight-lane forms of fmath.h's batch calls (the body is fmath_body.h).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "poly/fmath.h"
#include "poly/fmath_body.h"
#include "poly/fmath_simd.h"

// The body's templates are inlined (always_inline) into the functions
// below, which compile them for this region's instruction set.
#include "base/target_avx512_begin.h"

namespace ostrel {

namespace {
using v8d = double __attribute__((vector_size(64)));
using v8u = uint64_t __attribute__((vector_size(64)));
}  // namespace

void flog_batch_avx512(std::span<double, FMATH_BATCH> x) {
    fmath_body::log_batch<v8d, v8u>(x);
}

void fsincos_batch_avx512(std::span<double, FMATH_BATCH> s, std::span<double, FMATH_BATCH> c,
                          std::span<const double, FMATH_BATCH> x) {
    fmath_body::sincos_batch<v8d, v8u>(s, c, x);
}

}  // namespace ostrel

#include "base/target_end.h"

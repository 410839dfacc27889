// Bit size b of the coefficients of F and G by logn: the solver's bound is
// 2^(b-1) - 1, so b = 8 makes them fit the signed bytes of the key record.
// Degree 1 (logn = 0) is not supported and has 0.
#include "keygen/keygen.h"
#include "keygen/solver.h"

namespace ostrel {

const std::array<uint8_t, 11> falcon_inner_max_FG_bits = {0, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

}  // namespace ostrel

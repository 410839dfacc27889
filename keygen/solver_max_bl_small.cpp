// Words per coefficient of f_d and g_d (and of the reduced F_d, G_d) at each
// depth d of the field-norm tower. Each entry must hold, with a sign bit, the
// largest typical coefficient: 31 * MAX_BL_SMALL[d] > BITLENGTH[d].mean +
// 6 * BITLENGTH[d].sdev, with a little slack at the deepest levels. Checked
// against exact field norms of random inputs in the solver tests.
#include "keygen/keygen.h"
#include "keygen/solver.h"

namespace ostrel {

const std::array<size_t, 11> MAX_BL_SMALL = {1, 1, 2, 2, 4, 7, 14, 27, 53, 106, 209};

}  // namespace ostrel

// Words per coefficient of the unreduced F_d, G_d built at depth d from the
// reduced solution one level deeper (F_d(x) = F_{d+1}(x^2) * g_d(-x)), with
// room for the sum of n_d products and a sign bit. Checked against exact
// unreduced solutions in the solver tests.
#include "keygen/keygen.h"
#include "keygen/solver.h"

namespace ostrel {

const std::array<size_t, 10> MAX_BL_LARGE = {2, 2, 5, 7, 12, 21, 40, 78, 157, 308};

}  // namespace ostrel

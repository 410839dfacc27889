// Typical bit length of the coefficients of f_d and g_d at depth d (mean,
// standard deviation of the largest coefficient's length), as measured for f,
// g with independent Gaussian coefficients of sigma = 1.17 * sqrt(Q / 2048).
// The reduction assumes every length lies in mean +/- 6 sdev; it relies on the
// upper end, and annulus-sampled keys, which run somewhat shorter at the
// deepest levels, stay below it. Both are recomputed from exact field norms
// in the solver tests.
#include "keygen/keygen.h"
#include "keygen/solver.h"

namespace ostrel {

const std::array<bitlength_stat, 11> BITLENGTH = {{
    {4, 0},
    {11, 1},
    {24, 1},
    {50, 1},
    {102, 1},
    {202, 2},
    {401, 4},
    {794, 5},
    {1577, 8},
    {3138, 13},
    {6308, 25},
}};

}  // namespace ostrel

// Typical bit length of the coefficients of f_d and g_d at depth d (mean,
// standard deviation) for f, g of the key-generation distribution; the
// reduction assumes every length lies in mean +/- 6 sdev. Recomputed
// statistically from exact field norms in the solver tests.
#include "keygen/keygen.h"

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

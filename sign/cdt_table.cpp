// Cumulative distribution table of the half-Gaussian base sampler.
//
// CDT[k] ~= 2^64 * sum_{j=0..k} w(j) / sum_{j>=0} w(j), w(j) = exp(-j^2 / (2 * 1.7424)),
// i.e. the half-Gaussian of standard deviation 1.32 over j >= 0. The values
// are fixed (rounded, within a few units of the exact products) and are used
// exactly as listed; tests/sign/cdt_table_test.cpp recomputes them in high
// precision. The last entry is 2^64 - 1, so z0 = 13 only for r = 2^64 - 1.
#include "sign/sign.h"

namespace ostrel {

const std::array<uint64_t, CDT_SIZE> CDT = {
    0x76D3F6D3B7D1748FULL, 0xD00367D32F2902B6ULL, 0xF5B84AEC31A045CEULL, 0xFEB33F4A4A9170C4ULL,
    0xFFE7ACADD8256B7DULL, 0xFFFEFBCB7E2F9C99ULL, 0xFFFFF9D33C13AB49ULL, 0xFFFFFFEAC579E957ULL,
    0xFFFFFFFFD6C8370AULL, 0xFFFFFFFFFFD2DA54ULL, 0xFFFFFFFFFFFFE420ULL, 0xFFFFFFFFFFFFFFF7ULL,
    0xFFFFFFFFFFFFFFFFULL,
};

}  // namespace ostrel

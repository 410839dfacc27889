#include "hash/hash.h"

namespace ostrel {

// Round constant i (i = 0..23) has bit 2^j - 1 (j = 0..6) equal to rc(j + 7i),
// where rc(t) is the output of the LFSR with feedback polynomial
// x^8 + x^6 + x^5 + x^4 + 1 started from 1 and stepped t times. All other
// bits are zero. The test suite recomputes the table from that definition.
const std::array<uint64_t, 24> KeccakF_RoundConstants = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808A, 0x8000000080008000,
    0x000000000000808B, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008A, 0x0000000000000088, 0x0000000080008009, 0x000000008000000A,
    0x000000008000808B, 0x800000000000008B, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800A, 0x800000008000000A,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

}  // namespace ostrel

// AES key-schedule round constants: Rcon[i] = ({02}^i in GF(2^8) modulo
// x^8 + x^4 + x^3 + x + 1) << 24, for i = 0..9.
// tests/kat/aes_tables_test.cpp recomputes every entry from that formula.
#include "kat/kat.h"

namespace ostrel {

// clang-format off
const std::array<uint32_t, 10> Rcon = {
    0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
    0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000,
};
// clang-format on

}  // namespace ostrel

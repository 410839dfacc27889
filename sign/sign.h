// Signing and verification: Gaussian samplers, the signing precomputation,
// the hybrid lattice sampler, hash-to-point, sign and verify.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "keygen/keygen.h"
#include "poly/poly.h"

namespace ostrel {

struct signature_record {
    poly s1;  // coefficient form, entries in (-6145, 6145)
    poly s2;  // coefficient form
    std::array<uint8_t, SALT_BYTES> salt;
};

}  // namespace ostrel

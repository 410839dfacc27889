// Exact arithmetic modulo Q: residues, the NTT in both orders, products and
// the public key h = g/f.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "poly/types.h"

namespace ostrel {

// ---- Arithmetic modulo Q and the public key ----

// Values modulo Q are kept in [0, Q) in uint16 storage with uint32
// intermediates. Montgomery form uses R = 2^16. Corrections by Q use a mask
// from the sign bit of the 32-bit difference, never a branch.
inline constexpr uint32_t MQ_R = 4091;     // 2^16 mod Q
inline constexpr uint32_t MQ_R2 = 10952;   // 2^32 mod Q
inline constexpr uint32_t MQ_Q0I = 12287;  // -1/Q mod 2^16

// GMb[i] = 7^rev10(i) * R mod Q, iGMb[i] = 8778^rev10(i) * R mod Q
// (7 is a primitive 2048th root of unity modulo Q, 8778 its inverse).
extern const std::array<uint16_t, 1024> GMb;
extern const std::array<uint16_t, 1024> iGMb;

// A signed value in (-Q, Q) (a small coefficient, a centred residue) to [0, Q).
inline uint32_t mq_conv_small(int x) {
    uint32_t y = static_cast<uint32_t>(x);
    y += Q & -(y >> 31);
    return y;
}

// (x + y) mod Q.
inline uint32_t mq_add(uint32_t x, uint32_t y) {
    uint32_t d = x + y - Q;
    d += Q & -(d >> 31);
    return d;
}

// (x - y) mod Q.
inline uint32_t mq_sub(uint32_t x, uint32_t y) {
    uint32_t d = x - y;
    d += Q & -(d >> 31);
    return d;
}

// x / 2 mod Q.
inline uint32_t mq_rshift1(uint32_t x) {
    x += Q & -(x & 1);
    return x >> 1;
}

// x * y / R mod Q (Montgomery product).
inline uint32_t mq_montymul(uint32_t x, uint32_t y) {
    uint32_t z = x * y;
    uint32_t w = ((z * MQ_Q0I) & 0xFFFF) * Q;
    z = (z + w) >> 16;
    z -= Q;
    z += Q & -(z >> 31);
    return z;
}

// x^2 / R mod Q.
inline uint32_t mq_montysqr(uint32_t x) {
    return mq_montymul(x, x);
}

// In-place NTT of the n = 2^logn values of a (plain values in [0, Q)); entry j
// becomes A(w^(2*rev(j)+1)) with w = 7^(1024/n). logn = 0 leaves a as it is.
void mq_NTT(uint16_t* a, unsigned logn);
// Exact inverse of mq_NTT, in place.
void mq_iNTT(uint16_t* a, unsigned logn);
// x / y mod Q for y != 0 (plain values); 0 when y = 0.
uint32_t mq_div_12289(uint32_t x, uint32_t y);

// ---- Exact products modulo Q (degree N) ----
//
// The transform below is mq_NTT at degree N with its entries in another
// fixed order (inside each group of 256, entry 256g + 16b + e of mq_NTT's
// order is at 256g + 16e + b). Products and zero tests are slot by slot, so
// the order does not matter to them; it lets the vector path keep whole
// vectors in every stage. Values are plain residues in [0, Q) on both sides.
// The AVX2 form, chosen through base/cpu.h, gives the scalar values exactly.
void mq_ntt_slots(modq_poly& a);
// Exact inverse of mq_ntt_slots.
void mq_intt_slots(modq_poly& a);
// a <- a * b mod Q slot by slot (plain values); a and b may be the same poly.
void mq_mul_slots(modq_poly& a, const modq_poly& b);

// h <- g / f mod (Q, x^n + 1), coefficients in [0, Q). tmp is scratch of at
// least 2n bytes aligned for uint16_t. Returns 1 on success, 0 when f is not
// invertible (some NTT entry of f is zero), in which case h is meaningless.
// h must not overlap f, g or tmp.
[[nodiscard]] int falcon_inner_compute_public(uint16_t* h, const int8_t* f, const int8_t* g,
                                              unsigned logn, uint8_t* tmp);

}  // namespace ostrel

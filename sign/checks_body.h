// Pieces shared by the linear checks (checks.cpp) and their AVX2 forms
// (checks_avx2.cpp). Internal to sign/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "poly/modq.h"
#include "sign/checks.h"

namespace ostrel {

// Internal linkage: every including file has its own copy.
namespace {

constexpr size_t HALF = N / 2;

// Adding and subtracting 1.5 * 2^52 rounds any |x| < 2^51 to the nearest
// integer (ties to even) without a libm call, and leaves that integer in two's
// complement in the low bits of the sum.
constexpr double ROUND_MAGIC = 0x1.8p52;

// The eight chains of norm_sum_interleaved, combined.
inline double chains_total(const double (&acc)[8]) {
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

// The integer loops are written once and compiled twice, for any processor
// and with AVX2, where the compiler vectorises them; integer arithmetic gives
// the same results either way.
#define OSTREL_BODY [[gnu::always_inline]] inline

OSTREL_BODY void residues_body(modq_poly& out, const int32_poly& v) {
    for (size_t i = 0; i < N; ++i) out[i] = static_cast<uint16_t>(mq_conv_small(v[i]));
}

OSTREL_BODY uint32_t point_entry(double c) {
    return static_cast<uint32_t>(static_cast<int32_t>(c));
}

OSTREL_BODY void residues_minus_body(modq_poly& out, const int32_poly& v, const poly& c) {
    for (size_t i = 0; i < N; ++i) {
        out[i] = static_cast<uint16_t>(mq_sub(mq_conv_small(v[i]), point_entry(c[i])));
    }
}

OSTREL_BODY int64_t norm_body(const int32_poly& a, const int32_poly& b) {
    int64_t norm = 0;
    for (size_t i = 0; i < N; ++i) norm += int64_t{a[i] * a[i] + b[i] * b[i]};
    return norm;
}

OSTREL_BODY bool centred_body(const modq_poly& t, const poly& c, const int32_poly& s2) {
    constexpr auto half = static_cast<int32_t>((Q - 1) / 2);
    uint32_t bad = 0;
    for (size_t i = 0; i < N; ++i) {
        const auto v = static_cast<int32_t>(mq_add(t[i], point_entry(c[i])));
        const int32_t centred = v - (v > half ? static_cast<int32_t>(Q) : 0);
        bad |= static_cast<uint32_t>(centred != s2[i]);
    }
    return bad == 0;
}

OSTREL_BODY bool slots_equal_body(const modq_poly& a, const modq_poly& b) {
    uint32_t differ = 0;
    for (size_t k = 0; k < N; ++k) differ |= static_cast<uint32_t>(a[k] ^ b[k]);
    return differ == 0;
}

OSTREL_BODY bool no_zero_body(const modq_poly& a) {
    uint32_t zero = 0;
    for (size_t k = 0; k < N; ++k) zero |= static_cast<uint32_t>(a[k] == 0);
    return zero == 0;
}

// The six loops as functions named after the calls of checks.h with the
// given suffix; each file expands it once, so each copy is compiled for that
// file's target.
#define OSTREL_INTEGER_LOOPS(suffix)                                                            \
    bool residues_equal_##suffix(const modq_poly& a, const modq_poly& b) {                      \
        return slots_equal_body(a, b);                                                          \
    }                                                                                           \
    bool no_zero_residue_##suffix(const modq_poly& a) {                                         \
        return no_zero_body(a);                                                                 \
    }                                                                                           \
    void to_residues_##suffix(modq_poly& out, const int32_poly& v) {                            \
        residues_body(out, v);                                                                  \
    }                                                                                           \
    void residues_minus_##suffix(modq_poly& out, const int32_poly& v, const poly& c) {          \
        residues_minus_body(out, v, c);                                                         \
    }                                                                                           \
    int64_t squared_norm_##suffix(const int32_poly& a, const int32_poly& b) {                   \
        return norm_body(a, b);                                                                 \
    }                                                                                           \
    bool centred_sums_equal_##suffix(const modq_poly& t, const poly& c, const int32_poly& s2) { \
        return centred_body(t, c, s2);                                                          \
    }

#undef OSTREL_BODY

}  // namespace

}  // namespace ostrel

// The compact layout: the integers behind keys and signatures, packed, with
// exactly one valid byte string for each. Bits are written most significant
// first within each byte, fields back to back.
//   public key   0x0A | h: 1,024 x 14 bits, each < Q              (1,793 bytes)
//   secret key   0x5A | f, g: 1,024 x 6 bits each | F: 1,024 x 8   (2,561 bytes)
//                (two's complement; G = g*F/f modulo Q is recomputed)
//   signature    0x3A | salt (40) | s1 field (1,319)               (1,360 bytes)
// An s1 coefficient x is a sign bit (1: negative), the low seven bits of |x|,
// then |x| >> 7 in unary (that many zeros and a one); the coefficients follow
// each other and the rest of the field is zero bits. Loading refuses every
// other string: a wrong header, a value out of range, a negative zero, a
// unary run past the largest value, a nonzero bit in the tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "poly/types.h"
#include "sign/checks.h"
#include "sign/sign.h"

namespace ostrel {

inline constexpr uint8_t COMPACT_PUBLIC_KEY_HEADER = 0x0A;
inline constexpr uint8_t COMPACT_SECRET_KEY_HEADER = 0x5A;
inline constexpr uint8_t COMPACT_SIGNATURE_HEADER = 0x3A;

inline constexpr unsigned COMPACT_H_BITS = 14;
// f and g lie in [-31, 31] and F in [-127, 127]: the compact key-generation
// calls refuse a key with f or g outside (never seen: the largest over 10^6
// draws was 17, see the README), the solver bounds F
// (falcon_inner_max_FG_bits). -32 and -128 are refused too, so the ranges are
// symmetric like the check on G.
inline constexpr unsigned COMPACT_FG_BITS = 6;
inline constexpr unsigned COMPACT_BIG_F_BITS = 8;
inline constexpr int32_t COMPACT_FG_MAX = (1 << (COMPACT_FG_BITS - 1)) - 1;
inline constexpr int32_t COMPACT_BIG_F_MAX = (1 << (COMPACT_BIG_F_BITS - 1)) - 1;

inline constexpr unsigned COMPACT_S1_LOW_BITS = 7;
// The largest |s1| coefficient verification accepts; the longest unary run.
inline constexpr int32_t COMPACT_S1_MAX = S_MAX;
inline constexpr unsigned COMPACT_S1_MAX_HIGH = COMPACT_S1_MAX >> COMPACT_S1_LOW_BITS;

inline constexpr size_t COMPACT_PUBLIC_KEY_BYTES = 1 + N * COMPACT_H_BITS / 8;
inline constexpr size_t COMPACT_SECRET_KEY_BYTES =
    1 + 2 * (N * COMPACT_FG_BITS / 8) + N * COMPACT_BIG_F_BITS / 8;
// Chosen from 1,000,000 signatures over 1,000 keys (README): mean 1,289.2
// bytes, standard deviation 4.6, largest 1,312; a signature that does not
// fit is drawn again.
inline constexpr size_t COMPACT_S1_BYTES = 1319;
inline constexpr size_t COMPACT_SIGNATURE_BYTES = 1 + SALT_BYTES + COMPACT_S1_BYTES;
inline constexpr size_t COMPACT_SEED_BYTES = 32;

static_assert(COMPACT_PUBLIC_KEY_BYTES == 1793);
static_assert(COMPACT_SECRET_KEY_BYTES == 2561);
static_assert(COMPACT_SIGNATURE_BYTES == 1360);

// Bits the s1 field needs for s1 (entries within +-COMPACT_S1_MAX).
[[nodiscard]] size_t compact_s1_bits(const int32_poly& s1);

void compact_public_key_store(std::span<uint8_t, COMPACT_PUBLIC_KEY_BYTES> out, const modq_poly& h);
// h's coefficients; false (h unspecified) for a wrong header or a value >= Q.
[[nodiscard]] bool compact_public_key_load(modq_poly& h,
                                           std::span<const uint8_t, COMPACT_PUBLIC_KEY_BYTES> in);

// False (out unspecified) when f, g or F lies outside its width.
[[nodiscard]] bool compact_secret_key_store(std::span<uint8_t, COMPACT_SECRET_KEY_BYTES> out,
                                            const small_poly& f, const small_poly& g,
                                            const small_poly& F);
// f, g, F; false (contents unspecified) for a wrong header or a value out of
// range. Examines every value whatever it finds.
[[nodiscard]] bool compact_secret_key_load(small_poly& f, small_poly& g, small_poly& F,
                                           std::span<const uint8_t, COMPACT_SECRET_KEY_BYTES> in);

// False (out unspecified) when an entry is beyond +-COMPACT_S1_MAX or s1
// does not fit the field.
[[nodiscard]] bool compact_s1_store(std::span<uint8_t, COMPACT_S1_BYTES> out, const int32_poly& s1);
// False (s1 unspecified) for any string compact_s1_store does not write.
[[nodiscard]] bool compact_s1_load(int32_poly& s1, std::span<const uint8_t, COMPACT_S1_BYTES> in);

}  // namespace ostrel

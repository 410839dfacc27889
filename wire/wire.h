// The byte layouts of keys and signatures. Today's raw layout keeps every
// polynomial as its 1,024 little-endian doubles (FFT form for keys):
//   public key   0x09 | h                          (8,193 bytes)
//   secret key   0x59 | f | g | F | G              (32,769 bytes)
//   signature    salt (40) | 0x29 | s1 | s2        (16,425 bytes)
// A signed message is the signature with the message between the salt and
// the separator. Nothing here checks more than headers and separators: the
// key check and exact verification decide what the numbers are worth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "keygen/keygen.h"
#include "poly/types.h"
#include "sign/sign.h"

namespace ostrel {

inline constexpr uint8_t PUBLIC_KEY_HEADER = 0x09;
inline constexpr uint8_t SECRET_KEY_HEADER = 0x59;
inline constexpr uint8_t SIGNED_MESSAGE_SEPARATOR = 0x29;

// Bytes after the salt of a signature: the separator, s1, s2.
inline constexpr size_t SIGNATURE_TAIL_BYTES = 1 + 2 * POLY_BYTES;
static_assert(SALT_BYTES + SIGNATURE_TAIL_BYTES == SIGNATURE_BYTES);

void raw_public_key_store(std::span<uint8_t, PUBLIC_KEY_BYTES> out, const poly& h_fft);

// The four basis polynomials; the other fields of `key` are not written.
void raw_secret_key_store(std::span<uint8_t, SECRET_KEY_BYTES> out, const secret_key& key);

// Loads f, g, F, G; false (nothing loaded) when the header is wrong.
[[nodiscard]] bool raw_secret_key_load(secret_key& key,
                                       std::span<const uint8_t, SECRET_KEY_BYTES> in);

// h's bytes (little-endian doubles, to be read in place), or null when the
// header is wrong.
[[nodiscard]] const uint8_t* raw_public_key_body(std::span<const uint8_t, PUBLIC_KEY_BYTES> pk);

// The separator and s1, s2 of `sig` at `tail`.
void raw_signature_tail_store(std::span<uint8_t, SIGNATURE_TAIL_BYTES> tail,
                              const signature_record& sig);

// s1's bytes within a tail (s2's follow at + POLY_BYTES), or null when the
// separator is wrong.
[[nodiscard]] const uint8_t* raw_signature_tail_body(
    std::span<const uint8_t, SIGNATURE_TAIL_BYTES> tail);

// salt, then the tail: the detached signature.
void raw_signature_store(std::span<uint8_t, SIGNATURE_BYTES> out, const signature_record& sig);

}  // namespace ostrel

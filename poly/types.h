// The types and sizes shared by the whole library: the degree, the modulus,
// the polynomial arrays, the serialised sizes, little-endian helpers, the
// byte form of a polynomial and the wipe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ostrel {

inline constexpr unsigned N = 1024;
inline constexpr unsigned LOGN = 10;
inline constexpr uint32_t Q = 12289;
inline constexpr size_t SALT_BYTES = 40;

// Serialised sizes: one header byte plus raw little-endian doubles.
inline constexpr size_t PUBLIC_KEY_BYTES = 8193;   // header + h_fft
inline constexpr size_t SECRET_KEY_BYTES = 32769;  // header + f, g, F, G in FFT form
inline constexpr size_t SIGNATURE_BYTES = 16425;   // salt + separator + s1 + s2
static_assert(PUBLIC_KEY_BYTES == 1 + N * sizeof(double));
static_assert(SECRET_KEY_BYTES == 1 + 4 * N * sizeof(double));
static_assert(SIGNATURE_BYTES == SALT_BYTES + 1 + 2 * N * sizeof(double));
static_assert(N == 1u << LOGN && Q == 12 * 1024 + 1);

// Coefficient form: entry i is the coefficient of x^i. FFT form: real parts
// of the 512 slots in entries 0..511, imaginary parts in 512..1023.
using poly = std::array<double, N>;
using small_poly = std::array<int8_t, N>;
using modq_poly = std::array<uint16_t, N>;

// Overwrites n bytes at p with zeros in a way the optimiser cannot drop.
void wipe(void* p, size_t n);

template <class T>
inline void wipe_obj(T& obj) {
    wipe(&obj, sizeof obj);
}

// Little-endian words in byte strings (keys, generator output, hash lanes).
inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void store_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint64_t load_le64(const uint8_t* p) {
    return uint64_t(load_le32(p)) | (uint64_t(load_le32(p + 4)) << 32);
}
inline void store_le64(uint8_t* p, uint64_t v) {
    store_le32(p, uint32_t(v));
    store_le32(p + 4, uint32_t(v >> 32));
}

// Polynomials travel as the raw little-endian IEEE-754 bytes of each entry,
// so the bit patterns (signs of zeros included) survive unchanged; on a
// little-endian machine that is the array's own memory.
inline constexpr size_t POLY_BYTES = N * sizeof(double);
void poly_store_le(uint8_t* out, const poly& p);
void poly_load_le(poly& p, const uint8_t* in);

}  // namespace ostrel

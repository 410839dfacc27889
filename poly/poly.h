// Polynomial arithmetic and the types shared by the whole library.
//
// Everything here lives in namespace ostrel. Polynomials are fixed-size arrays
// of N = 1024 entries; the variable-degree routines used by the NTRU solver
// take logn and a span over the caller's storage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel {

inline constexpr unsigned N = 1024;
inline constexpr unsigned LOGN = 10;
inline constexpr uint32_t Q = 12289;
inline constexpr size_t SALT_BYTES = 40;

// Serialised sizes: one header byte plus raw little-endian doubles.
inline constexpr size_t PUBLIC_KEY_BYTES = 8193;   // header + h_fft
inline constexpr size_t SECRET_KEY_BYTES = 32769;  // header + f, g, F, G in FFT form
inline constexpr size_t SIGNATURE_BYTES = 16425;   // salt + separator + s1 + s2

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

// ---- FFT and slot-wise operations (variable degree) ----

// ---- Fixed-degree helpers (degree N) ----

// ---- Arithmetic modulo Q and the public key ----

}  // namespace ostrel

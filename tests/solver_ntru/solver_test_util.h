// Helpers of the solver tests: random short (f, g) pairs, and exact
// polynomial arithmetic over the integers with GMP, independent of the
// library's residue arithmetic.
#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "keygen/solver.h"
#include "poly/scratch.h"

namespace solver_test {

// The solver's scratch at degree 2^logn, exactly its size so that
// AddressSanitizer sees any access beyond it; 64-bit elements give the
// 8-byte alignment. The stages take the bytes; what they leave there is read
// through a fresh word view, since they place other types in the same bytes.
struct scratch {
    explicit scratch(unsigned logn = 10) : buf(ostrel::solver_tmp_words(logn) / 2) {}
    std::vector<uint64_t> buf;
    std::span<std::byte> bytes() { return std::as_writable_bytes(std::span(buf)); }
    uint32_t* words() {
        return ostrel::typed_region<uint32_t>(bytes(), 0, bytes().size() / sizeof(uint32_t)).data();
    }
};

using zpoly = std::vector<mpz_class>;

struct fg_pair {
    std::vector<int8_t> f;
    std::vector<int8_t> g;
};

// A well-conditioned pair of degree 2^logn, drawn like key generation does:
// at every root w of x^n + 1, |f(w)|^2 + |g(w)|^2 is drawn in an annulus
// around n * 16.5, the pair is brought back to rounded integer coefficients,
// and it is kept only if every root still has |f(w)|^2 + |g(w)|^2 within
// [4569, 33052] (scaled by n / 1024). Coefficient 0 is then moved by one where
// needed to give the coefficient sums the requested parities (odd sums give
// odd resultants). Deterministic in seed.
fg_pair random_pair(unsigned logn, uint64_t seed, bool f_odd = true, bool g_odd = true);

// f, g with independent coefficients round(N(0, sigma^2)), clipped to
// [-12, 12], with odd coefficient sums.
fg_pair gaussian_pair(unsigned logn, uint64_t seed, double sigma);

zpoly to_zpoly(const int8_t* a, size_t n);
zpoly to_zpoly(const std::vector<int8_t>& a);

// a * b mod x^n + 1.
zpoly mul_negacyclic(const zpoly& a, const zpoly& b);

// The field norm a' with a'(x^2) = a(x) * a(-x), of half the degree.
zpoly field_norm(const zpoly& a);

// norms[d] is a taken through the field norm d times, d = 0 .. logn.
std::vector<zpoly> norm_tower(const zpoly& a, unsigned logn);

// A signed big integer of len 31-bit words (two's complement over 31*len bits).
mpz_class read_signed(const uint32_t* w, size_t len);

// n signed big integers of len words each, packed.
zpoly read_poly(const uint32_t* w, size_t n, size_t len);

// f*G - g*F == Q exactly, modulo x^n + 1.
bool ntru_equation_holds(const zpoly& f, const zpoly& g, const zpoly& F, const zpoly& G);

// Largest bit length of the absolute values of the coefficients.
size_t max_bits(const zpoly& a);

// a(x^2) * b(-x) mod x^(2m) + 1 for a, b of degrees m and 2m: the unreduced
// lift of one solution half from the level below.
zpoly lift(const zpoly& a_half, const zpoly& b);

// The Babai quotient (F*adj(f) + G*adj(g)) / (f*adj(f) + g*adj(g)) in
// coefficient form, evaluated in long double at every root of x^n + 1 (all
// inputs must be below 2^53 in magnitude).
std::vector<long double> babai_quotient(const zpoly& F, const zpoly& G, const zpoly& f,
                                        const zpoly& g);

}  // namespace solver_test

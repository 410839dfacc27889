// Test helpers: conversions between 31-bit-word big integers and GMP values,
// and random inputs. Expected values in these tests come from GMP.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <random>
#include <vector>

namespace zint_test {

using words = std::vector<uint32_t>;

inline mpz_class pow2(unsigned long e) {
    mpz_class r = 1;
    mpz_mul_2exp(r.get_mpz_t(), r.get_mpz_t(), e);
    return r;
}

inline mpz_class to_mpz_unsigned(const uint32_t* w, size_t len) {
    mpz_class r = 0;
    for (size_t i = len; i-- > 0;) {
        mpz_mul_2exp(r.get_mpz_t(), r.get_mpz_t(), 31);
        r += w[i] & 0x7FFFFFFFu;
    }
    return r;
}
inline mpz_class to_mpz_unsigned(const words& w) {
    return to_mpz_unsigned(w.data(), w.size());
}

// Two's complement over 31*len bits.
inline mpz_class to_mpz_signed(const uint32_t* w, size_t len) {
    mpz_class r = to_mpz_unsigned(w, len);
    if (len > 0 && ((w[len - 1] >> 30) & 1)) r -= pow2(31 * len);
    return r;
}
inline mpz_class to_mpz_signed(const words& w) {
    return to_mpz_signed(w.data(), w.size());
}

// x mod 2^(31*len) as len words (works for negative x too).
inline words from_mpz(const mpz_class& x, size_t len) {
    mpz_class m = pow2(31 * len);
    mpz_class r = x % m;
    if (r < 0) r += m;
    words w(len);
    for (size_t i = 0; i < len; ++i) {
        mpz_class lo = r & mpz_class(0x7FFFFFFF);
        w[i] = static_cast<uint32_t>(lo.get_ui());
        mpz_fdiv_q_2exp(r.get_mpz_t(), r.get_mpz_t(), 31);
    }
    return w;
}

// Uniform in [0, 2^bits).
inline mpz_class random_bits(std::mt19937_64& rng, unsigned bits) {
    mpz_class r = 0;
    for (unsigned done = 0; done < bits; done += 32) {
        mpz_mul_2exp(r.get_mpz_t(), r.get_mpz_t(), 32);
        r += static_cast<unsigned long>(rng() & 0xFFFFFFFFu);
    }
    mpz_fdiv_r_2exp(r.get_mpz_t(), r.get_mpz_t(), bits);
    return r;
}

// Signed value in [-2^(bits-1), 2^(bits-1)).
inline mpz_class random_signed(std::mt19937_64& rng, unsigned bits) {
    return random_bits(rng, bits) - pow2(bits - 1);
}

inline uint32_t mod_u32(const mpz_class& x, uint32_t p) {
    mpz_class r;
    mpz_fdiv_r_ui(r.get_mpz_t(), x.get_mpz_t(), p);
    return static_cast<uint32_t>(r.get_ui());
}

}  // namespace zint_test

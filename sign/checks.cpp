// The scalar forms of the linear checks and the choice of form. The scalar
// loops accumulate failures with bitwise ORs instead of branches; the AVX2
// forms are in checks_avx2.cpp.
#include "sign/checks.h"

#include <bit>
#include <cmath>

#include "base/cpu.h"
#include "sign/checks_body.h"
#include "sign/sign_simd.h"

namespace ostrel {

namespace {

// Callers pass the condition that must hold and get 1 when it doesn't. A comparison with NaN is
// false, so NaN counts as a failure; testing the opposite condition, such as x > tol, would let it
// through.
inline uint32_t fails(bool good) {
    return static_cast<uint32_t>(!good);
}

// Entry i of a polynomial held as doubles or as stored bytes.
inline double entry(const poly& p, size_t i) {
    return p[i];
}
// Assembles the double from its eight bytes, so p needs no alignment and the host's byte order
// doesn't matter.
inline double entry(const uint8_t* p, size_t i) {
    return std::bit_cast<double>(load_le64(p + 8 * i));
}

template <class P>
bool round_scalar(int32_poly& out, const P& p, double tol, double lo, double hi) {
    uint32_t bad = 0;
    for (size_t i = 0; i < N; ++i) {
        const double x = entry(p, i);
        // For x = -3.0000001, y is 1.5 * 2^52 - 3 and r is exactly -3; the distance check then
        // sees about 1e-7.
        const double y = x + ROUND_MAGIC;
        const double r = y - ROUND_MAGIC;
        // An infinite x makes x - r NaN and fails here. A finite x too large for the rounding
        // trick is caught by the range test on r.
        bad |= fails(std::fabs(x - r) <= tol) | fails(r >= lo) | fails(r <= hi);
        // Taking the low 32 bits of y is defined for every input, NaN included, unlike a direct
        // conversion from double to int. So the store needs no branch on the checks: y for -3 ends
        // in 0xFFFFFFFD, which reads back as -3.
        out[i] = static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(y)));
    }
    return bad == 0;
}

bool round_small_scalar(small_poly& out, modq_poly& residues, const poly& p, double tol, double lo,
                        double hi) {
    int32_poly v;
    const bool ok = round_scalar(v, p, tol, lo, hi);
    for (size_t i = 0; i < N; ++i) {
        out[i] = static_cast<int8_t>(v[i]);
        residues[i] = static_cast<uint16_t>(mq_conv_small(v[i]));
    }
    // v holds the same integers as out and is dead after this line, so a plain fill could be
    // optimised away.
    wipe_obj(v);
    return ok;
}

double norm_sum_scalar(const poly& x, const poly& y) {
    // Floating-point addition isn't associative, so the split into chains is part of the result:
    // entry 13 always goes to chain 5, as it does in the lanes of the AVX2 form.
    double acc[8] = {};
    for (size_t i = 0; i < N; i += 8) {
        for (size_t j = 0; j < 8; ++j)
            acc[j] = acc[j] + (x[i + j] * x[i + j] + y[i + j] * y[i + j]);
    }
    return chains_total(acc);
}

bool within_scalar(const poly& p, double bound) {
    uint32_t bad = 0;
    for (double v : p) bad |= fails(std::fabs(v) <= bound);
    return bad == 0;
}

// Slot 3, for example, takes its real parts from entry 3 and its imaginary parts from entry 515.
// Both bounds are inclusive.
bool norms_scalar(const poly& a, const poly& b, double lo, double hi) {
    uint32_t bad = 0;
    for (size_t k = 0; k < HALF; ++k) {
        const double n =
            a[k] * a[k] + a[k + HALF] * a[k + HALF] + (b[k] * b[k] + b[k + HALF] * b[k + HALF]);
        bad |= fails(n >= lo) | fails(n <= hi);
    }
    return bad == 0;
}

// A width of exactly zero fails, while an imaginary entry of -0.0 passes, since it compares equal
// to 0.0.
bool widths_scalar(const poly& s, double hi) {
    uint32_t bad = 0;
    for (size_t k = 0; k < HALF; ++k) bad |= fails(s[k] > 0.0) | fails(s[k] <= hi);
    for (size_t k = HALF; k < N; ++k) bad |= fails(s[k] == 0.0);
    return bad == 0;
}

// With f = 2+i, G = 3-i, g = 1+i and F = 1-i in a slot, fG = 7+i and gF = 2, so re = 5 and im = 1.
// Target 5 with tolerance 0.5 still fails, on the imaginary part.
bool identity_scalar(const poly& f, const poly& g, const poly& F, const poly& G, double target,
                     double tol) {
    uint32_t bad = 0;
    for (size_t k = 0; k < HALF; ++k) {
        const size_t i = k + HALF;
        const double re = (f[k] * G[k] - f[i] * G[i]) - (g[k] * F[k] - g[i] * F[i]);
        const double im = (f[k] * G[i] + f[i] * G[k]) - (g[k] * F[i] + g[i] * F[k]);
        bad |= fails(std::fabs(re - target) <= tol) | fails(std::fabs(im) <= tol);
    }
    return bad == 0;
}

// Defines the scalar integer functions that the dispatchers below fall back on, local to this
// file.
OSTREL_INTEGER_LOOPS(scalar)

}  // namespace

bool round_to_integers(int32_poly& out, const poly& p, double tolerance, double lo, double hi) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2))
        return round_to_integers_avx2(out, p.data(), tolerance, lo, hi);
#endif
    return round_scalar(out, p, tolerance, lo, hi);
}

bool round_to_integers_le(int32_poly& out, const uint8_t* p, double tolerance, double lo,
                          double hi) {
#if defined(__x86_64__)
    // Viewing the stored bytes as doubles relies on x86-64 being little-endian; the scalar path
    // decodes them instead.
    if (cpu_at_least(cpu_isa::avx2))
        return round_to_integers_avx2(out, reinterpret_cast<const double*>(p), tolerance, lo, hi);
#endif
    return round_scalar(out, p, tolerance, lo, hi);
}

bool round_to_small(small_poly& out, modq_poly& residues, const poly& p, double tolerance,
                    double lo, double hi) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2))
        return round_to_small_avx2(out, residues, p, tolerance, lo, hi);
#endif
    return round_small_scalar(out, residues, p, tolerance, lo, hi);
}

// One form on every level: the compilers vectorise the loop as it stands.
bool poly_bits_equal(const poly& a, const poly& b) {
    // XOR compares the bits themselves: == would treat 0.0 and -0.0 as equal and a NaN as
    // different from itself.
    uint64_t diff = 0;
    for (size_t i = 0; i < N; ++i) {
        diff |= std::bit_cast<uint64_t>(a[i]) ^ std::bit_cast<uint64_t>(b[i]);
    }
    return diff == 0;
}

bool all_within(const poly& p, double bound) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return all_within_avx2(p, bound);
#endif
    return within_scalar(p, bound);
}

bool slot_norms_within(const poly& a, const poly& b, double lo, double hi) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return slot_norms_within_avx2(a, b, lo, hi);
#endif
    return norms_scalar(a, b, lo, hi);
}

bool widths_within(const poly& sigma, double hi) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return widths_within_avx2(sigma, hi);
#endif
    return widths_scalar(sigma, hi);
}

bool slot_identity_holds(const poly& f, const poly& g, const poly& F, const poly& G, double target,
                         double tol) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return slot_identity_holds_avx2(f, g, F, G, target, tol);
#endif
    return identity_scalar(f, g, F, G, target, tol);
}

double norm_sum_interleaved(const poly& x, const poly& y) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return norm_sum_interleaved_avx2(x, y);
#endif
    return norm_sum_scalar(x, y);
}

bool residues_equal(const modq_poly& a, const modq_poly& b) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return residues_equal_avx2(a, b);
#endif
    return residues_equal_scalar(a, b);
}

bool no_zero_residue(const modq_poly& a) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return no_zero_residue_avx2(a);
#endif
    return no_zero_residue_scalar(a);
}

void to_residues(modq_poly& out, const int32_poly& v) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return to_residues_avx2(out, v);
#endif
    to_residues_scalar(out, v);
}

// For v = -5 and c = 12288, the residue 12284 minus 12288 wraps to 12285.
void residues_minus(modq_poly& out, const int32_poly& v, const poly& c) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return residues_minus_avx2(out, v, c);
#endif
    residues_minus_scalar(out, v, c);
}

int64_t squared_norm(const int32_poly& a, const int32_poly& b) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return squared_norm_avx2(a, b);
#endif
    return squared_norm_scalar(a, b);
}

// A sum of 6144 stays as it is, while 6145 becomes -6144. With t = 12000 and c = 500 the sum
// reduces to 211, which s2 must equal.
bool centred_sums_equal(const modq_poly& t, const poly& c, const int32_poly& s2) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return centred_sums_equal_avx2(t, c, s2);
#endif
    return centred_sums_equal_scalar(t, c, s2);
}

}  // namespace ostrel

/*
 * Makes small test pairs (f, g) and computes slow, direct reference results to hold a solver's
 * output against. A polynomial is a vector of coefficients in rising powers of x, and its length
 * is the n of the modulus x^n + 1. Small coefficients go through to_zpoly and packed words through
 * read_poly, both ending as GMP integers, on which mul_negacyclic carries the field norm, the lift
 * and the equation check. Nothing is shared between calls: each generator seeds its own engine, so
 * equal arguments repeat the same draws.
 */
#include "solver_test_util.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <utility>

namespace solver_test {

namespace {

// One step on a single coefficient flips the parity of the sum, so a[0] alone is changed; a must
// not be empty. With {3, 1, 0, 1} and odd false, the sum 5 becomes 4 as a[0] drops to 2.
void fix_parity(std::vector<int8_t>& a, bool odd) {
    int sum = 0;
    for (int8_t c : a) {
        sum += c;
    }
    if (((sum & 1) != 0) != odd) {
        // Positive values step down and the rest step up, so neither end of int8_t can overflow:
        // 127 becomes 126.
        a[0] = static_cast<int8_t>(a[0] > 0 ? a[0] - 1 : a[0] + 1);
    }
}

// Values of a at the n/2 roots exp(i*pi*(2j+1)/n), j < n/2 (the other roots
// are their conjugates).
std::vector<std::complex<double>> evaluate(const std::vector<int8_t>& a,
                                           const std::vector<std::complex<double>>& pw) {
    const size_t n = a.size();
    std::vector<std::complex<double>> v(n / 2);
    for (size_t j = 0; j < n / 2; j++) {
        std::complex<double> s = 0;
        for (size_t i = 0; i < n; i++) {
            // Powers of the root repeat after 2n steps, so the exponent is reduced to index the
            // table. For n = 4, j = 1, i = 3 it is 9 mod 8 = 1.
            s += static_cast<double>(a[i]) * pw[((2 * j + 1) * i) % (2 * n)];
        }
        v[j] = s;
    }
    return v;
}

}  // namespace

fg_pair random_pair(unsigned logn, uint64_t seed, bool f_odd, bool g_odd) {
    const size_t n = size_t{1} << logn;
    const double scale = static_cast<double>(n) / 1024.0;
    // pw[k] = exp(i*pi*k/n): every root power needed below.
    std::vector<std::complex<double>> pw(2 * n);
    for (size_t k = 0; k < 2 * n; k++) {
        pw[k] = std::polar(1.0, M_PI * static_cast<double>(k) / static_cast<double>(n));
    }
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unif(0.0, 1.0);
    // A rejected pair is drawn again from the same running engine, so each attempt differs while
    // the result still follows from the seed.
    for (;;) {
        // Slot values: squared radius in [10171, 22066] (times n/1024),
        // shared between f and g at a random angle, random phases.
        std::vector<std::complex<double>> fv(n / 2), gv(n / 2);
        for (size_t j = 0; j < n / 2; j++) {
            const double r = std::sqrt(scale * (10171.0 + 11895.0 * unif(rng)));
            // A quarter turn keeps cosine and sine from going negative, as std::polar needs for a
            // magnitude, and their squares share out exactly r^2 between f and g. Each draw has
            // its own statement, which fixes the order of the draws.
            const double t = 0.5 * M_PI * unif(rng);
            fv[j] = std::polar(r * std::cos(t), 2 * M_PI * unif(rng));
            gv[j] = std::polar(r * std::sin(t), 2 * M_PI * unif(rng));
        }
        // Back to coefficients: a_i = (2/n) Re sum_j a(w_j) * w_j^-i.
        fg_pair r;
        for (auto [vals, out] : {std::pair{&fv, &r.f}, std::pair{&gv, &r.g}}) {
            out->resize(n);
            for (size_t i = 0; i < n; i++) {
                double s = 0;
                for (size_t j = 0; j < n / 2; j++) {
                    s += ((*vals)[j] * std::conj(pw[((2 * j + 1) * i) % (2 * n)])).real();
                }
                // The sum ran over half of the roots; their conjugates would add the same real
                // part, hence the factor 2.
                const long c = std::lround(2.0 * s / static_cast<double>(n));
                (*out)[i] = static_cast<int8_t>(std::clamp(c, -127L, 127L));
            }
        }
        // Parity is settled before the values are computed again, so the bounds below are tested
        // on the coefficients that are returned.
        fix_parity(r.f, f_odd);
        fix_parity(r.g, g_odd);
        const auto fe = evaluate(r.f, pw);
        const auto ge = evaluate(r.g, pw);
        // For logn 0 there are no slots to test, and the first attempt is accepted.
        bool ok = true;
        for (size_t j = 0; j < n / 2 && ok; j++) {
            const double m = std::norm(fe[j]) + std::norm(ge[j]);
            // Rounding, clipping and the parity step move the values away from those drawn, so the
            // accepted range is wider than the drawn one. For n = 256 the scale is 1/4 and the
            // limits are about 1142 and 8263.
            ok = m >= 4569.080904223677 * scale && m <= 33052.494399999996 * scale;
        }
        if (ok) {
            return r;
        }
    }
}

fg_pair gaussian_pair(unsigned logn, uint64_t seed, double sigma) {
    const size_t n = size_t{1} << logn;
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> nd(0.0, sigma);
    fg_pair r;
    for (auto* a : {&r.f, &r.g}) {
        a->resize(n);
        for (auto& c : *a) {
            c = static_cast<int8_t>(std::clamp(std::lround(nd(rng)), -12L, 12L));
        }
        // This follows the clipping without leaving its range, since 12 can only go to 11 and -12
        // to -11.
        fix_parity(*a, true);
    }
    return r;
}

zpoly to_zpoly(const int8_t* a, size_t n) {
    zpoly r(n);
    for (size_t i = 0; i < n; i++) {
        r[i] = a[i];
    }
    return r;
}

zpoly to_zpoly(const std::vector<int8_t>& a) {
    return to_zpoly(a.data(), a.size());
}

// Schoolbook product in which x^n = -1: a term of power n or more drops by n and changes sign. For
// n = 2, (1 + 2x)(3 + 4x) gives 3 - 8 = -5 and 4 + 6 = 10. The result is a separate vector, so a
// and b may be the same object; b needs as many coefficients as a.
zpoly mul_negacyclic(const zpoly& a, const zpoly& b) {
    const size_t n = a.size();
    zpoly r(n, 0);
    for (size_t i = 0; i < n; i++) {
        if (a[i] == 0) {
            continue;
        }
        for (size_t j = 0; j < n; j++) {
            const size_t k = i + j;
            if (k < n) {
                mpz_addmul(r[k].get_mpz_t(), a[i].get_mpz_t(), b[j].get_mpz_t());
            } else {
                mpz_submul(r[k - n].get_mpz_t(), a[i].get_mpz_t(), b[j].get_mpz_t());
            }
        }
    }
    return r;
}

zpoly field_norm(const zpoly& a) {
    // a(x) = e(x^2) + x*o(x^2), so a(x)*a(-x) = e(y)^2 - y*o(y)^2 with y = x^2.
    const size_t hn = a.size() / 2;
    if (hn == 0) {
        return a;  // degree 0 never happens in the tower
    }
    zpoly e(hn), o(hn);
    for (size_t i = 0; i < hn; i++) {
        e[i] = a[2 * i];
        o[i] = a[2 * i + 1];
    }
    zpoly e2 = mul_negacyclic(e, e);
    zpoly o2 = mul_negacyclic(o, o);
    zpoly r(hn);
    // y * o2 mod y^hn + 1: shift up by one, the top wraps with a sign flip.
    r[0] = e2[0] + o2[hn - 1];
    for (size_t i = 1; i < hn; i++) {
        r[i] = e2[i] - o2[i - 1];
    }
    return r;
}

// With a of length 2^logn the last entry has a single coefficient; length 4 gives entries of
// length 4, 2 and 1.
std::vector<zpoly> norm_tower(const zpoly& a, unsigned logn) {
    std::vector<zpoly> t{a};
    for (unsigned d = 0; d < logn; d++) {
        t.push_back(field_norm(t.back()));
    }
    return t;
}

mpz_class read_signed(const uint32_t* w, size_t len) {
    mpz_class x = 0;
    for (size_t i = len; i-- > 0;) {
        x <<= 31;
        x += w[i] & 0x7FFFFFFFu;
    }
    // Bit 30 of the top word is the sign, and a set sign takes off 2^(31*len). One word 0x7FFFFFFF
    // reads as 2^31 - 1, then becomes -1.
    if (len > 0 && (w[len - 1] & 0x40000000u) != 0) {
        mpz_class m = 1;
        m <<= 31 * len;
        x -= m;
    }
    return x;
}

zpoly read_poly(const uint32_t* w, size_t n, size_t len) {
    zpoly r(n);
    for (size_t i = 0; i < n; i++) {
        r[i] = read_signed(w + i * len, len);
    }
    return r;
}

bool ntru_equation_holds(const zpoly& f, const zpoly& g, const zpoly& F, const zpoly& G) {
    zpoly a = mul_negacyclic(f, G);
    zpoly b = mul_negacyclic(g, F);
    for (size_t i = 0; i < a.size(); i++) {
        mpz_class d = a[i] - b[i];
        // The comparison is between integers, not residues, so a constant term of -12289 or 24578
        // fails.
        if (d != (i == 0 ? 12289 : 0)) {
            return false;
        }
    }
    return true;
}

size_t max_bits(const zpoly& a) {
    size_t m = 0;
    for (const auto& c : a) {
        // mpz_sizeinbase gives 1 for zero, so zeros are skipped and an all-zero polynomial yields
        // 0. The sign is ignored: -8 counts 4 bits.
        if (c != 0) {
            m = std::max(m, mpz_sizeinbase(c.get_mpz_t(), 2));
        }
    }
    return m;
}

zpoly lift(const zpoly& a_half, const zpoly& b) {
    const size_t n = b.size();
    zpoly up(n, 0), bneg(n);
    for (size_t i = 0; i < a_half.size(); i++) {
        up[2 * i] = a_half[i];
    }
    for (size_t i = 0; i < n; i++) {
        // Negating the odd powers turns b(x) into b(-x). The explicit mpz_class gives both
        // branches one type, since GMP's unary minus yields an expression object.
        bneg[i] = (i & 1) != 0 ? mpz_class(-b[i]) : b[i];
    }
    return mul_negacyclic(up, bneg);
}

std::vector<long double> babai_quotient(const zpoly& F, const zpoly& G, const zpoly& f,
                                        const zpoly& g) {
    using cld = std::complex<long double>;
    const size_t n = f.size();
    std::vector<cld> pw(2 * n);
    for (size_t k = 0; k < 2 * n; k++) {
        pw[k] = std::polar(1.0L, M_PIl * static_cast<long double>(k) / static_cast<long double>(n));
    }
    auto to_ld = [](const zpoly& a) {
        std::vector<long double> r(a.size());
        for (size_t i = 0; i < a.size(); i++) {
            r[i] = a[i].get_d();  // exact below 2^53
        }
        return r;
    };
    const auto Fl = to_ld(F), Gl = to_ld(G), fl = to_ld(f), gl = to_ld(g);
    // Value at every root exp(i*pi*(2j+1)/n), j < n (conjugate roots included
    // so the inverse is a plain average).
    std::vector<cld> q(n);
    for (size_t j = 0; j < n; j++) {
        cld a = 0, b = 0, c = 0, d = 0;
        for (size_t i = 0; i < n; i++) {
            const cld w = pw[((2 * j + 1) * i) % (2 * n)];
            a += Fl[i] * w;
            b += Gl[i] * w;
            c += fl[i] * w;
            d += gl[i] * w;
        }
        // At these roots the adjoint's value is the complex conjugate, so the quotient is taken
        // root by root. The divisor is real and vanishes only where f and g are both zero. If F =
        // 3f and G = 3g, every q[j] is 3 and k comes out as {3, 0, ...}, up to rounding.
        q[j] = (a * std::conj(c) + b * std::conj(d)) / (std::norm(c) + std::norm(d));
    }
    std::vector<long double> k(n);
    for (size_t i = 0; i < n; i++) {
        cld t = 0;
        for (size_t j = 0; j < n; j++) {
            t += q[j] * std::conj(pw[((2 * j + 1) * i) % (2 * n)]);
        }
        // Entries j and n-1-j of q are conjugates for real input, so the imaginary parts cancel
        // and only rounding error is dropped. The quotient is returned unrounded.
        k[i] = t.real() / static_cast<long double>(n);
    }
    return k;
}

}  // namespace solver_test

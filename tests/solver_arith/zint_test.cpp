// Big-integer word operations, CRT reconstruction and the big-integer
// polynomial helpers, checked against GMP.
#include <gtest/gtest.h>

#include <cmath>

#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "testutil/cpu_scope.h"
#include "zint_gmp.h"

namespace {

using namespace ostrel;
using namespace zint_test;

// The CRT test below passes residues modulo these two to zint_rebuild_CRT, which takes no primes
// as arguments, and expects the result modulo P0*P1. They must therefore equal the first two
// primes which that function uses, in this order.
constexpr uint32_t P0 = 2147473409;
constexpr uint32_t P1 = 2147389441;

TEST(Zint, WordOperationsMatchGmp) {
    std::mt19937_64 rng(20);
    for (size_t len : {1u, 2u, 7u, 40u}) {
        mpz_class mod = pow2(31 * len);
        for (int it = 0; it < 200; ++it) {
            mpz_class A = random_bits(rng, 31 * len), B = random_bits(rng, 31 * len);
            uint32_t s = (uint32_t)(rng() & 0x7FFFFFFF);
            uint32_t ctl = it & 1;

            words a = from_mpz(A, len), b = from_mpz(B, len);
            // The borrow is returned whether or not ctl is set, so the call also works as the
            // comparison A < B; ctl only decides whether a changes.
            uint32_t borrow = zint_cond_sub(a.data(), b.data(), len, ctl);
            ASSERT_EQ(borrow, A < B ? 1u : 0u);
            // mod is added first because GMP's % keeps the sign of the dividend. For one word with
            // A = 3 and B = 5, the expected value is 2^31 - 2.
            mpz_class want = ctl ? (A - B + mod) % mod : A;
            ASSERT_EQ(to_mpz_unsigned(a), want);

            a = from_mpz(A, len);
            uint32_t carry = zint_mul_word(a.data(), len, s);
            // A < 2^(31*len) and s < 2^31, so the part above len words fits in the one returned
            // word.
            mpz_class full = A * s;
            ASSERT_EQ(to_mpz_unsigned(a), full % mod);
            ASSERT_EQ(mpz_class(carry), full / mod);

            words x = from_mpz(A, len + 1);
            x[len] = 0x12345678;  // ignored and overwritten
            // One extra word is enough for the sum: with A, B and s at their maximum, A + B*s is
            // (2^(31*len) - 1)*2^31, still below 2^(31*(len + 1)).
            zint_add_mul_word(x.data(), b.data(), len, s);
            ASSERT_EQ(to_mpz_unsigned(x), A + B * s);
        }
    }
}

TEST(Zint, ReductionModuloPrimes) {
    std::mt19937_64 rng(21);
    for (size_t j : {0u, 9u, 520u}) {
        uint32_t p = PRIMES[j].p, pinv = modp_pinv31(p), R2 = modp_R2(p, pinv);
        // Examples: -1 in one word, and the empty integer.
        uint32_t minus_one = 0x7FFFFFFF;
        // A set sign bit takes 2^(31*len) off the unsigned value, and the last argument supplies
        // that weight modulo p. For one word it is modp_one(p) = 2^31 mod p, so 0x7FFFFFFF counts
        // as -1 and gives p - 1.
        EXPECT_EQ(zint_mod_prime_signed(&minus_one, 1, p, pinv, R2, modp_one(p)), p - 1);
        EXPECT_EQ(zint_mod_prime_signed(&minus_one, 0, p, pinv, R2, 12345), 0u);
        // The table form is checked on the same values, up to its longest
        // length, where the unreduced sum of word products is largest.
        uint32_t mw[ZINT_MOD_TABLE_MAX];
        // One table of full length serves the shorter lengths too, because entry i is 2^(31*i) mod
        // p whatever the length. The lengths below must not exceed ZINT_MOD_TABLE_MAX, the size of
        // mw.
        zint_mod_table(mw, ZINT_MOD_TABLE_MAX, p, pinv, R2);
        EXPECT_EQ(zint_mod_prime_tab_signed(&minus_one, 0, mw, p, pinv, R2, 12345), 0u);
        for (size_t len : {1u, 3u, 4u, 5u, 10u, 16u, 31u, 32u, 39u, 209u, 319u, 320u}) {
            uint32_t Rx = modp_pow31((uint32_t)len, p, pinv, R2);
            for (int it = 0; it < 50; ++it) {
                mpz_class X = random_bits(rng, 31 * len);
                // This is the largest unsigned value and, read as two's complement, -1 at every
                // length.
                if (it == 0) X = pow2(31 * len) - 1;  // all words 0x7FFFFFFF
                words w = from_mpz(X, len);
                const uint32_t want_u = mod_u32(X, p);
                const uint32_t want_s = mod_u32(to_mpz_signed(w), p);
                ASSERT_EQ(zint_mod_prime_unsigned(w.data(), len, p, pinv, R2), want_u);
                ASSERT_EQ(zint_mod_prime_signed(w.data(), len, p, pinv, R2, Rx), want_s);
                // On every dispatch level the processor has.
                for (const cpu_isa level : cpu_levels_available()) {
                    cpu_scope scope(level);
                    ASSERT_EQ(zint_mod_prime_tab(w.data(), len, mw, p, pinv, R2), want_u)
                        << len << " " << cpu_isa_name(level);
                    ASSERT_EQ(zint_mod_prime_tab_signed(w.data(), len, mw, p, pinv, R2, Rx),
                              want_s);
                }
            }
        }
    }
}

TEST(Zint, CenterMapsToSymmetricRange) {
    // Odd modulus m = product of two primes, values around (m-1)/2.
    words m = {0, 0};
    m[0] = P0;
    // m[0] must hold P0 before this call, which multiplies that single word by P1 in place. The
    // low 31 bits stay in m[0] and the returned carry becomes the high word.
    m[1] = zint_mul_word(m.data(), 1, P1);
    mpz_class M = to_mpz_unsigned(m), half = (M - 1) / 2;
    std::mt19937_64 rng(22);
    std::vector<mpz_class> xs = {0, 1, half - 1, half, half + 1, M - 1};
    for (int i = 0; i < 100; ++i) xs.push_back(random_bits(rng, 62) % M);
    for (const mpz_class& X : xs) {
        words x = from_mpz(X, 2);
        zint_center(x.data(), m.data(), 2);
        // half itself stays positive and half + 1 is the first value to move down. With a modulus
        // of 7, half is 3, so 3 stays 3 and 4 becomes -3.
        ASSERT_EQ(to_mpz_signed(x), X > half ? X - M : X) << X.get_str();
    }
}

TEST(Zint, CrtOverTwoPrimesOfTopResidues) {
    // Residues (p0 - 1, p1 - 1) are those of -1.
    words x = {P0 - 1, P1 - 1};
    words t(2);
    zint_rebuild_CRT(x.data(), 2, 2, 1, false, t.data());
    EXPECT_EQ(to_mpz_unsigned(x), mpz_class(P0) * P1 - 1);
    EXPECT_EQ(to_mpz_unsigned(t), mpz_class(P0) * P1);

    x = {P0 - 1, P1 - 1};
    zint_rebuild_CRT(x.data(), 2, 2, 1, true, t.data());
    // The centred result is -1, which in two's complement over 31-bit words has every word equal
    // to 0x7FFFFFFF.
    EXPECT_EQ(x, (words{0x7FFFFFFF, 0x7FFFFFFF}));

    // One prime: plain residue, or centred on p0.
    words y = {P0 - 1};
    zint_rebuild_CRT(y.data(), 1, 1, 1, true, t.data());
    EXPECT_EQ(y[0], 0x7FFFFFFFu);
}

TEST(Zint, CrtRebuildsRandomIntegersWithStride) {
    // One integer (reduced by Horner evaluation) and several (through a
    // shared table of word multipliers per prime); packed ones (stride =
    // length) also in groups of four or eight lanes on the vector levels,
    // with the counts chosen to leave every mix of groups and scalar rest.
    std::mt19937_64 rng(23);
    for (size_t xlen : {1u, 2u, 5u, 30u, 209u, 320u}) {
        mpz_class P = 1;
        for (size_t j = 0; j < xlen; ++j) P *= PRIMES[j].p;
        for (size_t num : {1u, 2u, 3u, 4u, 7u, 8u, 12u, 13u, 20u}) {
            for (size_t xstride : {xlen, xlen + 3}) {
                for (bool sgn : {false, true}) {
                    std::vector<mpz_class> vals(num);
                    words in(num * xstride, 0xDEADBEEF);
                    for (size_t k = 0; k < num; ++k) {
                        mpz_class bits = random_bits(rng, (unsigned)(31 * xlen));
                        // Unsigned values lie in [0, P) and signed ones in [-(P - 1)/2, (P -
                        // 1)/2], where P is odd and the halves are exact. Within either range the
                        // residues fix a single integer; outside it the rebuilt value would differ
                        // from vals[k] by a multiple of P.
                        vals[k] = sgn ? mpz_class((bits % P) - (P - 1) / 2) : mpz_class(bits % P);
                        // The extremes, in varying lanes.
                        if (k % 5 == 0) vals[k] = sgn ? mpz_class(-(P - 1) / 2) : mpz_class(P - 1);
                        if (k % 5 == 1) vals[k] = sgn ? mpz_class((P - 1) / 2) : mpz_class(0);
                        for (size_t j = 0; j < xlen; ++j) {
                            // mod_u32 rounds down, so negative values also give residues in [0,
                            // p).
                            in[k * xstride + j] = mod_u32(vals[k], PRIMES[j].p);
                        }
                    }
                    for (const cpu_isa level : cpu_levels_available()) {
                        cpu_scope scope(level);
                        // The rebuild works in place, so each level needs a fresh copy of the
                        // residues.
                        words buf = in;
                        words t(xlen);
                        zint_rebuild_CRT(buf.data(), xlen, xstride, num, sgn, t.data());
                        ASSERT_EQ(to_mpz_unsigned(t), P);
                        for (size_t k = 0; k < num; ++k) {
                            const uint32_t* x = buf.data() + k * xstride;
                            mpz_class got = sgn ? to_mpz_signed(x, xlen) : to_mpz_unsigned(x, xlen);
                            ASSERT_EQ(got, vals[k])
                                << "xlen " << xlen << " num " << num << " stride " << xstride
                                << " k " << k << " " << cpu_isa_name(level);
                            // With the wider stride, the three words after each integer must keep
                            // their fill value; with packed integers this loop is empty.
                            for (size_t j = xlen; j < xstride; ++j) ASSERT_EQ(x[j], 0xDEADBEEFu);
                        }
                    }
                }
            }
        }
    }
}

TEST(Zint, ModTableHoldsPowersOfTwoToTheWordOnEveryLevel) {
    // Lengths around the starts and steps of the vector forms (16 + 8k,
    // 32 + 16k) and the longest table.
    for (size_t j : {0u, 9u, 520u}) {
        const uint32_t p = PRIMES[j].p, pinv = modp_pinv31(p), R2 = modp_R2(p, pinv);
        for (size_t len : {1u, 8u, 9u, 16u, 24u, 25u, 31u, 32u, 48u, 49u, 63u, 64u, 65u, 320u}) {
            for (const cpu_isa level : cpu_levels_available()) {
                cpu_scope scope(level);
                // The extra entry leaves room for the end marker after the longest table.
                uint32_t mw[ZINT_MOD_TABLE_MAX + 1];
                mw[len] = 0xDEADBEEF;
                zint_mod_table(mw, len, p, pinv, R2);
                for (size_t i = 0; i < len; ++i) {
                    // The entries are plain residues without the 2^31 scaling of the NTT tables:
                    // entry 0 is 1 and entry 1 is 2^31 mod p.
                    ASSERT_EQ(mw[i], mod_u32(pow2(31 * i), p))
                        << "len " << len << " i " << i << " " << cpu_isa_name(level);
                }
                ASSERT_EQ(mw[len], 0xDEADBEEFu);
            }
        }
    }
}

// x + k*y*2^(31*sch + scl) truncated to xlen words, words below sch unchanged.
mpz_class shifted_ref(const mpz_class& X, const mpz_class& Y, long k, size_t xlen, size_t sch,
                      unsigned scl) {
    mpz_class r = (X + k * Y * pow2(31 * sch + scl)) % pow2(31 * xlen);
    // A negative remainder is moved into [0, 2^(31*xlen)), which is how the words of a two's
    // complement result read as an unsigned number. For one word, X = 0, Y = 1, k = -1 and no
    // shift, the result is 0x7FFFFFFF.
    if (r < 0) r += pow2(31 * xlen);
    return r;
}

TEST(Zint, ShiftedMultiplyAddAndSubtract) {
    std::mt19937_64 rng(24);
    // Some shapes have y longer than x, or a shift of xlen words or more. {3, 4, 5, 7} shifts by
    // 31*5 + 7 = 162 bits, past the 93 bits of x, so x must come back unchanged.
    struct shape {
        size_t xlen, ylen, sch;
        unsigned scl;
    } shapes[] = {
        {1, 1, 0, 0},  {3, 1, 0, 30}, {4, 2, 1, 0}, {4, 2, 1, 17}, {6, 2, 2, 5},
        {5, 5, 0, 13}, {3, 6, 0, 1},  {3, 4, 3, 0}, {3, 4, 5, 7},  {12, 10, 1, 29},
    };
    for (const shape& sh : shapes) {
        for (int it = 0; it < 100; ++it) {
            mpz_class X = random_bits(rng, 31 * sh.xlen);
            mpz_class Y = random_signed(rng, 31 * sh.ylen);
            // All words of y are then 0x7FFFFFFF. Where x reaches beyond y, as in {3, 1, 0, 30},
            // the sign of y must be carried into the higher words.
            if (it == 0) Y = -1;
            int32_t k = (int32_t)(uint32_t)rng();
            // INT32_MIN has no positive counterpart in int32_t, so it cannot be negated in that
            // type.
            if (it == 1) k = INT32_MIN;
            if (it == 2) k = INT32_MAX;
            words x = from_mpz(X, sh.xlen), y = from_mpz(Y, sh.ylen);
            words x2 = x;
            zint_add_shifted_mul_word(x.data(), sh.xlen, y.data(), sh.ylen, k, sh.sch, sh.scl);
            ASSERT_EQ(to_mpz_unsigned(x), shifted_ref(X, Y, k, sh.xlen, sh.sch, sh.scl))
                << sh.xlen << " " << sh.ylen << " " << sh.sch << " " << sh.scl;
            // Subtracting y is the same as adding it with factor -1, so one reference serves both
            // functions. x2 was copied before x changed.
            zint_sub_shifted(x2.data(), sh.xlen, y.data(), sh.ylen, sh.sch, sh.scl);
            ASSERT_EQ(to_mpz_unsigned(x2), shifted_ref(X, Y, -1, sh.xlen, sh.sch, sh.scl));
        }
    }
    // Length-0 y leaves x alone.
    words x = {1, 2};
    uint32_t y = 5;
    zint_add_shifted_mul_word(x.data(), 2, &y, 0, 7, 0, 0);
    zint_sub_shifted(x.data(), 2, &y, 0, 0, 0);
    EXPECT_EQ(x, (words{1, 2}));
}

TEST(Zint, WordToInt) {
    // Bit 30 is the sign and bit 31 is ignored. 0x40000000 and 0xC0000000 share their low 31 bits
    // and both give -2^30, just as 0x7FFFFFFF and 0xFFFFFFFF both give -1.
    struct {
        uint32_t w;
        int32_t v;
    } cases[] = {
        {0, 0},           {1, 1},           {0x3FFFFFFF, 0x3FFFFFFF}, {0x40000000, -0x40000000},
        {0x7FFFFFFF, -1}, {0xFFFFFFFF, -1}, {0xC0000000, -0x40000000}};
    for (auto& c : cases) EXPECT_EQ(zint_word_to_int(c.w), c.v) << std::hex << c.w;
}

TEST(PolyBigToFp, ExamplesAndEmptyLength) {
    // Two coefficients of two words each, low word first: 5 + 1*2^31 = 2147483653, and -1 in two's
    // complement.
    uint32_t two[] = {5, 1, 0x7FFFFFFF, 0x7FFFFFFF};
    double d[2];
    poly_big_to_fp(d, two, 2, 2, 1);
    EXPECT_EQ(d[0], 2147483653.0);
    EXPECT_EQ(d[1], -1.0);
    double z[8];
    for (double& v : z) v = 42.0;
    // Eight coefficients at stride 2 would span more words than the array has, so with length 0 no
    // word may be read. The earlier fill of 42 shows that the zeros are really written.
    poly_big_to_fp(z, two, 0, 2, 3);
    for (double v : z) EXPECT_EQ(v, 0.0);
}

TEST(PolyBigToFp, SumsWordsLowestFirstWithOneRoundingEach) {
    // Reference: split |value| into 31-bit chunks with GMP and add chunk*2^(31v)
    // in doubles from the lowest up, then apply the sign. Each term is exact,
    // and adding negated terms rounds exactly like negating the sum.
    std::mt19937_64 rng(25);
    const unsigned logn = 6;
    const size_t n = size_t{1} << logn;
    for (size_t flen = 1; flen <= 10; ++flen) {
        const size_t fstride = flen + 1;
        words f(n * fstride, 0);
        std::vector<mpz_class> vals(n);
        for (size_t i = 0; i < n; ++i) {
            // Vary the magnitude so that short values exercise exact cases.
            unsigned bits = 1 + (unsigned)(rng() % (31 * flen));
            vals[i] = random_signed(rng, bits);
            // The most negative value of flen words. Its magnitude, 2^(31*flen - 1), still fits in
            // the flen chunks summed below.
            if (i == 0) vals[i] = -pow2(31 * flen - 1);
            words w = from_mpz(vals[i], flen);
            std::copy(w.begin(), w.end(), f.begin() + i * fstride);
        }
        std::vector<double> d(n);
        poly_big_to_fp(d.data(), f.data(), flen, fstride, logn);
        for (size_t i = 0; i < n; ++i) {
            mpz_class mag = abs(vals[i]);
            double x = 0.0;
            for (size_t v = 0; v < flen; ++v) {
                mpz_class chunk;
                mpz_fdiv_q_2exp(chunk.get_mpz_t(), mag.get_mpz_t(), 31 * v);
                mpz_fdiv_r_2exp(chunk.get_mpz_t(), chunk.get_mpz_t(), 31);
                // From three words on, the order of the additions can change the rounded result,
                // so this loop must run from the lowest word up, like the function it checks.
                x += std::ldexp((double)chunk.get_ui(), (int)(31 * v));
            }
            if (vals[i] < 0) x = -x;
            ASSERT_EQ(d[i], x) << "flen " << flen << " coeff " << i;
            // Up to 53 bits, each partial sum is exact, so the result must be the value itself.
            if (mpz_sizeinbase(mag.get_mpz_t(), 2) <= 53) {
                ASSERT_EQ(d[i], vals[i].get_d());
            }
        }
    }
}

// F - (k*f mod x^n + 1)*2^(31*sch + scl), each coefficient truncated to Flen words.
std::vector<mpz_class> sub_scaled_ref(const std::vector<mpz_class>& F,
                                      const std::vector<mpz_class>& f,
                                      const std::vector<int32_t>& k, size_t Flen, size_t sch,
                                      unsigned scl) {
    size_t n = F.size();
    std::vector<mpz_class> r = F;
    for (size_t u = 0; u < n; ++u) {
        for (size_t v = 0; v < n; ++v) {
            mpz_class t = k[u] * f[v] * pow2(31 * sch + scl);
            if (u + v < n) {
                r[u + v] -= t;
            } else {
                // x^n = -1 turns the subtraction into an addition for terms that wrap. For n = 2
                // and u = v = 1, the scaled k[1]*f[1] is added to r[0].
                r[u + v - n] += t;
            }
        }
    }
    mpz_class mod = pow2(31 * Flen);
    for (auto& x : r) {
        x %= mod;
        if (x < 0) x += mod;
    }
    return r;
}

TEST(PolySubScaled, SchoolbookAndNttAgreeWithGmp) {
    std::mt19937_64 rng(26);
    struct shape {
        unsigned logn;
        size_t Flen, flen, sch;
        unsigned scl;
        unsigned kbits;
        // Whether k*f stays within the NTT version's exact range.
        bool ntt_exact = true;
    } shapes[] = {
        {0, 3, 2, 0, 0, 20},
        {1, 2, 1, 0, 5, 28},
        {3, 4, 2, 1, 0, 25},
        {4, 3, 5, 0, 11, 16},
        {5, 6, 3, 2, 30, 12},
        {6, 5, 4, 1, 9, 20},
        {8, 4, 2, 0, 3, 20},
        {3, 2, 3, 2, 0, 20},
        {3, 2, 3, 4, 0, 20},
        // Factors over the whole range the solver allows, |k| < 2^31; k*f
        // is then too long for the NTT version's primes.
        {3, 9, 5, 2, 17, 32, false},
        {5, 12, 8, 3, 30, 32, false},
        {2, 40, 30, 5, 1, 32, false},
    };
    // The schoolbook sums on every dispatch level the processor has.
    for (const cpu_isa level : cpu_levels_available()) {
        cpu_scope scope(level);
        SCOPED_TRACE(cpu_isa_name(level));
        for (const shape& sh : shapes) {
            size_t n = size_t{1} << sh.logn;
            // The strides are wider than the lengths, so confusing the two, or reading the fill
            // words as data, would change the result.
            size_t Fstride = sh.Flen + 2, fstride = sh.flen + 1;
            std::vector<mpz_class> Fv(n), fv(n);
            std::vector<int32_t> k(n);
            words F(n * Fstride, 0x55555555), f(n * fstride, 0x2AAAAAAA);
            for (size_t i = 0; i < n; ++i) {
                Fv[i] = random_signed(rng, (unsigned)(31 * sh.Flen));
                fv[i] = random_signed(rng, (unsigned)(31 * sh.flen));
                // With kbits = 32 the draw can be -2^31. It is raised to -(2^31 - 1) to keep |k| <
                // 2^31; narrower draws are not affected.
                k[i] = (int32_t)std::max(random_signed(rng, sh.kbits).get_si(), -0x7FFFFFFFl);
                words a = from_mpz(Fv[i], sh.Flen), b = from_mpz(fv[i], sh.flen);
                std::copy(a.begin(), a.end(), F.begin() + i * Fstride);
                std::copy(b.begin(), b.end(), f.begin() + i * fstride);
            }
            std::vector<mpz_class> want = sub_scaled_ref(Fv, fv, k, sh.Flen, sh.sch, sh.scl);

            words F1 = F, F2 = F;
            poly_sub_scaled(F1.data(), sh.Flen, Fstride, f.data(), sh.flen, fstride, k.data(),
                            sh.sch, sh.scl, sh.logn);
            if (sh.ntt_exact) {
                // The work space is n*(flen + 3) words plus the larger of n and flen + 1. For logn
                // = 0 and flen = 2 that is 5 + 3 = 8 words. The n*(flen + 4) used in the later
                // tests is the same size, because there n is at least flen + 1.
                words tmp(n * (sh.flen + 3) + std::max(n, sh.flen + 1));
                poly_sub_scaled_ntt(F2.data(), sh.Flen, Fstride, f.data(), sh.flen, fstride,
                                    k.data(), sh.sch, sh.scl, sh.logn, tmp.data());
                // Whole arrays are compared, padding included, so the checks of F1 against GMP and
                // the fill value below cover F2 as well.
                EXPECT_EQ(F1, F2) << "logn " << sh.logn;
            }
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(to_mpz_unsigned(F1.data() + i * Fstride, sh.Flen), want[i])
                    << "logn " << sh.logn << " coeff " << i;
                // Padding between coefficients is not touched.
                ASSERT_EQ(F1[i * Fstride + sh.Flen], 0x55555555u);
            }
            // A shift of Flen words or more makes the subtracted term a multiple of 2^(31*Flen),
            // which truncation removes entirely.
            if (sh.sch >= sh.Flen) {
                EXPECT_EQ(F1, F);
            }
        }
    }
}

TEST(PolySubScaled, ZeroFactorLeavesFUnchanged) {
    const unsigned logn = 4;
    const size_t n = 16, len = 3;
    std::mt19937_64 rng(27);
    words F(n * len), f(n * len);
    // The mask keeps each word within 31 bits, the form these functions work on.
    for (auto& w : F) w = (uint32_t)rng() & 0x7FFFFFFF;
    for (auto& w : f) w = (uint32_t)rng() & 0x7FFFFFFF;
    std::vector<int32_t> k(n, 0);
    words F1 = F, F2 = F, tmp(n * (len + 4));
    poly_sub_scaled(F1.data(), len, len, f.data(), len, len, k.data(), 0, 3, logn);
    poly_sub_scaled_ntt(F2.data(), len, len, f.data(), len, len, k.data(), 0, 3, logn, tmp.data());
    EXPECT_EQ(F1, F);
    EXPECT_EQ(F2, F);
}

TEST(PolySubScaled, NttMatchesSchoolbookAtFullDegree) {
    // Degree 1024: k*f must stay below half the product of flen + 1 primes.
    const unsigned logn = 10;
    const size_t n = 1024, flen = 2, Flen = 4;
    std::mt19937_64 rng(28);
    words F(n * Flen), f(n * flen);
    for (size_t i = 0; i < n; ++i) {
        words a = from_mpz(random_signed(rng, 31 * Flen), Flen);
        words b = from_mpz(random_signed(rng, 31 * flen), flen);
        std::copy(a.begin(), a.end(), F.begin() + i * Flen);
        std::copy(b.begin(), b.end(), f.begin() + i * flen);
    }
    std::vector<int32_t> k(n);
    // k lies in [-2^14, 2^14) and |f| is at most 2^61, so a sum of 1024 products is at most 2^85
    // in magnitude. With three primes close to 2^31, half their product is near 2^92. Widening k
    // or f uses up this margin.
    for (auto& v : k) v = (int32_t)(rng() % (1u << 15)) - (1 << 14);
    words F1 = F, F2 = F, tmp(n * (flen + 4));
    poly_sub_scaled(F1.data(), Flen, Flen, f.data(), flen, flen, k.data(), 1, 12, logn);
    poly_sub_scaled_ntt(F2.data(), Flen, Flen, f.data(), flen, flen, k.data(), 1, 12, logn,
                        tmp.data());
    EXPECT_EQ(F1, F2);
    // Without this check, two versions that both left F alone would pass the comparison above.
    EXPECT_NE(F1, F);
}

}  // namespace

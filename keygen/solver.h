// The NTRU solver of key generation and its exact arithmetic: residues
// modulo the 31-bit primes (modp_*), big integers (zint_*), polynomials of
// big integers, and the solver's levels. Used by key assembly, the tests and
// the benchmarks; nothing outside keygen/ needs it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "poly/types.h"

namespace ostrel {

// ==== Solver arithmetic: 31-bit primes, modp_*, zint_* ====

// Exact arithmetic for the NTRU solver. Big integers are arrays of 32-bit
// words carrying 31 value bits each (bit 31 always clear), least significant
// word first; signed ones are two's complement over 31*len bits. Residues are
// taken modulo the 31-bit primes of PRIMES, mostly in Montgomery form
// (x*2^31 mod p). Everything here works on raw windows of the solver's
// scratch buffer, allocates nothing, and steers control flow only by lengths,
// strides, shifts and counts, never by the values processed. Arrays passed to
// one call must not overlap unless stated otherwise.

// One table prime p = 1 mod 2048 (2^30 < p < 2^31), a primitive 2048-th root
// of unity g modulo p (plain form) and s = 2^31 / (product of all earlier
// primes) mod p, the CRT step factor in Montgomery form.
struct small_prime {
    uint32_t p;
    uint32_t g;
    uint32_t s;
};

// All primes p = 1 mod 2048 below 2^31, in decreasing order, followed by an
// all-zero terminator entry.
inline constexpr size_t PRIMES_COUNT = 521;
extern const std::array<small_prime, PRIMES_COUNT + 1> PRIMES;

// REV10[i] = i with its 10 bits reversed.
extern const std::array<uint16_t, 1024> REV10;

// ---- Arithmetic modulo one table prime p (operands in [0, p) unless noted) ----

// x mod p for -p < x < p (larger magnitudes give a congruent word below 2^31).
inline uint32_t modp_from_signed(int32_t x, uint32_t p) {
    uint32_t w = static_cast<uint32_t>(x);
    return w + (p & -(w >> 31));
}

// The representative of x in [-(p-1)/2, (p-1)/2].
inline int32_t modp_centered(uint32_t x, uint32_t p) {
    uint32_t d = x - ((p + 1) >> 1);  // bit 31 set exactly when x < (p+1)/2
    return static_cast<int32_t>(x - (p & ((d >> 31) - 1)));
}

// -1/p mod 2^31 (p odd).
uint32_t modp_pinv31(uint32_t p);

// 2^31 mod p, the Montgomery form of 1.
inline uint32_t modp_one(uint32_t p) {
    return (uint32_t{1} << 31) - p;
}

// (a + b) mod p and (a - b) mod p.
inline uint32_t modp_sum(uint32_t a, uint32_t b, uint32_t p) {
    uint32_t d = a + b - p;
    return d + (p & -(d >> 31));
}
inline uint32_t modp_diff(uint32_t a, uint32_t b, uint32_t p) {
    uint32_t d = a - b;
    return d + (p & -(d >> 31));
}

// a*b/2^31 mod p (a below 2^31, b below p).
inline uint32_t modp_montmul(uint32_t a, uint32_t b, uint32_t p, uint32_t pinv) {
    uint64_t z = uint64_t{a} * b;
    uint64_t w = ((z * pinv) & 0x7FFFFFFF) * p;
    uint32_t d = static_cast<uint32_t>((z + w) >> 31) - p;
    return d + (p & -(d >> 31));
}

// 2^62 mod p, the Montgomery form of 2^31.
uint32_t modp_R2(uint32_t p, uint32_t pinv);

// 2^(31*e) mod p for e >= 1.
uint32_t modp_pow31(uint32_t e, uint32_t p, uint32_t pinv, uint32_t R2);

// a/b mod p (0 when b = 0). With a = R2 and b in Montgomery form, gives the
// Montgomery form of 1/b.
uint32_t modp_quot(uint32_t a, uint32_t b, uint32_t p, uint32_t pinv, uint32_t one);

// Fills the forward and inverse NTT tables (n = 2^logn words each, Montgomery
// form) for the primitive 2048-th root g. The first n/2 entries of a table for
// logn are the table for logn - 1.
void modp_mkgm2(uint32_t* gm, uint32_t* igm, unsigned logn, uint32_t g, uint32_t p, uint32_t pinv);

// In-place NTT and inverse NTT (including the division by n) of the n words
// a[0], a[stride], ..., a[(n-1)*stride].
void modp_NTT2_ext(uint32_t* a, size_t stride, const uint32_t* gm, unsigned logn, uint32_t p,
                   uint32_t pinv);
void modp_iNTT2_ext(uint32_t* a, size_t stride, const uint32_t* igm, unsigned logn, uint32_t p,
                    uint32_t pinv);

// The transforms above, the table reductions and the schoolbook Babai sums
// below have AVX2 forms (solver_arith_avx2.cpp), used from dispatch level
// avx2 on (base/cpu.h), with results identical to the scalar forms:
#if defined(__x86_64__)
// The contiguous transforms, 16 <= n <= 1024.
void modp_NTT2_avx2(uint32_t* a, const uint32_t* gm, unsigned logn, uint32_t p, uint32_t pinv);
void modp_iNTT2_avx2(uint32_t* a, const uint32_t* igm, unsigned logn, uint32_t p, uint32_t pinv);
// The exact sum of d[i]*mw[i] for i < len, len a multiple of 4.
unsigned __int128 zint_word_product_sum_avx2(const uint32_t* d, size_t len, const uint32_t* mw);
// For j < wpad (a multiple of 4): lo[j] = sum over u < n of fl[u]*rows[u][j],
// hi[j] the same with fh[u] (factors below 2^32, no carries).
void poly_row_sums_avx2(uint64_t* lo, uint64_t* hi, const uint32_t* const* rows, const uint64_t* fl,
                        const uint64_t* fh, size_t n, size_t wpad);
#endif

#if defined(__x86_64__)
// The exact sum of d[i]*mw[i] for i < len, len a multiple of 8.
unsigned __int128 zint_word_product_sum_avx512(const uint32_t* d, size_t len, const uint32_t* mw);

// The entries of zint_mod_table from 16 (AVX2) or 32 (AVX-512) to len, the
// ones below already in place.
void zint_mod_table_tail_avx2(uint32_t* mw, size_t len, uint32_t p, uint32_t pinv);
void zint_mod_table_tail_avx512(uint32_t* mw, size_t len, uint32_t p, uint32_t pinv);

// One prime's Garner step of zint_rebuild_CRT on L integers stored lane by
// lane (word i of integer j at x[i*L + j]; L = 4 for AVX2, 8 for AVX-512):
// words 0..u-1 hold each integer rebuilt over the first u primes (u >= 1),
// word u its residue modulo the next prime p; on return words 0..u hold it
// rebuilt over u + 1 primes. mw: the table of p for u words; tmp: the
// product of the first u primes (u words); s: the CRT factor of p.
void zint_crt_step_x4_avx2(uint32_t* x, size_t u, const uint32_t* mw, const uint32_t* tmp,
                           uint32_t p, uint32_t pinv, uint32_t R2, uint32_t s);
void zint_crt_step_x8_avx512(uint32_t* x, size_t u, const uint32_t* mw, const uint32_t* tmp,
                             uint32_t p, uint32_t pinv, uint32_t R2, uint32_t s);
#endif

// f[v] <- f[2v]*f[2v+1] mod p for v < n/2: on an NTT form this yields the NTT
// form (half size) of the field norm a(x)*a(-x).
void modp_ntt_fold(uint32_t* f, unsigned logn, uint32_t p, uint32_t pinv, uint32_t R2);

// ---- Big integers ----

// a <- a - b mod 2^(31*len) when ctl = 1 (ctl = 0: a unchanged, same work).
// Returns the borrow either way.
uint32_t zint_cond_sub(uint32_t* a, const uint32_t* b, size_t len, uint32_t ctl);

// m <- m*x mod 2^(31*len) (x < 2^31); returns the carry word.
uint32_t zint_mul_word(uint32_t* m, size_t len, uint32_t x);

// x[0..len] <- x[0..len-1] + y*s (x has len + 1 words, the old top is ignored).
void zint_add_mul_word(uint32_t* x, const uint32_t* y, size_t len, uint32_t s);

// d mod p, d unsigned (R2 = modp_R2 of p).
uint32_t zint_mod_prime_unsigned(const uint32_t* d, size_t len, uint32_t p, uint32_t pinv,
                                 uint32_t R2);

// d mod p, d signed, with Rx = 2^(31*len) mod p; 0 when len = 0.
uint32_t zint_mod_prime_signed(const uint32_t* d, size_t len, uint32_t p, uint32_t pinv,
                               uint32_t R2, uint32_t Rx);

// Reduction of many integers modulo one prime: zint_mod_table fills
// mw[i] = 2^(31*i) mod p (plain form) for i < len, after which any integer of
// at most len words reduces as a sum of independent word products.
inline constexpr size_t ZINT_MOD_TABLE_MAX = 320;
void zint_mod_table(uint32_t* mw, size_t len, uint32_t p, uint32_t pinv, uint32_t R2);

// d mod p for unsigned d of len words (len <= ZINT_MOD_TABLE_MAX) with the
// table of p; fully reduced, so equal to zint_mod_prime_unsigned.
uint32_t zint_mod_prime_tab(const uint32_t* d, size_t len, const uint32_t* mw, uint32_t p,
                            uint32_t pinv, uint32_t R2);

// a mod p for a below 2^72, e.g. an exact sum of at most 320 products of a
// word and a table entry.
inline uint32_t zint_reduce_product_sum(unsigned __int128 a, uint32_t p, uint32_t pinv,
                                        uint32_t R2) {
    // a = hi*2^62 + lo with hi < 2^10; R2 = 2^62 mod p, so t = hi*R2 + lo
    // (below 2^63) is congruent to a.
    const uint64_t lo = static_cast<uint64_t>(a) & ((uint64_t{1} << 62) - 1);
    const uint64_t hi = static_cast<uint64_t>(a >> 62);
    const uint64_t t = hi * R2 + lo;
    // t = t2*2^62 + t1*2^31 + t0 with t2 <= 1 and t0, t1 below 2^31.
    uint32_t t0 = static_cast<uint32_t>(t) & 0x7FFFFFFF;
    const uint32_t t1 = static_cast<uint32_t>(t >> 31) & 0x7FFFFFFF;
    const uint32_t t2 = static_cast<uint32_t>(t >> 62);
    t0 -= p;
    t0 += p & (0u - (t0 >> 31));
    uint32_t r = modp_sum(t0, modp_montmul(t1, R2, p, pinv), p);
    return modp_sum(r, R2 & (0u - t2), p);
}

// Signed d, Rx = 2^(31*len) mod p; equal to zint_mod_prime_signed.
inline uint32_t zint_mod_prime_tab_signed(const uint32_t* d, size_t len, const uint32_t* mw,
                                          uint32_t p, uint32_t pinv, uint32_t R2, uint32_t Rx) {
    if (len == 0) return 0;
    uint32_t z = zint_mod_prime_tab(d, len, mw, p, pinv, R2);
    uint32_t neg = (d[len - 1] >> 30) & 1;
    return modp_diff(z, Rx & (0u - neg), p);
}

// x <- x - m when x > (m-1)/2 (m odd): maps [0, m) to the centred range.
void zint_center(uint32_t* x, const uint32_t* m, size_t len);

// Turns num integers in RNS form over the first xlen primes (integer k at
// xx + k*xstride) into big integers in place: unsigned in [0, P), or with
// normalize_signed the two's complement form of the representative in
// [-(P-1)/2, (P-1)/2]. tmp (xlen words) receives P.
void zint_rebuild_CRT(uint32_t* xx, size_t xlen, size_t xstride, size_t num, bool normalize_signed,
                      uint32_t* tmp);

// x <- x + k*y*2^(31*sch + scl), x and y signed, 0 <= scl < 31, truncated to
// xlen words; words of x below sch are untouched.
void zint_add_shifted_mul_word(uint32_t* x, size_t xlen, const uint32_t* y, size_t ylen, int32_t k,
                               size_t sch, uint32_t scl);

// x <- x - y*2^(31*sch + scl), same conventions.
void zint_sub_shifted(uint32_t* x, size_t xlen, const uint32_t* y, size_t ylen, size_t sch,
                      uint32_t scl);

// A one-word signed big integer as a 32-bit signed value.
inline int32_t zint_word_to_int(uint32_t w) {
    return static_cast<int32_t>(w | ((w & 0x40000000) << 1));
}

// a <- -a mod 2^(31*len) when ctl = 1.
void zint_cond_negate(uint32_t* a, size_t len, uint32_t ctl);

// (a, b) <- ((a*xa + b*xb)/2^31, (a*ya + b*yb)/2^31), both sums exact
// multiples of 2^31; each result is made non-negative. Returns bit 0 set when
// the first was negated, bit 1 when the second was.
uint32_t zint_co_reduce_plain(uint32_t* a, uint32_t* b, size_t len, int64_t xa, int64_t xb,
                              int64_t ya, int64_t yb);

// Brings a into [0, m) (m odd): adds m when neg = 1 (-m <= a < 0), else
// subtracts m when a >= m (0 <= a < 2m).
void zint_mod_correct(uint32_t* a, size_t len, const uint32_t* m, uint32_t neg);

// (a, b) <- ((a*xa + b*xb)/2^31 mod m, (a*ya + b*yb)/2^31 mod m), with
// m0i = -1/m[0] mod 2^31; a, b in [0, m) on return.
void zint_co_reduce_mod(uint32_t* a, uint32_t* b, const uint32_t* m, size_t len, uint32_t m0i,
                        int64_t xa, int64_t xb, int64_t ya, int64_t yb);

// The top-word approximations of the GCD below, on a and b in 62-bit limbs
// (words 2i and 2i + 1 are bits 0..30 and 31..61 of limb i, L <= 161
// limbs): with t the highest word index >= 1 where a or b is non-zero,
// a_hi = word t * 2^31 + word t - 1 of a, and b_hi likewise; with no such t,
// word 0 of each. AVX2 and AVX-512 forms are used from those levels on.
inline constexpr size_t ZINT_TOP_LIMBS_MAX = 161;
void zint_top_limbs(uint64_t& a_hi, uint64_t& b_hi, const uint64_t* a, const uint64_t* b, size_t L);
#if defined(__x86_64__)
void zint_top_limbs_avx2(uint64_t& a_hi, uint64_t& b_hi, const uint64_t* a, const uint64_t* b,
                         size_t L);
void zint_top_limbs_avx512(uint64_t& a_hi, uint64_t& b_hi, const uint64_t* a, const uint64_t* b,
                           size_t L);
#endif

// For odd coprime unsigned x, y (len words), finds u, v with x*u - y*v = 1,
// 0 <= u <= y, 0 <= v <= x, and returns 1; returns 0 for even or non-coprime
// inputs or len = 0. tmp: 4*len words. u, v, x, y, tmp must not overlap.
[[nodiscard]] int zint_bezout(uint32_t* u, uint32_t* v, const uint32_t* x, const uint32_t* y,
                              size_t len, uint32_t* tmp);

// ---- Polynomials of big integers (coefficient i at word i*stride) ----

// d[i] <- coefficient i of f (signed, flen <= 10 words) as a double, n = 2^logn.
void poly_big_to_fp(double* d, const uint32_t* f, size_t flen, size_t fstride, unsigned logn);

// F <- F - (k*f mod x^n + 1)*2^(31*sch + scl), k of n signed words, results
// truncated to Flen words. Schoolbook version, no scratch.
void poly_sub_scaled(uint32_t* F, size_t Flen, size_t Fstride, const uint32_t* f, size_t flen,
                     size_t fstride, const int32_t* k, size_t sch, uint32_t scl, unsigned logn);

// Same result with k*f computed modulo the first flen + 1 primes through the
// NTT (exact while k*f fits half their product). tmp: n*(flen + 3) +
// max(n, flen + 1) words, i.e. n*(flen + 4) whenever n > flen.
void poly_sub_scaled_ntt(uint32_t* F, size_t Flen, size_t Fstride, const uint32_t* f, size_t flen,
                         size_t fstride, const int32_t* k, size_t sch, uint32_t scl, unsigned logn,
                         uint32_t* tmp);

// ==== NTRU solver ====

// -- NTRU solver --

// Words of 32 bits the solver needs in its scratch at degree 2^logn: 7 * n,
// except at the two smallest degrees, where the generic lifting level with its
// NTT-based reduction needs 17 * n. The scratch is raw bytes (this many words'
// worth) starting on an 8-byte boundary: the levels place arrays of words and
// of doubles in it as typed regions (poly/scratch.h). Between two stages its
// contents are words, to be read through a typed region as well.
inline constexpr size_t solver_tmp_words(unsigned logn) {
    return (logn <= 2 ? size_t{17} : size_t{7}) << logn;
}
inline constexpr size_t solver_tmp_bytes(unsigned logn) {
    return solver_tmp_words(logn) * sizeof(uint32_t);
}

// Per-depth sizes of the field-norm tower (depth 0 is the full degree).
// MAX_BL_SMALL[d]: 31-bit words per coefficient of f_d, g_d and of the reduced
// F_d, G_d (also the number of primes of their residue form).
// MAX_BL_LARGE[d]: words per coefficient of the unreduced F_d, G_d.
// BITLENGTH[d]: typical bit length (mean, sdev) of the coefficients of f_d, g_d.
struct bitlength_stat {
    int32_t mean;
    int32_t sdev;
};
extern const std::array<size_t, 11> MAX_BL_SMALL;
extern const std::array<size_t, 10> MAX_BL_LARGE;
extern const std::array<bitlength_stat, 11> BITLENGTH;

// Bit size b of the coefficients of F and G by logn; the solver bound is
// 2^(b-1) - 1.
extern const std::array<uint8_t, 11> falcon_inner_max_FG_bits;

// Solves f*G - g*F = Q in Z[x]/(x^n + 1), n = 2^logn (1 <= logn <= 10), with
// every coefficient of F and G in [-lim, lim]. f, g, F: n bytes each. G: n
// bytes, or null, in which case G is kept in tmp only for the final check.
// tmp: at least solver_tmp_bytes(logn) bytes, 8-byte aligned, left holding
// intermediate data. None of F, G, f, g, tmp may overlap. Returns 1 on
// success, 0 otherwise (F, G then hold partial data).
[[nodiscard]] int falcon_inner_solve_NTRU(unsigned logn, int8_t* F, int8_t* G, const int8_t* f,
                                          const int8_t* g, int lim, std::span<std::byte> tmp);

// The stages of the solver, exposed for tests. Between two levels tmp starts
// with F_d then G_d (n_d coefficients of MAX_BL_SMALL[d] signed words each,
// packed); at depths 1 and 0 one word per coefficient.

// Writes the field norms of f and g taken `depth` times, f_depth then g_depth,
// at data: n_depth coefficients of MAX_BL_SMALL[depth] residues each (word u
// modulo the u-th prime), in NTT form per prime when out_ntt is 1. The words
// after them are used as scratch.
void make_fg(uint32_t* data, const int8_t* f, const int8_t* g, unsigned logn_top, unsigned depth,
             int out_ntt);

// One descent step at data: from f_d, g_d (degree 2^logn, residue form, NTT
// form if in_ntt) to f_{d+1}, g_{d+1} (NTT form if out_ntt).
void make_fg_halve(uint32_t* data, unsigned logn, unsigned d, int in_ntt, int out_ntt);

// Solves the integer equation at depth logn_top and leaves F, G there.
[[nodiscard]] int solve_NTRU_bottom(unsigned logn_top, const int8_t* f, const int8_t* g,
                                    std::span<std::byte> tmp);

// Lifts the solution from depth + 1 to depth and reduces it against f_d, g_d.
[[nodiscard]] int solve_NTRU_intermediate(unsigned logn_top, const int8_t* f, const int8_t* g,
                                          unsigned depth, std::span<std::byte> tmp);

// The last two lifts (depth 1, then depth 0), each with one reduction.
[[nodiscard]] int solve_NTRU_level1(unsigned logn_top, const int8_t* f, const int8_t* g,
                                    std::span<std::byte> tmp);
[[nodiscard]] int solve_NTRU_level0(unsigned logn_top, const int8_t* f, const int8_t* g,
                                    std::span<std::byte> tmp);

// Final stage: tmp holds F then G (n signed words each). Copies them into F
// and G (or G into tmp, when G is null) while checking the bound lim, then
// checks f*G - g*F = Q modulo the first table prime in every NTT slot.
[[nodiscard]] int solve_NTRU_finish(unsigned logn, int8_t* F, int8_t* G, const int8_t* f,
                                    const int8_t* g, int lim, std::span<std::byte> tmp);

// Test hook: when solver_trace points to a record, every intermediate level
// stores the number of reduction passes it ran and its final FGlen, by depth.
// Null in normal use (one pointer test per level).
struct solver_reduction_trace {
    std::array<unsigned, 11> passes;
    std::array<size_t, 11> final_FGlen;
};
extern solver_reduction_trace* solver_trace;

}  // namespace ostrel

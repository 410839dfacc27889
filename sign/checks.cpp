// Scalar and AVX forms of the linear checks. The scalar loops accumulate
// failures with bitwise ORs instead of branches; the AVX loops do the same
// arithmetic lane by lane and keep an all-ones mask of lanes still good.
#include "sign/checks.h"

#include <bit>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#define OSTREL_CHECKS_AVX 1
#else
#define OSTREL_CHECKS_AVX 0
#endif

namespace ostrel {

namespace {

// In transform form, entry k holds the real part of complex slot k and entry k + HALF its
// imaginary part. The slot checks below rely on this layout.
constexpr size_t HALF = N / 2;

// Adding and subtracting 1.5 * 2^52 rounds any |x| < 2^51 to the nearest
// integer (ties to even) without a libm call, and leaves that integer in two's
// complement in the low bits of the sum.
constexpr double ROUND_MAGIC = 0x1.8p52;

// Callers pass the condition that must hold, never its negation: a comparison with NaN is false,
// so a NaN entry counts as a failure instead of slipping through.
inline uint32_t fails(bool good) {
    return static_cast<uint32_t>(!good);
}

// Entry i of a polynomial held as doubles or as stored bytes.
inline double entry(const poly& p, size_t i) {
    return p[i];
}
// Reads byte by offset instead of through a double pointer, so the stored form needs no alignment
// and means the same on any byte order.
inline double entry(const uint8_t* p, size_t i) {
    return std::bit_cast<double>(load_le64(p + 8 * i));
}

template <class P>
bool round_scalar(int32_poly& out, const P& p, double tol, double lo, double hi) {
    uint32_t bad = 0;
    for (size_t i = 0; i < N; ++i) {
        const double x = entry(p, i);
        const double y = x + ROUND_MAGIC;
        const double r = y - ROUND_MAGIC;
        // The bounds apply to the rounded r, not to x. A huge x is not rounded properly by the
        // magic sum, but then r is huge too and fails the range test.
        bad |= fails(std::fabs(x - r) <= tol) | fails(r >= lo) | fails(r <= hi);
        // Keeping the low 32 bits gives the signed integer directly. For r = -1, y has the bits
        // 0x4337FFFFFFFFFFFF, whose low word 0xFFFFFFFF is -1 as int32. Casting x itself would
        // truncate: 2.75 would give 2.
        out[i] = static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(y)));
    }
    return bad == 0;
}

// Rounds and checks through round_scalar first, then narrows the int32 values. Both outputs are
// filled whatever the checks say, so the caller must discard them on false.
bool round_small_scalar(small_poly& out, modq_poly& residues, const poly& p, double tol, double lo,
                        double hi) {
    int32_poly v;
    const bool ok = round_scalar(v, p, tol, lo, hi);
    for (size_t i = 0; i < N; ++i) {
        // This cast wraps, so 200 becomes -56, while the AVX form saturates to 127. The two forms
        // agree for values in [-128, 127], so lo and hi must stay inside that range for true to
        // vouch for out.
        out[i] = static_cast<int8_t>(v[i]);
        residues[i] = static_cast<uint16_t>(mq_conv_small(v[i]));
    }
    // The temporary holds the same integers as out, so it is cleared on success and on failure
    // alike; this is why ok is kept in a variable and not returned at once.
    wipe_obj(v);
    return ok;
}

// Double addition is not associative, so the order of these seven additions is part of the result.
// Both forms of the norm sum end here; regrouping in only one place could make their last bits
// differ.
double chains_total(const double (&acc)[8]) {
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

// Entry i goes to chain i mod 8, mirroring the eight lanes of the AVX form. Each x and y square
// pair is summed before it joins its chain, and that order must match too. N must be a multiple of
// 8.
double norm_sum_scalar(const poly& x, const poly& y) {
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

// The quantity tested is the squared magnitude of slot k of a plus that of b, so lo and hi are
// squared bounds: slots 3+4i and 0 give n = 25, not 5.
bool norms_scalar(const poly& a, const poly& b, double lo, double hi) {
    uint32_t bad = 0;
    for (size_t k = 0; k < HALF; ++k) {
        const double n =
            a[k] * a[k] + a[k + HALF] * a[k + HALF] + (b[k] * b[k] + b[k + HALF] * b[k + HALF]);
        bad |= fails(n >= lo) | fails(n <= hi);
    }
    return bad == 0;
}

// Requires each slot to be real and in (0, hi]. The imaginary half must be exactly zero, with no
// tolerance, though -0.0 also passes because it compares equal to 0.0.
bool widths_scalar(const poly& s, double hi) {
    uint32_t bad = 0;
    for (size_t k = 0; k < HALF; ++k) bad |= fails(s[k] > 0.0) | fails(s[k] <= hi);
    for (size_t k = HALF; k < N; ++k) bad |= fails(s[k] == 0.0);
    return bad == 0;
}

// Checks f*G - g*F = target in every slot, with the complex products written out. The target is
// real, so the imaginary part is compared with zero. The tolerance applies to each part
// separately, which lets the complex error reach about 1.41 * tol in magnitude.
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

// The integer loops are written once and compiled twice, for any processor
// and with AVX2, where the compiler vectorises them; integer arithmetic gives
// the same results either way.
#define OSTREL_BODY [[gnu::always_inline]] inline

OSTREL_BODY void residues_body(modq_poly& out, const int32_poly& v) {
    for (size_t i = 0; i < N; ++i) out[i] = static_cast<uint16_t>(mq_conv_small(v[i]));
}

// The entry must already be a whole number that fits int32, since the cast drops any fraction.
// Nothing is reduced here: -1 would come out as 4294967295, not as Q - 1. AVX2 has a packed
// conversion from double to int32 but none to uint32, hence the two steps.
OSTREL_BODY uint32_t point_entry(double c) {
    return static_cast<uint32_t>(static_cast<int32_t>(c));
}

OSTREL_BODY void residues_minus_body(modq_poly& out, const int32_poly& v, const poly& c) {
    for (size_t i = 0; i < N; ++i) {
        out[i] = static_cast<uint16_t>(mq_sub(mq_conv_small(v[i]), point_entry(c[i])));
    }
}

// The squares and their sum are formed in int32 and widened only afterwards, so a[i]^2 + b[i]^2
// must stay below 2^31. Magnitudes up to 32767 in both fit (2147352578); 32768 in both would
// overflow. Only the running total has 64 bits.
OSTREL_BODY int64_t norm_body(const int32_poly& a, const int32_poly& b) {
    int64_t norm = 0;
    for (size_t i = 0; i < N; ++i) norm += int64_t{a[i] * a[i] + b[i] * b[i]};
    return norm;
}

// Adds c to t modulo Q, centres the sum and compares it with s2. With Q = 12289, half is 6144: a
// sum of 6144 stays, 6145 becomes -6144. An s2 entry outside [-6144, 6144] therefore cannot match,
// so true also bounds s2.
OSTREL_BODY bool centred_body(const modq_poly& t, const poly& c, const int32_poly& s2) {
    constexpr auto half = static_cast<int32_t>((Q - 1) / 2);
    uint32_t bad = 0;
    for (size_t i = 0; i < N; ++i) {
        const auto v = static_cast<int32_t>(mq_add(t[i], point_entry(c[i])));
        const int32_t centred = v - (v > half ? static_cast<int32_t>(Q) : 0);
        bad |= static_cast<uint32_t>(centred != s2[i]);
    }
    return bad == 0;
}

// The XOR is zero only for identical bits, and the OR keeps any difference to the end, with no
// early exit. Representations are compared, so 0 and Q would count as different; both inputs need
// the same reduced form.
OSTREL_BODY bool slots_equal_body(const modq_poly& a, const modq_poly& b) {
    uint32_t differ = 0;
    for (size_t k = 0; k < N; ++k) differ |= static_cast<uint32_t>(a[k] ^ b[k]);
    return differ == 0;
}

// Only the stored value 0 is caught. An unreduced Q would pass as non-zero, so the entries must be
// reduced beforehand.
OSTREL_BODY bool no_zero_body(const modq_poly& a) {
    uint32_t zero = 0;
    for (size_t k = 0; k < N; ++k) zero |= static_cast<uint32_t>(a[k] == 0);
    return zero == 0;
}

// Each wrapper inlines its body, so the body is compiled with the wrapper's target attribute; a
// plain call would run code built for the base processor. A new integer loop needs a body, an
// entry here and a dispatching function below.
#define OSTREL_INTEGER_LOOPS(suffix, attr)                                                  \
    attr bool slots_equal_##suffix(const modq_poly& a, const modq_poly& b) {                \
        return slots_equal_body(a, b);                                                      \
    }                                                                                       \
    attr bool no_zero_##suffix(const modq_poly& a) {                                        \
        return no_zero_body(a);                                                             \
    }                                                                                       \
    attr void residues_##suffix(modq_poly& out, const int32_poly& v) {                      \
        residues_body(out, v);                                                              \
    }                                                                                       \
    attr void residues_minus_##suffix(modq_poly& out, const int32_poly& v, const poly& c) { \
        residues_minus_body(out, v, c);                                                     \
    }                                                                                       \
    attr int64_t norm_##suffix(const int32_poly& a, const int32_poly& b) {                  \
        return norm_body(a, b);                                                             \
    }                                                                                       \
    attr bool centred_##suffix(const modq_poly& t, const poly& c, const int32_poly& s2) {   \
        return centred_body(t, c, s2);                                                      \
    }

// The empty second argument leaves these wrappers without a target attribute, so they run on any
// processor.
OSTREL_INTEGER_LOOPS(scalar, )

#if OSTREL_CHECKS_AVX
#define OSTREL_AVX2 __attribute__((target("avx2")))

OSTREL_INTEGER_LOOPS(avx2, OSTREL_AVX2)

OSTREL_AVX2 inline __m256d abs4(__m256d x) {
    return _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
}

// The ordered comparison yields zeros for a NaN lane, matching the scalar <= inside fails().
OSTREL_AVX2 inline __m256d le(__m256d a, __m256d b) {
    return _mm256_cmp_pd(a, b, _CMP_LE_OQ);
}

OSTREL_AVX2 inline bool all_good(__m256d good) {
    return _mm256_movemask_pd(good) == 0xF;
}

// The bytes of a stored polynomial are its doubles on this processor.
OSTREL_AVX2 bool round_avx2(int32_poly& out, const double* p, double tol, double lo, double hi) {
    const __m256d magic = _mm256_set1_pd(ROUND_MAGIC), vt = _mm256_set1_pd(tol);
    const __m256d vlo = _mm256_set1_pd(lo), vhi = _mm256_set1_pd(hi);
    // Picks the low 32-bit word of each 64-bit lane, the part of y that holds the integer. The
    // indices repeat, but only the lower 128 bits of the result are used.
    const __m256i low_words = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    // All ones is the neutral start for the ANDs. As a double it is a NaN, so the mask must only
    // go through bitwise operations and movemask.
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (size_t i = 0; i < N; i += 4) {
        const __m256d x = _mm256_loadu_pd(&p[i]);
        const __m256d y = _mm256_add_pd(x, magic);
        const __m256d r = _mm256_sub_pd(y, magic);
        // One AND into the running mask per step keeps its chain short.
        const __m256d in_range = _mm256_and_pd(le(vlo, r), le(r, vhi));
        good = _mm256_and_pd(good, _mm256_and_pd(le(abs4(_mm256_sub_pd(x, r)), vt), in_range));
        const __m256i w = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(y), low_words);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[i]), _mm256_castsi256_si128(w));
    }
    return all_good(good);
}

// Sixteen entries a step: the rounding and its checks four lanes at a
// time as above, the integers narrowed to 16 bits for the residues and to 8
// for the bytes (the narrowing saturates, which changes nothing for the
// integers in range that a true result has).
OSTREL_AVX2 bool round_small_avx2(small_poly& out, modq_poly& residues, const poly& p, double tol,
                                  double lo, double hi) {
    const __m256d magic = _mm256_set1_pd(ROUND_MAGIC), vt = _mm256_set1_pd(tol);
    const __m256d vlo = _mm256_set1_pd(lo), vhi = _mm256_set1_pd(hi);
    const __m256i low_words = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i q = _mm_set1_epi16(static_cast<short>(Q));
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    // The lambda is a function of its own, so it repeats the target attribute. It also updates
    // good through the reference capture: every call both converts four entries and records their
    // checks.
    const auto four = [&](size_t i) __attribute__((target("avx2"))) {
        const __m256d x = _mm256_loadu_pd(&p[i]);
        const __m256d y = _mm256_add_pd(x, magic);
        const __m256d r = _mm256_sub_pd(y, magic);
        const __m256d in_range = _mm256_and_pd(le(vlo, r), le(r, vhi));
        good = _mm256_and_pd(good, _mm256_and_pd(le(abs4(_mm256_sub_pd(x, r)), vt), in_range));
        return _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(y), low_words));
    };
    const auto residues8 = [&](__m128i w) __attribute__((target("avx2"))) {
        // The arithmetic shift turns the sign into a mask, so Q is added to negative lanes only:
        // -3 becomes 12286 and 5 stays 5. One addition is enough for values in [-Q, Q).
        return _mm_add_epi16(w, _mm_and_si128(_mm_srai_epi16(w, 15), q));
    };
    for (size_t i = 0; i < N; i += 16) {
        const __m128i a = four(i), b = four(i + 4), c = four(i + 8), d = four(i + 12);
        // The 128-bit packs keep a before b and c before d, so the entries stay in order without a
        // further permute.
        const __m128i ab = _mm_packs_epi32(a, b), cd = _mm_packs_epi32(c, d);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&residues[i]), residues8(ab));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&residues[i + 8]), residues8(cd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[i]), _mm_packs_epi16(ab, cd));
    }
    return all_good(good);
}

OSTREL_AVX2 bool within_avx2(const poly& p, double bound) {
    const __m256d vb = _mm256_set1_pd(bound);
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (size_t i = 0; i < N; i += 4) {
        good = _mm256_and_pd(good, le(abs4(_mm256_loadu_pd(&p[i])), vb));
    }
    return all_good(good);
}

OSTREL_AVX2 inline __m256d sq(const double* p) {
    const __m256d v = _mm256_loadu_pd(p);
    return _mm256_mul_pd(v, v);
}

// Chains 0-3 and 4-7 in the lanes of two vectors.
OSTREL_AVX2 double norm_sum_avx2(const poly& x, const poly& y) {
    __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
    for (size_t i = 0; i < N; i += 8) {
        lo = _mm256_add_pd(lo, _mm256_add_pd(sq(&x[i]), sq(&y[i])));
        hi = _mm256_add_pd(hi, _mm256_add_pd(sq(&x[i + 4]), sq(&y[i + 4])));
    }
    double acc[8];
    _mm256_storeu_pd(acc, lo);
    _mm256_storeu_pd(acc + 4, hi);
    return chains_total(acc);
}

OSTREL_AVX2 bool norms_avx2(const poly& a, const poly& b, double lo, double hi) {
    const __m256d vlo = _mm256_set1_pd(lo), vhi = _mm256_set1_pd(hi);
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (size_t k = 0; k < HALF; k += 4) {
        // Real and imaginary squares are paired first, then a with b, the same grouping as the
        // scalar expression, so rounding does not depend on the form chosen.
        const __m256d na = _mm256_add_pd(sq(&a[k]), sq(&a[k + HALF]));
        const __m256d nb = _mm256_add_pd(sq(&b[k]), sq(&b[k + HALF]));
        const __m256d n = _mm256_add_pd(na, nb);
        good = _mm256_and_pd(good, _mm256_and_pd(le(vlo, n), le(n, vhi)));
    }
    return all_good(good);
}

OSTREL_AVX2 bool widths_avx2(const poly& s, double hi) {
    const __m256d zero = _mm256_setzero_pd(), vhi = _mm256_set1_pd(hi);
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (size_t k = 0; k < HALF; k += 4) {
        const __m256d v = _mm256_loadu_pd(&s[k]);
        good = _mm256_and_pd(good, _mm256_and_pd(_mm256_cmp_pd(zero, v, _CMP_LT_OQ), le(v, vhi)));
    }
    for (size_t k = HALF; k < N; k += 4) {
        good = _mm256_and_pd(good, _mm256_cmp_pd(_mm256_loadu_pd(&s[k]), zero, _CMP_EQ_OQ));
    }
    return all_good(good);
}

OSTREL_AVX2 bool identity_avx2(const poly& f, const poly& g, const poly& F, const poly& G,
                               double target, double tol) {
    // Here vt is the target and vtol the tolerance, whereas in the rounding functions vt is the
    // tolerance.
    const __m256d vt = _mm256_set1_pd(target), vtol = _mm256_set1_pd(tol);
    __m256d good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (size_t k = 0; k < HALF; k += 4) {
        const size_t i = k + HALF;
        const __m256d fr = _mm256_loadu_pd(&f[k]), fi = _mm256_loadu_pd(&f[i]);
        const __m256d gr = _mm256_loadu_pd(&g[k]), gi = _mm256_loadu_pd(&g[i]);
        const __m256d Fr = _mm256_loadu_pd(&F[k]), Fi = _mm256_loadu_pd(&F[i]);
        const __m256d Gr = _mm256_loadu_pd(&G[k]), Gi = _mm256_loadu_pd(&G[i]);
        const __m256d re =
            _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(fr, Gr), _mm256_mul_pd(fi, Gi)),
                          _mm256_sub_pd(_mm256_mul_pd(gr, Fr), _mm256_mul_pd(gi, Fi)));
        const __m256d im =
            _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(fr, Gi), _mm256_mul_pd(fi, Gr)),
                          _mm256_add_pd(_mm256_mul_pd(gr, Fi), _mm256_mul_pd(gi, Fr)));
        good = _mm256_and_pd(good, le(abs4(_mm256_sub_pd(re, vt)), vtol));
        good = _mm256_and_pd(good, le(abs4(im), vtol));
    }
    return all_good(good);
}

// The initialiser of simd_on calls this during startup, so the processor data is set up explicitly
// before it is queried.
bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Zero before dynamic initialisation: an early caller takes the scalar
// forms, which give the same answers.
bool simd_on = cpu_has_avx2();
#else
bool simd_on = false;
#endif

}  // namespace

// Returns the state now in force, not the one asked for: enabling on a processor without AVX2
// returns false. The flag is a plain bool read by every check below, so switch it only while no
// other thread is running one.
bool checks_use_simd(bool enable) {
#if OSTREL_CHECKS_AVX
    simd_on = enable && cpu_has_avx2();
#else
    (void)enable;
#endif
    return simd_on;
}

bool round_to_integers(int32_poly& out, const poly& p, double tolerance, double lo, double hi) {
#if OSTREL_CHECKS_AVX
    if (simd_on) return round_avx2(out, p.data(), tolerance, lo, hi);
#endif
    return round_scalar(out, p, tolerance, lo, hi);
}

bool round_to_integers_le(int32_poly& out, const uint8_t* p, double tolerance, double lo,
                          double hi) {
#if OSTREL_CHECKS_AVX
    // The cast only changes the pointer's type: round_avx2 reads through unaligned loads, so p
    // needs no 8-byte alignment here either.
    if (simd_on) return round_avx2(out, reinterpret_cast<const double*>(p), tolerance, lo, hi);
#endif
    return round_scalar(out, p, tolerance, lo, hi);
}

bool round_to_small(small_poly& out, modq_poly& residues, const poly& p, double tolerance,
                    double lo, double hi) {
#if OSTREL_CHECKS_AVX
    if (simd_on) return round_small_avx2(out, residues, p, tolerance, lo, hi);
#endif
    return round_small_scalar(out, residues, p, tolerance, lo, hi);
}

bool all_within(const poly& p, double bound) {
#if OSTREL_CHECKS_AVX
    if (simd_on) return within_avx2(p, bound);
#endif
    return within_scalar(p, bound);
}

bool slot_norms_within(const poly& a, const poly& b, double lo, double hi) {
#if OSTREL_CHECKS_AVX
    if (simd_on) return norms_avx2(a, b, lo, hi);
#endif
    return norms_scalar(a, b, lo, hi);
}

bool widths_within(const poly& sigma, double hi) {
#if OSTREL_CHECKS_AVX
    if (simd_on) return widths_avx2(sigma, hi);
#endif
    return widths_scalar(sigma, hi);
}

bool slot_identity_holds(const poly& f, const poly& g, const poly& F, const poly& G, double target,
                         double tol) {
#if OSTREL_CHECKS_AVX
    if (simd_on) return identity_avx2(f, g, F, G, target, tol);
#endif
    return identity_scalar(f, g, F, G, target, tol);
}

// Returns the sum of all squares of x and y, added in eight interleaved chains; a simple
// left-to-right loop may differ from it in the last bits.
double norm_sum_interleaved(const poly& x, const poly& y) {
#if OSTREL_CHECKS_AVX
    if (simd_on) return norm_sum_avx2(x, y);
#endif
    return norm_sum_scalar(x, y);
}

bool residues_equal(const modq_poly& a, const modq_poly& b) {
#if OSTREL_CHECKS_AVX
    if (simd_on) return slots_equal_avx2(a, b);
#endif
    return slots_equal_scalar(a, b);
}

bool no_zero_residue(const modq_poly& a) {
#if OSTREL_CHECKS_AVX
    if (simd_on) return no_zero_avx2(a);
#endif
    return no_zero_scalar(a);
}

void to_residues(modq_poly& out, const int32_poly& v) {
#if OSTREL_CHECKS_AVX
    if (simd_on) return residues_avx2(out, v);
#endif
    residues_scalar(out, v);
}

void residues_minus(modq_poly& out, const int32_poly& v, const poly& c) {
#if OSTREL_CHECKS_AVX
    if (simd_on) return residues_minus_avx2(out, v, c);
#endif
    residues_minus_scalar(out, v, c);
}

// Entries must be small enough for norm_body's int32 step; nothing here checks that, so callers
// have to bound them first.
int64_t squared_norm(const int32_poly& a, const int32_poly& b) {
#if OSTREL_CHECKS_AVX
    if (simd_on) return norm_avx2(a, b);
#endif
    return norm_scalar(a, b);
}

bool centred_sums_equal(const modq_poly& t, const poly& c, const int32_poly& s2) {
#if OSTREL_CHECKS_AVX
    if (simd_on) return centred_avx2(t, c, s2);
#endif
    return centred_scalar(t, c, s2);
}

}  // namespace ostrel

// Continuous (Box-Muller) and discrete (table + rejection) Gaussian samplers.
//
// The bytes each sample consumes from scheme_prng are fixed by the draw order
// below, so every draw, every floating operation and its order matter.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define OSTREL_SAMPLERZ_AVX2 1
#else
#define OSTREL_SAMPLERZ_AVX2 0
#endif

#include "hash/hash.h"
#include "poly/poly.h"
#include "sign/sign.h"

namespace ostrel {

namespace {

constexpr double TWO_PI = std::bit_cast<double>(uint64_t{0x401921FB54442D18});
constexpr double LN2 = std::bit_cast<double>(uint64_t{0x3FE62E42FEFA39EF});
constexpr double TWO_M53 = std::bit_cast<double>(uint64_t{0x3CA0000000000000});
constexpr double TWO_M54 = std::bit_cast<double>(uint64_t{0x3C90000000000000});
constexpr double RADIUS_SCALE = std::bit_cast<double>(uint64_t{0x4090000000000000});
constexpr uint64_t LOW53 = (uint64_t{1} << 53) - 1;

constexpr size_t HALF = N / 2;

// Trailing zeros of lo + 2^64 * hi; 63 when both words are zero.
inline unsigned trailing_zeros128(uint64_t lo, uint64_t hi) {
    if (lo != 0) return static_cast<unsigned>(std::countr_zero(lo));
    if (hi != 0) return 64 + static_cast<unsigned>(std::countr_zero(hi));
    return 63;
}

// Number of table entries not above r: 13 comparisons, no search, no branch.
inline uint32_t cdt_count(uint64_t r) {
    uint32_t z = 0;
    for (size_t k = 0; k < CDT_SIZE; ++k) z += static_cast<uint32_t>(r >= CDT[k]);
    return z;
}

#if OSTREL_SAMPLERZ_AVX2
// The same count from four-lane comparisons on AVX2. Unsigned order is
// signed order after flipping the top bit, so r >= entry is flip(r) >
// flip(entry) - 1 (no entry is 0); the padding lanes hold the largest int64,
// which no draw exceeds. The entries are placed in the four vectors so that
// the two saturating packs (which keep -1 and 0) leave the outcome of entry
// j in bytes 2j and 2j + 1. The entries increase, so the comparisons hold
// for a prefix of them and the byte mask is 2^(2 count) - 1: twice the count
// is its number of ones.
constexpr int64_t flip(uint64_t v) {
    return static_cast<int64_t>(v ^ (uint64_t{1} << 63));
}

constexpr bool no_zero_entry() {
    for (const uint64_t c : CDT)
        if (c == 0) return false;
    return true;
}
static_assert(no_zero_entry());

constexpr bool entries_increase() {
    for (size_t k = 1; k < CDT_SIZE; ++k)
        if (CDT[k] < CDT[k - 1]) return false;
    return true;
}
static_assert(entries_increase());
static_assert(CDT_SIZE <= 16);

constexpr int64_t below(size_t k) {
    return k < CDT_SIZE ? flip(CDT[k]) - 1 : INT64_MAX;
}

// Every processor with AVX2 also has BMI1, BMI2, LZCNT and POPCNT (checked
// at run time all the same); they give the shifts and bit counts single
// instructions.
#define OSTREL_SAMPLERZ_TARGET __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))

OSTREL_SAMPLERZ_TARGET inline uint32_t cdt_count_avx2(uint64_t r) {
    // packs_epi32 and packs_epi16 work within 128-bit halves: entries 0-7
    // end in the low half of the bytes, 8-15 in the high half.
    const __m256i rv = _mm256_set1_epi64x(flip(r));
    const __m256i a =
        _mm256_cmpgt_epi64(rv, _mm256_setr_epi64x(below(0), below(1), below(8), below(9)));
    const __m256i b =
        _mm256_cmpgt_epi64(rv, _mm256_setr_epi64x(below(2), below(3), below(10), below(11)));
    const __m256i c =
        _mm256_cmpgt_epi64(rv, _mm256_setr_epi64x(below(4), below(5), below(12), below(13)));
    const __m256i d =
        _mm256_cmpgt_epi64(rv, _mm256_setr_epi64x(below(6), below(7), below(14), below(15)));
    const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
    return static_cast<uint32_t>(__builtin_popcount(mask)) / 2;
}
#endif

// Bounds around ln(u) for u = k * 2^-53 without the C library: u = m * 2^e
// with m in [1, 2) taken from the leading one of k, m split at its top three
// fraction bits into eight intervals of centre c, and ln m = ln c +
// ln(1 + r) with r = (m - c) / c, |r| <= 1/17, from the cubic Taylor
// polynomial. Each table is one 64-byte line and every draw reads both, so
// which entries it reads does not show in which cache lines are touched.
// They sit side by side so that one address reaches both.
struct log_tables {
    // 1/c = 16 / (17 + 2i), rounded once, times 2^-67 (exact), for m - c
    // given in units of 2^-67.
    std::array<double, 8> inv_centre_67;
    // ln((17 + 2i) / 16), the nearest doubles (tests/sign checks them).
    std::array<double, 8> ln_centre;
};
alignas(64) constexpr log_tables LOG_TABLES = {
    [] {
        std::array<double, 8> t{};
        for (int i = 0; i < 8; ++i) t[i] = 16.0 / (17 + 2 * i) * 0x1p-67;
        return t;
    }(),
    {0x1.f0a30c01162a6p-5, 0x1.5ff3070a793d4p-3, 0x1.1675cababa60ep-2, 0x1.739d7f6bbd007p-2,
     0x1.c8ff7c79a9a22p-2, 0x1.0be72e4252a83p-1, 0x1.307d7334f10bep-1, 0x1.52a2d265bc5abp-1},
};
static_assert(sizeof(log_tables) == 128);

// The approximation of ln(u) for u = k * 2^-53 given as k11 = k * 2^11, k
// in [1, 2^53) (so k11 keeps every bit of k and is 0 only for k = 0).
[[gnu::always_inline]] inline double log_u(uint64_t k11) {
    const int lead = std::countl_zero(k11);
    // top = m * 2^63: its leading one is bit 63, the interval index bits
    // 60-62. Shifted left by four and with the top bit flipped, it reads as
    // the signed (m - c) * 2^67, c = 1 + i/8 + 1/16; at most 49 of its bits
    // are nonzero (k has at most 53), so its conversion is exact.
    const uint64_t top = k11 << lead;
    const unsigned i = static_cast<unsigned>(top >> 60) & 7;
    const auto mc = static_cast<int64_t>((top << 4) ^ (uint64_t{1} << 63));
    const double r = static_cast<double>(mc) * LOG_TABLES.inv_centre_67[i];
    const double r2 = r * r;
    const double head = LOG_TABLES.ln_centre[i] + r;
    const double lnm = head + r2 * (r * LOG_CUBIC - 0.5);
    // u = m * 2^(10 - (lead + 11)) = m * 2^(~lead).
    return lnm + static_cast<double>(~lead) * LN2;
}

// 1 / SAMPLERZ_DIVISOR, rounded once (at compile time).
constexpr double INV_DIVISOR = 1.0 / SAMPLERZ_DIVISOR;

// The reference form: plain scalar code, one pair at a time.
void normaldist_scalar(poly& out, std::span<const uint8_t, NORMALDIST_AB_BYTES> a,
                       std::span<const uint8_t, NORMALDIST_AB_BYTES> b,
                       std::span<const uint8_t, NORMALDIST_C_BYTES> c) {
    // Angles and radii first (all logarithms), then all sine/cosine pairs.
    double theta[HALF];
    double radius[HALF];
    for (size_t i = 0; i < HALF; ++i) {
        const uint64_t u1 = load_le64(&a[8 * i]) & LOW53;
        theta[i] = (static_cast<double>(u1) * TWO_PI) * TWO_M53;
        const uint64_t u2 = load_le64(&b[8 * i]) & LOW53;
        // m = 2^-54 * u2 + 1/2 lies in [0.5, 1]; 2^-k * m is uniform in (0, 1].
        const double m = static_cast<double>(u2) * TWO_M54 + 0.5;
        const unsigned k = trailing_zeros128(load_le64(&c[16 * i]), load_le64(&c[16 * i + 8]));
        const double e = (static_cast<double>(k) * LN2 - std::log(m)) * RADIUS_SCALE;
        radius[i] = std::sqrt(e);
    }
    for (size_t i = 0; i < HALF; ++i) {
        const double s = std::sin(theta[i]);
        const double co = std::cos(theta[i]);
        out[2 * i] = radius[i] * co;
        out[2 * i + 1] = radius[i] * s;
    }
    wipe_obj(theta);
    wipe_obj(radius);
}

#if OSTREL_SAMPLERZ_AVX2
#define OSTREL_NORMAL_AVX2 __attribute__((target("avx2")))

// Four words below 2^53 to doubles, exactly: the high 21 bits and the low 32
// bits become the mantissas of 2^84 + hi * 2^32 and 2^52 + lo, and the sum
// of the two after removing both offsets is exact at every step. A zero word
// gives +0.0 when rounding to nearest (the default, which both forms
// assume; rounding down would make it -0.0).
OSTREL_NORMAL_AVX2 inline __m256d u53_to_double(__m256i x) {
    const __m256i hi = _mm256_srli_epi64(x, 32);
    const __m256i lo = _mm256_blend_epi32(x, _mm256_setzero_si256(), 0xAA);
    const __m256d dhi = _mm256_castsi256_pd(
        _mm256_or_si256(hi, _mm256_set1_epi64x(std::bit_cast<int64_t>(0x1p84))));
    const __m256d dlo = _mm256_castsi256_pd(
        _mm256_or_si256(lo, _mm256_set1_epi64x(std::bit_cast<int64_t>(0x1p52))));
    return _mm256_add_pd(_mm256_sub_pd(dhi, _mm256_set1_pd(0x1p84 + 0x1p52)), dlo);
}

// Bits set in each 64-bit lane, from a 16-entry table per nibble.
OSTREL_NORMAL_AVX2 inline __m256i popcount64(__m256i x) {
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                           2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(x, nibble));
    const __m256i hi =
        _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    return _mm256_sad_epu8(_mm256_add_epi8(lo, hi), _mm256_setzero_si256());
}

// trailing_zeros128 of four consecutive (low, high) word pairs of C, as
// doubles. ~x & (x - 1) has one bit per trailing zero of x, 64 for x = 0.
OSTREL_NORMAL_AVX2 inline __m256d trailing_zeros128_x4(const uint8_t* c) {
    const __m256i ones = _mm256_set1_epi64x(-1);
    const __m256i w01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
    const __m256i w23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 32));
    const __m256i t01 = popcount64(_mm256_andnot_si256(w01, _mm256_add_epi64(w01, ones)));
    const __m256i t23 = popcount64(_mm256_andnot_si256(w23, _mm256_add_epi64(w23, ones)));
    // The unpacks leave the pairs in the lane order 0, 2, 1, 3; the permute
    // below puts them back.
    const __m256i tlo = _mm256_unpacklo_epi64(t01, t23);
    const __m256i thi = _mm256_unpackhi_epi64(t01, t23);
    // A zero low word adds the high word's count; both zero gives 128, which
    // becomes 63.
    const __m256i lo_zero = _mm256_cmpeq_epi64(tlo, _mm256_set1_epi64x(64));
    __m256i k = _mm256_add_epi64(tlo, _mm256_and_si256(lo_zero, thi));
    const __m256i both_zero = _mm256_cmpeq_epi64(k, _mm256_set1_epi64x(128));
    k = _mm256_sub_epi64(k, _mm256_and_si256(both_zero, _mm256_set1_epi64x(128 - 63)));
    k = _mm256_permute4x64_epi64(k, 0xD8);
    // k < 2^52: the bits of 2^52 + k, less 2^52, exactly.
    const __m256i two52 = _mm256_set1_epi64x(std::bit_cast<int64_t>(0x1p52));
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(k, two52)), _mm256_set1_pd(0x1p52));
}

// The same values as normaldist_scalar with the same operations on each
// element: the arithmetic four lanes at a time, the C library one element at
// a time as before. Three passes: angles and m; the library calls (cos and
// sin go to out, whose A and B words have all been read by then); radii and
// products.
OSTREL_NORMAL_AVX2 void normaldist_avx2(poly& out, std::span<const uint8_t, NORMALDIST_AB_BYTES> a,
                                        std::span<const uint8_t, NORMALDIST_AB_BYTES> b,
                                        std::span<const uint8_t, NORMALDIST_C_BYTES> c) {
    double theta[HALF];
    double v[HALF];  // m, then log(m)
    const __m256i low53 = _mm256_set1_epi64x(static_cast<int64_t>(LOW53));
    for (size_t i = 0; i < HALF; i += 4) {
        const __m256i u1 = _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&a[8 * i])), low53);
        const __m256d t = _mm256_mul_pd(u53_to_double(u1), _mm256_set1_pd(TWO_PI));
        _mm256_storeu_pd(&theta[i], _mm256_mul_pd(t, _mm256_set1_pd(TWO_M53)));
        const __m256i u2 = _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&b[8 * i])), low53);
        const __m256d m = _mm256_mul_pd(u53_to_double(u2), _mm256_set1_pd(TWO_M54));
        _mm256_storeu_pd(&v[i], _mm256_add_pd(m, _mm256_set1_pd(0.5)));
    }
    for (size_t i = 0; i < HALF; ++i) {
        v[i] = std::log(v[i]);
        const double s = std::sin(theta[i]);
        const double co = std::cos(theta[i]);
        out[2 * i] = co;
        out[2 * i + 1] = s;
    }
    // e >= 0 (k ln2 >= 0 >= log m), so the vector root is std::sqrt's.
    for (size_t i = 0; i < HALF; i += 4) {
        const __m256d kl = _mm256_mul_pd(trailing_zeros128_x4(&c[16 * i]), _mm256_set1_pd(LN2));
        const __m256d e =
            _mm256_mul_pd(_mm256_sub_pd(kl, _mm256_loadu_pd(&v[i])), _mm256_set1_pd(RADIUS_SCALE));
        const __m256d r = _mm256_sqrt_pd(e);
        double* o = &out[2 * i];
        _mm256_storeu_pd(o, _mm256_mul_pd(_mm256_permute4x64_pd(r, 0x50), _mm256_loadu_pd(o)));
        _mm256_storeu_pd(o + 4,
                         _mm256_mul_pd(_mm256_permute4x64_pd(r, 0xFA), _mm256_loadu_pd(o + 4)));
    }
    wipe_obj(theta);
    wipe_obj(v);
}

bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// A run-time path choice: 0 not yet asked, 1 AVX2, 2 scalar. The first
// call asks `supported`; threads racing on it store the same value.
bool path_is_avx2(std::atomic<int>& path, bool (*supported)()) {
    int p = path.load(std::memory_order_relaxed);
    if (p == 0) {
        p = supported() ? 1 : 2;
        path.store(p, std::memory_order_relaxed);
    }
    return p == 1;
}

std::atomic<int> normaldist_path{0};

bool normaldist_avx2_on() {
    return path_is_avx2(normaldist_path, cpu_has_avx2);
}
#endif

}  // namespace

void normaldist_from_bytes(poly& out, std::span<const uint8_t, NORMALDIST_AB_BYTES> a,
                           std::span<const uint8_t, NORMALDIST_AB_BYTES> b,
                           std::span<const uint8_t, NORMALDIST_C_BYTES> c) {
#if OSTREL_SAMPLERZ_AVX2
    if (normaldist_avx2_on()) {
        normaldist_avx2(out, a, b, c);
        return;
    }
#endif
    normaldist_scalar(out, a, b, c);
}

bool normaldist_use_avx2(bool enable) {
#if OSTREL_SAMPLERZ_AVX2
    normaldist_path.store(enable && cpu_has_avx2() ? 1 : 2, std::memory_order_relaxed);
    return normaldist_avx2_on();
#else
    (void)enable;
    return false;
#endif
}

void normaldist(prng_state& rng, poly& out) {
    // Three bulk draws, in this order. The first two go into out's own
    // storage: they are read completely before out is written, and the
    // signing call's stack is the smaller for it.
    auto* ab = reinterpret_cast<uint8_t*>(out.data());
    static_assert(sizeof(poly) == 2 * NORMALDIST_AB_BYTES);
    std::array<uint8_t, NORMALDIST_C_BYTES> c;
    randombytes(rng, ab, NORMALDIST_AB_BYTES);
    randombytes(rng, ab + NORMALDIST_AB_BYTES, NORMALDIST_AB_BYTES);
    randombytes(rng, c.data(), c.size());
    normaldist_from_bytes(out,
                          std::span<const uint8_t, NORMALDIST_AB_BYTES>(ab, NORMALDIST_AB_BYTES),
                          std::span<const uint8_t, NORMALDIST_AB_BYTES>(ab + NORMALDIST_AB_BYTES,
                                                                        NORMALDIST_AB_BYTES),
                          c);
    wipe_obj(c);
}

uint32_t base_sampler(prng_state& rng) {
    return cdt_count(get64(rng));
}

double log_u_approx(uint64_t k) {
    return log_u(k << 11);
}

namespace {

// The acceptance test exp(t) > u of one attempt, t = num / SAMPLERZ_DIVISOR
// and u = k * 2^-53 (given as k11 = k * 2^11), with the result of the plain
// test in every case: t is compared with an approximation of ln(u), which
// depends only on the draw and so is ready before t. Where the margin leaves
// no doubt no exp is called; the error bounds are in sign.h.
inline bool accept(double num, uint64_t k11) {
    if (k11 != 0) [[likely]] {
        const double d = num * INV_DIVISOR - log_u(k11);
        if (d > ACCEPT_MARGIN) return true;
        // Written so that the compare needs no register for the constant. A
        // NaN d rejects here, as exp(NaN) > u would.
        if (!(d >= -ACCEPT_MARGIN)) [[likely]]
            return false;
    }
    const double u = static_cast<double>(k11 >> 11) * TWO_M53;
    return std::exp(num / SAMPLERZ_DIVISOR) > u;
}

}  // namespace

bool accept_draw(double num, uint64_t k) {
    return accept(num, k << 11);
}

namespace {

// One attempt given its table count z0, its acceptance word w (whose low 53
// bits are the draw k) and its side bit b: the candidate z, and whether it
// is accepted.
[[gnu::always_inline]] inline bool attempt(int32_t& z, uint32_t z0, uint64_t w, int32_t b,
                                           int32_t s, double x) {
    // b = 1: s + 1 + z0 (right side); b = 0: s - z0 (left side).
    z = s + b + (2 * b - 1) * static_cast<int32_t>(z0);
    const double d = static_cast<double>(z) - x;
    return accept(static_cast<double>(z0 * z0) - d * d, w << 11);
}

// Where a group's side byte leaves the read position at or below this, all
// sixteen draws of its eight attempts (the last at position + 120) lie at or
// below 502, where get64 never refills: they are read straight from the
// buffer.
constexpr uint64_t DIRECT_GROUP_LAST = 502 - 120;

// The sampler's loop, once for each table count. A macro rather than a
// template because the AVX2 count can only be inlined into a function
// compiled for AVX2. The read position is the caller's variable: kept in a
// register across samples, written to rng.pos only around refills (the
// caller stores it back when done), and below 512 on entry (start_position
// sees to that), as every draw leaves it. A group of eight attempts that
// cannot meet a refill is unrolled and reads at fixed offsets; the others
// take the draws one by one. With KEEP_SPILLS the caller wipes the refills'
// stack area once after its last sample.
#define OSTREL_SAMPLERZ_LOOP(name, attr, count)                                                 \
    template <bool KEEP_SPILLS>                                                                 \
    [[gnu::always_inline]] attr inline int32_t name(prng_state& rng, uint64_t& pos, double x) { \
        const int32_t s = static_cast<int32_t>(std::floor(x));                                  \
        for (;;) {                                                                              \
            /* One byte picks the side for up to eight attempts, bit 0 first. */                \
            const uint32_t b8 = get8_below_end<KEEP_SPILLS>(rng, pos);                          \
            if (pos <= DIRECT_GROUP_LAST) [[likely]] {                                          \
                const uint8_t* q = rng.buf.data() + pos;                                        \
                _Pragma("GCC unroll 8") for (unsigned i = 0; i < 8; ++i) {                      \
                    const uint32_t z0 = count(load_le64(q + 16 * i));                           \
                    const uint64_t w = load_le64(q + 16 * i + 8);                               \
                    int32_t z;                                                                  \
                    if (attempt(z, z0, w, static_cast<int32_t>((b8 >> i) & 1), s, x)) {         \
                        pos += 16 * (i + 1);                                                    \
                        return z;                                                               \
                    }                                                                           \
                }                                                                               \
                pos += 128;                                                                     \
                continue;                                                                       \
            }                                                                                   \
            for (unsigned i = 0; i < 8; ++i) {                                                  \
                const uint32_t z0 = count(get64_at<KEEP_SPILLS>(rng, pos));                     \
                /* The acceptance draw follows the base draw in the stream. */                  \
                const uint64_t w = get64_at<KEEP_SPILLS>(rng, pos);                             \
                int32_t z;                                                                      \
                if (attempt(z, z0, w, static_cast<int32_t>((b8 >> i) & 1), s, x)) {             \
                    return z;                                                                   \
                }                                                                               \
            }                                                                                   \
        }                                                                                       \
    }

OSTREL_SAMPLERZ_LOOP(samplerZ_loop_scalar, , cdt_count)

// The read position for the loop above: rng.pos, refilled first when it is
// 512 ("used up"), which only a caller can set.
template <bool KEEP_SPILLS>
[[gnu::always_inline]] inline uint64_t start_position(prng_state& rng) {
    uint64_t pos = rng.pos;
    if (pos >= PRNG_BUFFER_BYTES) [[unlikely]]
        refill_at<KEEP_SPILLS>(rng, pos);
    return pos;
}

#if OSTREL_SAMPLERZ_AVX2
OSTREL_SAMPLERZ_LOOP(samplerZ_loop_avx2, OSTREL_SAMPLERZ_TARGET, cdt_count_avx2)

OSTREL_SAMPLERZ_TARGET int32_t samplerZ_avx2_body(prng_state& rng, double x) {
    uint64_t pos = start_position<false>(rng);
    const int32_t z = samplerZ_loop_avx2<false>(rng, pos, x);
    rng.pos = pos;
    return z;
}

// The whole polynomial in one AVX2 function, so that the sampler loop is
// inlined rather than called (and its frame set up) per coefficient.
OSTREL_SAMPLERZ_TARGET void sample_all_avx2(prng_state& rng, poly& p) {
    uint64_t pos = start_position<true>(rng);
    for (size_t i = 0; i < N; ++i) {
        p[i] = static_cast<double>(samplerZ_loop_avx2<true>(rng, pos, p[i]));
    }
    rng.pos = pos;
    prng_wipe_spills();
}

std::atomic<int> samplerZ_path{0};

// What OSTREL_SAMPLERZ_TARGET compiles for.
bool cpu_has_sampler_isa() {
    // LZCNT is bit 5 of ECX in extended leaf 0x80000001 (not every
    // compiler's __builtin_cpu_supports knows its name).
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool lzcnt =
        __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
    return cpu_has_avx2() && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt") && lzcnt;
}

bool avx2_available() {
    return path_is_avx2(samplerZ_path, cpu_has_sampler_isa);
}
#endif

}  // namespace

bool samplerZ_use_avx2(bool enable) {
#if OSTREL_SAMPLERZ_AVX2
    samplerZ_path.store(enable && cpu_has_sampler_isa() ? 1 : 2, std::memory_order_relaxed);
    return avx2_available();
#else
    (void)enable;
    return false;
#endif
}

int32_t samplerZ(prng_state& rng, double x) {
#if OSTREL_SAMPLERZ_AVX2
    if (avx2_available()) return samplerZ_avx2_body(rng, x);
#endif
    uint64_t pos = start_position<false>(rng);
    const int32_t z = samplerZ_loop_scalar<false>(rng, pos, x);
    rng.pos = pos;
    return z;
}

int32_t samplerZ_exp_always(prng_state& rng, double x) {
    const int32_t s = static_cast<int32_t>(std::floor(x));
    int32_t result = 0;
    for (bool done = false; !done;) {
        // One byte picks the side for up to eight attempts, bit 0 first.
        const uint32_t b8 = get8(rng);
        for (unsigned i = 0; i < 8; ++i) {
            const uint32_t z0 = cdt_count(get64(rng));
            // The acceptance draw follows the base draw in the stream; taking
            // it before exp lets the two overlap.
            const double u = static_cast<double>(get64(rng) & LOW53) * TWO_M53;
            const int32_t b = static_cast<int32_t>((b8 >> i) & 1);
            // b = 1: s + 1 + z0 (right side); b = 0: s - z0 (left side).
            const int32_t z = s + b + (2 * b - 1) * static_cast<int32_t>(z0);
            const double d = static_cast<double>(z) - x;
            const double t = (static_cast<double>(z0 * z0) - d * d) / SAMPLERZ_DIVISOR;
            const double p = std::exp(t);
            if (p > u) {
                result = z;
                done = true;
                break;
            }
        }
    }
    return result;
}

void sample_discrete_gauss(prng_state& rng, poly& p) {
#if OSTREL_SAMPLERZ_AVX2
    if (avx2_available()) {
        sample_all_avx2(rng, p);
        return;
    }
#endif
    uint64_t pos = start_position<true>(rng);
    for (size_t i = 0; i < N; ++i) {
        p[i] = static_cast<double>(samplerZ_loop_scalar<true>(rng, pos, p[i]));
    }
    rng.pos = pos;
    prng_wipe_spills();
}

}  // namespace ostrel

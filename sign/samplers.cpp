// Continuous (Box-Muller) and discrete (table + rejection) Gaussian samplers.
//
// The bytes each sample consumes from scheme_prng are fixed by the draw order
// below, so every draw, every floating operation and its order matter.
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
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

// The same count from two-lane comparisons. Unsigned order is signed order
// after flipping the top bit, so r >= entry is flip(r) > flip(entry) - 1 (no
// entry is 0); the padding lane holds the largest int64, which no draw
// exceeds. The draw is on the left of each comparison, so the entries can be
// memory operands. Plain vector types, so the instance compiled for AVX2 uses
// its 64-bit comparisons. Two lanes rather than four: on the Zen 3 machine
// measured, the cross-lane move that folds a 256-bit sum cost more than the
// extra comparisons, and this count lies on the chain that decides each
// attempt.
using i64x2 = int64_t __attribute__((vector_size(16)));

constexpr int64_t flip(uint64_t v) {
    return static_cast<int64_t>(v ^ (uint64_t{1} << 63));
}

constexpr bool no_zero_entry() {
    for (const uint64_t c : CDT)
        if (c == 0) return false;
    return true;
}
static_assert(no_zero_entry());

constexpr int64_t below(size_t k) {
    return flip(CDT[k]) - 1;
}

[[gnu::always_inline]] inline uint32_t cdt_count_vec(uint64_t r) {
    const i64x2 c0 = {below(0), below(1)};
    const i64x2 c1 = {below(2), below(3)};
    const i64x2 c2 = {below(4), below(5)};
    const i64x2 c3 = {below(6), below(7)};
    const i64x2 c4 = {below(8), below(9)};
    const i64x2 c5 = {below(10), below(11)};
    const i64x2 c6 = {below(12), INT64_MAX};
    const int64_t rf = flip(r);
    const i64x2 rv = {rf, rf};
    // Each comparison is -1 in the lanes where r is not below the entry; the
    // sum is a tree, so its depth is three additions.
    const i64x2 m =
        (((rv > c0) + (rv > c1)) + ((rv > c2) + (rv > c3))) + (((rv > c4) + (rv > c5)) + (rv > c6));
    return static_cast<uint32_t>(-(m[0] + m[1]));
}

// exp(-j/8) for j = 0..64, each the double nearest the exact value
// (accept_approx(j) returns entry j; tests/sign compares it with exp).
constexpr std::array<double, 65> EXP_NEG_EIGHTHS = {
    0x1.0000000000000p+0,  0x1.c3d6a24ed8222p-1,  0x1.8ebef9eac820bp-1,  0x1.5fe4615e98e8fp-1,
    0x1.368b2fc6f960ap-1,  0x1.120dc934993e8p-1,  0x1.e3b40ebefcd7ep-2,  0x1.aadde095dad4bp-2,
    0x1.78b56362cef38p-2,  0x1.4c71b2477ab20p-2,  0x1.25618372a584fp-2,  0x1.02e8620c7602cp-2,
    0x1.c8f87724b5c1dp-3,  0x1.93466da99ee64p-3,  0x1.63e397e022073p-3,  0x1.3a122b3a399d5p-3,
    0x1.152aaa3bf81ccp-3,  0x1.e9328b4c50f6cp-4,  0x1.afb718e8457f7p-4,  0x1.7cfcc2d36c512p-4,
    0x1.50385c094f425p-4,  0x1.28b6973646d82p-4,  0x1.05d93892fa010p-4,  0x1.ce293844545b3p-5,
    0x1.97db0ccceb0afp-5,  0x1.67ee6d9ff847cp-5,  0x1.3da368521902dp-5,  0x1.1850986289556p-5,
    0x1.eec1018e4ff66p-6,  0x1.b49e6a61c3aa9p-6,  0x1.81509354f0d29p-6,  0x1.540a009abb2e2p-6,
    0x1.2c155b8213cf4p-6,  0x1.08d29c294bb37p-6,  0x1.d369111221752p-7,  0x1.9c7cfd9fd3c47p-7,
    0x1.6c0504695c417p-7,  0x1.413f04e14ba09p-7,  0x1.1b7fadf9e7099p-7,  0x1.f45f9ff8cd45ap-8,
    0x1.b993fe00d5376p-8,  0x1.85b0f914b97b3p-8,  0x1.57e6bfe8de51bp-8,  0x1.2f7dec82ce360p-8,
    0x1.0bd4a5aca7728p-8,  0x1.d8b82d70b7139p-9,  0x1.a12c66dcd95d0p-9,  0x1.70277e69d2306p-9,
    0x1.44e51f113d4d6p-9,  0x1.1eb805a03296cp-9,  0x1.fa0e9586aebc7p-10, 0x1.be97fd3b2d5e4p-10,
    0x1.8a1e18a954ffap-10, 0x1.5bceba3dade80p-10, 0x1.32f066b724b5dp-10, 0x1.0edf6e429613fp-10,
    0x1.de16b9c24a98fp-11, 0x1.a5e96faf18f91p-11, 0x1.7455fe323fafdp-11, 0x1.4895d5630dcebp-11,
    0x1.21f9ba40f31d5p-11, 0x1.ffce11bb755d0p-12, 0x1.c3aa91ff0d498p-12, 0x1.8e981713b5a6dp-12,
    0x1.5fc21041027adp-12,
};

inline double approx_exp_neg_eighth(double w) {
    // j = w rounded to the nearest integer: adding 1.5 * 2^52 leaves it in
    // the low bits. r = j - w is exact (a multiple of w's ulp below 1/2).
    const double y = w + 0x1.8p52;
    const double jd = y - 0x1.8p52;
    uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    const double r = jd - w;
    // exp(-w/8) = exp(-j/8) * exp(r/8); the cubic Taylor polynomial of
    // exp(r/8), split in two halves that evaluate side by side.
    const double r2 = r * r;
    const double q = (1.0 + r * 0.125) + r2 * (0x1p-7 + r * ACCEPT_CUBIC);
    return EXP_NEG_EIGHTHS[bits & 127] * q;
}

// -8 / SAMPLERZ_DIVISOR, rounded once (at compile time).
constexpr double NEG8_OVER_DIVISOR = -8.0 / SAMPLERZ_DIVISOR;

}  // namespace

namespace {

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

// 0: not yet asked, 1: AVX2, 2: scalar.
std::atomic<int> normaldist_path{0};

bool normaldist_cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool normaldist_avx2_on() {
    int path = normaldist_path.load(std::memory_order_relaxed);
    if (path == 0) {
        path = normaldist_cpu_has_avx2() ? 1 : 2;
        normaldist_path.store(path, std::memory_order_relaxed);
    }
    return path == 1;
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
    normaldist_path.store(enable && normaldist_cpu_has_avx2() ? 1 : 2, std::memory_order_relaxed);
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

double accept_approx(double w) {
    return approx_exp_neg_eighth(w);
}

namespace {

// The acceptance test exp(t) > u of one attempt, t = num / SAMPLERZ_DIVISOR,
// with the result of the plain test in every case. Where the approximation
// leaves no doubt, no exp is called; the error bounds are in sign.h.
inline bool accept(double num, double u) {
    const double w = num * NEG8_OVER_DIVISOR;  // -8t up to 3 roundings
    if (w >= 0.0 && w <= 64.0) [[likely]] {
        const double gap = approx_exp_neg_eighth(w) - u;
        if (std::fabs(gap) > ACCEPT_MARGIN) [[likely]]
            return gap > 0.0;
    }
    return std::exp(num / SAMPLERZ_DIVISOR) > u;
}

// The sampler's loop; Vec selects the two-lane table count (the same count
// as the scalar one). Always inlined, so that the instances in the AVX2
// functions are compiled for AVX2.
template <bool Vec>
[[gnu::always_inline]] inline int32_t samplerZ_loop(prng_state& rng, double x) {
    const int32_t s = static_cast<int32_t>(std::floor(x));
    int32_t result = 0;
    for (bool done = false; !done;) {
        // One byte picks the side for up to eight attempts, bit 0 first.
        const uint32_t b8 = get8(rng);
        for (unsigned i = 0; i < 8; ++i) {
            const uint64_t r = get64(rng);
            const uint32_t z0 = Vec ? cdt_count_vec(r) : cdt_count(r);
            // The acceptance draw follows the base draw in the stream.
            const double u = static_cast<double>(get64(rng) & LOW53) * TWO_M53;
            const int32_t b = static_cast<int32_t>((b8 >> i) & 1);
            // b = 1: s + 1 + z0 (right side); b = 0: s - z0 (left side).
            const int32_t z = s + b + (2 * b - 1) * static_cast<int32_t>(z0);
            const double d = static_cast<double>(z) - x;
            if (accept(static_cast<double>(z0 * z0) - d * d, u)) {
                result = z;
                done = true;
                break;
            }
        }
    }
    return result;
}

#if OSTREL_SAMPLERZ_AVX2
__attribute__((target("avx2"))) int32_t samplerZ_avx2_body(prng_state& rng, double x) {
    return samplerZ_loop<true>(rng, x);
}

// The whole polynomial in one AVX2 function, so that the sampler loop is
// inlined rather than called (and its frame set up) per coefficient.
__attribute__((target("avx2"))) void sample_all_avx2(prng_state& rng, poly& p) {
    for (size_t i = 0; i < N; ++i) p[i] = static_cast<double>(samplerZ_loop<true>(rng, p[i]));
}

// 0: not yet asked, 1: AVX2, 2: scalar. Threads racing on the first call
// store the same value.
std::atomic<int> samplerZ_path{0};

bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool avx2_available() {
    int path = samplerZ_path.load(std::memory_order_relaxed);
    if (path == 0) {
        path = cpu_has_avx2() ? 1 : 2;
        samplerZ_path.store(path, std::memory_order_relaxed);
    }
    return path == 1;
}
#endif

}  // namespace

bool samplerZ_use_avx2(bool enable) {
#if OSTREL_SAMPLERZ_AVX2
    samplerZ_path.store(enable && cpu_has_avx2() ? 1 : 2, std::memory_order_relaxed);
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
    return samplerZ_loop<false>(rng, x);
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
    for (size_t i = 0; i < N; ++i) p[i] = static_cast<double>(samplerZ_loop<false>(rng, p[i]));
}

}  // namespace ostrel

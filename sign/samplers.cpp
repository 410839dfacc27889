// Continuous (Box-Muller) and discrete (table + rejection) Gaussian samplers.
//
// The bytes each sample consumes from scheme_prng are fixed by the draw order
// below, so every draw, every floating operation and its order matter. The
// AVX2 forms are in samplers_avx2.cpp; the pieces both files use are in
// samplers_body.h.
#include <bit>
#include <cmath>
#include <cstring>

#include "base/cpu.h"
#include "hash/prng.h"
#include "poly/fmath.h"
#include "poly/types.h"
#include "sign/samplers_body.h"
#include "sign/sign.h"
#include "sign/sign_simd.h"

namespace ostrel {

namespace {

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
        const double e = (static_cast<double>(k) * LN2 - flog(m)) * RADIUS_SCALE;
        radius[i] = std::sqrt(e);
    }
    for (size_t i = 0; i < HALF; ++i) {
        double s;
        double co;
        fsincos(s, co, theta[i]);
        out[2 * i] = radius[i] * co;
        out[2 * i + 1] = radius[i] * s;
    }
    wipe_obj(theta);
    wipe_obj(radius);
}

}  // namespace

void normaldist_from_bytes(poly& out, std::span<const uint8_t, NORMALDIST_AB_BYTES> a,
                           std::span<const uint8_t, NORMALDIST_AB_BYTES> b,
                           std::span<const uint8_t, NORMALDIST_C_BYTES> c) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) {
        normaldist_from_bytes_avx2(out, a, b, c);
        return;
    }
#endif
    normaldist_scalar(out, a, b, c);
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

bool accept_draw(double num, uint64_t k) {
    return accept(num, k << 11);
}

namespace {

OSTREL_SAMPLERZ_LOOP(samplerZ_loop_scalar, cdt_count)

#if defined(__x86_64__)
// The vector table counts by level (null: the scalar loop here).
using samplerZ_fn = int32_t (*)(prng_state&, double);
using discrete_gauss_fn = void (*)(prng_state&, poly&);
constexpr samplerZ_fn samplerZ_forms[CPU_ISA_COUNT] = {nullptr, samplerZ_avx2, samplerZ_avx512};
constexpr discrete_gauss_fn discrete_gauss_forms[CPU_ISA_COUNT] = {
    nullptr, sample_discrete_gauss_avx2, sample_discrete_gauss_avx512};
#endif

}  // namespace

int32_t samplerZ(prng_state& rng, double x) {
#if defined(__x86_64__)
    if (const auto fn = cpu_pick(samplerZ_forms)) return fn(rng, x);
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
            const double p = fexp(t);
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
#if defined(__x86_64__)
    if (const auto fn = cpu_pick(discrete_gauss_forms)) {
        fn(rng, p);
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

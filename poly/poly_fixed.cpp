// Degree-N conveniences over the variable-degree FFT layer, plus the centred
// reduction modulo Q applied to signature vectors and a diagnostic print.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define OSTREL_RECENTER_AVX 1
#else
#define OSTREL_RECENTER_AVX 0
#endif

#include "poly/poly.h"

namespace ostrel {

void FFT(poly& p) {
    falcon_inner_FFT(p.data(), LOGN);
}
void invFFT(poly& p) {
    falcon_inner_iFFT(p.data(), LOGN);
}
void pointwise_mul(poly& p, const poly& q) {
    falcon_inner_poly_mul_fft(p.data(), q.data(), LOGN);
}
void poly_add(poly& p, const poly& q) {
    falcon_inner_poly_add(p.data(), q.data(), LOGN);
}
void poly_sub(poly& p, const poly& q) {
    falcon_inner_poly_sub(p.data(), q.data(), LOGN);
}
void poly_div_FFT(poly& p, const poly& q) {
    falcon_inner_poly_div_fft(p.data(), q.data(), LOGN);
}
void FFT_adj(poly& p) {
    falcon_inner_poly_adj_fft(p.data(), LOGN);
}
void FFT_mul_adj(poly& p, const poly& q) {
    falcon_inner_poly_muladj_fft(p.data(), q.data(), LOGN);
}
void FFT_mul_selfadj(poly& p) {
    falcon_inner_poly_mulselfadj_fft(p.data(), LOGN);
}

static_assert(sizeof(poly) == POLY_BYTES);

void poly_store_le(uint8_t* out, const poly& p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, p.data(), POLY_BYTES);
    } else {
        for (size_t i = 0; i < N; i++) store_le64(out + 8 * i, std::bit_cast<uint64_t>(p[i]));
    }
}

void poly_load_le(poly& p, const uint8_t* in) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p.data(), in, POLY_BYTES);
    } else {
        for (size_t i = 0; i < N; i++) p[i] = std::bit_cast<double>(load_le64(in + 8 * i));
    }
}

void set_poly(poly& dst, const poly& src) {
    // memmove: the two may be the same object.
    std::memmove(dst.data(), src.data(), sizeof(poly));
}

namespace {

constexpr double RECENTER_Q = 12289.0;
constexpr double RECENTER_HALF = 6144.0;
// Below 2^40 in magnitude the truncated quotient fits an int32 and n*Q and
// v - n*Q are exact, so the division route gives fmod's result exactly.
constexpr double RECENTER_FAST_LIMIT = 0x1p40;
// 1/Q rounded; v times it is within a few ulps of v/Q, far less than the one
// unit of quotient error the correction step absorbs.
constexpr double RECENTER_INV_Q = 1.0 / 12289.0;

// fmod(v, Q) for finite |v| < 2^40. The truncated product v*(1/Q) is the true
// quotient or off by one (the quotient is below 2^27, the product's error a few
// ulps); v - n*Q is then the exact remainder up to
// one multiple of Q, which one step moves to fmod's range (sign of v,
// magnitude below Q). A zero remainder takes the sign of v, as in fmod.
inline double fmod_q_small(double v) {
    const double n = static_cast<double>(static_cast<int32_t>(v * RECENTER_INV_Q));
    const double s = std::copysign(RECENTER_Q, v);
    double r = v - n * RECENTER_Q;
    const bool short_by_one = (v >= 0.0) ? (r < 0.0) : (r > 0.0);
    r = short_by_one ? r + s : r;
    r = (std::fabs(r) >= RECENTER_Q) ? r - s : r;
    return (r == 0.0) ? std::copysign(0.0, v) : r;
}

// One shift by Q takes fmod's range to the centred one.
inline double centre(double x) {
    if (x > RECENTER_HALF) return x - RECENTER_Q;
    if (x < -RECENTER_HALF) return x + RECENTER_Q;
    return x;
}

// Huge and non-finite values keep the library fmod.
inline double recenter_one(double v) {
    return centre((std::fabs(v) < RECENTER_FAST_LIMIT) ? fmod_q_small(v)
                                                       : std::fmod(v, RECENTER_Q));
}

#if defined(__SSE2__)
// Two lanes of fmod_q_small followed by centre, with selects for the
// branches: each lane performs exactly the scalar operations.
inline __m128d sel(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

inline __m128d recenter_pair(__m128d v) {
    const __m128d q = _mm_set1_pd(RECENTER_Q);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d zero = _mm_setzero_pd();
    const __m128d n = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(v, _mm_set1_pd(RECENTER_INV_Q))));
    const __m128d vsign = _mm_and_pd(v, sign);
    const __m128d s = _mm_or_pd(vsign, q);
    __m128d r = _mm_sub_pd(v, _mm_mul_pd(n, q));
    const __m128d v_nonneg = _mm_cmpge_pd(v, zero);
    const __m128d short_by_one = sel(v_nonneg, _mm_cmplt_pd(r, zero), _mm_cmpgt_pd(r, zero));
    r = sel(short_by_one, _mm_add_pd(r, s), r);
    r = sel(_mm_cmpge_pd(_mm_andnot_pd(sign, r), q), _mm_sub_pd(r, s), r);
    r = sel(_mm_cmpeq_pd(r, zero), vsign, r);
    const __m128d down = _mm_sub_pd(r, q);
    const __m128d up = _mm_add_pd(r, q);
    const __m128d low = _mm_cmplt_pd(r, _mm_set1_pd(-RECENTER_HALF));
    return sel(_mm_cmpgt_pd(r, _mm_set1_pd(RECENTER_HALF)), down, sel(low, up, r));
}
#endif

#if OSTREL_RECENTER_AVX
// The centred result in four lanes, reached another way: r = v - k*Q with k
// the integer nearest fl(v * (1/Q)). That product is within 2^-25 of v/Q for
// |v| < 2^40, so |r| <= 6144.5 + 4e-4 < 6145, and r is exact (k*Q is below
// 2^53 and r is a small multiple of v's ulp). fmod followed by the shift
// gives (-6145, 6144] for v >= 0 and [-6144, 6145) for v < 0, so one step
// finishes: r - Q when v >= 0 and r > 6144, r + Q when v < 0 and r < -6144
// (after that step r is never 0). A zero r takes the sign of v, as fmod's
// zero does. Every lane gets exactly the value the scalar route gives.
__attribute__((target("avx"))) inline __m256d recenter_quad(__m256d v) {
    const __m256d q = _mm256_set1_pd(RECENTER_Q);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d k = _mm256_round_pd(_mm256_mul_pd(v, _mm256_set1_pd(RECENTER_INV_Q)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256d r = _mm256_sub_pd(v, _mm256_mul_pd(k, q));
    const __m256d v_nonneg = _mm256_cmp_pd(v, zero, _CMP_GE_OS);
    const __m256d above =
        _mm256_and_pd(v_nonneg, _mm256_cmp_pd(r, _mm256_set1_pd(RECENTER_HALF), _CMP_GT_OS));
    const __m256d below =
        _mm256_andnot_pd(v_nonneg, _mm256_cmp_pd(r, _mm256_set1_pd(-RECENTER_HALF), _CMP_LT_OS));
    r = _mm256_add_pd(_mm256_sub_pd(r, _mm256_and_pd(above, q)), _mm256_and_pd(below, q));
    const __m256d r_zero = _mm256_cmp_pd(r, zero, _CMP_EQ_OQ);
    return _mm256_or_pd(r, _mm256_and_pd(r_zero, _mm256_and_pd(v, sign)));
}

// Eight entries a step, as two independent quads. A group holding a huge or
// non-finite value is left as it is and marked; the marked groups then go
// through the scalar code, outside the vector loop, so that the loop makes
// no call (across which its constants would not stay in registers). With
// DIFF each entry is first replaced by a - p (a == nullptr: 0.0 - p).
template <bool DIFF>
__attribute__((target("avx"))) void recenter_avx(poly& p, const poly* a) {
    const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d limit = _mm256_set1_pd(RECENTER_FAST_LIMIT);
    const __m256d zero = _mm256_setzero_pd();
    constexpr size_t GROUPS = N / 8;
    uint64_t slow[GROUPS / 64] = {};
    for (size_t g = 0; g < GROUPS; ++g) {
        const size_t i = 8 * g;
        __m256d v0 = _mm256_loadu_pd(p.data() + i);
        __m256d v1 = _mm256_loadu_pd(p.data() + i + 4);
        if constexpr (DIFF) {
            v0 = _mm256_sub_pd(a ? _mm256_loadu_pd(a->data() + i) : zero, v0);
            v1 = _mm256_sub_pd(a ? _mm256_loadu_pd(a->data() + i + 4) : zero, v1);
        }
        const __m256d ok =
            _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(v0, abs_mask), limit, _CMP_LT_OS),
                          _mm256_cmp_pd(_mm256_and_pd(v1, abs_mask), limit, _CMP_LT_OS));
        if (_mm256_movemask_pd(ok) == 0xF) [[likely]] {
            _mm256_storeu_pd(p.data() + i, recenter_quad(v0));
            _mm256_storeu_pd(p.data() + i + 4, recenter_quad(v1));
        } else {
            slow[g / 64] |= uint64_t{1} << (g % 64);
        }
    }
    for (size_t w = 0; w < GROUPS / 64; ++w) {
        for (uint64_t bits = slow[w]; bits != 0; bits &= bits - 1) {
            const size_t i = 8 * (64 * w + static_cast<size_t>(std::countr_zero(bits)));
            for (size_t j = i; j < i + 8; j++) {
                if constexpr (DIFF) p[j] = (a ? (*a)[j] : 0.0) - p[j];
                p[j] = recenter_one(p[j]);
            }
        }
    }
}
static_assert(N % 512 == 0);
#endif

}  // namespace

void poly_recenter(poly& p) {
#if OSTREL_RECENTER_AVX
    // The four-lane form follows the transforms' vector switch, so that
    // tests can run both.
    if (poly_simd_in_use()) {
        recenter_avx<false>(p, nullptr);
        return;
    }
#endif
    size_t i = 0;
#if defined(__SSE2__)
    // SSE2 is part of the x86-64 base, so no run-time choice is needed. A
    // group holding a huge or non-finite value goes through the scalar code.
    const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d limit = _mm_set1_pd(RECENTER_FAST_LIMIT);
    for (; i + 4 <= p.size(); i += 4) {
        // Two independent pairs per step so their long latency chains overlap.
        const __m128d v0 = _mm_loadu_pd(p.data() + i);
        const __m128d v1 = _mm_loadu_pd(p.data() + i + 2);
        const __m128d ok = _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(v0, abs_mask), limit),
                                      _mm_cmplt_pd(_mm_and_pd(v1, abs_mask), limit));
        if (_mm_movemask_pd(ok) == 3) {
            _mm_storeu_pd(p.data() + i, recenter_pair(v0));
            _mm_storeu_pd(p.data() + i + 2, recenter_pair(v1));
        } else {
            for (size_t j = i; j < i + 4; j++) p[j] = recenter_one(p[j]);
        }
    }
#endif
    for (; i < p.size(); i++) p[i] = recenter_one(p[i]);
}

void poly_recenter_diff(poly& p, const poly* a) {
#if OSTREL_RECENTER_AVX
    if (poly_simd_in_use()) {
        recenter_avx<true>(p, a);
        return;
    }
#endif
    for (size_t i = 0; i < N; ++i) p[i] = (a ? (*a)[i] : 0.0) - p[i];
    poly_recenter(p);
}

}  // namespace ostrel

// Degree-N conveniences over the variable-degree FFT layer, plus the centred
// reduction modulo Q applied to signature vectors and a diagnostic print.
//
// The centred reduction has an AVX2 form in poly/poly_fixed_avx2.cpp, picked
// once per call where the processor level allows it.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/cpu.h"
#include "poly/fft.h"
#include "poly/poly_simd.h"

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
inline double recenter_entry(double v) {
    return centre((std::fabs(v) < RECENTER_FAST_LIMIT) ? fmod_q_small(v)
                                                       : std::fmod(v, RECENTER_Q));
}

void recenter_scalar(poly& p) {
    for (size_t i = 0; i < N; i++) p[i] = recenter_entry(p[i]);
}

}  // namespace

double recenter_one(double v) {
    return recenter_entry(v);
}

void poly_recenter(poly& p) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) {
        poly_recenter_avx2(p);
        return;
    }
#endif
    recenter_scalar(p);
}

void poly_recenter_diff(poly& p, const poly* a) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) {
        poly_recenter_diff_avx2(p, a);
        return;
    }
#endif
    for (size_t i = 0; i < N; ++i) p[i] = (a ? (*a)[i] : 0.0) - p[i];
    recenter_scalar(p);
}

}  // namespace ostrel

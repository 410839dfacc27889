// Degree-N conveniences over the variable-degree FFT layer, plus the centred
// reduction modulo Q applied to signature vectors and a diagnostic print.
#include <cmath>
#include <cstring>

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

void set_poly(poly& dst, const poly& src) {
    // memmove: the two may be the same object.
    std::memmove(dst.data(), src.data(), sizeof(poly));
}

void poly_recenter(poly& p) {
    constexpr double q = 12289.0;
    constexpr double half = 6144.0;
    for (double& v : p) {
        // fmod is exact and keeps the sign of v (so -12289.0 gives -0.0);
        // one shift by Q then lands in the centred range.
        double x = std::fmod(v, q);
        if (x > half) {
            x = x - q;
        } else if (x < -half) {
            x = x + q;
        }
        v = x;
    }
}

}  // namespace ostrel

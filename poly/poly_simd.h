// Internal to poly/: what the scalar files share with their vector forms in
// the *_avx2.cpp and *_avx512.cpp files (compiled on x86-64 only). The scalar files pick a
// form through base/cpu.h once per call; every form gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "poly/types.h"

namespace ostrel {

// What the first pass of a transform of src into f reads: src itself when
// that pass is one that reads a source, otherwise f, with src copied there.
inline const double* first_pass_source(double* f, const double* src, size_t n,
                                       bool pass_reads_src) {
    if (pass_reads_src || src == f) return src;
    std::memcpy(f, src, n * sizeof(double));
    return f;
}

// poly_recenter's constants, shared by its forms.
inline constexpr double RECENTER_Q = 12289.0;
inline constexpr double RECENTER_HALF = 6144.0;
// Below 2^40 in magnitude the truncated quotient fits an int32 and n*Q and
// v - n*Q are exact, so the division route gives fmod's result exactly.
inline constexpr double RECENTER_FAST_LIMIT = 0x1p40;
// 1/Q rounded; v times it is within a few ulps of v/Q, far less than the one
// unit of quotient error the correction step absorbs.
inline constexpr double RECENTER_INV_Q = 1.0 / 12289.0;

// The centred reduction of one entry, the scalar form (which the vector
// form uses for huge and non-finite values).
double recenter_one(double v);

#if defined(__x86_64__)
// poly/fft_avx2.cpp. The transforms of src into f (src may be f) need
// logn >= 4; the slot-wise forms take the slot count hn (or the entry count
// n), a multiple of four.
void fft_from_avx2(double* f, const double* src, unsigned logn);
void ifft_from_avx2(double* f, const double* src, unsigned logn);
void poly_add_avx2(double* a, const double* b, size_t n);
void poly_sub_avx2(double* a, const double* b, size_t n);
void poly_adj_fft_avx2(double* a, size_t hn);
void poly_mul_fft_avx2(double* a, const double* b, size_t hn);
void poly_muladj_fft_avx2(double* a, const double* b, size_t hn);
void poly_mulselfadj_fft_avx2(double* a, size_t hn);
void poly_div_fft_avx2(double* a, const double* b, size_t hn);
void poly_invnorm2_fft_avx2(double* d, const double* a, const double* b, size_t hn);
void poly_add_muladj_fft_avx2(double* d, const double* F, const double* G, const double* f,
                              const double* g, size_t hn);
void poly_mul_autoadj_fft_avx2(double* a, const double* b, size_t hn);
void poly_div_autoadj_fft_avx2(double* a, const double* b, size_t hn);
void mul2_sub_scaled_avx2(double* d, const double* a1, const double* b1, const double* a2,
                          const double* b2, const double* y, const double* w, size_t hn);
void mul_to_sub_avx2(double* d, double* t, const double* a, const double* b, size_t hn);
void add_mul_avx2(double* d, const double* a, const double* b, size_t hn);

// poly/fft_avx512.cpp: the same forms eight lanes wide; the transforms need
// logn >= 5, the slot-wise forms a count that is a multiple of eight.
void fft_from_avx512(double* f, const double* src, unsigned logn);
void ifft_from_avx512(double* f, const double* src, unsigned logn);
void poly_add_avx512(double* a, const double* b, size_t n);
void poly_sub_avx512(double* a, const double* b, size_t n);
void poly_adj_fft_avx512(double* a, size_t hn);
void poly_mul_fft_avx512(double* a, const double* b, size_t hn);
void poly_muladj_fft_avx512(double* a, const double* b, size_t hn);
void poly_mulselfadj_fft_avx512(double* a, size_t hn);
void poly_div_fft_avx512(double* a, const double* b, size_t hn);
void poly_invnorm2_fft_avx512(double* d, const double* a, const double* b, size_t hn);
void poly_add_muladj_fft_avx512(double* d, const double* F, const double* G, const double* f,
                                const double* g, size_t hn);
void poly_mul_autoadj_fft_avx512(double* a, const double* b, size_t hn);
void poly_div_autoadj_fft_avx512(double* a, const double* b, size_t hn);
void mul2_sub_scaled_avx512(double* d, const double* a1, const double* b1, const double* a2,
                            const double* b2, const double* y, const double* w, size_t hn);
void mul_to_sub_avx512(double* d, double* t, const double* a, const double* b, size_t hn);
void add_mul_avx512(double* d, const double* a, const double* b, size_t hn);

// poly/poly_fixed_avx2.cpp: poly_recenter and poly_recenter_diff.
void poly_recenter_avx2(poly& p);
void poly_recenter_diff_avx2(poly& p, const poly* a);

// poly/mq_slots_avx2.cpp: mq_ntt_slots, mq_intt_slots, mq_mul_slots at
// degree N.
void mq_ntt_slots_avx2(uint16_t* a);
void mq_intt_slots_avx2(uint16_t* a);
void mq_mul_slots_avx2(uint16_t* a, const uint16_t* b);

// poly/wipe_avx2.cpp: the stores of wipe (without its compiler barrier).
void wipe_avx2(uint8_t* b, size_t n);
#endif

}  // namespace ostrel

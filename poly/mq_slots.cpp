// Exact polynomial products modulo Q for verification and key checks.
//
// The transform is the NTT of mq_NTT with its output entries in a different
// order: inside every group of 256 entries, entry 256g + 16b + e of the usual
// order sits at 256g + 16e + b (a 16 x 16 transposition). Only slot-wise work
// happens in that domain, so the order is free to choose, and this one lets a
// 16-lane vector path run all ten stages with whole-vector butterflies: the
// six wide stages pair vectors as they lie in memory, and after one
// transposition per group the four narrow ones pair vectors as well, each lane
// with its own twiddle. Both paths keep every value reduced to [0, Q) after
// every step, lane by lane the scalar sequence, so they agree exactly.
//
// This file holds the scalar form and picks the AVX2 one of
// poly/mq_slots_avx2.cpp where the processor level allows it.
#include <cstddef>

#include "base/cpu.h"
#include "poly/modq.h"
#include "poly/poly_simd.h"

namespace ostrel {

namespace {

// Swaps entries 256g + 16b + e and 256g + 16e + b.
void transpose_groups(uint16_t* a) {
    for (size_t g = 0; g < N; g += 256) {
        for (size_t b = 0; b < 16; ++b) {
            for (size_t e = b + 1; e < 16; ++e) {
                const uint16_t t = a[g + 16 * b + e];
                a[g + 16 * b + e] = a[g + 16 * e + b];
                a[g + 16 * e + b] = t;
            }
        }
    }
}

}  // namespace

void mq_ntt_slots(modq_poly& a) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) {
        mq_ntt_slots_avx2(a.data());
        return;
    }
#endif
    mq_NTT(a.data(), LOGN);
    transpose_groups(a.data());
}

void mq_intt_slots(modq_poly& a) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) {
        mq_intt_slots_avx2(a.data());
        return;
    }
#endif
    transpose_groups(a.data());
    mq_iNTT(a.data(), LOGN);
}

void mq_mul_slots(modq_poly& a, const modq_poly& b) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) {
        mq_mul_slots_avx2(a.data(), b.data());
        return;
    }
#endif
    for (size_t k = 0; k < N; ++k) {
        a[k] = static_cast<uint16_t>(mq_montymul(mq_montymul(a[k], b[k]), MQ_R2));
    }
}

}  // namespace ostrel

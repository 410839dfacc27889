// The AVX-512 forms of the FFT layer (poly/fft.cpp): eight slots (or eight
// butterflies) per instruction. As in poly/fft_avx2.cpp each lane runs
// exactly the scalar sequence (same operations, same grouping, no fused
// multiply-add, negation as a sign-bit flip), so the results are identical
// bit for bit. The transforms need logn >= 5, the slot-wise forms a slot
// count that is a multiple of eight; poly/fft.cpp sends smaller cases to the
// AVX2 or scalar code.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "poly/fft.h"
#include "poly/poly_simd.h"

// The functions below are compiled for AVX-512 (F, VL, BW, DQ).
#include "base/target_avx512_begin.h"

// GCC 12 reports the self-initialised placeholder of its own 512-bit
// intrinsic headers (_mm512_undefined_pd) as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace ostrel {

namespace {

inline __m512d neg8(__m512d x) {
    return _mm512_xor_pd(x, _mm512_set1_pd(-0.0));
}

// (a_re, a_im) * (b_re, b_im) lane by lane.
inline void cmul8(__m512d& d_re, __m512d& d_im, __m512d a_re, __m512d a_im, __m512d b_re,
                  __m512d b_im) {
    const __m512d re = _mm512_sub_pd(_mm512_mul_pd(a_re, b_re), _mm512_mul_pd(a_im, b_im));
    const __m512d im = _mm512_add_pd(_mm512_mul_pd(a_re, b_im), _mm512_mul_pd(a_im, b_re));
    d_re = re;
    d_im = im;
}

// Forward butterflies: y <- y*s; (x, y) <- (x + y, x - y).
inline void fwd_bfly(__m512d& x_re, __m512d& x_im, __m512d& y_re, __m512d& y_im, __m512d s_re,
                     __m512d s_im) {
    cmul8(y_re, y_im, y_re, y_im, s_re, s_im);
    const __m512d a_re = _mm512_add_pd(x_re, y_re), a_im = _mm512_add_pd(x_im, y_im);
    const __m512d b_re = _mm512_sub_pd(x_re, y_re), b_im = _mm512_sub_pd(x_im, y_im);
    x_re = a_re;
    x_im = a_im;
    y_re = b_re;
    y_im = b_im;
}

// Inverse butterflies: (x, y) <- (x + y, (x - y)*s).
inline void inv_bfly(__m512d& x_re, __m512d& x_im, __m512d& y_re, __m512d& y_im, __m512d s_re,
                     __m512d s_im) {
    const __m512d a_re = _mm512_add_pd(x_re, y_re), a_im = _mm512_add_pd(x_im, y_im);
    __m512d d_re = _mm512_sub_pd(x_re, y_re), d_im = _mm512_sub_pd(x_im, y_im);
    cmul8(d_re, d_im, d_re, d_im, s_re, s_im);
    x_re = a_re;
    x_im = a_im;
    y_re = d_re;
    y_im = d_im;
}

inline __m512d twiddle_re(size_t w) {
    return _mm512_set1_pd(fpr_gm_tab[w << 1]);
}
inline __m512d twiddle_im(size_t w) {
    return _mm512_set1_pd(fpr_gm_tab[(w << 1) + 1]);
}

// One forward stage with pairs ht = t/2 >= 8 apart, reading src (may be f).
void fft_stage(double* f, const double* src, size_t hn, size_t t, size_t m) {
    const size_t ht = t >> 1;
    for (size_t i1 = 0, j1 = 0; i1 < (m >> 1); i1++, j1 += t) {
        const __m512d s_re = twiddle_re(m + i1), s_im = twiddle_im(m + i1);
        for (size_t j = j1; j < j1 + ht; j += 8) {
            __m512d x_re = _mm512_loadu_pd(src + j), x_im = _mm512_loadu_pd(src + j + hn);
            __m512d y_re = _mm512_loadu_pd(src + j + ht);
            __m512d y_im = _mm512_loadu_pd(src + j + ht + hn);
            fwd_bfly(x_re, x_im, y_re, y_im, s_re, s_im);
            _mm512_storeu_pd(f + j, x_re);
            _mm512_storeu_pd(f + j + hn, x_im);
            _mm512_storeu_pd(f + j + ht, y_re);
            _mm512_storeu_pd(f + j + ht + hn, y_im);
        }
    }
}

// Stages m (pairs ht apart) and 2m (ht/2 apart) in one pass, as
// fft_stage2_avx2; needs ht/2 >= 8.
void fft_stage2(double* f, const double* src, size_t hn, size_t t, size_t m) {
    const size_t ht = t >> 1, qt = ht >> 1;
    for (size_t i1 = 0, j1 = 0; i1 < (m >> 1); i1++, j1 += t) {
        const size_t w1 = m + i1, w2 = 2 * m + 2 * i1, w3 = w2 + 1;
        const __m512d s1_re = twiddle_re(w1), s1_im = twiddle_im(w1);
        const __m512d s2_re = twiddle_re(w2), s2_im = twiddle_im(w2);
        const __m512d s3_re = twiddle_re(w3), s3_im = twiddle_im(w3);
        for (size_t j = j1; j < j1 + qt; j += 8) {
            const double* q0 = src + j;
            const double* q1 = q0 + qt;
            const double* q2 = q0 + ht;
            const double* q3 = q2 + qt;
            __m512d x0_re = _mm512_loadu_pd(q0), x0_im = _mm512_loadu_pd(q0 + hn);
            __m512d x1_re = _mm512_loadu_pd(q1), x1_im = _mm512_loadu_pd(q1 + hn);
            __m512d x2_re = _mm512_loadu_pd(q2), x2_im = _mm512_loadu_pd(q2 + hn);
            __m512d x3_re = _mm512_loadu_pd(q3), x3_im = _mm512_loadu_pd(q3 + hn);
            fwd_bfly(x0_re, x0_im, x2_re, x2_im, s1_re, s1_im);
            fwd_bfly(x1_re, x1_im, x3_re, x3_im, s1_re, s1_im);
            fwd_bfly(x0_re, x0_im, x1_re, x1_im, s2_re, s2_im);
            fwd_bfly(x2_re, x2_im, x3_re, x3_im, s3_re, s3_im);
            double* p0 = f + j;
            double* p1 = p0 + qt;
            double* p2 = p0 + ht;
            double* p3 = p2 + qt;
            _mm512_storeu_pd(p0, x0_re);
            _mm512_storeu_pd(p0 + hn, x0_im);
            _mm512_storeu_pd(p1, x1_re);
            _mm512_storeu_pd(p1 + hn, x1_im);
            _mm512_storeu_pd(p2, x2_re);
            _mm512_storeu_pd(p2 + hn, x2_im);
            _mm512_storeu_pd(p3, x3_re);
            _mm512_storeu_pd(p3 + hn, x3_im);
        }
    }
}

// One inverse stage with pairs t >= 8 apart.
void ifft_stage(double* f, size_t hn, size_t t, size_t hm) {
    const size_t dt = t << 1;
    for (size_t i1 = 0, j1 = 0; j1 < hn; i1++, j1 += dt) {
        const __m512d s_re = twiddle_re(hm + i1), s_im = neg8(twiddle_im(hm + i1));
        for (size_t j = j1; j < j1 + t; j += 8) {
            __m512d x_re = _mm512_loadu_pd(f + j), x_im = _mm512_loadu_pd(f + j + hn);
            __m512d y_re = _mm512_loadu_pd(f + j + t), y_im = _mm512_loadu_pd(f + j + t + hn);
            inv_bfly(x_re, x_im, y_re, y_im, s_re, s_im);
            _mm512_storeu_pd(f + j, x_re);
            _mm512_storeu_pd(f + j + hn, x_im);
            _mm512_storeu_pd(f + j + t, y_re);
            _mm512_storeu_pd(f + j + t + hn, y_im);
        }
    }
}

// The inverse stages t and 2t in one pass, as ifft_stage2_avx2; with SCALE
// every output is then multiplied by c. Needs t >= 8.
template <bool SCALE>
void ifft_stage2(double* f, size_t hn, size_t t, size_t hm, double c) {
    const __m512d vc = _mm512_set1_pd(c);
    for (size_t i1 = 0, j1 = 0; j1 < hn; i1++, j1 += 4 * t) {
        const size_t w1 = hm + 2 * i1, w2 = w1 + 1, w3 = (hm >> 1) + i1;
        const __m512d s1_re = twiddle_re(w1), s1_im = neg8(twiddle_im(w1));
        const __m512d s2_re = twiddle_re(w2), s2_im = neg8(twiddle_im(w2));
        const __m512d s3_re = twiddle_re(w3), s3_im = neg8(twiddle_im(w3));
        for (size_t j = j1; j < j1 + t; j += 8) {
            double* p0 = f + j;
            double* p1 = p0 + t;
            double* p2 = p1 + t;
            double* p3 = p2 + t;
            __m512d x0_re = _mm512_loadu_pd(p0), x0_im = _mm512_loadu_pd(p0 + hn);
            __m512d x1_re = _mm512_loadu_pd(p1), x1_im = _mm512_loadu_pd(p1 + hn);
            __m512d x2_re = _mm512_loadu_pd(p2), x2_im = _mm512_loadu_pd(p2 + hn);
            __m512d x3_re = _mm512_loadu_pd(p3), x3_im = _mm512_loadu_pd(p3 + hn);
            inv_bfly(x0_re, x0_im, x1_re, x1_im, s1_re, s1_im);
            inv_bfly(x2_re, x2_im, x3_re, x3_im, s2_re, s2_im);
            inv_bfly(x0_re, x0_im, x2_re, x2_im, s3_re, s3_im);
            inv_bfly(x1_re, x1_im, x3_re, x3_im, s3_re, s3_im);
            if constexpr (SCALE) {
                x0_re = _mm512_mul_pd(x0_re, vc);
                x0_im = _mm512_mul_pd(x0_im, vc);
                x1_re = _mm512_mul_pd(x1_re, vc);
                x1_im = _mm512_mul_pd(x1_im, vc);
                x2_re = _mm512_mul_pd(x2_re, vc);
                x2_im = _mm512_mul_pd(x2_im, vc);
                x3_re = _mm512_mul_pd(x3_re, vc);
                x3_im = _mm512_mul_pd(x3_im, vc);
            }
            _mm512_storeu_pd(p0, x0_re);
            _mm512_storeu_pd(p0 + hn, x0_im);
            _mm512_storeu_pd(p1, x1_re);
            _mm512_storeu_pd(p1 + hn, x1_im);
            _mm512_storeu_pd(p2, x2_re);
            _mm512_storeu_pd(p2 + hn, x2_im);
            _mm512_storeu_pd(p3, x3_re);
            _mm512_storeu_pd(p3 + hn, x3_im);
        }
    }
}

// ---- The three finest stages (pairs 4, 2 and 1 apart) ----
//
// They run on groups of sixteen entries, held in two vectors (a: entries
// 0-7, b: 8-15) of real parts and two of imaginary parts. For pair distance
// d the group is split into x (the entries e with e mod 2d < d, in order)
// and y (their partners e + d); lane k of x and y is then one butterfly, of
// block x_k / 2d. The splits, the moves from one distance's layout to the
// next and the final join are two-source permutes with the index tables
// below; the arithmetic per lane is the scalar one.

using perm = std::array<int64_t, 8>;

// The entries of x (first) or y for distance d.
constexpr perm members(unsigned d, bool second) {
    perm p{};
    unsigned k = 0;
    for (unsigned e = 0; e < 16; e++)
        if (e % (2 * d) < d) p[k++] = e + (second ? d : 0);
    return p;
}

// Where entry e is in the layout of distance d, as a permute index (0-7:
// lane of x, 8-15: lane of y); d = 0 means the plain order (a, b).
constexpr int64_t place(unsigned d, unsigned e) {
    if (d == 0) return e;
    const perm x = members(d, false), y = members(d, true);
    for (unsigned k = 0; k < 8; k++) {
        if (x[k] == e) return k;
        if (y[k] == e) return 8 + k;
    }
    return -1;
}

// Permute indices taking layout `from` to the x (or y) of layout `to`.
constexpr perm move(unsigned from, unsigned to, bool second) {
    perm p{};
    if (to == 0) {
        for (unsigned k = 0; k < 8; k++) p[k] = place(from, k + (second ? 8 : 0));
        return p;
    }
    const perm target = members(to, second);
    for (unsigned k = 0; k < 8; k++) p[k] = place(from, target[k]);
    return p;
}

struct moves {
    perm x, y;
};
constexpr moves make_move(unsigned from, unsigned to) {
    return {move(from, to, false), move(from, to, true)};
}
// Forward: plain -> 4 -> 2 -> 1 -> plain; inverse: plain -> 1 -> 2 -> 4 -> plain.
alignas(64) constexpr moves PLAIN_TO_4 = make_move(0, 4), D4_TO_2 = make_move(4, 2),
                            D2_TO_1 = make_move(2, 1), D1_TO_PLAIN = make_move(1, 0),
                            PLAIN_TO_1 = make_move(0, 1), D1_TO_2 = make_move(1, 2),
                            D2_TO_4 = make_move(2, 4), D4_TO_PLAIN = make_move(4, 0);
static_assert(PLAIN_TO_4.x[4] == 8 && PLAIN_TO_4.y[0] == 4 && D1_TO_PLAIN.x[1] == 8);

inline __m512i idx(const perm& p) {
    return _mm512_loadu_si512(p.data());
}

inline void relayout(__m512d& x, __m512d& y, const moves& mv) {
    const __m512d nx = _mm512_permutex2var_pd(x, idx(mv.x), y);
    const __m512d ny = _mm512_permutex2var_pd(x, idx(mv.y), y);
    x = nx;
    y = ny;
}

// The twiddles of the eight butterflies of a group at distance d, whose
// first block uses twiddle w: lane k uses w + x_k / 2d. The table holds
// (re, im) pairs.
inline void group_twiddles(__m512d& s_re, __m512d& s_im, unsigned d, size_t w) {
    const double* g = &fpr_gm_tab[w << 1];
    if (d == 1) {
        const __m512d g0 = _mm512_loadu_pd(g), g1 = _mm512_loadu_pd(g + 8);
        s_re = _mm512_permutex2var_pd(g0, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), g1);
        s_im = _mm512_permutex2var_pd(g0, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), g1);
    } else if (d == 2) {
        const __m512d g0 = _mm512_loadu_pd(g);
        s_re = _mm512_permutexvar_pd(_mm512_setr_epi64(0, 0, 2, 2, 4, 4, 6, 6), g0);
        s_im = _mm512_permutexvar_pd(_mm512_setr_epi64(1, 1, 3, 3, 5, 5, 7, 7), g0);
    } else {
        // Two twiddles: four doubles, read as the low half of a vector.
        const __m512d g0 = _mm512_zextpd256_pd512(_mm256_loadu_pd(g));
        s_re = _mm512_permutexvar_pd(_mm512_setr_epi64(0, 0, 0, 0, 2, 2, 2, 2), g0);
        s_im = _mm512_permutexvar_pd(_mm512_setr_epi64(1, 1, 1, 1, 3, 3, 3, 3), g0);
    }
}

// Forward stages m (distance 4), 2m (2) and 4m (1) over groups of sixteen,
// reading src (may be f).
void fft_fine3(double* f, const double* src, size_t hn, size_t m) {
    for (size_t j = 0; j < hn; j += 16) {
        __m512d x_re = _mm512_loadu_pd(src + j), y_re = _mm512_loadu_pd(src + j + 8);
        __m512d x_im = _mm512_loadu_pd(src + j + hn), y_im = _mm512_loadu_pd(src + j + hn + 8);
        __m512d s_re, s_im;
        relayout(x_re, y_re, PLAIN_TO_4);
        relayout(x_im, y_im, PLAIN_TO_4);
        group_twiddles(s_re, s_im, 4, m + (j >> 3));
        fwd_bfly(x_re, x_im, y_re, y_im, s_re, s_im);
        relayout(x_re, y_re, D4_TO_2);
        relayout(x_im, y_im, D4_TO_2);
        group_twiddles(s_re, s_im, 2, 2 * m + (j >> 2));
        fwd_bfly(x_re, x_im, y_re, y_im, s_re, s_im);
        relayout(x_re, y_re, D2_TO_1);
        relayout(x_im, y_im, D2_TO_1);
        group_twiddles(s_re, s_im, 1, 4 * m + (j >> 1));
        fwd_bfly(x_re, x_im, y_re, y_im, s_re, s_im);
        relayout(x_re, y_re, D1_TO_PLAIN);
        relayout(x_im, y_im, D1_TO_PLAIN);
        _mm512_storeu_pd(f + j, x_re);
        _mm512_storeu_pd(f + j + 8, y_re);
        _mm512_storeu_pd(f + j + hn, x_im);
        _mm512_storeu_pd(f + j + hn + 8, y_im);
    }
}

// Inverse stages hm (distance 1), hm/2 (2) and hm/4 (4), conjugated
// twiddles, reading src (may be f).
void ifft_fine3(double* f, const double* src, size_t hn, size_t hm) {
    for (size_t j = 0; j < hn; j += 16) {
        __m512d x_re = _mm512_loadu_pd(src + j), y_re = _mm512_loadu_pd(src + j + 8);
        __m512d x_im = _mm512_loadu_pd(src + j + hn), y_im = _mm512_loadu_pd(src + j + hn + 8);
        __m512d s_re, s_im;
        relayout(x_re, y_re, PLAIN_TO_1);
        relayout(x_im, y_im, PLAIN_TO_1);
        group_twiddles(s_re, s_im, 1, hm + (j >> 1));
        inv_bfly(x_re, x_im, y_re, y_im, s_re, neg8(s_im));
        relayout(x_re, y_re, D1_TO_2);
        relayout(x_im, y_im, D1_TO_2);
        group_twiddles(s_re, s_im, 2, (hm >> 1) + (j >> 2));
        inv_bfly(x_re, x_im, y_re, y_im, s_re, neg8(s_im));
        relayout(x_re, y_re, D2_TO_4);
        relayout(x_im, y_im, D2_TO_4);
        group_twiddles(s_re, s_im, 4, (hm >> 2) + (j >> 3));
        inv_bfly(x_re, x_im, y_re, y_im, s_re, neg8(s_im));
        relayout(x_re, y_re, D4_TO_PLAIN);
        relayout(x_im, y_im, D4_TO_PLAIN);
        _mm512_storeu_pd(f + j, x_re);
        _mm512_storeu_pd(f + j + 8, y_re);
        _mm512_storeu_pd(f + j + hn, x_im);
        _mm512_storeu_pd(f + j + hn + 8, y_im);
    }
}

void scale(double* f, size_t n, double c) {
    const __m512d vc = _mm512_set1_pd(c);
    for (size_t i = 0; i < n; i += 8) {
        _mm512_storeu_pd(f + i, _mm512_mul_pd(_mm512_loadu_pd(f + i), vc));
    }
}

// a <- a*b or a*adj(b).
inline void mul(double* a, const double* b, size_t hn, bool conj_b) {
    for (size_t k = 0; k < hn; k += 8) {
        __m512d a_re = _mm512_loadu_pd(a + k), a_im = _mm512_loadu_pd(a + k + hn);
        const __m512d b_re = _mm512_loadu_pd(b + k);
        __m512d b_im = _mm512_loadu_pd(b + k + hn);
        if (conj_b) b_im = neg8(b_im);
        cmul8(a_re, a_im, a_re, a_im, b_re, b_im);
        _mm512_storeu_pd(a + k, a_re);
        _mm512_storeu_pd(a + k + hn, a_im);
    }
}

}  // namespace

// The logn - 4 stages with pairs at least eight apart two at a time (one
// alone first when their number is odd), then the three finest in one pass.
void fft_from_avx512(double* f, const double* src, unsigned logn) {
    const size_t hn = (size_t{1} << logn) >> 1;
    size_t t = hn, m = 2;
    unsigned wide = logn - 4;
    if (wide % 2 == 1) {
        fft_stage(f, src, hn, t, m);
        src = f;
        t >>= 1;
        m <<= 1;
        wide--;
    }
    for (; wide > 0; wide -= 2) {
        fft_stage2(f, src, hn, t, m);
        src = f;
        t >>= 2;
        m <<= 2;
    }
    fft_fine3(f, src, hn, m);
}

// The three finest stages in one pass, then the wider ones (one alone first
// when their number is odd, then two at a time, the last pair with the 2/n
// scaling).
void ifft_from_avx512(double* f, const double* src, unsigned logn) {
    const size_t n = size_t{1} << logn;
    const size_t hn = n >> 1;
    ifft_fine3(f, src, hn, hn);
    size_t t = 8, hm = hn >> 3;
    unsigned wide = logn - 4;
    if (wide % 2 == 1) {
        ifft_stage(f, hn, t, hm);
        t <<= 1;
        hm >>= 1;
        wide--;
        if (wide == 0) {
            scale(f, n, fpr_p2_tab[logn]);
            return;
        }
    }
    for (; wide > 2; wide -= 2) {
        ifft_stage2<false>(f, hn, t, hm, 0.0);
        t <<= 2;
        hm >>= 2;
    }
    ifft_stage2<true>(f, hn, t, hm, fpr_p2_tab[logn]);
}

void poly_add_avx512(double* a, const double* b, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
        _mm512_storeu_pd(a + i, _mm512_add_pd(_mm512_loadu_pd(a + i), _mm512_loadu_pd(b + i)));
    }
}

void poly_sub_avx512(double* a, const double* b, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
        _mm512_storeu_pd(a + i, _mm512_sub_pd(_mm512_loadu_pd(a + i), _mm512_loadu_pd(b + i)));
    }
}

void poly_adj_fft_avx512(double* a, size_t hn) {
    for (size_t k = hn; k < 2 * hn; k += 8) {
        _mm512_storeu_pd(a + k, neg8(_mm512_loadu_pd(a + k)));
    }
}

void poly_mul_fft_avx512(double* a, const double* b, size_t hn) {
    mul(a, b, hn, false);
}

void poly_muladj_fft_avx512(double* a, const double* b, size_t hn) {
    mul(a, b, hn, true);
}

void poly_mulselfadj_fft_avx512(double* a, size_t hn) {
    for (size_t k = 0; k < hn; k += 8) {
        const __m512d a_re = _mm512_loadu_pd(a + k), a_im = _mm512_loadu_pd(a + k + hn);
        _mm512_storeu_pd(a + k,
                         _mm512_add_pd(_mm512_mul_pd(a_re, a_re), _mm512_mul_pd(a_im, a_im)));
        _mm512_storeu_pd(a + k + hn, _mm512_setzero_pd());
    }
}

void poly_div_fft_avx512(double* a, const double* b, size_t hn) {
    const __m512d one = _mm512_set1_pd(1.0);
    for (size_t k = 0; k < hn; k += 8) {
        __m512d a_re = _mm512_loadu_pd(a + k), a_im = _mm512_loadu_pd(a + k + hn);
        const __m512d b_re = _mm512_loadu_pd(b + k), b_im = _mm512_loadu_pd(b + k + hn);
        const __m512d m =
            _mm512_div_pd(one, _mm512_add_pd(_mm512_mul_pd(b_re, b_re), _mm512_mul_pd(b_im, b_im)));
        const __m512d c_re = _mm512_mul_pd(b_re, m);
        const __m512d c_im = _mm512_mul_pd(neg8(b_im), m);
        cmul8(a_re, a_im, a_re, a_im, c_re, c_im);
        _mm512_storeu_pd(a + k, a_re);
        _mm512_storeu_pd(a + k + hn, a_im);
    }
}

void poly_invnorm2_fft_avx512(double* d, const double* a, const double* b, size_t hn) {
    const __m512d one = _mm512_set1_pd(1.0);
    for (size_t k = 0; k < hn; k += 8) {
        const __m512d a_re = _mm512_loadu_pd(a + k), a_im = _mm512_loadu_pd(a + k + hn);
        const __m512d b_re = _mm512_loadu_pd(b + k), b_im = _mm512_loadu_pd(b + k + hn);
        const __m512d na = _mm512_add_pd(_mm512_mul_pd(a_re, a_re), _mm512_mul_pd(a_im, a_im));
        const __m512d nb = _mm512_add_pd(_mm512_mul_pd(b_re, b_re), _mm512_mul_pd(b_im, b_im));
        _mm512_storeu_pd(d + k, _mm512_div_pd(one, _mm512_add_pd(na, nb)));
    }
}

void poly_add_muladj_fft_avx512(double* d, const double* F, const double* G, const double* f,
                                const double* g, size_t hn) {
    for (size_t k = 0; k < hn; k += 8) {
        __m512d p_re, p_im, r_re, r_im;
        cmul8(p_re, p_im, _mm512_loadu_pd(F + k), _mm512_loadu_pd(F + k + hn),
              _mm512_loadu_pd(f + k), neg8(_mm512_loadu_pd(f + k + hn)));
        cmul8(r_re, r_im, _mm512_loadu_pd(G + k), _mm512_loadu_pd(G + k + hn),
              _mm512_loadu_pd(g + k), neg8(_mm512_loadu_pd(g + k + hn)));
        _mm512_storeu_pd(d + k, _mm512_add_pd(p_re, r_re));
        _mm512_storeu_pd(d + k + hn, _mm512_add_pd(p_im, r_im));
    }
}

void poly_mul_autoadj_fft_avx512(double* a, const double* b, size_t hn) {
    for (size_t k = 0; k < hn; k += 8) {
        const __m512d bk = _mm512_loadu_pd(b + k);
        const __m512d a_re = _mm512_loadu_pd(a + k), a_im = _mm512_loadu_pd(a + k + hn);
        _mm512_storeu_pd(a + k, _mm512_mul_pd(a_re, bk));
        _mm512_storeu_pd(a + k + hn, _mm512_mul_pd(a_im, bk));
    }
}

void poly_div_autoadj_fft_avx512(double* a, const double* b, size_t hn) {
    const __m512d one = _mm512_set1_pd(1.0);
    for (size_t k = 0; k < hn; k += 8) {
        const __m512d ib = _mm512_div_pd(one, _mm512_loadu_pd(b + k));
        const __m512d a_re = _mm512_loadu_pd(a + k), a_im = _mm512_loadu_pd(a + k + hn);
        _mm512_storeu_pd(a + k, _mm512_mul_pd(a_re, ib));
        _mm512_storeu_pd(a + k + hn, _mm512_mul_pd(a_im, ib));
    }
}

void mul2_sub_scaled_avx512(double* d, const double* a1, const double* b1, const double* a2,
                            const double* b2, const double* y, const double* w, size_t hn) {
    for (size_t k = 0; k < hn; k += 8) {
        __m512d p_re, p_im, q_re, q_im, r_re, r_im;
        cmul8(p_re, p_im, _mm512_loadu_pd(a1 + k), _mm512_loadu_pd(a1 + k + hn),
              _mm512_loadu_pd(b1 + k), _mm512_loadu_pd(b1 + k + hn));
        cmul8(q_re, q_im, _mm512_loadu_pd(a2 + k), _mm512_loadu_pd(a2 + k + hn),
              _mm512_loadu_pd(b2 + k), _mm512_loadu_pd(b2 + k + hn));
        cmul8(r_re, r_im, _mm512_loadu_pd(y + k), _mm512_loadu_pd(y + k + hn),
              _mm512_loadu_pd(w + k), _mm512_loadu_pd(w + k + hn));
        _mm512_storeu_pd(d + k, _mm512_sub_pd(_mm512_add_pd(p_re, q_re), r_re));
        _mm512_storeu_pd(d + k + hn, _mm512_sub_pd(_mm512_add_pd(p_im, q_im), r_im));
    }
}

void mul_to_sub_avx512(double* d, double* t, const double* a, const double* b, size_t hn) {
    for (size_t k = 0; k < hn; k += 8) {
        __m512d p_re, p_im;
        cmul8(p_re, p_im, _mm512_loadu_pd(a + k), _mm512_loadu_pd(a + k + hn),
              _mm512_loadu_pd(b + k), _mm512_loadu_pd(b + k + hn));
        _mm512_storeu_pd(d + k, p_re);
        _mm512_storeu_pd(d + k + hn, p_im);
        _mm512_storeu_pd(t + k, _mm512_sub_pd(_mm512_loadu_pd(t + k), p_re));
        _mm512_storeu_pd(t + k + hn, _mm512_sub_pd(_mm512_loadu_pd(t + k + hn), p_im));
    }
}

void add_mul_avx512(double* d, const double* a, const double* b, size_t hn) {
    for (size_t k = 0; k < hn; k += 8) {
        __m512d p_re, p_im;
        cmul8(p_re, p_im, _mm512_loadu_pd(a + k), _mm512_loadu_pd(a + k + hn),
              _mm512_loadu_pd(b + k), _mm512_loadu_pd(b + k + hn));
        _mm512_storeu_pd(d + k, _mm512_add_pd(_mm512_loadu_pd(d + k), p_re));
        _mm512_storeu_pd(d + k + hn, _mm512_add_pd(_mm512_loadu_pd(d + k + hn), p_im));
    }
}

}  // namespace ostrel

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "base/target_end.h"

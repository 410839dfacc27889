// The AVX2 forms of the solver arithmetic: the residue transforms, the sum
// of word products behind the table reductions, the tables themselves, the
// Garner step of the CRT rebuild, and the carry-free sums of the schoolbook
// Babai step. Integer work only; every result equals the scalar form's.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "keygen/solver.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.
#include "base/target_avx2_begin.h"

namespace ostrel {

namespace {

// Eight lanes of modp_montmul, modp_sum and modp_diff, each lane the scalar
// formula itself (correction by p selected from bit 31), so the lanes match
// the scalar results for every input word, reduced or not.

// d + p when bit 31 of d is set, as in the scalar helpers.
inline __m256i fix8(__m256i d, __m256i p) {
    return _mm256_add_epi32(d, _mm256_and_si256(p, _mm256_srai_epi32(d, 31)));
}

inline __m256i montmul8(__m256i a, __m256i b, __m256i p, __m256i pinv) {
    const __m256i m31 = _mm256_set1_epi32(0x7FFFFFFF);
    const __m256i z_even = _mm256_mul_epu32(a, b);
    const __m256i z_odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    // z*pinv mod 2^31 depends only on the low word of z.
    const __m256i w = _mm256_and_si256(_mm256_mullo_epi32(_mm256_mullo_epi32(a, b), pinv), m31);
    const __m256i w_even = _mm256_mul_epu32(w, p);
    const __m256i w_odd = _mm256_mul_epu32(_mm256_srli_epi64(w, 32), p);
    const __m256i r_even = _mm256_srli_epi64(_mm256_add_epi64(z_even, w_even), 31);
    const __m256i r_odd = _mm256_slli_epi64(_mm256_add_epi64(z_odd, w_odd), 1);
    const __m256i r = _mm256_blend_epi32(r_even, r_odd, 0xAA);
    return fix8(_mm256_sub_epi32(r, p), p);
}

inline __m256i sum8(__m256i a, __m256i b, __m256i p) {
    return fix8(_mm256_sub_epi32(_mm256_add_epi32(a, b), p), p);
}

inline __m256i diff8(__m256i a, __m256i b, __m256i p) {
    return fix8(_mm256_sub_epi32(a, b), p);
}

inline __m256i load8(const uint32_t* a) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
}
inline void store8(uint32_t* a, __m256i x) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a), x);
}

// Contiguous NTT and inverse NTT: layers with at least eight butterflies per
// block run eight at a time, the others as in the scalar code.
// Butterflies (x, y) -> (x + y*s, x - y*s) and their inverse
// (x, y) -> (x + y, (x - y)*s), eight at a time.
inline void fwd8(__m256i& x, __m256i& y, __m256i s, __m256i p, __m256i pinv) {
    const __m256i t = montmul8(y, s, p, pinv);
    y = diff8(x, t, p);
    x = sum8(x, t, p);
}
inline void inv8(__m256i& x, __m256i& y, __m256i s, __m256i p, __m256i pinv) {
    const __m256i d = diff8(x, y, p);
    x = sum8(x, y, p);
    y = montmul8(d, s, p, pinv);
}

// The last three layers of the forward transform (half-blocks of 4, 2 and 1
// words) and the first three of the inverse one gather the x and y words of
// several blocks into whole vectors with shuffles, and spread the twiddle
// of each block over its lanes.
template <bool inverse>
inline void small_layer(uint32_t* a, const uint32_t* tw, size_t blocks, size_t ht, __m256i p,
                        __m256i pinv) {
    const __m256i idx2 = _mm256_setr_epi32(0, 0, 2, 2, 1, 1, 3, 3);
    const __m256i idx1 = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    // Each step covers 16 words: two vectors.
    for (size_t u = 0; u < blocks; u += 16 / (2 * ht)) {
        uint32_t* r = a + u * 2 * ht;
        const __m256i v0 = load8(r);
        const __m256i v1 = load8(r + 8);
        __m256i x;
        __m256i y;
        __m256i s;
        if (ht == 4) {
            x = _mm256_permute2x128_si256(v0, v1, 0x20);
            y = _mm256_permute2x128_si256(v0, v1, 0x31);
            s = _mm256_setr_epi32(static_cast<int>(tw[u]), static_cast<int>(tw[u]),
                                  static_cast<int>(tw[u]), static_cast<int>(tw[u]),
                                  static_cast<int>(tw[u + 1]), static_cast<int>(tw[u + 1]),
                                  static_cast<int>(tw[u + 1]), static_cast<int>(tw[u + 1]));
        } else if (ht == 2) {
            x = _mm256_unpacklo_epi64(v0, v1);
            y = _mm256_unpackhi_epi64(v0, v1);
            const __m256i t4 =
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tw + u)));
            s = _mm256_permutevar8x32_epi32(t4, idx2);
        } else {
            x = _mm256_castps_si256(_mm256_shuffle_ps(
                _mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), _MM_SHUFFLE(2, 0, 2, 0)));
            y = _mm256_castps_si256(_mm256_shuffle_ps(
                _mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), _MM_SHUFFLE(3, 1, 3, 1)));
            s = _mm256_permutevar8x32_epi32(load8(tw + u), idx1);
        }
        if (inverse) {
            inv8(x, y, s, p, pinv);
        } else {
            fwd8(x, y, s, p, pinv);
        }
        if (ht == 4) {
            store8(r, _mm256_permute2x128_si256(x, y, 0x20));
            store8(r + 8, _mm256_permute2x128_si256(x, y, 0x31));
        } else if (ht == 2) {
            store8(r, _mm256_unpacklo_epi64(x, y));
            store8(r + 8, _mm256_unpackhi_epi64(x, y));
        } else {
            store8(r, _mm256_unpacklo_epi32(x, y));
            store8(r + 8, _mm256_unpackhi_epi32(x, y));
        }
    }
}

}  // namespace

// Contiguous NTT and inverse NTT, n >= 16.
void modp_NTT2_avx2(uint32_t* a, const uint32_t* gm, unsigned logn, uint32_t p, uint32_t pinv) {
    const size_t n = size_t{1} << logn;
    const __m256i vp = _mm256_set1_epi32(static_cast<int>(p));
    const __m256i vpinv = _mm256_set1_epi32(static_cast<int>(pinv));
    size_t t = n;
    for (size_t m = 1; m < n; m <<= 1) {
        const size_t ht = t >> 1;
        if (ht < 8) {
            small_layer<false>(a, gm + m, m, ht, vp, vpinv);
        } else {
            for (size_t u = 0; u < m; ++u) {
                const __m256i vs = _mm256_set1_epi32(static_cast<int>(gm[m + u]));
                uint32_t* r1 = a + u * t;
                uint32_t* r2 = r1 + ht;
                for (size_t v = 0; v < ht; v += 8) {
                    __m256i x = load8(r1 + v);
                    __m256i y = load8(r2 + v);
                    fwd8(x, y, vs, vp, vpinv);
                    store8(r1 + v, x);
                    store8(r2 + v, y);
                }
            }
        }
        t = ht;
    }
}

void modp_iNTT2_avx2(uint32_t* a, const uint32_t* igm, unsigned logn, uint32_t p, uint32_t pinv) {
    const size_t n = size_t{1} << logn;
    const __m256i vp = _mm256_set1_epi32(static_cast<int>(p));
    const __m256i vpinv = _mm256_set1_epi32(static_cast<int>(pinv));
    size_t t = 1;
    for (size_t m = n; m > 1; m >>= 1) {
        const size_t hm = m >> 1;
        const size_t dt = t << 1;
        if (t < 8) {
            small_layer<true>(a, igm + hm, hm, t, vp, vpinv);
        } else {
            for (size_t u = 0; u < hm; ++u) {
                const __m256i vs = _mm256_set1_epi32(static_cast<int>(igm[hm + u]));
                uint32_t* r1 = a + u * dt;
                uint32_t* r2 = r1 + t;
                for (size_t v = 0; v < t; v += 8) {
                    __m256i x = load8(r1 + v);
                    __m256i y = load8(r2 + v);
                    inv8(x, y, vs, vp, vpinv);
                    store8(r1 + v, x);
                    store8(r2 + v, y);
                }
            }
        }
        t = dt;
    }
    const __m256i ni = _mm256_set1_epi32(static_cast<int>(uint32_t{1} << (31 - logn)));
    for (size_t i = 0; i < n; i += 8) store8(a + i, montmul8(load8(a + i), ni, vp, vpinv));
}

// Sum of d[i]*mw[i] for i < len (a multiple of 4), exactly: four 64-bit
// products per step, their low and high 32-bit halves summed apart.
unsigned __int128 zint_word_product_sum_avx2(const uint32_t* d, size_t len, const uint32_t* mw) {
    const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF);
    __m256i acc_lo = _mm256_setzero_si256();
    __m256i acc_hi = _mm256_setzero_si256();
    for (size_t i = 0; i < len; i += 4) {
        const __m256i x =
            _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)));
        const __m256i m =
            _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mw + i)));
        const __m256i z = _mm256_mul_epu32(x, m);
        acc_lo = _mm256_add_epi64(acc_lo, _mm256_and_si256(z, low));
        acc_hi = _mm256_add_epi64(acc_hi, _mm256_srli_epi64(z, 32));
    }
    alignas(32) uint64_t l[4];
    alignas(32) uint64_t h[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), acc_lo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(h), acc_hi);
    const unsigned __int128 sl = static_cast<unsigned __int128>(l[0]) + l[1] + l[2] + l[3];
    const unsigned __int128 sh = static_cast<unsigned __int128>(h[0]) + h[1] + h[2] + h[3];
    return sl + (sh << 32);
}

// The carry-free sums of poly_sub_scaled, four words of every row per step
// held in registers.
void poly_row_sums_avx2(uint64_t* lo, uint64_t* hi, const uint32_t* const* rows, const uint64_t* fl,
                        const uint64_t* fh, size_t n, size_t wpad) {
    size_t j = 0;
    for (; j + 8 <= wpad; j += 8) {
        __m256i l0 = _mm256_setzero_si256();
        __m256i l1 = _mm256_setzero_si256();
        __m256i h0 = _mm256_setzero_si256();
        __m256i h1 = _mm256_setzero_si256();
        for (size_t u = 0; u < n; ++u) {
            const __m256i ml = _mm256_set1_epi64x(static_cast<int64_t>(fl[u]));
            const __m256i mh = _mm256_set1_epi64x(static_cast<int64_t>(fh[u]));
            const uint32_t* r = rows[u] + j;
            const __m256i y0 =
                _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)));
            const __m256i y1 =
                _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 4)));
            l0 = _mm256_add_epi64(l0, _mm256_mul_epu32(y0, ml));
            l1 = _mm256_add_epi64(l1, _mm256_mul_epu32(y1, ml));
            h0 = _mm256_add_epi64(h0, _mm256_mul_epu32(y0, mh));
            h1 = _mm256_add_epi64(h1, _mm256_mul_epu32(y1, mh));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + j), l0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + j + 4), l1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + j), h0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + j + 4), h1);
    }
    for (; j < wpad; j += 4) {
        __m256i l0 = _mm256_setzero_si256();
        __m256i h0 = _mm256_setzero_si256();
        for (size_t u = 0; u < n; ++u) {
            const __m256i y0 = _mm256_cvtepu32_epi64(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[u] + j)));
            l0 = _mm256_add_epi64(
                l0, _mm256_mul_epu32(y0, _mm256_set1_epi64x(static_cast<int64_t>(fl[u]))));
            h0 = _mm256_add_epi64(
                h0, _mm256_mul_epu32(y0, _mm256_set1_epi64x(static_cast<int64_t>(fh[u]))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + j), l0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + j), h0);
    }
}

// Entries from 16 on of zint_mod_table, eight per step:
// mw[i + j] = mw[i - 8 + j]*2^(31*8) mod p, the factor applied as a
// Montgomery product by mw[9] = 2^(31*9) mod p.
void zint_mod_table_tail_avx2(uint32_t* mw, size_t len, uint32_t p, uint32_t pinv) {
    const __m256i vp = _mm256_set1_epi32(static_cast<int>(p));
    const __m256i vpinv = _mm256_set1_epi32(static_cast<int>(pinv));
    const __m256i c = _mm256_set1_epi32(static_cast<int>(mw[9]));
    size_t i = 16;
    for (; i + 8 <= len; i += 8) store8(mw + i, montmul8(load8(mw + i - 8), c, vp, vpinv));
    for (; i < len; ++i) mw[i] = modp_montmul(mw[i - 4], mw[5], p, pinv);
}

// The Garner step on four integers held lane by lane, one 64-bit lane each:
// the table reduction as exact sums of products (low and high halves
// apart), the per-integer factors in scalar code, then four carry chains
// side by side for x + tmp*factor.
void zint_crt_step_x4_avx2(uint32_t* x, size_t u, const uint32_t* mw, const uint32_t* tmp,
                           uint32_t p, uint32_t pinv, uint32_t R2, uint32_t s) {
    const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF);
    const __m256i m31 = _mm256_set1_epi64x(0x7FFFFFFF);
    __m256i acc_lo = _mm256_setzero_si256();
    __m256i acc_hi = _mm256_setzero_si256();
    for (size_t i = 0; i < u; ++i) {
        const __m256i w =
            _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 4 * i)));
        const __m256i z = _mm256_mul_epu32(w, _mm256_set1_epi64x(mw[i]));
        acc_lo = _mm256_add_epi64(acc_lo, _mm256_and_si256(z, low));
        acc_hi = _mm256_add_epi64(acc_hi, _mm256_srli_epi64(z, 32));
    }
    alignas(32) uint64_t l[4];
    alignas(32) uint64_t h[4];
    alignas(32) uint64_t r[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), acc_lo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(h), acc_hi);
    for (size_t j = 0; j < 4; ++j) {
        const unsigned __int128 a =
            static_cast<unsigned __int128>(l[j]) + (static_cast<unsigned __int128>(h[j]) << 32);
        const uint32_t xq = zint_reduce_product_sum(a, p, pinv, R2);
        r[j] = modp_montmul(s, modp_diff(x[4 * u + j], xq, p), p, pinv);
    }
    const __m256i xr = _mm256_load_si256(reinterpret_cast<const __m256i*>(r));
    __m256i c = _mm256_setzero_si256();
    for (size_t i = 0; i < u; ++i) {
        __m128i* wp = reinterpret_cast<__m128i*>(x + 4 * i);
        const __m256i w = _mm256_cvtepu32_epi64(_mm_loadu_si128(wp));
        const __m256i z = _mm256_add_epi64(
            _mm256_add_epi64(w, _mm256_mul_epu32(_mm256_set1_epi64x(tmp[i]), xr)), c);
        c = _mm256_srli_epi64(z, 31);
        // The low words of the four lanes, packed.
        const __m256i lw = _mm256_permutevar8x32_epi32(_mm256_and_si256(z, m31),
                                                       _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
        _mm_storeu_si128(wp, _mm256_castsi256_si128(lw));
    }
    const __m256i cw = _mm256_permutevar8x32_epi32(c, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x + 4 * u), _mm256_castsi256_si128(cw));
}

}  // namespace ostrel

#include "base/target_end.h"

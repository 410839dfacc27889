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
#include <cstddef>

#include "poly/poly.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define OSTREL_MQ_AVX2 1
#else
#define OSTREL_MQ_AVX2 0
#endif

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

#if OSTREL_MQ_AVX2

// Twiddles are recomputed here at compile time rather than read from GMb and
// iGMb, so that the lane tables below can be constexpr; the equality test
// against the scalar transform (which reads GMb and iGMb) covers both.
constexpr uint32_t pow_mod_q(uint32_t b, uint32_t e) {
    uint32_t r = 1;
    for (; e != 0; e >>= 1) {
        if (e & 1) r = r * b % Q;
        b = b * b % Q;
    }
    return r;
}

constexpr uint32_t rev10(uint32_t i) {
    uint32_t r = 0;
    for (unsigned k = 0; k < 10; ++k) r |= ((i >> k) & 1) << (9 - k);
    return r;
}

// root^rev10(i) * 2^16 mod Q: 7 for the forward transform, 8778 = 1/7 for the
// inverse.
constexpr uint16_t twiddle(uint32_t root, uint32_t i) {
    return static_cast<uint16_t>(pow_mod_q(root, rev10(i)) * MQ_R % Q);
}

// A twiddle s and s * (-1/Q) mod 2^16, which the vector product needs.
struct lane_twiddles {
    uint16_t s[16];
    uint16_t sq[16];
};

// Narrow-stage twiddles: for group g, the stage with 2^L sub-blocks per block
// (L = 0..3) and sub-block k, lane b holds the twiddle of block 16g + b:
// entry m + 2^L * (16g + b) + k of the table, m = 64 * 2^L. Stored at index
// 2^L - 1 + k, so 15 vectors per group.
struct narrow_table {
    lane_twiddles t[4][15];
};

constexpr narrow_table make_narrow(uint32_t root) {
    narrow_table nt{};
    for (uint32_t g = 0; g < 4; ++g) {
        for (uint32_t L = 0; L < 4; ++L) {
            const uint32_t subs = 1u << L;
            for (uint32_t k = 0; k < subs; ++k) {
                lane_twiddles& lt = nt.t[g][subs - 1 + k];
                for (uint32_t b = 0; b < 16; ++b) {
                    const uint16_t s = twiddle(root, 64 * subs + subs * (16 * g + b) + k);
                    lt.s[b] = s;
                    lt.sq[b] = static_cast<uint16_t>(s * MQ_Q0I);
                }
            }
        }
    }
    return nt;
}

constexpr narrow_table NARROW_FWD = make_narrow(7);
constexpr narrow_table NARROW_INV = make_narrow(8778);

static_assert(twiddle(7, 0) == MQ_R && twiddle(7, 1) == 7888 && twiddle(7, 2) == 11060 &&
              twiddle(7, 3) == 11208);
static_assert(twiddle(8778, 1) == 4401 && twiddle(8778, 2) == 1081 && twiddle(8778, 3) == 1229);

#define OSTREL_AVX2 __attribute__((target("avx2")))

OSTREL_AVX2 inline __m256i load16(const uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

OSTREL_AVX2 inline void store16(uint16_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// (x + y) mod Q and (x - y) mod Q for x, y in [0, Q): the unsigned minimum
// picks the one of d, d -/+ Q that did not wrap.
OSTREL_AVX2 inline __m256i add_q(__m256i x, __m256i y) {
    const __m256i d = _mm256_add_epi16(x, y);
    return _mm256_min_epu16(d, _mm256_sub_epi16(d, _mm256_set1_epi16(Q)));
}

OSTREL_AVX2 inline __m256i sub_q(__m256i x, __m256i y) {
    const __m256i d = _mm256_sub_epi16(x, y);
    return _mm256_min_epu16(d, _mm256_add_epi16(d, _mm256_set1_epi16(Q)));
}

// x * s / 2^16 mod Q, sq = s * (-1/Q) mod 2^16: the scalar Montgomery product
// split into 16-bit halves. With x*s = hi*2^16 + lo and m = lo * (-1/Q) mod
// 2^16, lo + (m*Q mod 2^16) is 0 or 2^16, and it is 2^16 exactly when m != 0.
OSTREL_AVX2 inline __m256i mont(__m256i x, __m256i s, __m256i sq) {
    const __m256i q = _mm256_set1_epi16(Q);
    const __m256i hi = _mm256_mulhi_epu16(x, s);
    const __m256i m = _mm256_mullo_epi16(x, sq);
    const __m256i t = _mm256_mulhi_epu16(m, q);
    const __m256i carry =
        _mm256_add_epi16(_mm256_cmpeq_epi16(m, _mm256_setzero_si256()), _mm256_set1_epi16(1));
    const __m256i z = _mm256_add_epi16(_mm256_add_epi16(hi, t), carry);  // < 2Q
    return _mm256_min_epu16(z, _mm256_sub_epi16(z, q));
}

OSTREL_AVX2 inline __m256i mont_lanes(__m256i x, const lane_twiddles& lt) {
    return mont(x, load16(lt.s), load16(lt.sq));
}

// Row r of the 16 x 16 block becomes column r.
OSTREL_AVX2 void transpose16(__m256i r[16]) {
    __m256i t[16], u[16];
    for (int i = 0; i < 8; ++i) {
        t[2 * i] = _mm256_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
    }
    // u[4q + c]: rows 4q..4q+3, column pairs (2c, 2c+1) | (2c+8, 2c+9).
    for (int q = 0; q < 4; ++q) {
        const __m256i* p = t + 4 * q;
        u[4 * q + 0] = _mm256_unpacklo_epi32(p[0], p[2]);
        u[4 * q + 1] = _mm256_unpackhi_epi32(p[0], p[2]);
        u[4 * q + 2] = _mm256_unpacklo_epi32(p[1], p[3]);
        u[4 * q + 3] = _mm256_unpackhi_epi32(p[1], p[3]);
    }
    // t[8h + k]: rows 8h..8h+7 of column k | of column k + 8.
    for (int h = 0; h < 2; ++h) {
        const __m256i* p = u + 8 * h;
        for (int c = 0; c < 4; ++c) {
            t[8 * h + 2 * c] = _mm256_unpacklo_epi64(p[c], p[c + 4]);
            t[8 * h + 2 * c + 1] = _mm256_unpackhi_epi64(p[c], p[c + 4]);
        }
    }
    for (int k = 0; k < 8; ++k) {
        r[k] = _mm256_permute2x128_si256(t[k], t[8 + k], 0x20);
        r[k + 8] = _mm256_permute2x128_si256(t[k], t[8 + k], 0x31);
    }
}

OSTREL_AVX2 void ntt_avx2(uint16_t* a) {
    size_t t = N;
    for (size_t m = 1; m < 64; m <<= 1) {
        const size_t ht = t >> 1;
        for (size_t i = 0, j1 = 0; i < m; i++, j1 += t) {
            const __m256i s = _mm256_set1_epi16(static_cast<short>(GMb[m + i]));
            const __m256i sq = _mm256_set1_epi16(static_cast<short>(GMb[m + i] * MQ_Q0I));
            for (size_t j = j1; j < j1 + ht; j += 16) {
                const __m256i u = load16(a + j);
                const __m256i v = mont(load16(a + j + ht), s, sq);
                store16(a + j, add_q(u, v));
                store16(a + j + ht, sub_q(u, v));
            }
        }
        t = ht;
    }
    for (size_t g = 0; g < 4; ++g) {
        uint16_t* base = a + 256 * g;
        __m256i r[16];
        for (int k = 0; k < 16; ++k) r[k] = load16(base + 16 * k);
        transpose16(r);
        // Now r[e] lane b is entry e of block 16g + b.
        for (unsigned L = 0; L < 4; ++L) {
            const unsigned ht = 8u >> L;
            for (unsigned e = 0; e < 16; ++e) {
                if (e & ht) continue;
                const lane_twiddles& lt = NARROW_FWD.t[g][(1u << L) - 1 + e / (2 * ht)];
                const __m256i u = r[e];
                const __m256i v = mont_lanes(r[e + ht], lt);
                r[e] = add_q(u, v);
                r[e + ht] = sub_q(u, v);
            }
        }
        for (int e = 0; e < 16; ++e) store16(base + 16 * e, r[e]);
    }
}

OSTREL_AVX2 void intt_avx2(uint16_t* a) {
    for (size_t g = 0; g < 4; ++g) {
        uint16_t* base = a + 256 * g;
        __m256i r[16];
        for (int e = 0; e < 16; ++e) r[e] = load16(base + 16 * e);
        for (unsigned L = 4; L-- > 0;) {
            const unsigned t = 8u >> L;
            for (unsigned e = 0; e < 16; ++e) {
                if (e & t) continue;
                const lane_twiddles& lt = NARROW_INV.t[g][(1u << L) - 1 + e / (2 * t)];
                const __m256i u = r[e];
                const __m256i v = r[e + t];
                r[e] = add_q(u, v);
                r[e + t] = mont_lanes(sub_q(u, v), lt);
            }
        }
        transpose16(r);
        for (int k = 0; k < 16; ++k) store16(base + 16 * k, r[k]);
    }
    size_t t = 16;
    for (size_t m = 64; m > 1; m >>= 1) {
        const size_t hm = m >> 1;
        const size_t dt = t << 1;
        for (size_t i = 0, j1 = 0; i < hm; i++, j1 += dt) {
            const __m256i s = _mm256_set1_epi16(static_cast<short>(iGMb[hm + i]));
            const __m256i sq = _mm256_set1_epi16(static_cast<short>(iGMb[hm + i] * MQ_Q0I));
            for (size_t j = j1; j < j1 + t; j += 16) {
                const __m256i u = load16(a + j);
                const __m256i v = load16(a + j + t);
                store16(a + j, add_q(u, v));
                store16(a + j + t, mont(sub_q(u, v), s, sq));
            }
        }
        t = dt;
    }
    // 1/N as a Montgomery factor: R / N = 64.
    const __m256i ni = _mm256_set1_epi16(64);
    const __m256i niq = _mm256_set1_epi16(static_cast<short>(64 * MQ_Q0I));
    for (size_t k = 0; k < N; k += 16) store16(a + k, mont(load16(a + k), ni, niq));
}

OSTREL_AVX2 void mul_avx2(uint16_t* a, const uint16_t* b) {
    const __m256i q0i = _mm256_set1_epi16(static_cast<short>(MQ_Q0I));
    const __m256i r2 = _mm256_set1_epi16(static_cast<short>(MQ_R2));
    const __m256i r2q = _mm256_set1_epi16(static_cast<short>(MQ_R2 * MQ_Q0I));
    for (size_t k = 0; k < N; k += 16) {
        const __m256i y = load16(b + k);
        const __m256i p = mont(load16(a + k), y, _mm256_mullo_epi16(y, q0i));
        store16(a + k, mont(p, r2, r2q));
    }
}

bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Zero before dynamic initialisation, so an early caller takes the scalar
// path, which gives the same values.
bool avx2_on = cpu_has_avx2();
#else
bool avx2_on = false;
#endif

}  // namespace

bool mq_use_simd(bool enable) {
#if OSTREL_MQ_AVX2
    avx2_on = enable && cpu_has_avx2();
#else
    (void)enable;
#endif
    return avx2_on;
}

void mq_ntt_slots(modq_poly& a) {
#if OSTREL_MQ_AVX2
    if (avx2_on) {
        ntt_avx2(a.data());
        return;
    }
#endif
    mq_NTT(a.data(), LOGN);
    transpose_groups(a.data());
}

void mq_intt_slots(modq_poly& a) {
#if OSTREL_MQ_AVX2
    if (avx2_on) {
        intt_avx2(a.data());
        return;
    }
#endif
    transpose_groups(a.data());
    mq_iNTT(a.data(), LOGN);
}

void mq_mul_slots(modq_poly& a, const modq_poly& b) {
#if OSTREL_MQ_AVX2
    if (avx2_on) {
        mul_avx2(a.data(), b.data());
        return;
    }
#endif
    for (size_t k = 0; k < N; ++k) {
        a[k] = static_cast<uint16_t>(mq_montymul(mq_montymul(a[k], b[k]), MQ_R2));
    }
}

}  // namespace ostrel

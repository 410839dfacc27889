// The AVX2 form of the slot-order transforms and products of
// poly/mq_slots.cpp: 16 lanes of signed 16-bit residues, reduced only where
// the bounds below require it; every operation still ends in [0, Q), so the
// values are the scalar ones exactly.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "poly/modq.h"
#include "poly/poly_simd.h"

// Every function below is compiled for AVX2; the headers above keep the baseline.
#include "base/target_avx2_begin.h"

namespace ostrel {

namespace {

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

// The vector path works on signed 16-bit residues and reduces only where
// the bounds below require it; every transform still ends in [0, Q), so
// both paths give the same values. Q * QINV = 1 mod 2^16.
constexpr uint16_t QINV = 53249;
static_assert(static_cast<uint16_t>(Q * QINV) == 1);

// A residue in [0, Q) as the one in [-(Q-1)/2, (Q-1)/2].
constexpr int16_t centred(uint32_t v) {
    return static_cast<int16_t>(v > Q / 2 ? static_cast<int32_t>(v) - static_cast<int32_t>(Q)
                                          : static_cast<int32_t>(v));
}

// A twiddle s, centred, and s / Q mod 2^16, which the vector product needs.
struct lane_twiddles {
    int16_t s[16];
    int16_t sqi[16];
};

constexpr int16_t times_qinv(int16_t s) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(uint32_t{static_cast<uint16_t>(s)} * uint32_t{QINV}));
}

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
                    const int16_t s = centred(twiddle(root, 64 * subs + subs * (16 * g + b) + k));
                    lt.s[b] = s;
                    lt.sqi[b] = times_qinv(s);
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

inline __m256i load16(const uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void store16(uint16_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// x * s / 2^16 modulo Q (signed Montgomery product) for any 16-bit x and
// |s| <= (Q-1)/2: with m = x * (s / Q) mod 2^16, x*s - m*Q is a multiple of
// 2^16, so the difference of the two high halves is exact, and its magnitude
// is at most |x*s| / 2^16 + Q/2 + 1 < 9218.
inline __m256i mont(__m256i x, __m256i s, __m256i sqi) {
    const __m256i m = _mm256_mullo_epi16(x, sqi);
    return _mm256_sub_epi16(_mm256_mulhi_epi16(x, s),
                            _mm256_mulhi_epi16(m, _mm256_set1_epi16(static_cast<short>(Q))));
}

// Q in every lane, hidden from the optimiser: otherwise it turns each
// product by Q into three shifts and two additions.
inline __m256i opaque_q() {
    __m256i q = _mm256_set1_epi16(static_cast<short>(Q));
    asm("" : "+x"(q));
    return q;
}

// Any 16-bit x to a residue in [-6145, 6145]: x - Q * round(x * 5461 / 2^26).
inline __m256i reduce(__m256i x) {
    __m256i t = _mm256_mulhi_epi16(x, _mm256_set1_epi16(5461));
    t = _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(512)), 10);
    return _mm256_sub_epi16(x, _mm256_mullo_epi16(t, opaque_q()));
}

// |x| < Q to [0, Q).
inline __m256i to_unsigned(__m256i x) {
    return _mm256_add_epi16(
        x, _mm256_and_si256(_mm256_srai_epi16(x, 15), _mm256_set1_epi16(static_cast<short>(Q))));
}

inline __m256i lanes(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Butterflies. Forward (a, b) -> (a + b*s, a - b*s): each output grows by at
// most 9218. Inverse (a, b) -> (reduce(a + b), (a - b)*s): outputs within
// 9218 when both inputs are within 16383.
inline void fwd(__m256i& a, __m256i& b, __m256i s, __m256i sqi) {
    const __m256i v = mont(b, s, sqi);
    b = _mm256_sub_epi16(a, v);
    a = _mm256_add_epi16(a, v);
}

inline void inv(__m256i& a, __m256i& b, __m256i s, __m256i sqi) {
    const __m256i d = _mm256_sub_epi16(a, b);
    a = reduce(_mm256_add_epi16(a, b));
    b = mont(d, s, sqi);
}

inline __m256i twiddle_s(uint16_t t) {
    return _mm256_set1_epi16(centred(t));
}

inline __m256i twiddle_sqi(uint16_t t) {
    return _mm256_set1_epi16(times_qinv(centred(t)));
}

// Row r of the 16 x 16 block becomes column r.
void transpose16(__m256i r[16]) {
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

}  // namespace

void mq_ntt_slots_avx2(uint16_t* a) {
    // The six wide stages, two per pass: stage m pairs entries ht = 512/m
    // apart with twiddle m + i per block, stage 2m pairs them ht/2 apart.
    // Inputs in [0, Q) grow to at most 12288 + 2 * 9218 < 2^15 over two
    // stages, later inputs (reduced to 6145) to 24581.
    for (size_t m = 1; m < 64; m <<= 2) {
        const size_t ht = 512 / m, qt = ht / 2;
        for (size_t i = 0; i < m; ++i) {
            const __m256i s1 = twiddle_s(GMb[m + i]), q1 = twiddle_sqi(GMb[m + i]);
            const __m256i s2 = twiddle_s(GMb[2 * m + 2 * i]);
            const __m256i q2 = twiddle_sqi(GMb[2 * m + 2 * i]);
            const __m256i s3 = twiddle_s(GMb[2 * m + 2 * i + 1]);
            const __m256i q3 = twiddle_sqi(GMb[2 * m + 2 * i + 1]);
            for (size_t j = 2 * ht * i; j < 2 * ht * i + qt; j += 16) {
                __m256i x0 = load16(a + j), x1 = load16(a + j + qt);
                __m256i x2 = load16(a + j + ht), x3 = load16(a + j + ht + qt);
                fwd(x0, x2, s1, q1);
                fwd(x1, x3, s1, q1);
                fwd(x0, x1, s2, q2);
                fwd(x2, x3, s3, q3);
                store16(a + j, reduce(x0));
                store16(a + j + qt, reduce(x1));
                store16(a + j + ht, reduce(x2));
                store16(a + j + ht + qt, reduce(x3));
            }
        }
    }
    for (size_t g = 0; g < 4; ++g) {
        uint16_t* base = a + 256 * g;
        __m256i r[16];
        for (int k = 0; k < 16; ++k) r[k] = load16(base + 16 * k);
        transpose16(r);
        // Now r[e] lane b is entry e of block 16g + b.
        // Unrolled, so that r stays in registers.
#pragma GCC unroll 4
        for (unsigned L = 0; L < 4; ++L) {
            const unsigned ht = 8u >> L;
#pragma GCC unroll 16
            for (unsigned e = 0; e < 16; ++e) {
                if (e & ht) continue;
                const lane_twiddles& lt = NARROW_FWD.t[g][(1u << L) - 1 + e / (2 * ht)];
                fwd(r[e], r[e + ht], lanes(lt.s), lanes(lt.sqi));
            }
            if (L == 1) {
                for (auto& v : r) v = reduce(v);
            }
        }
        for (int e = 0; e < 16; ++e) store16(base + 16 * e, to_unsigned(reduce(r[e])));
    }
}

void mq_intt_slots_avx2(uint16_t* a) {
    for (size_t g = 0; g < 4; ++g) {
        uint16_t* base = a + 256 * g;
        __m256i r[16];
        for (int e = 0; e < 16; ++e) r[e] = load16(base + 16 * e);
#pragma GCC unroll 4
        for (unsigned L = 4; L-- > 0;) {
            const unsigned t = 8u >> L;
#pragma GCC unroll 16
            for (unsigned e = 0; e < 16; ++e) {
                if (e & t) continue;
                const lane_twiddles& lt = NARROW_INV.t[g][(1u << L) - 1 + e / (2 * t)];
                inv(r[e], r[e + t], lanes(lt.s), lanes(lt.sqi));
            }
        }
        transpose16(r);
        for (int k = 0; k < 16; ++k) store16(base + 16 * k, r[k]);
    }
    // The six wide stages, two per pass: distances t and 2t, first with
    // twiddle hm + 2i and hm + 2i + 1 (hm = 512 / t), then with hm/2 + i.
    const __m256i ni = _mm256_set1_epi16(64), niq = _mm256_set1_epi16(times_qinv(64));
    for (size_t t = 16; t < 1024; t <<= 2) {
        const size_t hm = 512 / t;
        for (size_t i = 0; i < hm / 2; ++i) {
            const __m256i s1 = twiddle_s(iGMb[hm + 2 * i]), q1 = twiddle_sqi(iGMb[hm + 2 * i]);
            const __m256i s2 = twiddle_s(iGMb[hm + 2 * i + 1]);
            const __m256i q2 = twiddle_sqi(iGMb[hm + 2 * i + 1]);
            const __m256i s3 = twiddle_s(iGMb[hm / 2 + i]), q3 = twiddle_sqi(iGMb[hm / 2 + i]);
            for (size_t j = 4 * t * i; j < 4 * t * i + t; j += 16) {
                __m256i x0 = load16(a + j), x1 = load16(a + j + t);
                __m256i x2 = load16(a + j + 2 * t), x3 = load16(a + j + 3 * t);
                inv(x0, x1, s1, q1);
                inv(x2, x3, s2, q2);
                inv(x0, x2, s3, q3);
                inv(x1, x3, s3, q3);
                if (t == 256) {
                    // 1/N as a Montgomery factor (R / N = 64), then [0, Q).
                    x0 = to_unsigned(mont(x0, ni, niq));
                    x1 = to_unsigned(mont(x1, ni, niq));
                    x2 = to_unsigned(mont(x2, ni, niq));
                    x3 = to_unsigned(mont(x3, ni, niq));
                }
                store16(a + j, x0);
                store16(a + j + t, x1);
                store16(a + j + 2 * t, x2);
                store16(a + j + 3 * t, x3);
            }
        }
    }
}

// a * b mod Q for a, b in [0, Q): (a*b / R) * R^2 / R. The first product is
// within 12288^2 / 2^16 + 6145 < 8450, the second (R^2 mod Q centred to
// -1337) within 6317.
void mq_mul_slots_avx2(uint16_t* a, const uint16_t* b) {
    const __m256i qinv = _mm256_set1_epi16(static_cast<short>(QINV));
    const __m256i r2 = twiddle_s(MQ_R2), r2q = twiddle_sqi(MQ_R2);
    for (size_t k = 0; k < N; k += 16) {
        const __m256i y = load16(b + k);
        const __m256i p = mont(load16(a + k), y, _mm256_mullo_epi16(y, qinv));
        store16(a + k, to_unsigned(mont(p, r2, r2q)));
    }
}

}  // namespace ostrel

#include "base/target_end.h"

// Binary extended GCD on big integers (31-bit words), used at the bottom of
// the NTRU solver to solve x*u - y*v = 1 for the two resultants.
//
// The GCD runs a fixed number of outer iterations. Each one decides 31
// binary-GCD steps from the low word and a two-word approximation of the top
// of the running values a and b, collects them as a 2x2 matrix of signed
// factors, and then applies the matrix to (a, b) exactly and to the Bezout
// coefficients modulo y and x. No branch or memory index depends on the data.
#include <cstring>

#include "base/cpu.h"
#include "keygen/keygen.h"
#include "keygen/solver.h"

namespace ostrel {

void zint_cond_negate(uint32_t* a, size_t len, uint32_t ctl) {
    // -a = ~a + 1, done as XOR with a mask and a running carry.
    uint32_t c = ctl;
    uint32_t m = (0u - ctl) >> 1;
    for (size_t i = 0; i < len; ++i) {
        uint32_t w = (a[i] ^ m) + c;
        a[i] = w & 0x7FFFFFFF;
        c = w >> 31;
    }
}

namespace {

// (a, b) <- ((a*xa + b*xb + m*fa) / 2^31, (a*ya + b*yb + m*fb) / 2^31), word
// by word, with the top words left holding the signed carries ca, cb (which
// are returned). Products are formed modulo 2^64 with unsigned words and
// signed factors; the carries are the arithmetic right shifts of the running
// sums. The caller makes the low 31 bits of both full sums zero, so word i
// lands at i - 1. Without m (the plain reduction) its terms are absent.
template <bool WITH_M>
void combine_shift31(uint32_t* a, uint32_t* b, const uint32_t* m, size_t len, int64_t xa,
                     int64_t xb, int64_t ya, int64_t yb, uint32_t fa, uint32_t fb, int64_t& ca,
                     int64_t& cb) {
    ca = 0;
    cb = 0;
    const uint64_t uxa = static_cast<uint64_t>(xa);
    const uint64_t uxb = static_cast<uint64_t>(xb);
    const uint64_t uya = static_cast<uint64_t>(ya);
    const uint64_t uyb = static_cast<uint64_t>(yb);
    for (size_t i = 0; i < len; ++i) {
        const uint64_t wa = a[i];
        const uint64_t wb = b[i];
        uint64_t za = wa * uxa + wb * uxb;
        uint64_t zb = wa * uya + wb * uyb;
        if constexpr (WITH_M) {
            const uint64_t wm = m[i];
            za += wm * fa;
            zb += wm * fb;
        }
        za += static_cast<uint64_t>(ca);
        zb += static_cast<uint64_t>(cb);
        if (i > 0) {
            a[i - 1] = static_cast<uint32_t>(za) & 0x7FFFFFFF;
            b[i - 1] = static_cast<uint32_t>(zb) & 0x7FFFFFFF;
        }
        ca = static_cast<int64_t>(za) >> 31;
        cb = static_cast<int64_t>(zb) >> 31;
    }
    a[len - 1] = static_cast<uint32_t>(ca);
    b[len - 1] = static_cast<uint32_t>(cb);
}

}  // namespace

uint32_t zint_co_reduce_plain(uint32_t* a, uint32_t* b, size_t len, int64_t xa, int64_t xb,
                              int64_t ya, int64_t yb) {
    if (len == 0) return 0;
    int64_t ca, cb;
    combine_shift31<false>(a, b, nullptr, len, xa, xb, ya, yb, 0, 0, ca, cb);
    uint32_t na = static_cast<uint32_t>(static_cast<uint64_t>(ca) >> 63);
    uint32_t nb = static_cast<uint32_t>(static_cast<uint64_t>(cb) >> 63);
    zint_cond_negate(a, len, na);
    zint_cond_negate(b, len, nb);
    return na | (nb << 1);
}

void zint_mod_correct(uint32_t* a, size_t len, const uint32_t* m, uint32_t neg) {
    // Borrow of a - m: 1 when a < m.
    uint32_t c = 0;
    for (size_t i = 0; i < len; ++i) c = (a[i] - m[i] - c) >> 31;
    // neg = 1: subtract ~m with carry-in 1, i.e. add m. neg = 0: subtract m,
    // or subtract 0 when a < m.
    uint32_t xm = (0u - neg) >> 1;
    uint32_t ym = 0u - (neg | (c ^ 1));
    c = neg;
    for (size_t i = 0; i < len; ++i) {
        uint32_t mw = (m[i] ^ xm) & ym;
        uint32_t w = a[i] - mw - c;
        a[i] = w & 0x7FFFFFFF;
        c = w >> 31;
    }
}

void zint_co_reduce_mod(uint32_t* a, uint32_t* b, const uint32_t* m, size_t len, uint32_t m0i,
                        int64_t xa, int64_t xb, int64_t ya, int64_t yb) {
    if (len == 0) return;
    // fa, fb: multiples of m that make the low 31 bits of each combination
    // vanish, so that the division by 2^31 is exact (Montgomery reduction).
    uint32_t fa =
        ((a[0] * static_cast<uint32_t>(xa) + b[0] * static_cast<uint32_t>(xb)) * m0i) & 0x7FFFFFFF;
    uint32_t fb =
        ((a[0] * static_cast<uint32_t>(ya) + b[0] * static_cast<uint32_t>(yb)) * m0i) & 0x7FFFFFFF;
    int64_t ca, cb;
    combine_shift31<true>(a, b, m, len, xa, xb, ya, yb, fa, fb, ca, cb);
    // Both quotients lie in [-m, 2m); one correction brings them into [0, m).
    zint_mod_correct(a, len, m, static_cast<uint32_t>(static_cast<uint64_t>(ca) >> 63));
    zint_mod_correct(b, len, m, static_cast<uint32_t>(static_cast<uint64_t>(cb) >> 63));
}

namespace {

// The Bezout coefficients modulo x and y are kept in limbs of 62 bits (two
// 31-bit words each), which halves the passes of their updates. One limb more
// than the words need gives the headroom of the intermediate range (-m, 2m).
constexpr uint64_t M31 = 0x7FFFFFFF;
constexpr uint64_t M62 = (uint64_t{1} << 62) - 1;
constexpr size_t BEZOUT_MAX_LIMBS = ZINT_TOP_LIMBS_MAX;

inline size_t limbs_for(size_t len) {
    return len / 2 + 1;
}

void to_limbs(uint64_t* d, size_t L, const uint32_t* w, size_t len) {
    for (size_t i = 0; i < L; ++i) {
        const uint64_t lo = (2 * i < len) ? w[2 * i] : 0;
        const uint64_t hi = (2 * i + 1 < len) ? w[2 * i + 1] : 0;
        d[i] = lo | (hi << 31);
    }
}

void from_limbs(uint32_t* w, size_t len, const uint64_t* d) {
    for (size_t i = 0; i < len; ++i) {
        w[i] = static_cast<uint32_t>((i & 1) ? (d[i / 2] >> 31) : d[i / 2]) & 0x7FFFFFFF;
    }
}

// zint_mod_correct on limbs.
void mod_correct_limbs(uint64_t* a, size_t L, const uint64_t* m, uint64_t neg) {
    uint64_t c = 0;
    for (size_t i = 0; i < L; ++i) c = (a[i] - m[i] - c) >> 63;
    const uint64_t xm = (0 - neg) & M62;
    const uint64_t ym = 0 - (neg | (c ^ 1));
    c = neg;
    for (size_t i = 0; i < L; ++i) {
        const uint64_t mw = (m[i] ^ xm) & ym;
        const uint64_t w = a[i] - mw - c;
        a[i] = w & M62;
        c = w >> 63;
    }
}

// The limb form of combine_shift31: (a, b) <- ((a*xa + b*xb + m*fa) / 2^31,
// (a*ya + b*yb + m*fb) / 2^31) on 62-bit limbs (a shift by half a limb), the
// top limbs holding the signed carries ca, cb. Without m its terms are absent.
template <bool WITH_M>
void combine_shift31_limbs(uint64_t* a, uint64_t* b, const uint64_t* m, size_t L, int64_t xa,
                           int64_t xb, int64_t ya, int64_t yb, int64_t fa, int64_t fb, __int128& ca,
                           __int128& cb) {
    ca = 0;
    cb = 0;
    uint64_t pa = 0;
    uint64_t pb = 0;
    for (size_t i = 0; i < L; ++i) {
        const auto wa = static_cast<int64_t>(a[i]);
        const auto wb = static_cast<int64_t>(b[i]);
        __int128 za = static_cast<__int128>(wa) * xa + static_cast<__int128>(wb) * xb;
        __int128 zb = static_cast<__int128>(wa) * ya + static_cast<__int128>(wb) * yb;
        if constexpr (WITH_M) {
            const auto wm = static_cast<int64_t>(m[i]);
            za += static_cast<__int128>(wm) * fa;
            zb += static_cast<__int128>(wm) * fb;
        }
        za += ca;
        zb += cb;
        const uint64_t la = static_cast<uint64_t>(za) & M62;
        const uint64_t lb = static_cast<uint64_t>(zb) & M62;
        ca = za >> 62;
        cb = zb >> 62;
        if (i > 0) {
            a[i - 1] = (pa >> 31) | ((la & M31) << 31);
            b[i - 1] = (pb >> 31) | ((lb & M31) << 31);
        }
        pa = la;
        pb = lb;
    }
    a[L - 1] = (pa >> 31) | ((static_cast<uint64_t>(ca) & M31) << 31);
    b[L - 1] = (pb >> 31) | ((static_cast<uint64_t>(cb) & M31) << 31);
}

// zint_co_reduce_mod on limbs: the same factors fa, fb (from the low 31
// bits), the same exact division by 2^31, taken across limb boundaries.
void co_reduce_mod_limbs(uint64_t* a, uint64_t* b, const uint64_t* m, size_t L, uint32_t m0i,
                         int64_t xa, int64_t xb, int64_t ya, int64_t yb) {
    const uint32_t a0 = static_cast<uint32_t>(a[0]) & 0x7FFFFFFF;
    const uint32_t b0 = static_cast<uint32_t>(b[0]) & 0x7FFFFFFF;
    const int64_t fa = static_cast<int64_t>(
        ((a0 * static_cast<uint32_t>(xa) + b0 * static_cast<uint32_t>(xb)) * m0i) & 0x7FFFFFFF);
    const int64_t fb = static_cast<int64_t>(
        ((a0 * static_cast<uint32_t>(ya) + b0 * static_cast<uint32_t>(yb)) * m0i) & 0x7FFFFFFF);
    __int128 ca, cb;
    combine_shift31_limbs<true>(a, b, m, L, xa, xb, ya, yb, fa, fb, ca, cb);
    mod_correct_limbs(a, L, m, ca < 0 ? 1 : 0);
    mod_correct_limbs(b, L, m, cb < 0 ? 1 : 0);
}

// -1/m mod 2^62 for odd m (Newton iteration modulo 2^64).
uint64_t minus_inverse62(uint64_t m) {
    uint64_t y = m;  // correct to 3 bits for odd m
    for (int i = 0; i < 5; ++i) y *= 2 - m * y;
    return (0 - y) & M62;
}

// Two blocks of factors at once: (a, b) <- ((a*xa + b*xb)/2^62 mod m,
// (a*ya + b*yb)/2^62 mod m), with |xa| + |xb| and |ya| + |yb| at most 2^62
// and m0i = -1/m mod 2^62. The division is a shift by one whole limb.
void co_reduce_mod_limbs_x2(uint64_t* a, uint64_t* b, const uint64_t* m, size_t L, uint64_t m0i,
                            int64_t xa, int64_t xb, int64_t ya, int64_t yb) {
    const uint64_t fa =
        ((a[0] * static_cast<uint64_t>(xa) + b[0] * static_cast<uint64_t>(xb)) * m0i) & M62;
    const uint64_t fb =
        ((a[0] * static_cast<uint64_t>(ya) + b[0] * static_cast<uint64_t>(yb)) * m0i) & M62;
    __int128 ca = 0;
    __int128 cb = 0;
    for (size_t i = 0; i < L; ++i) {
        const auto wa = static_cast<int64_t>(a[i]);
        const auto wb = static_cast<int64_t>(b[i]);
        const auto wm = static_cast<int64_t>(m[i]);
        const __int128 za = static_cast<__int128>(wa) * xa + static_cast<__int128>(wb) * xb +
                            static_cast<__int128>(wm) * static_cast<int64_t>(fa) + ca;
        const __int128 zb = static_cast<__int128>(wa) * ya + static_cast<__int128>(wb) * yb +
                            static_cast<__int128>(wm) * static_cast<int64_t>(fb) + cb;
        if (i > 0) {
            a[i - 1] = static_cast<uint64_t>(za) & M62;
            b[i - 1] = static_cast<uint64_t>(zb) & M62;
        }
        ca = za >> 62;
        cb = zb >> 62;
    }
    a[L - 1] = static_cast<uint64_t>(ca) & M62;
    b[L - 1] = static_cast<uint64_t>(cb) & M62;
    mod_correct_limbs(a, L, m, ca < 0 ? 1 : 0);
    mod_correct_limbs(b, L, m, cb < 0 ? 1 : 0);
}

// zint_cond_negate on limbs.
void cond_negate_limbs(uint64_t* a, size_t L, uint64_t ctl) {
    uint64_t c = ctl;
    const uint64_t m = (0 - ctl) & M62;
    for (size_t i = 0; i < L; ++i) {
        const uint64_t w = (a[i] ^ m) + c;
        a[i] = w & M62;
        c = w >> 62;
    }
}

// zint_co_reduce_plain on limbs.
uint32_t co_reduce_plain_limbs(uint64_t* a, uint64_t* b, size_t L, int64_t xa, int64_t xb,
                               int64_t ya, int64_t yb) {
    __int128 ca, cb;
    combine_shift31_limbs<false>(a, b, nullptr, L, xa, xb, ya, yb, 0, 0, ca, cb);
    const uint64_t na = ca < 0 ? 1 : 0;
    const uint64_t nb = cb < 0 ? 1 : 0;
    cond_negate_limbs(a, L, na);
    cond_negate_limbs(b, L, nb);
    return static_cast<uint32_t>(na | (nb << 1));
}

// Word j (31 bits) of a limb array.
inline uint32_t limb_word(const uint64_t* d, size_t j) {
    const uint64_t l = d[j >> 1];
    return static_cast<uint32_t>((j & 1) ? (l >> 31) : (l & M31));
}

// The GCD's top-word approximations: the two words at the highest index
// j >= 1 where a or b is non-zero, or the low word alone when there is none.
// c0 stays all-ones while no non-zero word has been seen from the top; c1 lags
// one word behind so that the word below the top one is captured. Returns
// a_hi, b_hi.
template <class Words>
inline void top_words(Words words, size_t nw, uint64_t& a_hi, uint64_t& b_hi) {
    uint32_t c0 = 0xFFFFFFFF;
    uint32_t c1 = 0xFFFFFFFF;
    uint32_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    for (size_t j = nw; j-- > 0;) {
        uint32_t aw, bw;
        words(j, aw, bw);
        a1 ^= (a1 ^ aw) & c0;
        a0 ^= (a0 ^ aw) & c1;
        b1 ^= (b1 ^ bw) & c0;
        b0 ^= (b0 ^ bw) & c1;
        c1 = c0;
        c0 &= (((aw | bw) + 0x7FFFFFFF) >> 31) - 1;
    }
    // c1 still all-ones: only word 0 (or nothing) was non-zero, and a0, b0
    // already hold word 0.
    a_hi = (static_cast<uint64_t>(a1 & ~c1) << 31) | a0;
    b_hi = (static_cast<uint64_t>(b1 & ~c1) << 31) | b0;
}

}  // namespace

void zint_top_limbs(uint64_t& a_hi, uint64_t& b_hi, const uint64_t* a, const uint64_t* b,
                    size_t L) {
#if defined(__x86_64__)
    using top_kernel = void (*)(uint64_t&, uint64_t&, const uint64_t*, const uint64_t*, size_t);
    static constexpr top_kernel forms[CPU_ISA_COUNT] = {nullptr, zint_top_limbs_avx2,
                                                        zint_top_limbs_avx512};
    const top_kernel vk = cpu_pick(forms);
    if (vk != nullptr) {
        vk(a_hi, b_hi, a, b, L);
        return;
    }
#endif
    top_words(
        [&](size_t j, uint32_t& aw, uint32_t& bw) {
            aw = limb_word(a, j);
            bw = limb_word(b, j);
        },
        2 * L, a_hi, b_hi);
}

int zint_bezout(uint32_t* u, uint32_t* v, const uint32_t* x, const uint32_t* y, size_t len,
                uint32_t* tmp) {
    if (len == 0) return 0;

    // Invariants: a = x*u - y*v and b = x*ub - y*vb, all values
    // non-negative, u, ub <= y and v, vb <= x.
    uint32_t* ub = tmp;
    uint32_t* vb = ub + len;
    uint32_t* a = vb + len;
    uint32_t* b = a + len;

    uint32_t xi = modp_pinv31(x[0]);
    uint32_t yi = modp_pinv31(y[0]);

    std::memcpy(a, x, len * sizeof *a);
    std::memcpy(b, y, len * sizeof *b);
    u[0] = 1;
    std::memset(u + 1, 0, (len - 1) * sizeof *u);
    std::memset(v, 0, len * sizeof *v);
    std::memcpy(ub, y, len * sizeof *ub);
    std::memcpy(vb, x, len * sizeof *vb);
    vb[0] -= 1;  // x - 1; x is odd whenever the result matters

    // Limb copies of the running values, coefficients and moduli (unused
    // beyond the limit).
    const size_t L = limbs_for(len);
    const bool limbs = L <= BEZOUT_MAX_LIMBS;
    uint64_t u62[BEZOUT_MAX_LIMBS];
    uint64_t v62[BEZOUT_MAX_LIMBS];
    uint64_t ub62[BEZOUT_MAX_LIMBS];
    uint64_t vb62[BEZOUT_MAX_LIMBS];
    uint64_t x62[BEZOUT_MAX_LIMBS];
    uint64_t y62[BEZOUT_MAX_LIMBS];
    uint64_t a62[BEZOUT_MAX_LIMBS];
    uint64_t b62[BEZOUT_MAX_LIMBS];
    // Factors of a block held back to be composed with the next one.
    bool held = false;
    int64_t hpa = 0, hpb = 0, hqa = 0, hqb = 0;
    uint64_t xi62 = 0;
    uint64_t yi62 = 0;
    if (limbs) {
        to_limbs(a62, L, a, len);
        to_limbs(b62, L, b, len);
        to_limbs(u62, L, u, len);
        to_limbs(v62, L, v, len);
        to_limbs(ub62, L, ub, len);
        to_limbs(vb62, L, vb, len);
        to_limbs(x62, L, x, len);
        to_limbs(y62, L, y, len);
        xi62 = minus_inverse62(x62[0]);
        yi62 = minus_inverse62(y62[0]);
    }

    // Each outer iteration removes at least 30 bits from len(a) + len(b).
    for (size_t num = 62 * len + 30; num >= 30; num -= 30) {
        uint64_t a_hi, b_hi;
        uint32_t a_lo, b_lo;
        if (limbs) {
            // Words above len are zero and do not change the outcome.
            zint_top_limbs(a_hi, b_hi, a62, b62, L);
            a_lo = static_cast<uint32_t>(a62[0] & M31);
            b_lo = static_cast<uint32_t>(b62[0] & M31);
        } else {
            top_words(
                [&](size_t j, uint32_t& aw, uint32_t& bw) {
                    aw = a[j];
                    bw = b[j];
                },
                len, a_hi, b_hi);
            a_lo = a[0];
            b_lo = b[0];
        }

        int64_t pa = 1, pb = 0, qa = 0, qb = 1;
        for (int i = 0; i < 31; ++i) {
            // a_hi, b_hi stay below 2^62, so the sign of the difference is the
            // comparison result.
            uint32_t rt = static_cast<uint32_t>((b_hi - a_hi) >> 63);
            uint32_t oa = (a_lo >> i) & 1;
            uint32_t ob = (b_lo >> i) & 1;
            uint32_t cAB = oa & ob & rt;
            uint32_t cBA = oa & ob & (rt ^ 1);
            uint32_t cA = cAB | (oa ^ 1);

            // Subtract the smaller odd value from the greater.
            a_lo -= b_lo & (0u - cAB);
            a_hi -= b_hi & (0 - static_cast<uint64_t>(cAB));
            pa -= qa & -static_cast<int64_t>(cAB);
            pb -= qb & -static_cast<int64_t>(cAB);
            b_lo -= a_lo & (0u - cBA);
            b_hi -= a_hi & (0 - static_cast<uint64_t>(cBA));
            qa -= pa & -static_cast<int64_t>(cBA);
            qb -= pb & -static_cast<int64_t>(cBA);

            // Halve a (cA = 1) or b; the low words stay aligned with bit i by
            // doubling the other one instead, together with its factors.
            a_lo += a_lo & (cA - 1);
            pa += pa & (static_cast<int64_t>(cA) - 1);
            pb += pb & (static_cast<int64_t>(cA) - 1);
            a_hi ^= (a_hi ^ (a_hi >> 1)) & (0 - static_cast<uint64_t>(cA));
            b_lo += b_lo & (0u - cA);
            qa += qa & -static_cast<int64_t>(cA);
            qb += qb & -static_cast<int64_t>(cA);
            b_hi ^= (b_hi ^ (b_hi >> 1)) & (static_cast<uint64_t>(cA) - 1);
        }

        // Apply the factors to a and b; a value that came out negative was
        // negated, so its factors are negated too before updating u, v.
        uint32_t r = limbs ? co_reduce_plain_limbs(a62, b62, L, pa, pb, qa, qb)
                           : zint_co_reduce_plain(a, b, len, pa, pb, qa, qb);
        int64_t na = -static_cast<int64_t>(r & 1);
        int64_t nb = -static_cast<int64_t>(r >> 1);
        pa -= (pa + pa) & na;
        pb -= (pb + pb) & na;
        qa -= (qa + qa) & nb;
        qb -= (qb + qb) & nb;
        if (limbs) {
            // Factors of two consecutive blocks compose into one update of
            // u, v (entries up to 2^62); an unpaired last block goes alone.
            if (!held) {
                hpa = pa;
                hpb = pb;
                hqa = qa;
                hqb = qb;
                held = true;
                if (num >= 60) continue;
                co_reduce_mod_limbs(u62, ub62, y62, L, yi, pa, pb, qa, qb);
                co_reduce_mod_limbs(v62, vb62, x62, L, xi, pa, pb, qa, qb);
                held = false;
                continue;
            }
            const int64_t PA = pa * hpa + pb * hqa;
            const int64_t PB = pa * hpb + pb * hqb;
            const int64_t QA = qa * hpa + qb * hqa;
            const int64_t QB = qa * hpb + qb * hqb;
            held = false;
            co_reduce_mod_limbs_x2(u62, ub62, y62, L, yi62, PA, PB, QA, QB);
            co_reduce_mod_limbs_x2(v62, vb62, x62, L, xi62, PA, PB, QA, QB);
        } else {
            zint_co_reduce_mod(u, ub, y, len, yi, pa, pb, qa, qb);
            zint_co_reduce_mod(v, vb, x, len, xi, pa, pb, qa, qb);
        }
    }
    if (limbs) {
        from_limbs(u, len, u62);
        from_limbs(v, len, v62);
        from_limbs(a, len, a62);
    }

    // Success when a = 1 and both inputs are odd.
    uint32_t rc = a[0] ^ 1;
    for (size_t j = 1; j < len; ++j) rc |= a[j];
    uint32_t nz = (rc | (0u - rc)) >> 31;
    return static_cast<int>((1 - nz) & x[0] & y[0] & 1);
}

}  // namespace ostrel

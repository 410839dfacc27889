// Arithmetic modulo the 31-bit table primes, the NTT over Z_p[x]/(x^n + 1),
// big integers in 31-bit words, CRT reconstruction, and the big-integer
// polynomial helpers of the NTRU solver: the scalar forms, and the choice of
// the AVX2 ones (solver_arith_avx2.cpp) by dispatch level.
//
// All selections are made with masks derived from sign or borrow bits; only
// lengths, strides, shifts and loop counts decide the control flow.
#include <cstring>

#include "base/cpu.h"
#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "poly/types.h"

namespace ostrel {

uint32_t modp_pinv31(uint32_t p) {
    // Newton iteration for 1/p mod 2^32: each step doubles the correct bits.
    uint32_t y = 2 - p;
    y *= 2 - p * y;
    y *= 2 - p * y;
    y *= 2 - p * y;
    y *= 2 - p * y;
    return (0u - y) & 0x7FFFFFFF;
}

uint32_t modp_R2(uint32_t p, uint32_t pinv) {
    // 2^32 mod p = 2*(2^31 - p) since p > 2^32/3; five Montgomery squarings
    // take 2^32 to 2^(32*32 - 31*31) = 2^63; then halve modulo p.
    uint32_t z = ((uint32_t{1} << 31) - p) << 1;
    for (int i = 0; i < 5; ++i) z = modp_montmul(z, z, p, pinv);
    z = (z + (p & (0u - (z & 1)))) >> 1;
    return z;
}

uint32_t modp_pow31(uint32_t e, uint32_t p, uint32_t pinv, uint32_t R2) {
    // Square-and-multiply on e - 1 with base 2^31 (R2 is its Montgomery form),
    // starting from the Montgomery form of 1: the result is 2^31 * 2^(31*(e-1)).
    uint32_t z = modp_one(p);
    uint32_t r = R2;
    for (uint32_t k = e - 1; k != 0; k >>= 1) {
        uint32_t t = modp_montmul(z, r, p, pinv);
        z ^= (z ^ t) & (0u - (k & 1));
        r = modp_montmul(r, r, p, pinv);
    }
    return z;
}

uint32_t modp_quot(uint32_t a, uint32_t b, uint32_t p, uint32_t pinv, uint32_t one) {
    // b^(p-2) by Fermat; the Montgomery factors work out to a/b overall.
    uint32_t e = p - 2;
    uint32_t z = one;
    for (int i = 30; i >= 0; --i) {
        z = modp_montmul(z, z, p, pinv);
        uint32_t t = modp_montmul(z, b, p, pinv);
        z ^= (z ^ t) & (0u - ((e >> i) & 1));
    }
    z = modp_montmul(z, 1, p, pinv);
    return modp_montmul(a, z, p, pinv);
}

void modp_mkgm2(uint32_t* gm, uint32_t* igm, unsigned logn, uint32_t g, uint32_t p, uint32_t pinv) {
    size_t n = size_t{1} << logn;
    unsigned k = 10 - logn;
    uint32_t R2 = modp_R2(p, pinv);
    uint32_t one = modp_one(p);
    uint32_t h = modp_montmul(g, R2, p, pinv);
    for (unsigned i = 0; i < k; ++i) h = modp_montmul(h, h, p, pinv);

    // Forward table: gm[rev(i)] = h^i in Montgomery form, as four interleaved
    // chains (i = 4j + r, stepping by h^4) to shorten the dependency chain.
    uint32_t x[4];
    x[0] = one;
    x[1] = h;
    x[2] = modp_montmul(h, h, p, pinv);
    x[3] = modp_montmul(x[2], h, p, pinv);
    uint32_t h4 = modp_montmul(x[2], x[2], p, pinv);
    size_t lanes = (n < 4) ? n : 4;
    for (size_t i = 0; i < n; i += lanes) {
        for (size_t r = 0; r < lanes; ++r) {
            gm[REV10[(i + r) << k]] = x[r];
            x[r] = modp_montmul(x[r], h4, p, pinv);
        }
    }

    // Inverse table: h has order 2n, so h^-i = -h^(n-i) for 0 < i < n.
    igm[0] = one;
    for (size_t i = 1; i < n; ++i) {
        igm[REV10[i << k]] = modp_diff(0, gm[REV10[(n - i) << k]], p);
    }
}

namespace {

void ntt_in_place(uint32_t* a, size_t stride, const uint32_t* gm, unsigned logn, uint32_t p,
                  uint32_t pinv) {
    size_t n = size_t{1} << logn;
    size_t t = n;
    for (size_t m = 1; m < n; m <<= 1) {
        size_t ht = t >> 1;
        for (size_t u = 0; u < m; ++u) {
            uint32_t s = gm[m + u];
            uint32_t* r1 = a + u * t * stride;
            uint32_t* r2 = r1 + ht * stride;
            if (stride == 1) {
                // Contiguous case, written so the compiler can vectorise it.
                for (size_t v = 0; v < ht; ++v) {
                    uint32_t x = r1[v];
                    uint32_t y = modp_montmul(r2[v], s, p, pinv);
                    r1[v] = modp_sum(x, y, p);
                    r2[v] = modp_diff(x, y, p);
                }
                continue;
            }
            for (size_t v = 0; v < ht; ++v, r1 += stride, r2 += stride) {
                uint32_t x = *r1;
                uint32_t y = modp_montmul(*r2, s, p, pinv);
                *r1 = modp_sum(x, y, p);
                *r2 = modp_diff(x, y, p);
            }
        }
        t = ht;
    }
}

void intt_in_place(uint32_t* a, size_t stride, const uint32_t* igm, unsigned logn, uint32_t p,
                   uint32_t pinv) {
    size_t n = size_t{1} << logn;
    size_t t = 1;
    for (size_t m = n; m > 1; m >>= 1) {
        size_t hm = m >> 1;
        size_t dt = t << 1;
        for (size_t u = 0; u < hm; ++u) {
            uint32_t s = igm[hm + u];
            uint32_t* r1 = a + u * dt * stride;
            uint32_t* r2 = r1 + t * stride;
            if (stride == 1) {
                for (size_t v = 0; v < t; ++v) {
                    uint32_t x = r1[v];
                    uint32_t y = r2[v];
                    r1[v] = modp_sum(x, y, p);
                    r2[v] = modp_montmul(modp_diff(x, y, p), s, p, pinv);
                }
                continue;
            }
            for (size_t v = 0; v < t; ++v, r1 += stride, r2 += stride) {
                uint32_t x = *r1;
                uint32_t y = *r2;
                *r1 = modp_sum(x, y, p);
                *r2 = modp_montmul(modp_diff(x, y, p), s, p, pinv);
            }
        }
        t = dt;
    }
    // 2^(31 - logn) is the Montgomery form of 1/n.
    uint32_t ni = uint32_t{1} << (31 - logn);
    uint32_t* r = a;
    for (size_t i = 0; i < n; ++i, r += stride) *r = modp_montmul(*r, ni, p, pinv);
}

// Strided transforms run on a contiguous copy: the contiguous butterfly loops
// vectorise, the strided ones do not, and the copies cost far less than the
// difference. The arithmetic is the same either way.
constexpr size_t NTT_COPY_MAX = 1024;

}  // namespace

namespace {

// One transform of the n = 2^logn values a[0], a[stride], ...: the vector
// kernel where it applies (null where there is none), else the scalar one,
// each on the array itself when it is contiguous (or too long to copy) and
// on a contiguous copy otherwise.
using ntt_kernel = void (*)(uint32_t*, const uint32_t*, unsigned, uint32_t, uint32_t);
using ntt_scalar_kernel = void (*)(uint32_t*, size_t, const uint32_t*, unsigned, uint32_t,
                                   uint32_t);

void run_transform(uint32_t* a, size_t stride, const uint32_t* table, unsigned logn, uint32_t p,
                   uint32_t pinv, ntt_kernel vector_kernel, ntt_scalar_kernel scalar_kernel) {
    if (logn == 0) return;
    const size_t n = size_t{1} << logn;
    const bool copyable = n >= 16 && n <= NTT_COPY_MAX;
    if (vector_kernel != nullptr && copyable && stride == 1) {
        vector_kernel(a, table, logn, p, pinv);
        return;
    }
    if (stride == 1 || !copyable) {
        scalar_kernel(a, stride, table, logn, p, pinv);
        return;
    }
    uint32_t t[NTT_COPY_MAX];
    for (size_t i = 0; i < n; ++i) t[i] = a[i * stride];
    if (vector_kernel != nullptr) {
        vector_kernel(t, table, logn, p, pinv);
    } else {
        scalar_kernel(t, 1, table, logn, p, pinv);
    }
    for (size_t i = 0; i < n; ++i) a[i * stride] = t[i];
}

// The vector kernels in use: one check of the level per transform.
ntt_kernel forward_kernel() {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return modp_NTT2_avx2;
#endif
    return nullptr;
}

ntt_kernel inverse_kernel() {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return modp_iNTT2_avx2;
#endif
    return nullptr;
}

}  // namespace

void modp_NTT2_ext(uint32_t* a, size_t stride, const uint32_t* gm, unsigned logn, uint32_t p,
                   uint32_t pinv) {
    run_transform(a, stride, gm, logn, p, pinv, forward_kernel(), ntt_in_place);
}

void modp_iNTT2_ext(uint32_t* a, size_t stride, const uint32_t* igm, unsigned logn, uint32_t p,
                    uint32_t pinv) {
    run_transform(a, stride, igm, logn, p, pinv, inverse_kernel(), intt_in_place);
}

void modp_ntt_fold(uint32_t* f, unsigned logn, uint32_t p, uint32_t pinv, uint32_t R2) {
    size_t hn = (size_t{1} << logn) >> 1;
    for (size_t v = 0; v < hn; ++v) {
        // The second product by R2 cancels the 2^-31 of the first.
        uint32_t w = modp_montmul(f[2 * v], f[2 * v + 1], p, pinv);
        f[v] = modp_montmul(w, R2, p, pinv);
    }
}

uint32_t zint_cond_sub(uint32_t* a, const uint32_t* b, size_t len, uint32_t ctl) {
    uint32_t c = 0;
    uint32_t m = 0u - ctl;
    for (size_t i = 0; i < len; ++i) {
        uint32_t w = a[i] - b[i] - c;
        c = w >> 31;
        a[i] ^= ((w & 0x7FFFFFFF) ^ a[i]) & m;
    }
    return c;
}

uint32_t zint_mul_word(uint32_t* m, size_t len, uint32_t x) {
    uint32_t c = 0;
    for (size_t i = 0; i < len; ++i) {
        uint64_t z = uint64_t{m[i]} * x + c;
        m[i] = static_cast<uint32_t>(z) & 0x7FFFFFFF;
        c = static_cast<uint32_t>(z >> 31);
    }
    return c;
}

void zint_add_mul_word(uint32_t* x, const uint32_t* y, size_t len, uint32_t s) {
    uint32_t c = 0;
    for (size_t i = 0; i < len; ++i) {
        uint64_t z = uint64_t{y[i]} * s + x[i] + c;
        x[i] = static_cast<uint32_t>(z) & 0x7FFFFFFF;
        c = static_cast<uint32_t>(z >> 31);
    }
    x[len] = c;
}

uint32_t zint_mod_prime_unsigned(const uint32_t* d, size_t len, uint32_t p, uint32_t pinv,
                                 uint32_t R2) {
    // Horner from the top word: x <- x*2^31 + d[i], each word first brought
    // below p with one conditional subtraction (d[i] < 2^31 < 2p).
    //
    // The Horner chain is latency-bound, so long integers go four words per
    // step: the chunk d[i] + d[i+1]*2^31 + d[i+2]*2^62 + d[i+3]*2^93 is
    // reduced with independent products off the chain, and the chain itself
    // needs one product (by 2^124) per chunk. The result is the same fully
    // reduced residue either way.
    size_t i = len;
    uint32_t x = 0;
    size_t head = (len < 8) ? len : (len & 3);
    for (; head > 0; --head) {
        --i;
        x = modp_montmul(x, R2, p, pinv);
        uint32_t w = d[i] - p;
        w += p & (0u - (w >> 31));
        x = modp_sum(x, w, p);
    }
    if (i == 0) return x;
    // Montgomery multipliers: montmul(a, c_k) = a*2^(31*k) mod p.
    const uint32_t c1 = R2;                             // 2^62
    const uint32_t c2 = modp_montmul(c1, R2, p, pinv);  // 2^93
    const uint32_t c3 = modp_montmul(c2, R2, p, pinv);  // 2^124
    const uint32_t c4 = modp_montmul(c3, R2, p, pinv);  // 2^155
    while (i != 0) {
        i -= 4;
        uint32_t w0 = d[i] - p;
        w0 += p & (0u - (w0 >> 31));
        uint32_t w1 = modp_montmul(d[i + 1], c1, p, pinv);
        uint32_t w2 = modp_montmul(d[i + 2], c2, p, pinv);
        uint32_t w3 = modp_montmul(d[i + 3], c3, p, pinv);
        uint32_t t = modp_sum(modp_sum(w0, w1, p), modp_sum(w2, w3, p), p);
        x = modp_sum(modp_montmul(x, c4, p, pinv), t, p);
    }
    return x;
}

uint32_t zint_mod_prime_signed(const uint32_t* d, size_t len, uint32_t p, uint32_t pinv,
                               uint32_t R2, uint32_t Rx) {
    if (len == 0) return 0;
    uint32_t z = zint_mod_prime_unsigned(d, len, p, pinv, R2);
    // A negative value is its unsigned pattern minus 2^(31*len).
    uint32_t neg = (d[len - 1] >> 30) & 1;
    return modp_diff(z, Rx & (0u - neg), p);
}

void zint_mod_table(uint32_t* mw, size_t len, uint32_t p, uint32_t pinv, uint32_t R2) {
    // montmul by R2 multiplies a plain value by 2^31, and montmul by mw[5]
    // (2^155) multiplies it by 2^124: after the first eight entries, four
    // independent chains step four words at a time.
    // The vector forms take over from 16 or 32 entries on, with steps of 8
    // or 16 words; every entry is the same fully reduced residue.
    size_t head = (len < 8) ? len : 8;
    if (head == 0) return;
    mw[0] = 1;
    for (size_t i = 1; i < head; ++i) mw[i] = modp_montmul(mw[i - 1], R2, p, pinv);
    size_t scalar_end = len;
#if defined(__x86_64__)
    using tail_kernel = void (*)(uint32_t*, size_t, uint32_t, uint32_t);
    tail_kernel vk = nullptr;
    if (cpu_at_least(cpu_isa::avx512) && len > 48) {
        vk = zint_mod_table_tail_avx512;
        scalar_end = 32;
    } else if (cpu_at_least(cpu_isa::avx2) && len > 24) {
        vk = zint_mod_table_tail_avx2;
        scalar_end = 16;
    }
#endif
    for (size_t i = 8; i < scalar_end; ++i) mw[i] = modp_montmul(mw[i - 4], mw[5], p, pinv);
#if defined(__x86_64__)
    if (vk != nullptr) vk(mw, len, p, pinv);
#endif
}

uint32_t zint_mod_prime_tab(const uint32_t* d, size_t len, const uint32_t* mw, uint32_t p,
                            uint32_t pinv, uint32_t R2) {
    if (len <= 4) {
        // Short integers: montmul(d[i], mw[i]) = d[i]*2^(31*(i-1)) mod p, and
        // one more montmul by R2 restores the factor 2^31.
        uint32_t r = 0;
        for (size_t i = 0; i < len; ++i) r = modp_sum(r, modp_montmul(d[i], mw[i], p, pinv), p);
        return modp_montmul(r, R2, p, pinv);
    }
    // Each product is below 2^62, so four of them add up without overflow in
    // 64 bits; the group sums go into a 128-bit total, which stays below
    // 2^71 for len <= 320. The mod p happens once at the end.
    unsigned __int128 a = 0;
    size_t i = 0;
#if defined(__x86_64__)
    if (len >= 32 && cpu_at_least(cpu_isa::avx512)) {
        a = zint_word_product_sum_avx512(d, len & ~size_t{7}, mw);
        i = len & ~size_t{7};
    } else if (len >= 16 && cpu_at_least(cpu_isa::avx2)) {
        a = zint_word_product_sum_avx2(d, len & ~size_t{3}, mw);
        i = len & ~size_t{3};
    }
#endif
    for (; i + 4 <= len; i += 4) {
        const uint64_t s0 = uint64_t{d[i]} * mw[i] + uint64_t{d[i + 1]} * mw[i + 1];
        const uint64_t s1 = uint64_t{d[i + 2]} * mw[i + 2] + uint64_t{d[i + 3]} * mw[i + 3];
        a += s0 + s1;
    }
    uint64_t tail = 0;
    for (; i < len; ++i) tail += uint64_t{d[i]} * mw[i];
    a += tail;
    return zint_reduce_product_sum(a, p, pinv, R2);
}

void zint_center(uint32_t* x, const uint32_t* m, size_t len) {
    // Three-way comparison of x against (m-1)/2 from the top word down; r
    // keeps the first non-zero outcome (-1: x smaller, 1: x greater).
    int32_t r = 0;
    for (size_t i = len; i-- > 0;) {
        uint32_t hi = (i + 1 < len) ? m[i + 1] : 0;
        uint32_t wp = (m[i] >> 1) | ((hi & 1) << 30);
        uint32_t wx = x[i];
        int32_t cc = static_cast<int32_t>((wp - wx) >> 31) - static_cast<int32_t>((wx - wp) >> 31);
        r |= cc & ((r & 1) - 1);
    }
    zint_cond_sub(x, m, len, static_cast<uint32_t>(-r) >> 31);
}

namespace {

// The Garner step kernels on integers held lane by lane: the widest one of
// the level and, for a remainder of at least four integers, the four-lane
// one (lanes = 0 where there is none).
using crt_step_kernel = void (*)(uint32_t*, size_t, const uint32_t*, const uint32_t*, uint32_t,
                                 uint32_t, uint32_t, uint32_t);
struct crt_lanes {
    crt_step_kernel step;
    size_t lanes;
};

void crt_vector_kernels(crt_lanes& wide, crt_lanes& narrow) {
    wide = {nullptr, 0};
    narrow = {nullptr, 0};
#if defined(__x86_64__)
    switch (cpu_level()) {
        case cpu_isa::avx512:
            wide = {zint_crt_step_x8_avx512, 8};
            narrow = {zint_crt_step_x4_avx2, 4};
            break;
        case cpu_isa::avx2:
            wide = {zint_crt_step_x4_avx2, 4};
            break;
        case cpu_isa::scalar:
            break;
    }
#endif
}

// Groups of `lanes` consecutive integers of xlen words (stored one after
// the other) rearranged in place between one integer after the other and
// lane by lane (word i of integer j at i*lanes + j), through buf.
void to_lanes(uint32_t* xx, size_t xlen, size_t groups, size_t lanes, uint32_t* buf) {
    for (size_t b = 0; b < groups; ++b) {
        uint32_t* g = xx + b * lanes * xlen;
        std::memcpy(buf, g, lanes * xlen * sizeof(uint32_t));
        for (size_t j = 0; j < lanes; ++j)
            for (size_t i = 0; i < xlen; ++i) g[i * lanes + j] = buf[j * xlen + i];
    }
}

void from_lanes(uint32_t* xx, size_t xlen, size_t groups, size_t lanes, uint32_t* buf) {
    for (size_t b = 0; b < groups; ++b) {
        uint32_t* g = xx + b * lanes * xlen;
        std::memcpy(buf, g, lanes * xlen * sizeof(uint32_t));
        for (size_t j = 0; j < lanes; ++j)
            for (size_t i = 0; i < xlen; ++i) g[j * xlen + i] = buf[i * lanes + j];
    }
}

constexpr size_t CRT_MAX_LANES = 8;

}  // namespace

void zint_rebuild_CRT(uint32_t* xx, size_t xlen, size_t xstride, size_t num, bool normalize_signed,
                      uint32_t* tmp) {
    if (xlen == 0) return;
    // From two integers per prime on, a table of word multipliers (built once
    // per prime) makes the reductions cheaper than Horner evaluation.
    const bool use_table = num >= 2 && xlen <= ZINT_MOD_TABLE_MAX;
    uint32_t mw[ZINT_MOD_TABLE_MAX];
    // Packed integers go through the vector kernels in groups of their lane
    // counts, rearranged lane by lane for the whole rebuild; a remainder
    // shorter than the narrowest group runs as one group in lane_buf with
    // the missing lanes at zero (whose rebuild stays zero). Without a vector
    // kernel every integer takes the scalar step. All compute the same exact
    // Garner step.
    crt_lanes wide{nullptr, 0};
    crt_lanes narrow{nullptr, 0};
    if (use_table && xstride == xlen) crt_vector_kernels(wide, narrow);
    const size_t wide_groups = (wide.lanes != 0) ? num / wide.lanes : 0;
    uint32_t* const narrow_start = xx + wide_groups * wide.lanes * xlen;
    const size_t narrow_groups =
        (narrow.lanes != 0) ? (num - wide_groups * wide.lanes) / narrow.lanes : 0;
    size_t first_scalar = wide_groups * wide.lanes + narrow_groups * narrow.lanes;
    const crt_lanes last = (narrow.lanes != 0) ? narrow : wide;
    const size_t padded = (last.lanes != 0) ? num - first_scalar : 0;
    uint32_t* const padded_start = xx + first_scalar * xlen;
    uint32_t lane_buf[CRT_MAX_LANES * ZINT_MOD_TABLE_MAX];
    to_lanes(xx, xlen, wide_groups, wide.lanes, lane_buf);
    to_lanes(narrow_start, xlen, narrow_groups, narrow.lanes, lane_buf);
    if (padded != 0) {
        for (size_t i = 0; i < xlen; ++i) {
            for (size_t j = 0; j < last.lanes; ++j) {
                lane_buf[i * last.lanes + j] = (j < padded) ? padded_start[j * xlen + i] : 0;
            }
        }
        first_scalar = num;
    }
    // tmp holds the product of the primes used so far.
    tmp[0] = PRIMES[0].p;
    for (size_t u = 1; u < xlen; ++u) {
        uint32_t p = PRIMES[u].p;
        uint32_t s = PRIMES[u].s;
        uint32_t pinv = modp_pinv31(p);
        uint32_t R2 = modp_R2(p, pinv);
        if (use_table) zint_mod_table(mw, u, p, pinv, R2);
        for (size_t b = 0; b < wide_groups; ++b) {
            wide.step(xx + b * wide.lanes * xlen, u, mw, tmp, p, pinv, R2, s);
        }
        for (size_t b = 0; b < narrow_groups; ++b) {
            narrow.step(narrow_start + b * narrow.lanes * xlen, u, mw, tmp, p, pinv, R2, s);
        }
        if (padded != 0) last.step(lane_buf, u, mw, tmp, p, pinv, R2, s);
        uint32_t* x = xx + first_scalar * xstride;
        for (size_t v = first_scalar; v < num; ++v, x += xstride) {
            // Garner step: add tmp * ((x_u - current) / tmp mod p_u).
            uint32_t xp = x[u];
            uint32_t xq = use_table ? zint_mod_prime_tab(x, u, mw, p, pinv, R2)
                                    : zint_mod_prime_unsigned(x, u, p, pinv, R2);
            uint32_t xr = modp_montmul(s, modp_diff(xp, xq, p), p, pinv);
            zint_add_mul_word(x, tmp, u, xr);
        }
        tmp[u] = zint_mul_word(tmp, u, p);
    }
    for (size_t j = 0; j < padded; ++j) {
        for (size_t i = 0; i < xlen; ++i) padded_start[j * xlen + i] = lane_buf[i * last.lanes + j];
    }
    from_lanes(xx, xlen, wide_groups, wide.lanes, lane_buf);
    from_lanes(narrow_start, xlen, narrow_groups, narrow.lanes, lane_buf);
    // The copies in lane_buf are of the key's integers.
    if (wide.lanes != 0) wipe(lane_buf, wide.lanes * xlen * sizeof(uint32_t));
    if (normalize_signed) {
        uint32_t* x = xx;
        for (size_t v = 0; v < num; ++v, x += xstride) zint_center(x, tmp, xlen);
    }
}

namespace {

// Sign-extension word of a signed big integer of len >= 1 words.
inline uint32_t sign_word(const uint32_t* y, size_t ylen) {
    return (0u - ((y[ylen - 1] >> 30) & 1)) >> 1;
}

inline int32_t neg_i32(int32_t k) {
    // Through unsigned arithmetic, so that no value can overflow.
    return static_cast<int32_t>(0u - static_cast<uint32_t>(k));
}

// x1 <- x1 + k1*y*2^(31*sch + scl) and x2 <- x2 + k2*y*2^(31*sch + scl) in
// one pass over the shifted words of y (x1 and x2 distinct). Two independent
// carry chains per pass keep the multiplier busy.
void add_shifted_mul_word_x2(uint32_t* x1, int32_t k1, uint32_t* x2, int32_t k2, size_t xlen,
                             const uint32_t* y, size_t ylen, size_t sch, uint32_t scl) {
    if (ylen == 0) return;
    uint32_t ys = sign_word(y, ylen);
    uint32_t tw = 0;
    int32_t c1 = 0;
    int32_t c2 = 0;
    for (size_t i = sch; i < xlen; ++i) {
        size_t v = i - sch;
        uint32_t wy = (v < ylen) ? y[v] : ys;
        uint32_t wys = ((wy << scl) & 0x7FFFFFFF) | tw;
        tw = wy >> (31 - scl);
        int64_t z1 = static_cast<int64_t>(wys) * k1 + x1[i] + c1;
        int64_t z2 = static_cast<int64_t>(wys) * k2 + x2[i] + c2;
        x1[i] = static_cast<uint32_t>(z1) & 0x7FFFFFFF;
        x2[i] = static_cast<uint32_t>(z2) & 0x7FFFFFFF;
        c1 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(z1 >> 31)));
        c2 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(z2 >> 31)));
    }
}

}  // namespace

void zint_add_shifted_mul_word(uint32_t* x, size_t xlen, const uint32_t* y, size_t ylen, int32_t k,
                               size_t sch, uint32_t scl) {
    if (ylen == 0) return;
    uint32_t ys = sign_word(y, ylen);
    uint32_t tw = 0;
    int32_t c = 0;
    for (size_t i = sch; i < xlen; ++i) {
        size_t v = i - sch;
        uint32_t wy = (v < ylen) ? y[v] : ys;
        uint32_t wys = ((wy << scl) & 0x7FFFFFFF) | tw;
        tw = wy >> (31 - scl);
        int64_t z = static_cast<int64_t>(wys) * k + x[i] + c;
        x[i] = static_cast<uint32_t>(z) & 0x7FFFFFFF;
        c = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(z >> 31)));
    }
}

void zint_sub_shifted(uint32_t* x, size_t xlen, const uint32_t* y, size_t ylen, size_t sch,
                      uint32_t scl) {
    // Subtraction is the shifted multiply-add with the factor -1: the same
    // result modulo 2^(31 * xlen) word for word.
    zint_add_shifted_mul_word(x, xlen, y, ylen, -1, sch, scl);
}

void poly_big_to_fp(double* d, const uint32_t* f, size_t flen, size_t fstride, unsigned logn) {
    size_t n = size_t{1} << logn;
    if (flen == 0) {
        for (size_t u = 0; u < n; ++u) d[u] = 0.0;
        return;
    }
    for (size_t u = 0; u < n; ++u, f += fstride) {
        // Negative values are negated word by word on the fly (complement and
        // carry) so each term is a small exact integer times a power of two;
        // terms are summed from the lowest word up, one rounding per addition.
        uint32_t neg = 0u - ((f[flen - 1] >> 30) & 1);
        uint32_t xm = neg >> 1;
        uint32_t cc = neg & 1;
        double x = 0.0;
        double fsc = 1.0;
        for (size_t v = 0; v < flen; ++v, fsc *= 2147483648.0) {
            uint32_t w = (f[v] ^ xm) + cc;
            cc = w >> 31;
            w &= 0x7FFFFFFF;
            w -= (w << 1) & neg;
            x += static_cast<double>(static_cast<int32_t>(w)) * fsc;
        }
        d[u] = x;
    }
}

namespace {

// Bounds of the carry-free schoolbook path: shifted coefficient words kept on
// the stack (n * w) and words per result coefficient (w).
constexpr size_t SUB_SCALED_STACK_WORDS = 1024;
constexpr size_t SUB_SCALED_MAX_W = 320;
// With at least one word per row, n * (w + 3) <= 1024 bounds n by 256.
constexpr size_t SUB_SCALED_MAX_N = 256;

// ys[0..w) <- the words sch.. of y*2^(31*sch + scl) seen from word sch on,
// i.e. y*2^scl sign-extended to w words.
inline void shift_words(uint32_t* ys, size_t w, const uint32_t* y, size_t ylen, uint32_t scl) {
    const uint32_t sw = sign_word(y, ylen);
    uint32_t tw = 0;
    for (size_t v = 0; v < w; ++v) {
        const uint32_t wy = (v < ylen) ? y[v] : sw;
        ys[v] = ((wy << scl) & 0x7FFFFFFF) | tw;
        tw = wy >> (31 - scl);
    }
}

// x1 <- x1 + k1*ys, x2 <- x2 + k2*ys over w words (signed, truncated), with
// two independent carry chains.
inline void add_mul_x2(uint32_t* x1, int32_t k1, uint32_t* x2, int32_t k2, const uint32_t* ys,
                       size_t w) {
    int64_t c1 = 0;
    int64_t c2 = 0;
    for (size_t i = 0; i < w; ++i) {
        const int64_t wy = ys[i];
        const int64_t z1 = wy * k1 + x1[i] + c1;
        const int64_t z2 = wy * k2 + x2[i] + c2;
        x1[i] = static_cast<uint32_t>(z1) & 0x7FFFFFFF;
        x2[i] = static_cast<uint32_t>(z2) & 0x7FFFFFFF;
        c1 = z1 >> 31;
        c2 = z2 >> 31;
    }
}

// The carry-free sums of one result coefficient: for j < wpad (a multiple
// of 4), lo[j] = sum over u of fl[u]*rows[u][j] and hi[j] likewise with
// fh[u] (32x32 -> 64-bit unsigned products, no carries).
void row_sums(uint64_t* lo, uint64_t* hi, const uint32_t* const* rows, const uint64_t* fl,
              const uint64_t* fh, size_t n, size_t wpad) {
    for (size_t j = 0; j < wpad; ++j) {
        uint64_t sl = 0;
        uint64_t sh = 0;
        for (size_t u = 0; u < n; ++u) {
            sl += fl[u] * rows[u][j];
            sh += fh[u] * rows[u][j];
        }
        lo[j] = sl;
        hi[j] = sh;
    }
}

}  // namespace

void poly_sub_scaled(uint32_t* F, size_t Flen, size_t Fstride, const uint32_t* f, size_t flen,
                     size_t fstride, const int32_t* k, size_t sch, uint32_t scl, unsigned logn) {
    // F[(u + v) mod n] -= k[u]*f[v]*2^sc, with the sign flipped when u + v
    // wraps past x^n = -1. Every update is exact modulo 2^(31*Flen), so the
    // order of the updates does not matter.
    size_t n = size_t{1} << logn;
    if (flen == 0 || sch >= Flen) return;
    const size_t w = Flen - sch;
    if (n >= 4 && w + 3 < SUB_SCALED_MAX_W && n * (w + 3) <= SUB_SCALED_STACK_WORDS) {
        // Carry-free form. Each signed factor c (+-k[u]) is written as
        // c = h*2^16 + l - 2^31 with h, l in [0, 2^16); the products of h and
        // l with the shifted words of f[v] (below 2^47) are summed per word of
        // each result coefficient without carries, and the carries are
        // propagated once per coefficient. The 2^31 offsets add up to
        // 2^31 times the sum of all shifted f[v], the same for every result.
        // Rows of ys are padded with zero words to a multiple of four.
        const size_t wpad = (w + 3) & ~size_t{3};
        uint32_t ys[SUB_SCALED_STACK_WORDS];
        uint64_t sum_lo[SUB_SCALED_MAX_W];
        uint64_t sum_hi[SUB_SCALED_MAX_W];
        uint64_t sum_f[SUB_SCALED_MAX_W] = {};
        for (size_t v = 0; v < n; ++v) {
            uint32_t* yv = ys + v * wpad;
            shift_words(yv, w, f + v * fstride, flen, scl);
            for (size_t j = w; j < wpad; ++j) yv[j] = 0;
            for (size_t j = 0; j < w; ++j) sum_f[j] += yv[j];
        }
        const uint32_t* rows[SUB_SCALED_MAX_N];
        uint64_t fl[SUB_SCALED_MAX_N];
        uint64_t fh[SUB_SCALED_MAX_N];
#if defined(__x86_64__)
        const bool vector_sums = cpu_at_least(cpu_isa::avx2);
#endif
        for (size_t i = 0; i < n; ++i) {
            for (size_t u = 0; u < n; ++u) {
                // Contribution of k[u]*f[v] with u + v = i (mod n).
                const bool wrap = u > i;
                const size_t v = wrap ? i + n - u : i - u;
                int32_t c = neg_i32(k[u]);
                if (wrap) c = neg_i32(c);
                const uint32_t cu = static_cast<uint32_t>(c) ^ 0x80000000u;  // c + 2^31
                rows[u] = ys + v * wpad;
                fl[u] = cu & 0xFFFF;
                fh[u] = cu >> 16;
            }
#if defined(__x86_64__)
            if (vector_sums) {
                poly_row_sums_avx2(sum_lo, sum_hi, rows, fl, fh, n, wpad);
            } else {
                row_sums(sum_lo, sum_hi, rows, fl, fh, n, wpad);
            }
#else
            row_sums(sum_lo, sum_hi, rows, fl, fh, n, wpad);
#endif
            uint32_t* x = F + i * Fstride + sch;
            // Word j receives sum_lo[j] + sum_hi[j]*2^16 - sum_f[j]*2^31; the
            // parts of the last two at 2^31 and above belong to word j + 1, so
            // every term stays below 2^56 and the carry fits 64 bits.
            int64_t carry = 0;
            int64_t up = 0;
            for (size_t j = 0; j < w; ++j) {
                const auto hi = static_cast<int64_t>(sum_hi[j]);
                carry += static_cast<int64_t>(sum_lo[j]) + ((hi & 0x7FFF) << 16) + up + x[j];
                up = (hi >> 15) - static_cast<int64_t>(sum_f[j]);
                x[j] = static_cast<uint32_t>(carry) & 0x7FFFFFFF;
                carry >>= 31;
            }
        }
        return;
    }
    if (n >= 2 && w <= SUB_SCALED_MAX_W) {
        // Few coefficients of many words: each f[v] is shifted once and then
        // used for every k[u], two values of u per pass.
        uint32_t ys[SUB_SCALED_MAX_W];
        const uint32_t* y = f;
        for (size_t v = 0; v < n; ++v, y += fstride) {
            shift_words(ys, w, y, flen, scl);
            for (size_t u = 0; u < n; u += 2) {
                size_t i1 = u + v;
                size_t i2 = i1 + 1;
                int32_t k1 = neg_i32(k[u]);
                int32_t k2 = neg_i32(k[u + 1]);
                if (i1 >= n) {
                    i1 -= n;
                    k1 = neg_i32(k1);
                }
                if (i2 >= n) {
                    i2 -= n;
                    k2 = neg_i32(k2);
                }
                add_mul_x2(F + i1 * Fstride + sch, k1, F + i2 * Fstride + sch, k2, ys, w);
            }
        }
        return;
    }
    size_t u = 0;
    for (; u + 1 < n; u += 2) {
        int32_t kf1 = neg_i32(k[u]);
        int32_t kf2 = neg_i32(k[u + 1]);
        const uint32_t* y = f;
        for (size_t v = 0; v < n; ++v, y += fstride) {
            size_t i1 = u + v;
            size_t i2 = i1 + 1;
            int32_t k1 = kf1;
            int32_t k2 = kf2;
            if (i1 >= n) {
                i1 -= n;
                k1 = neg_i32(k1);
            }
            if (i2 >= n) {
                i2 -= n;
                k2 = neg_i32(k2);
            }
            add_shifted_mul_word_x2(F + i1 * Fstride, k1, F + i2 * Fstride, k2, Flen, y, flen, sch,
                                    scl);
        }
    }
    if (u < n) {
        // n = 1: a single product, no wrap.
        zint_add_shifted_mul_word(F, Flen, f, flen, neg_i32(k[0]), sch, scl);
    }
}

void poly_sub_scaled_ntt(uint32_t* F, size_t Flen, size_t Fstride, const uint32_t* f, size_t flen,
                         size_t fstride, const int32_t* k, size_t sch, uint32_t scl, unsigned logn,
                         uint32_t* tmp) {
    size_t n = size_t{1} << logn;
    size_t tlen = flen + 1;
    uint32_t* gm = tmp;
    uint32_t* igm = gm + n;
    uint32_t* fk = igm + n;
    uint32_t* t1 = fk + n * tlen;

    // k*f modulo each of the first tlen primes, through the NTT.
    for (size_t u = 0; u < tlen; ++u) {
        uint32_t p = PRIMES[u].p;
        uint32_t pinv = modp_pinv31(p);
        uint32_t R2 = modp_R2(p, pinv);
        uint32_t Rx = modp_pow31(static_cast<uint32_t>(flen), p, pinv, R2);
        // Longer f than the table holds falls back to the per-integer form.
        const bool use_table = flen <= ZINT_MOD_TABLE_MAX;
        uint32_t mw[ZINT_MOD_TABLE_MAX];
        if (use_table) zint_mod_table(mw, flen, p, pinv, R2);
        modp_mkgm2(gm, igm, logn, PRIMES[u].g, p, pinv);
        for (size_t v = 0; v < n; ++v) t1[v] = modp_from_signed(k[v], p);
        modp_NTT2_ext(t1, 1, gm, logn, p, pinv);
        const uint32_t* y = f;
        uint32_t* x = fk + u;
        for (size_t v = 0; v < n; ++v, y += fstride, x += tlen) {
            *x = use_table ? zint_mod_prime_tab_signed(y, flen, mw, p, pinv, R2, Rx)
                           : zint_mod_prime_signed(y, flen, p, pinv, R2, Rx);
        }
        modp_NTT2_ext(fk + u, tlen, gm, logn, p, pinv);
        x = fk + u;
        for (size_t v = 0; v < n; ++v, x += tlen) {
            *x = modp_montmul(modp_montmul(t1[v], *x, p, pinv), R2, p, pinv);
        }
        modp_iNTT2_ext(fk + u, tlen, igm, logn, p, pinv);
    }

    zint_rebuild_CRT(fk, tlen, tlen, n, true, t1);

    uint32_t* x = F;
    const uint32_t* y = fk;
    for (size_t u = 0; u < n; ++u, x += Fstride, y += tlen) {
        zint_sub_shifted(x, Flen, y, tlen, sch, scl);
    }
}

}  // namespace ostrel

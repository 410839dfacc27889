// Exact arithmetic modulo Q = 12289: the NTT, its inverse and the public
// polynomial h = g/f. All reductions are mask-based conditional additions of
// Q; the only data-dependent branch is the early exit on a non-invertible f.
#include <cstddef>

#include "base/taint.h"
#include "poly/modq.h"
#include "poly/scratch.h"

namespace ostrel {

void mq_NTT(uint16_t* a, unsigned logn) {
    const size_t n = size_t{1} << logn;
    size_t t = n;
    for (size_t m = 1; m < n; m <<= 1) {
        const size_t ht = t >> 1;
        for (size_t i = 0, j1 = 0; i < m; i++, j1 += t) {
            // Twiddles carry the factor R, which the Montgomery product
            // removes, so inputs and outputs stay plain values.
            const uint32_t s = GMb[m + i];
            for (size_t j = j1; j < j1 + ht; j++) {
                const uint32_t u = a[j];
                const uint32_t v = mq_montymul(a[j + ht], s);
                a[j] = static_cast<uint16_t>(mq_add(u, v));
                a[j + ht] = static_cast<uint16_t>(mq_sub(u, v));
            }
        }
        t = ht;
    }
}

void mq_iNTT(uint16_t* a, unsigned logn) {
    const size_t n = size_t{1} << logn;
    size_t t = 1;
    size_t m = n;
    while (m > 1) {
        const size_t hm = m >> 1;
        const size_t dt = t << 1;
        for (size_t i = 0, j1 = 0; i < hm; i++, j1 += dt) {
            const uint32_t s = iGMb[hm + i];
            for (size_t j = j1; j < j1 + t; j++) {
                const uint32_t u = a[j];
                const uint32_t v = a[j + t];
                a[j] = static_cast<uint16_t>(mq_add(u, v));
                a[j + t] = static_cast<uint16_t>(mq_montymul(mq_sub(u, v), s));
            }
        }
        t = dt;
        m = hm;
    }
    // Divide by n: R halved logn times is R/n, and a Montgomery product with
    // it multiplies by 1/n.
    uint32_t ni = MQ_R;
    for (size_t k = n; k > 1; k >>= 1) {
        ni = mq_rshift1(ni);
    }
    for (size_t k = 0; k < n; k++) {
        a[k] = static_cast<uint16_t>(mq_montymul(a[k], ni));
    }
}

uint32_t mq_div_12289(uint32_t x, uint32_t y) {
    // y^(Q-2) = 1/y by Fermat, along a fixed addition chain; all values are
    // kept in Montgomery form (y0 = y*R).
    const uint32_t y0 = mq_montymul(y, MQ_R2);
    const uint32_t y1 = mq_montysqr(y0);         // 2
    const uint32_t y2 = mq_montymul(y1, y0);     // 3
    const uint32_t y3 = mq_montymul(y2, y1);     // 5
    const uint32_t y4 = mq_montysqr(y3);         // 10
    const uint32_t y5 = mq_montysqr(y4);         // 20
    const uint32_t y6 = mq_montysqr(y5);         // 40
    const uint32_t y7 = mq_montysqr(y6);         // 80
    const uint32_t y8 = mq_montysqr(y7);         // 160
    const uint32_t y9 = mq_montymul(y8, y2);     // 163
    const uint32_t y10 = mq_montymul(y9, y8);    // 323
    const uint32_t y11 = mq_montysqr(y10);       // 646
    const uint32_t y12 = mq_montysqr(y11);       // 1292
    const uint32_t y13 = mq_montymul(y12, y9);   // 1455
    const uint32_t y14 = mq_montysqr(y13);       // 2910
    const uint32_t y15 = mq_montysqr(y14);       // 5820
    const uint32_t y16 = mq_montymul(y15, y10);  // 6143
    const uint32_t y17 = mq_montysqr(y16);       // 12286
    const uint32_t y18 = mq_montymul(y17, y0);   // 12287
    // y18 = y^(Q-2) * R; one more Montgomery product with x drops the R.
    return mq_montymul(y18, x);
}

int falcon_inner_compute_public(uint16_t* h, const int8_t* f, const int8_t* g, unsigned logn,
                                uint8_t* tmp) {
    const size_t n = size_t{1} << logn;
    uint16_t* d =
        typed_region<uint16_t>(std::span(reinterpret_cast<std::byte*>(tmp), 2 * n), 0, n).data();
    for (size_t u = 0; u < n; u++) {
        d[u] = static_cast<uint16_t>(mq_conv_small(f[u]));
        h[u] = static_cast<uint16_t>(mq_conv_small(g[u]));
    }
    mq_NTT(h, logn);
    mq_NTT(d, logn);
    // A zero NTT entry of f means f is not invertible: stop at the first one.
    int ok = 1;
    for (size_t u = 0; u < n; u++) {
        // Whether f is invertible is public (a refused candidate is thrown
        // away); the slot values themselves stay secret.
        int zero = d[u] == 0;
        OSTREL_PUBLIC(&zero, sizeof zero);
        if (zero) {
            ok = 0;
            break;
        }
        h[u] = static_cast<uint16_t>(mq_div_12289(h[u], d[u]));
    }
    if (ok) {
        mq_iNTT(h, logn);
    }
    return ok;
}

}  // namespace ostrel

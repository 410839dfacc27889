// NTRU equation solver: descent of (f, g) down the field-norm tower, the
// integer equation at the bottom, and the lifting levels with Babai reduction.
//
// All working state lives in the caller's scratch tmp (7 * 2^logn words,
// 8-byte aligned). Each level lays its arrays out in tmp in a fixed order and
// moves data down once consumed. Every array is a typed region of tmp: a
// level takes the live words as fresh regions before it places doubles (or
// signed words, or bytes) over the dead ones, and takes a fresh region again
// wherever the type of some bytes changes. At full degree the f_d, g_d of the
// lifting levels are kept from the bottom level's descent at the end of tmp;
// the stages called one by one (and smaller degrees) recompute them from f, g.
// Integer arithmetic is exact (residues modulo the table primes, NTT, CRT);
// floating point is only used to estimate the reduction factors, with a fixed
// operation order because those estimates decide F and G.
#include <cmath>
#include <cstring>
#include <utility>

#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "poly/fft.h"
#include "poly/scratch.h"

namespace ostrel {

solver_reduction_trace* solver_trace = nullptr;

namespace {

// Per-prime constants used everywhere below.
struct prime_ctx {
    uint32_t p;
    uint32_t g;
    uint32_t pinv;
    uint32_t R2;
};

inline prime_ctx prime_at(size_t u) {
    prime_ctx c;
    c.p = PRIMES[u].p;
    c.g = PRIMES[u].g;
    c.pinv = modp_pinv31(c.p);
    c.R2 = modp_R2(c.p, c.pinv);
    return c;
}

// Residues modulo one prime of many signed integers of len words: the word
// multipliers are computed once per prime.
struct mod_table {
    uint32_t mw[ZINT_MOD_TABLE_MAX];
    size_t len;
    uint32_t Rx;
    const prime_ctx* pc;

    mod_table(const prime_ctx& c, size_t n) : len(n), pc(&c) {
        zint_mod_table(mw, len, c.p, c.pinv, c.R2);
        Rx = modp_pow31(static_cast<uint32_t>(len), c.p, c.pinv, c.R2);
    }
    uint32_t operator()(const uint32_t* d) const {
        return zint_mod_prime_tab_signed(d, len, mw, pc->p, pc->pinv, pc->R2, Rx);
    }
};

inline void move_words(uint32_t* dst, const uint32_t* src, size_t len) {
    std::memmove(dst, src, len * sizeof(uint32_t));
}

// len words of the scratch from word off, holding their current values.
inline uint32_t* words_at(std::span<std::byte> tmp, size_t off, size_t len) {
    return typed_region<uint32_t>(tmp, off * sizeof(uint32_t), len).data();
}

// The whole scratch as words, as every level starts.
inline uint32_t* all_words(std::span<std::byte> tmp) {
    return words_at(tmp, 0, tmp.size() / sizeof(uint32_t));
}

// First position at or after word off that lies on an 8-byte boundary (the
// scratch starts on one).
inline size_t fp_align(size_t off) {
    return off + (off & 1);
}

// count doubles from word off (an even position), holding their current values.
inline double* doubles_at(std::span<std::byte> tmp, size_t off, size_t count) {
    return typed_region<double>(tmp, off * sizeof(uint32_t), count).data();
}

// Moves count doubles from src to word off (an even position; the two may
// overlap) and returns them there, followed by extra further doubles.
inline double* move_doubles(std::span<std::byte> tmp, size_t off, const double* src, size_t count,
                            size_t extra) {
    std::memmove(tmp.data() + off * sizeof(uint32_t), src, count * sizeof(double));
    return doubles_at(tmp, off, count + extra);
}

inline int32_t round_to_i32(double x) {
    return static_cast<int32_t>(std::lrint(x));
}

// Lifting identity slot by slot: F[2v] = F'[v]*g[2v+1], F[2v+1] = F'[v]*g[2v]
// and likewise G from G' and f. Fp, Gp are NTT forms at half degree (plain),
// fx, gx full-degree NTT forms; results go to word u of Ft, Gt (stride).
void lift_slots(uint32_t* Ft, uint32_t* Gt, size_t stride, const uint32_t* Fp, const uint32_t* Gp,
                const uint32_t* fx, const uint32_t* gx, size_t hn, const prime_ctx& pc) {
    for (size_t v = 0; v < hn; v++) {
        uint32_t mFp = modp_montmul(Fp[v], pc.R2, pc.p, pc.pinv);
        uint32_t mGp = modp_montmul(Gp[v], pc.R2, pc.p, pc.pinv);
        Ft[(2 * v) * stride] = modp_montmul(gx[2 * v + 1], mFp, pc.p, pc.pinv);
        Ft[(2 * v + 1) * stride] = modp_montmul(gx[2 * v], mFp, pc.p, pc.pinv);
        Gt[(2 * v) * stride] = modp_montmul(fx[2 * v + 1], mGp, pc.p, pc.pinv);
        Gt[(2 * v + 1) * stride] = modp_montmul(fx[2 * v], mGp, pc.p, pc.pinv);
    }
}

// One prime of a lift: word u of the solution one level down (the first hn
// coefficients of Ft, Gt at stride llen) is taken to the NTT domain in Fp, Gp,
// multiplied slot by slot against g and f, and returned to coefficients as
// word u of the lifted F, G.
void lift_prime(uint32_t* Ft, uint32_t* Gt, size_t llen, size_t u, uint32_t* Fp, uint32_t* Gp,
                const uint32_t* fx, const uint32_t* gx, const uint32_t* gm, const uint32_t* igm,
                unsigned logn, const prime_ctx& pc) {
    const size_t hn = size_t{1} << (logn - 1);
    for (size_t v = 0; v < hn; v++) {
        Fp[v] = Ft[v * llen + u];
        Gp[v] = Gt[v * llen + u];
    }
    modp_NTT2_ext(Fp, 1, gm, logn - 1, pc.p, pc.pinv);
    modp_NTT2_ext(Gp, 1, gm, logn - 1, pc.p, pc.pinv);
    lift_slots(Ft + u, Gt + u, llen, Fp, Gp, fx, gx, hn, pc);
    modp_iNTT2_ext(Ft + u, llen, igm, logn, pc.p, pc.pinv);
    modp_iNTT2_ext(Gt + u, llen, igm, logn, pc.p, pc.pinv);
}

// Folds the full-degree NTT form t1 into word u of the half-degree output
// (stride): out[v] = t1[2v] * t1[2v+1], the NTT form of the field norm.
void fold_into(uint32_t* out, size_t stride, const uint32_t* t1, size_t hn, const prime_ctx& pc) {
    for (size_t v = 0; v < hn; v++) {
        uint32_t w = modp_montmul(t1[2 * v], t1[2 * v + 1], pc.p, pc.pinv);
        out[v * stride] = modp_montmul(w, pc.R2, pc.p, pc.pinv);
    }
}

// 2^(-dc) as an exact power of two, by square and multiply.
double pow2_neg(int dc) {
    double pt;
    if (dc < 0) {
        dc = -dc;
        pt = 2.0;
    } else {
        pt = 0.5;
    }
    double pdc = 1.0;
    while (dc != 0) {
        if ((dc & 1) != 0) {
            pdc *= pt;
        }
        dc >>= 1;
        pt *= pt;
    }
    return pdc;
}

// At full degree, the bottom level's descent passes through f_d, g_d for
// every depth; those from depth 2 on (NTT form, as make_fg gives them) are
// kept at the end of the scratch, so that the lifting levels need not descend
// again. Depth 2 sits at the very end, deeper ones below it: while the level
// at depth d runs, only the entries of smaller depths must survive, and each
// level's working area stays below them (the descent likewise writes an
// entry only once its own working set has shrunk below it).
constexpr unsigned CACHE_MIN_DEPTH = 2;

inline size_t cached_words(unsigned d) {
    return 2 * (size_t{1} << (LOGN - d)) * MAX_BL_SMALL[d];
}

// Entry of depth d in CACHE_MIN_DEPTH..LOGN-1.
inline uint32_t* cache_entry(uint32_t* tmp, unsigned d) {
    size_t below_end = 0;
    for (unsigned e = CACHE_MIN_DEPTH; e <= d; e++) below_end += cached_words(e);
    return tmp + solver_tmp_words(LOGN) - below_end;
}

}  // namespace

void make_fg_halve(uint32_t* data, unsigned logn, unsigned d, int in_ntt, int out_ntt) {
    const size_t n = size_t{1} << logn;
    const size_t hn = n >> 1;
    const size_t slen = MAX_BL_SMALL[d];
    const size_t tlen = MAX_BL_SMALL[d + 1];

    uint32_t* fd = data;
    uint32_t* gd = fd + hn * tlen;
    uint32_t* fs = gd + hn * tlen;
    uint32_t* gs = fs + n * slen;
    uint32_t* gm = gs + n * slen;
    uint32_t* igm = gm + n;
    uint32_t* t1 = igm + n;
    move_words(fs, data, 2 * n * slen);

    // Primes in which f_d, g_d are known: fold their NTT forms directly.
    for (size_t u = 0; u < slen; u++) {
        const prime_ctx pc = prime_at(u);
        modp_mkgm2(gm, igm, logn, pc.g, pc.p, pc.pinv);

        // The same steps for f, then for g.
        for (auto [src, dst] : {std::pair{fs, fd}, std::pair{gs, gd}}) {
            for (size_t v = 0; v < n; v++) {
                t1[v] = src[v * slen + u];
            }
            if (!in_ntt) {
                modp_NTT2_ext(t1, 1, gm, logn, pc.p, pc.pinv);
            }
            fold_into(dst + u, tlen, t1, hn, pc);
            if (in_ntt) {
                modp_iNTT2_ext(src + u, slen, igm, logn, pc.p, pc.pinv);
            }
        }

        if (!out_ntt) {
            modp_iNTT2_ext(fd + u, tlen, igm, logn - 1, pc.p, pc.pinv);
            modp_iNTT2_ext(gd + u, tlen, igm, logn - 1, pc.p, pc.pinv);
        }
    }

    // The output needs more primes than the input: rebuild f_d, g_d as
    // integers and reduce them modulo each further prime.
    // fs and gs are adjacent: one rebuild over both shares the per-prime work.
    zint_rebuild_CRT(fs, slen, slen, 2 * n, true, gm);

    for (size_t u = slen; u < tlen; u++) {
        const prime_ctx pc = prime_at(u);
        const mod_table red(pc, slen);
        modp_mkgm2(gm, igm, logn, pc.g, pc.p, pc.pinv);

        for (size_t v = 0; v < n; v++) {
            t1[v] = red(fs + v * slen);
        }
        modp_NTT2_ext(t1, 1, gm, logn, pc.p, pc.pinv);
        fold_into(fd + u, tlen, t1, hn, pc);

        for (size_t v = 0; v < n; v++) {
            t1[v] = red(gs + v * slen);
        }
        modp_NTT2_ext(t1, 1, gm, logn, pc.p, pc.pinv);
        fold_into(gd + u, tlen, t1, hn, pc);

        if (!out_ntt) {
            modp_iNTT2_ext(fd + u, tlen, igm, logn - 1, pc.p, pc.pinv);
            modp_iNTT2_ext(gd + u, tlen, igm, logn - 1, pc.p, pc.pinv);
        }
    }
}

void make_fg(uint32_t* data, const int8_t* f, const int8_t* g, unsigned logn_top, unsigned depth,
             int out_ntt) {
    const size_t n = size_t{1} << logn_top;
    uint32_t* ft = data;
    uint32_t* gt = ft + n;
    const uint32_t p0 = PRIMES[0].p;
    for (size_t i = 0; i < n; i++) {
        ft[i] = modp_from_signed(f[i], p0);
        gt[i] = modp_from_signed(g[i], p0);
    }

    if (depth == 0 && out_ntt) {
        const prime_ctx pc = prime_at(0);
        uint32_t* gm = gt + n;
        uint32_t* igm = gm + n;
        modp_mkgm2(gm, igm, logn_top, pc.g, pc.p, pc.pinv);
        modp_NTT2_ext(ft, 1, gm, logn_top, pc.p, pc.pinv);
        modp_NTT2_ext(gt, 1, gm, logn_top, pc.p, pc.pinv);
    } else {
        // Every step but possibly the last hands NTT form to the next one.
        for (unsigned s = 0; s < depth; s++) {
            make_fg_halve(data, logn_top - s, s, s != 0, (s + 1) < depth || out_ntt);
        }
    }
}

namespace {

int bottom_level(unsigned logn_top, const int8_t* f, const int8_t* g, std::span<std::byte> raw,
                 bool fill_cache) {
    const size_t len = MAX_BL_SMALL[logn_top];
    uint32_t* tmp = all_words(raw);
    uint32_t* Fp = tmp;
    uint32_t* Gp = Fp + len;
    uint32_t* fp = Gp + len;
    uint32_t* gp = fp + len;
    uint32_t* t1 = gp + len;

    // The two resultants, as unsigned integers (both are non-negative).
    if (fill_cache) {
        // make_fg's descent, step by step, keeping the deep intermediate
        // norms on the way.
        make_fg(fp, f, g, logn_top, 0, 0);
        for (unsigned s = 0; s < logn_top; s++) {
            make_fg_halve(fp, logn_top - s, s, s != 0, (s + 1) < logn_top);
            const unsigned d = s + 1;
            if (d >= CACHE_MIN_DEPTH && d < logn_top) {
                move_words(cache_entry(tmp, d), fp, cached_words(d));
            }
        }
    } else {
        make_fg(fp, f, g, logn_top, logn_top, 0);
    }
    zint_rebuild_CRT(fp, len, len, 2, false, t1);

    // f'*Gp - g'*Fp = 1, then scale by Q; the carries catch an overflow.
    int ok = zint_bezout(Gp, Fp, fp, gp, len, t1);
    if (ok) {
        uint32_t c = zint_mul_word(Fp, len, Q);
        c |= zint_mul_word(Gp, len, Q);
        ok = c == 0;
    }
    return ok;
}

// use_cache: take f_depth, g_depth from the bottom level's descent instead of
// computing them here (full degree only).
int intermediate_level(unsigned logn_top, const int8_t* f, const int8_t* g, unsigned depth,
                       std::span<std::byte> raw, bool use_cache) {
    const unsigned logn = logn_top - depth;
    const size_t n = size_t{1} << logn;
    const size_t hn = n >> 1;
    const size_t slen = MAX_BL_SMALL[depth];
    const size_t dlen = MAX_BL_SMALL[depth + 1];
    const size_t llen = MAX_BL_LARGE[depth];

    // f_d, g_d in RNS+NTT form right after the incoming F_{d+1}, G_{d+1}.
    uint32_t* tmp = all_words(raw);
    if (use_cache) {
        move_words(tmp + n * dlen, cache_entry(tmp, depth), 2 * n * slen);
    } else {
        make_fg(tmp + n * dlen, f, g, logn_top, depth, 1);
    }

    uint32_t* Ft = tmp;
    uint32_t* Gt = Ft + n * llen;
    uint32_t* ft = Gt + n * llen;
    uint32_t* gt = ft + n * slen;
    move_words(ft, tmp + n * dlen, 2 * n * slen);
    uint32_t* Fd = gt + n * slen;
    uint32_t* Gd = Fd + hn * dlen;
    move_words(Fd, tmp, 2 * hn * dlen);

    // Residues of F_{d+1}, G_{d+1} for all llen primes, into the first hn
    // coefficient slots of Ft, Gt.
    for (size_t u = 0; u < llen; u++) {
        const prime_ctx pc = prime_at(u);
        const mod_table red(pc, dlen);
        for (size_t v = 0; v < hn; v++) {
            Ft[v * llen + u] = red(Fd + v * dlen);
            Gt[v * llen + u] = red(Gd + v * dlen);
        }
    }

    // Lift prime by prime. For the first slen primes f_d, g_d are already in
    // NTT form; once those are used up, f_d, g_d are rebuilt as integers and
    // reduced modulo each further prime.
    uint32_t* work = gt + n * slen;
    for (size_t u = 0; u < llen; u++) {
        const prime_ctx pc = prime_at(u);
        if (u == slen) {
            zint_rebuild_CRT(ft, slen, slen, 2 * n, true, work);
        }

        uint32_t* gm = work;
        uint32_t* igm = gm + n;
        uint32_t* fx = igm + n;
        uint32_t* gx = fx + n;
        uint32_t* Fp = gx + n;
        uint32_t* Gp = Fp + hn;
        modp_mkgm2(gm, igm, logn, pc.g, pc.p, pc.pinv);

        if (u < slen) {
            for (size_t v = 0; v < n; v++) {
                fx[v] = ft[v * slen + u];
                gx[v] = gt[v * slen + u];
            }
            modp_iNTT2_ext(ft + u, slen, igm, logn, pc.p, pc.pinv);
            modp_iNTT2_ext(gt + u, slen, igm, logn, pc.p, pc.pinv);
        } else {
            const mod_table red(pc, slen);
            for (size_t v = 0; v < n; v++) {
                fx[v] = red(ft + v * slen);
                gx[v] = red(gt + v * slen);
            }
            modp_NTT2_ext(fx, 1, gm, logn, pc.p, pc.pinv);
            modp_NTT2_ext(gx, 1, gm, logn, pc.p, pc.pinv);
        }

        lift_prime(Ft, Gt, llen, u, Fp, Gp, fx, gx, gm, igm, logn, pc);
    }

    // The unreduced F_d, G_d as signed integers of llen words.
    zint_rebuild_CRT(Ft, llen, llen, 2 * n, true, work);

    // Babai reduction. The estimates work on the top (at most) 10 words of
    // each integer, with explicit power-of-two scales: f, g are seen divided
    // by 2^scale_fg, F, G by 2^scale_FG, and k is computed for a shift of
    // scale_k bits. F, G, f, g stay below work as words; the doubles come
    // after them, and k and the product scratch reuse the bytes of rt1, rt2
    // once those are consumed, in every pass.
    const size_t work_off = static_cast<size_t>(work - tmp);
    Ft = words_at(raw, 0, work_off);
    Gt = Ft + n * llen;
    ft = Gt + n * llen;
    gt = ft + n * slen;
    const size_t rt3_off = fp_align(work_off);
    const size_t rt1_off = rt3_off + 2 * (2 * n + hn);
    const size_t rt2_off = rt1_off + 2 * n;
    double* rt3 = doubles_at(raw, rt3_off, 2 * n + hn);
    double* rt4 = rt3 + n;
    double* rt5 = rt4 + n;
    const size_t sub_words = n * (slen + 3) + (n > slen + 1 ? n : slen + 1);

    size_t rlen = slen < 10 ? slen : 10;
    poly_big_to_fp(rt3, ft + slen - rlen, rlen, slen, logn);
    poly_big_to_fp(rt4, gt + slen - rlen, rlen, slen, logn);
    const int scale_fg = 31 * static_cast<int>(slen - rlen);

    const int minbl_fg = BITLENGTH[depth].mean - 6 * BITLENGTH[depth].sdev;
    const int maxbl_fg = BITLENGTH[depth].mean + 6 * BITLENGTH[depth].sdev;

    falcon_inner_FFT(rt3, logn);
    falcon_inner_FFT(rt4, logn);
    falcon_inner_poly_invnorm2_fft(rt5, rt3, rt4, logn);
    falcon_inner_poly_adj_fft(rt3, logn);
    falcon_inner_poly_adj_fft(rt4, logn);

    size_t FGlen = llen;
    int maxbl_FG = 31 * static_cast<int>(llen);
    int scale_k = maxbl_FG - minbl_fg;
    unsigned passes = 0;
    int ok = 1;

    for (;;) {
        passes++;
        rlen = FGlen < 10 ? FGlen : 10;
        const int scale_FG = 31 * static_cast<int>(FGlen - rlen);
        double* rt1 = doubles_at(raw, rt1_off, n);
        double* rt2 = doubles_at(raw, rt2_off, n);
        poly_big_to_fp(rt1, Ft + FGlen - rlen, rlen, llen, logn);
        poly_big_to_fp(rt2, Gt + FGlen - rlen, rlen, llen, logn);

        falcon_inner_FFT(rt1, logn);
        falcon_inner_FFT(rt2, logn);
        falcon_inner_poly_mul_fft(rt1, rt3, logn);
        falcon_inner_poly_mul_fft(rt2, rt4, logn);
        falcon_inner_poly_add(rt2, rt1, logn);
        falcon_inner_poly_mul_autoadj_fft(rt2, rt5, logn);
        falcon_inner_iFFT(rt2, logn);

        const double pdc = pow2_neg(scale_k - scale_FG + scale_fg);

        // k overwrites rt1, which is no longer needed.
        int32_t* k = typed_region<int32_t>(raw, rt1_off * sizeof(uint32_t), n).data();
        for (size_t u = 0; u < n; u++) {
            const double xv = rt2[u] * pdc;
            if (!(xv > -2147483647.0 && xv < 2147483647.0)) {
                ok = 0;
                break;
            }
            k[u] = round_to_i32(xv);
        }
        if (!ok) {
            break;
        }

        const size_t sch = static_cast<size_t>(scale_k / 31);
        const uint32_t scl = static_cast<uint32_t>(scale_k % 31);
        if (depth <= 4) {
            // After k, over the rest of rt1 and rt2 (both consumed).
            uint32_t* sub_tmp = words_at(raw, rt1_off + n, sub_words);
            poly_sub_scaled_ntt(Ft, FGlen, llen, ft, slen, slen, k, sch, scl, logn, sub_tmp);
            poly_sub_scaled_ntt(Gt, FGlen, llen, gt, slen, slen, k, sch, scl, logn, sub_tmp);
        } else {
            poly_sub_scaled(Ft, FGlen, llen, ft, slen, slen, k, sch, scl, logn);
            poly_sub_scaled(Gt, FGlen, llen, gt, slen, slen, k, sch, scl, logn);
        }

        // Each pass gains at least 25 bits; drop a top word once the bound
        // on F, G leaves it free.
        const int new_maxbl_FG = scale_k + maxbl_fg + 10;
        if (new_maxbl_FG < maxbl_FG) {
            maxbl_FG = new_maxbl_FG;
            if (31 * static_cast<int>(FGlen) >= maxbl_FG + 31) {
                FGlen--;
            }
        }

        if (scale_k <= 0) {
            break;
        }
        scale_k = scale_k > 25 ? scale_k - 25 : 0;
    }

    if (ok) {
        if (solver_trace != nullptr) {
            solver_trace->passes[depth] = passes;
            solver_trace->final_FGlen[depth] = FGlen;
        }

        // Sign-extend to slen words when the reduction left fewer.
        if (FGlen < slen) {
            for (size_t i = 0; i < 2 * n; i++) {
                uint32_t* x = Ft + i * llen;
                const uint32_t sw = -(x[FGlen - 1] >> 30) >> 1;
                for (size_t j = FGlen; j < slen; j++) {
                    x[j] = sw;
                }
            }
        }

        // Compress to the hand-over form: slen words per coefficient, F then G.
        for (size_t i = 0; i < 2 * n; i++) {
            move_words(Ft + i * slen, Ft + i * llen, slen);
        }
    }
    return ok;
}

}  // namespace

int solve_NTRU_bottom(unsigned logn_top, const int8_t* f, const int8_t* g,
                      std::span<std::byte> tmp) {
    return bottom_level(logn_top, f, g, tmp, false);
}

int solve_NTRU_intermediate(unsigned logn_top, const int8_t* f, const int8_t* g, unsigned depth,
                            std::span<std::byte> tmp) {
    return intermediate_level(logn_top, f, g, depth, tmp, false);
}

int solve_NTRU_level1(unsigned logn_top, const int8_t* f, const int8_t* g,
                      std::span<std::byte> raw) {
    const unsigned logn = logn_top - 1;
    const size_t n = size_t{1} << logn;
    const size_t hn = n >> 1;
    const size_t n_top = n << 1;
    const size_t slen = MAX_BL_SMALL[1];
    const size_t dlen = MAX_BL_SMALL[2];
    const size_t llen = MAX_BL_LARGE[1];
    uint32_t* tmp = all_words(raw);

    // Residues of F_2, G_2 for the llen primes, after the incoming data.
    const uint32_t* Fd = tmp;
    const uint32_t* Gd = Fd + hn * dlen;
    uint32_t* Ft = tmp + 2 * hn * dlen;
    uint32_t* Gt = Ft + n * llen;
    for (size_t u = 0; u < llen; u++) {
        const prime_ctx pc = prime_at(u);
        const mod_table red(pc, dlen);
        for (size_t v = 0; v < hn; v++) {
            Ft[v * llen + u] = red(Fd + v * dlen);
            Gt[v * llen + u] = red(Gd + v * dlen);
        }
    }

    move_words(tmp, Ft, 2 * n * llen);
    Ft = tmp;
    Gt = Ft + n * llen;
    uint32_t* ft = Gt + n * llen;
    uint32_t* gt = ft + n;

    for (size_t u = 0; u < llen; u++) {
        const prime_ctx pc = prime_at(u);

        // f_1, g_1 in NTT form by one fold of the full-degree transforms.
        uint32_t* gm = gt + n;
        uint32_t* igm = gm + n_top;
        uint32_t* fx = igm + n;
        uint32_t* gx = fx + n_top;
        modp_mkgm2(gm, igm, logn_top, pc.g, pc.p, pc.pinv);
        for (size_t i = 0; i < n_top; i++) {
            fx[i] = modp_from_signed(f[i], pc.p);
            gx[i] = modp_from_signed(g[i], pc.p);
        }
        modp_NTT2_ext(fx, 1, gm, logn_top, pc.p, pc.pinv);
        modp_NTT2_ext(gx, 1, gm, logn_top, pc.p, pc.pinv);
        modp_ntt_fold(fx, logn_top, pc.p, pc.pinv, pc.R2);
        modp_ntt_fold(gx, logn_top, pc.p, pc.pinv, pc.R2);

        // Compact: the half-degree tables are the first n entries.
        move_words(gm + n, igm, n);
        igm = gm + n;
        move_words(igm + n, fx, n);
        fx = igm + n;
        move_words(fx + n, gx, n);
        gx = fx + n;

        uint32_t* Fp = gx + n;
        uint32_t* Gp = Fp + hn;
        lift_prime(Ft, Gt, llen, u, Fp, Gp, fx, gx, gm, igm, logn, pc);

        if (u < slen) {
            modp_iNTT2_ext(fx, 1, igm, logn, pc.p, pc.pinv);
            modp_iNTT2_ext(gx, 1, igm, logn, pc.p, pc.pinv);
            for (size_t v = 0; v < n; v++) {
                ft[v] = fx[v];
                gt[v] = gx[v];
            }
        }
    }

    // F and G together (2n coefficients), then f_1 and g_1 together.
    zint_rebuild_CRT(Ft, llen, llen, 2 * n, true, gt + n);
    zint_rebuild_CRT(ft, slen, slen, 2 * n, true, gt + n);

    // To doubles, moving data down as it is consumed.
    const size_t words_end = static_cast<size_t>(gt + n - tmp);
    Ft = words_at(raw, 0, words_end);
    Gt = Ft + n * llen;
    ft = Gt + n * llen;
    gt = ft + n;
    double* rt1 = doubles_at(raw, fp_align(words_end), 2 * n);
    double* rt2 = rt1 + n;
    poly_big_to_fp(rt1, Ft, llen, llen, logn);
    poly_big_to_fp(rt2, Gt, llen, llen, logn);
    move_words(Ft, ft, 2 * n);
    ft = words_at(raw, 0, 2 * n);
    gt = ft + n;
    rt1 = move_doubles(raw, fp_align(2 * n), rt1, 2 * n, 2 * n);
    rt2 = rt1 + n;
    double* rt3 = rt2 + n;
    double* rt4 = rt3 + n;
    poly_big_to_fp(rt3, ft, slen, slen, logn);
    poly_big_to_fp(rt4, gt, slen, slen, logn);
    rt1 = move_doubles(raw, 0, rt1, 4 * n, 2 * n);
    rt2 = rt1 + n;
    rt3 = rt2 + n;
    rt4 = rt3 + n;
    double* rt5 = rt4 + n;
    double* rt6 = rt5 + n;

    // k = round((F*adj(f) + G*adj(g)) / (f*adj(f) + g*adj(g))).
    falcon_inner_FFT(rt1, logn);
    falcon_inner_FFT(rt2, logn);
    falcon_inner_FFT(rt3, logn);
    falcon_inner_FFT(rt4, logn);
    falcon_inner_poly_add_muladj_fft(rt5, rt1, rt2, rt3, rt4, logn);
    falcon_inner_poly_invnorm2_fft(rt6, rt3, rt4, logn);
    falcon_inner_poly_mul_autoadj_fft(rt5, rt6, logn);
    falcon_inner_iFFT(rt5, logn);

    // 9223372036854775807 as a double is 2^63.
    const double two63 = 9223372036854775808.0;
    int ok = 1;
    for (size_t u = 0; u < n; u++) {
        const double z = rt5[u];
        if (!(z > -two63 && z < two63)) {
            ok = 0;
            break;
        }
        rt5[u] = static_cast<double>(std::llrint(z));
    }

    if (ok) {
        // (F, G) <- (F - k*f, G - k*g), then back to integers.
        falcon_inner_FFT(rt5, logn);
        falcon_inner_poly_mul_fft(rt3, rt5, logn);
        falcon_inner_poly_mul_fft(rt4, rt5, logn);
        falcon_inner_poly_sub(rt1, rt3, logn);
        falcon_inner_poly_sub(rt2, rt4, logn);
        falcon_inner_iFFT(rt1, logn);
        falcon_inner_iFFT(rt2, logn);

        rt1 = move_doubles(raw, fp_align(2 * n), rt1, 2 * n, 0);
        rt2 = rt1 + n;
        tmp = words_at(raw, 0, 2 * n);
        for (size_t u = 0; u < n; u++) {
            tmp[u] = static_cast<uint32_t>(std::llrint(rt1[u]));
            tmp[n + u] = static_cast<uint32_t>(std::llrint(rt2[u]));
        }
    }
    return ok;
}

int solve_NTRU_level0(unsigned logn_top, const int8_t* f, const int8_t* g,
                      std::span<std::byte> raw) {
    const unsigned logn = logn_top;
    const size_t n = size_t{1} << logn;
    const size_t hn = n >> 1;
    const prime_ctx pc = prime_at(0);
    const uint32_t p = pc.p;
    const uint32_t pinv = pc.pinv;
    const uint32_t R2 = pc.R2;

    // Everything here is modulo p_0 alone: the values are expected to fit
    // its centred range, and the final check rejects a key where they do not.
    uint32_t* tmp = all_words(raw);
    uint32_t* Fp = tmp;
    uint32_t* Gp = Fp + hn;
    uint32_t* ft = Gp + hn;
    uint32_t* gt = ft + n;
    uint32_t* gm = gt + n;
    uint32_t* igm = gm + n;
    modp_mkgm2(gm, igm, logn, pc.g, p, pinv);

    for (size_t v = 0; v < hn; v++) {
        Fp[v] = modp_from_signed(zint_word_to_int(Fp[v]), p);
        Gp[v] = modp_from_signed(zint_word_to_int(Gp[v]), p);
    }
    modp_NTT2_ext(Fp, 1, gm, logn - 1, p, pinv);
    modp_NTT2_ext(Gp, 1, gm, logn - 1, p, pinv);

    for (size_t i = 0; i < n; i++) {
        ft[i] = modp_from_signed(f[i], p);
        gt[i] = modp_from_signed(g[i], p);
    }
    modp_NTT2_ext(ft, 1, gm, logn, p, pinv);
    modp_NTT2_ext(gt, 1, gm, logn, p, pinv);

    // Lifting in place: slots 2v, 2v+1 of f, g become those of F, G.
    for (size_t u = 0; u < n; u += 2) {
        const uint32_t ftA = ft[u];
        const uint32_t ftB = ft[u + 1];
        const uint32_t gtA = gt[u];
        const uint32_t gtB = gt[u + 1];
        const uint32_t mFp = modp_montmul(Fp[u >> 1], R2, p, pinv);
        const uint32_t mGp = modp_montmul(Gp[u >> 1], R2, p, pinv);
        ft[u] = modp_montmul(gtB, mFp, p, pinv);
        ft[u + 1] = modp_montmul(gtA, mFp, p, pinv);
        gt[u] = modp_montmul(ftB, mGp, p, pinv);
        gt[u + 1] = modp_montmul(ftA, mGp, p, pinv);
    }
    modp_iNTT2_ext(ft, 1, igm, logn, p, pinv);
    modp_iNTT2_ext(gt, 1, igm, logn, p, pinv);

    // Unreduced F, G at the start; five work arrays of n words follow.
    move_words(tmp, ft, 2 * n);
    Fp = tmp;
    Gp = Fp + n;
    uint32_t* t1 = Gp + n;
    uint32_t* t2 = t1 + n;
    uint32_t* t3 = t2 + n;
    uint32_t* t4 = t3 + n;
    uint32_t* t5 = t4 + n;

    modp_mkgm2(t1, t2, logn, pc.g, p, pinv);
    modp_NTT2_ext(Fp, 1, t1, logn, p, pinv);
    modp_NTT2_ext(Gp, 1, t1, logn, p, pinv);

    // t2 = F*adj(f) + G*adj(g), t3 = f*adj(f) + g*adj(g), in NTT form: the
    // same accumulation for (f, F) and for (g, G), from zero.
    for (size_t u = 0; u < n; u++) t2[u] = t3[u] = 0;
    for (auto [a, A] : {std::pair{f, Fp}, std::pair{g, Gp}}) {
        t4[0] = t5[0] = modp_from_signed(a[0], p);
        for (size_t i = 1; i < n; i++) {
            t4[i] = modp_from_signed(a[i], p);
            t5[n - i] = modp_from_signed(-a[i], p);
        }
        modp_NTT2_ext(t4, 1, t1, logn, p, pinv);
        modp_NTT2_ext(t5, 1, t1, logn, p, pinv);
        for (size_t u = 0; u < n; u++) {
            const uint32_t w = modp_montmul(t5[u], R2, p, pinv);
            t2[u] = modp_sum(t2[u], modp_montmul(w, A[u], p, pinv), p);
            t3[u] = modp_sum(t3[u], modp_montmul(w, t4[u], p, pinv), p);
        }
    }

    modp_mkgm2(t1, t4, logn, pc.g, p, pinv);
    modp_iNTT2_ext(t2, 1, t4, logn, p, pinv);
    modp_iNTT2_ext(t3, 1, t4, logn, p, pinv);
    for (size_t u = 0; u < n; u++) {
        t1[u] = static_cast<uint32_t>(modp_centered(t2[u], p));
        t2[u] = static_cast<uint32_t>(modp_centered(t3[u], p));
    }

    // k = round(t1 / t2) in floating point. The denominator is self-adjoint,
    // so only the real halves of its slots are kept. F, G, t1, t2 stay words
    // while the doubles take t3 and t4, then t2 once it is consumed.
    const size_t t2_off = 3 * n;
    const size_t t3_off = 4 * n;
    Fp = words_at(raw, 0, t3_off);
    Gp = Fp + n;
    t1 = Gp + n;
    t2 = t1 + n;
    double* rt3 = doubles_at(raw, fp_align(t3_off), n);
    for (size_t u = 0; u < n; u++) {
        rt3[u] = static_cast<double>(static_cast<int32_t>(t2[u]));
    }
    falcon_inner_FFT(rt3, logn);
    Fp = words_at(raw, 0, t2_off);
    Gp = Fp + n;
    t1 = Gp + n;
    double* rt2 = move_doubles(raw, fp_align(t2_off), rt3, hn, n);
    rt3 = rt2 + hn;
    for (size_t u = 0; u < n; u++) {
        rt3[u] = static_cast<double>(static_cast<int32_t>(t1[u]));
    }
    falcon_inner_FFT(rt3, logn);
    falcon_inner_poly_div_autoadj_fft(rt3, rt2, logn);
    falcon_inner_iFFT(rt3, logn);
    for (size_t u = 0; u < n; u++) {
        t1[u] =
            modp_from_signed(static_cast<int32_t>(static_cast<uint32_t>(std::llrint(rt3[u]))), p);
    }

    // (F, G) <- (F - k*f, G - k*g) modulo p_0, then centred.
    tmp = all_words(raw);
    Fp = tmp;
    Gp = Fp + n;
    t1 = Gp + n;
    t2 = t1 + n;
    t3 = t2 + n;
    t4 = t3 + n;
    t5 = t4 + n;
    modp_mkgm2(t2, t3, logn, pc.g, p, pinv);
    for (size_t i = 0; i < n; i++) {
        t4[i] = modp_from_signed(f[i], p);
        t5[i] = modp_from_signed(g[i], p);
    }
    modp_NTT2_ext(t1, 1, t2, logn, p, pinv);
    modp_NTT2_ext(t4, 1, t2, logn, p, pinv);
    modp_NTT2_ext(t5, 1, t2, logn, p, pinv);
    for (size_t u = 0; u < n; u++) {
        const uint32_t kw = modp_montmul(t1[u], R2, p, pinv);
        Fp[u] = modp_diff(Fp[u], modp_montmul(kw, t4[u], p, pinv), p);
        Gp[u] = modp_diff(Gp[u], modp_montmul(kw, t5[u], p, pinv), p);
    }
    modp_iNTT2_ext(Fp, 1, t3, logn, p, pinv);
    modp_iNTT2_ext(Gp, 1, t3, logn, p, pinv);
    for (size_t u = 0; u < n; u++) {
        Fp[u] = static_cast<uint32_t>(modp_centered(Fp[u], p));
        Gp[u] = static_cast<uint32_t>(modp_centered(Gp[u], p));
    }
    return 1;
}

int solve_NTRU_finish(unsigned logn, int8_t* F, int8_t* G, const int8_t* f, const int8_t* g,
                      int lim, std::span<std::byte> raw) {
    const size_t n = size_t{1} << logn;
    uint32_t* tmp = words_at(raw, 0, 2 * n);
    // Without a caller G, its bytes live after the first 2n words.
    if (G == nullptr) {
        G = typed_region<int8_t>(raw, 2 * n * sizeof(uint32_t), n).data();
    }

    int ok = 1;
    for (size_t i = 0; i < n && ok; i++) {
        const int32_t z = zint_word_to_int(tmp[i]);
        if (z < -lim || z > lim) {
            ok = 0;
        } else {
            F[i] = static_cast<int8_t>(z);
        }
    }
    for (size_t i = 0; i < n && ok; i++) {
        const int32_t z = zint_word_to_int(tmp[n + i]);
        if (z < -lim || z > lim) {
            ok = 0;
        } else {
            G[i] = static_cast<int8_t>(z);
        }
    }

    if (ok) {
        // With |F|, |G| <= 127 and byte-sized f, g, every coefficient of
        // f*G - g*F is far below p_0 / 2, so agreement modulo p_0 in every
        // NTT slot means the equation holds over the integers.
        const prime_ctx pc = prime_at(0);
        uint32_t* Gt = tmp;
        uint32_t* ft = Gt + n;
        uint32_t* Ft = words_at(raw, 3 * n, 2 * n);
        uint32_t* gm = Ft + n;
        modp_mkgm2(gm, tmp, logn, pc.g, pc.p, pc.pinv);

        // Gt first: an absent G lives where gt goes.
        for (size_t i = 0; i < n; i++) {
            Gt[i] = modp_from_signed(G[i], pc.p);
        }
        uint32_t* gt = words_at(raw, 2 * n, n);
        for (size_t i = 0; i < n; i++) {
            ft[i] = modp_from_signed(f[i], pc.p);
            gt[i] = modp_from_signed(g[i], pc.p);
            Ft[i] = modp_from_signed(F[i], pc.p);
        }
        modp_NTT2_ext(ft, 1, gm, logn, pc.p, pc.pinv);
        modp_NTT2_ext(gt, 1, gm, logn, pc.p, pc.pinv);
        modp_NTT2_ext(Ft, 1, gm, logn, pc.p, pc.pinv);
        modp_NTT2_ext(Gt, 1, gm, logn, pc.p, pc.pinv);

        // Both products carry a factor 2^-31, so compare with Q * 2^-31.
        const uint32_t r = modp_montmul(Q, 1, pc.p, pc.pinv);
        for (size_t i = 0; i < n; i++) {
            const uint32_t z = modp_diff(modp_montmul(ft[i], Gt[i], pc.p, pc.pinv),
                                         modp_montmul(gt[i], Ft[i], pc.p, pc.pinv), pc.p);
            if (z != r) {
                ok = 0;
                break;
            }
        }
    }
    return ok;
}

int falcon_inner_solve_NTRU(unsigned logn, int8_t* F, int8_t* G, const int8_t* f, const int8_t* g,
                            int lim, std::span<std::byte> tmp) {
    if (logn == LOGN) {
        // Full degree: the descent is done once, at the bottom, and the deep
        // levels take their f_d, g_d from it.
        int ok = bottom_level(logn, f, g, tmp, true);
        for (unsigned depth = logn; ok && depth-- > 2;) {
            ok = intermediate_level(logn, f, g, depth, tmp, true);
        }
        ok = ok && solve_NTRU_level1(logn, f, g, tmp);
        ok = ok && solve_NTRU_level0(logn, f, g, tmp);
        return ok && solve_NTRU_finish(logn, F, G, f, g, lim, tmp);
    }
    int ok = solve_NTRU_bottom(logn, f, g, tmp);
    if (logn <= 2) {
        for (unsigned depth = logn; ok && depth-- > 0;) {
            ok = solve_NTRU_intermediate(logn, f, g, depth, tmp);
        }
    } else {
        for (unsigned depth = logn; ok && depth-- > 2;) {
            ok = solve_NTRU_intermediate(logn, f, g, depth, tmp);
        }
        ok = ok && solve_NTRU_level1(logn, f, g, tmp);
        ok = ok && solve_NTRU_level0(logn, f, g, tmp);
    }
    ok = ok && solve_NTRU_finish(logn, F, G, f, g, lim, tmp);
    return ok;
}

}  // namespace ostrel

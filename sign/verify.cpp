// Exact verification and the signing key check.
//
// Signatures and keys travel as doubles, but what they stand for is integer
// vectors: every accepted double is first rounded to the one integer it is
// close to, and all the algebra after that is exact arithmetic modulo Q. A
// real-valued s1 (a least-squares "signature" anyone can compute from the
// public key) therefore has nothing to hide behind, and no bit of a signed
// message above the rounding noise is left unchecked.
#include <cmath>

#include "poly/poly.h"
#include "sign/sign.h"

namespace ostrel {

namespace {

// Adding and subtracting 1.5 * 2^52 rounds any |x| < 2^51 to the nearest
// integer (ties to even) in the current rounding mode, without a libm call.
constexpr double ROUND_MAGIC = 0x1.8p52;

inline uint16_t to_modq(int32_t v) {
    return static_cast<uint16_t>(v < 0 ? v + static_cast<int32_t>(Q) : v);
}

// v in [0, Q) to [-S_MAX, S_MAX], like the centring of the signer.
inline int32_t centred(uint32_t v) {
    return static_cast<int32_t>(v) -
           (v > static_cast<uint32_t>(S_MAX) ? static_cast<int32_t>(Q) : 0);
}

}  // namespace

bool round_coefficients(int16_poly& out, const poly& p, int32_t lo, int32_t hi) {
    const double dlo = lo, dhi = hi;
    bool ok = true;
    for (size_t i = 0; i < N; ++i) {
        const double x = p[i];
        const double r = (x + ROUND_MAGIC) - ROUND_MAGIC;
        // Every comparison is false for NaN; an infinity or a huge value
        // fails the range test (r is then not x's integer, or out of range).
        const bool good = std::fabs(x - r) <= INTEGER_TOLERANCE && r >= dlo && r <= dhi;
        ok &= good;
        out[i] = static_cast<int16_t>(good ? static_cast<int32_t>(r) : 0);
    }
    return ok;
}

bool public_key_prepare(public_key_slots& out, const poly& h_fft) {
    poly t;
    int16_poly h;
    set_poly(t, h_fft);
    invFFT(t);
    const bool ok = round_coefficients(h, t, 0, static_cast<int32_t>(Q) - 1);
    for (size_t i = 0; i < N; ++i) out.h[i] = static_cast<uint16_t>(h[i]);
    mq_ntt_slots(out.h);
    return ok;
}

int verify_point(const poly& c, const public_key_slots& pk, const signature_record& sig) {
    int16_poly s1, s2;
    bool ok = round_coefficients(s1, sig.s1, -S_MAX, S_MAX);
    ok &= round_coefficients(s2, sig.s2, -S_MAX, S_MAX);

    // t = s1 * h mod Q, exactly.
    modq_poly t;
    for (size_t i = 0; i < N; ++i) t[i] = to_modq(s1[i]);
    mq_ntt_slots(t);
    mq_mul_slots(t, pk.h);
    mq_intt_slots(t);

    // s2 must be c + s1 * h, centred, entry for entry; the norm is summed in
    // integers, so the bound is met or not with no rounding at the edge.
    int64_t norm = 0;
    for (size_t i = 0; i < N; ++i) {
        const uint32_t ci = static_cast<uint32_t>(c[i]);  // H gives integers in [0, Q)
        ok &= centred(mq_add(t[i], ci)) == s2[i];
        norm += int64_t{s1[i]} * s1[i] + int64_t{s2[i]} * s2[i];
    }
    ok &= norm <= SQNORM_BOUND_INT;
    return ok ? 1 : 0;
}

int verify(const uint8_t* m, size_t mlen, const poly& h_fft, const signature_record& sig) {
    public_key_slots pk;
    if (!public_key_prepare(pk, h_fft)) return 0;
    poly c;
    H(m, mlen, sig.salt, c);
    return verify_point(c, pk, sig);
}

namespace {

constexpr size_t HALF = N / 2;

// Rounds one basis field back from FFT form into bytes and residues.
bool field_to_integers(small_poly& out, modq_poly& modq, const poly& fft, int32_t lo) {
    poly t;
    int16_poly v;
    set_poly(t, fft);
    invFFT(t);
    const bool ok = round_coefficients(v, t, lo, 127);
    for (size_t i = 0; i < N; ++i) {
        out[i] = static_cast<int8_t>(v[i]);
        modq[i] = to_modq(v[i]);
    }
    wipe_obj(t);
    wipe_obj(v);
    return ok;
}

}  // namespace

// Why the two checks below prove f*G - g*F = Q over the integers. Let D be
// f*G - g*F for the rounded integer polynomials. (1) Modulo Q the slots of
// f*G and g*F agree, so every coefficient of D is a multiple of Q. (2) Each
// transmitted FFT field is the transform of its integer polynomial plus an
// error of at most N * INTEGER_TOLERANCE < 1e-3 per slot (the rounding
// distance, summed over N unit roots), and every slot of a byte polynomial is
// at most 128 * N = 131072 in magnitude, so the computed slot values of D
// are within 2 * 2 * 131072 * 1e-3 < 530 of the true ones. The test accepts
// a slot only when its real part is within Q/4 of Q and its imaginary part
// within Q/4 of 0, so every true slot of D/Q - 1 has modulus below
// (sqrt(2) * Q/4 + 530) / Q < 1/2. A coefficient of a polynomial is the mean
// of its values at the roots of x^N + 1 times unit factors, so every
// coefficient of the integer polynomial D/Q - 1 is below 1/2 in magnitude:
// D = Q.
bool basis_check(secret_key& sk, basis_slots& slots) {
    modq_poly F, G;
    bool ok = field_to_integers(sk.f_small, slots.f, sk.f_fft, -128);
    ok &= field_to_integers(sk.g_small, slots.g, sk.g_fft, -128);
    ok &= field_to_integers(sk.F_small, F, sk.F_fft, -127);
    ok &= field_to_integers(sk.G_small, G, sk.G_fft, -127);

    mq_ntt_slots(slots.f);
    mq_ntt_slots(slots.g);
    mq_ntt_slots(F);
    mq_ntt_slots(G);
    for (size_t k = 0; k < N; ++k) {
        // f invertible modulo Q: no slot of f is zero.
        ok &= slots.f[k] != 0;
        ok &= mq_montymul(slots.f[k], G[k]) == mq_montymul(slots.g[k], F[k]);
    }

    const double qd = Q;
    const double quarter = qd / 4;
    for (size_t k = 0; k < HALF; ++k) {
        const size_t im = k + HALF;
        const double re = (sk.f_fft[k] * sk.G_fft[k] - sk.f_fft[im] * sk.G_fft[im]) -
                          (sk.g_fft[k] * sk.F_fft[k] - sk.g_fft[im] * sk.F_fft[im]);
        const double ii = (sk.f_fft[k] * sk.G_fft[im] + sk.f_fft[im] * sk.G_fft[k]) -
                          (sk.g_fft[k] * sk.F_fft[im] + sk.g_fft[im] * sk.F_fft[k]);
        ok &= std::fabs(re - qd) <= quarter && std::fabs(ii) <= quarter;
    }
    wipe_obj(F);
    wipe_obj(G);
    return ok;
}

}  // namespace ostrel

// Exact verification and the signing key check.
//
// Signatures and keys travel as doubles, but what they stand for is integer
// vectors: every accepted double is first rounded to the one integer it is
// close to, and all the algebra after that is exact arithmetic modulo Q. A
// real-valued s1 (a least-squares "signature" anyone can compute from the
// public key) therefore has nothing to hide behind, and no bit of a signed
// message above the rounding noise is left unchecked.
#include <cmath>
#include <cstring>

#include "poly/fft.h"
#include "poly/modq.h"
#include "sign/checks.h"
#include "sign/sign.h"

namespace ostrel {

bool round_coefficients(int32_poly& out, const poly& p, int32_t lo, int32_t hi) {
    return round_to_integers(out, p, INTEGER_TOLERANCE, lo, hi);
}

namespace {

// h from its FFT form as given. A genuine public key is the FFT of its
// integer coefficients, computed by this library's FFT, so exactly one byte
// string stands for each key: the FFT of the rounded coefficients must give
// the given doubles back bit for bit (t is scratch).
bool prepare_from(public_key_slots& out, poly& t, const poly& given) {
    int32_poly h;
    invFFT_from(t, given);
    bool ok = round_coefficients(h, t, 0, static_cast<int32_t>(Q) - 1);
    for (size_t i = 0; i < N; ++i) {
        out.h[i] = static_cast<uint16_t>(h[i]);
        t[i] = static_cast<double>(out.h[i]);
    }
    FFT(t);
    // Public data: a plain byte comparison (memcmp compares the bits).
    ok &= std::memcmp(t.data(), given.data(), sizeof(poly)) == 0;
    mq_ntt_slots(out.h);
    return ok;
}

int verify_integers(const poly& c, const public_key_slots& pk, const int32_poly& s1,
                    const int32_poly& s2) {
    // t = s1 * h mod Q, exactly.
    modq_poly t;
    to_residues(t, s1);
    mq_ntt_slots(t);
    mq_mul_slots(t, pk.h);
    mq_intt_slots(t);

    // s2 must be c + s1 * h, centred, entry for entry; the norm is summed in
    // integers, so the bound is met or not with no rounding at the edge.
    const bool ok = centred_sums_equal(t, c, s2);
    return ok && squared_norm(s1, s2) <= SQNORM_BOUND_INT ? 1 : 0;
}

}  // namespace

bool public_key_prepare(public_key_slots& out, const poly& h_fft) {
    poly t;
    return prepare_from(out, t, h_fft);
}

bool public_key_prepare_le(public_key_slots& out, const uint8_t* h_fft) {
    poly given, t;
    poly_load_le(given, h_fft);
    return prepare_from(out, t, given);
}

int verify_point(const poly& c, const public_key_slots& pk, const signature_record& sig) {
    int32_poly s1, s2;
    bool ok = round_coefficients(s1, sig.s1, -S_MAX, S_MAX);
    ok &= round_coefficients(s2, sig.s2, -S_MAX, S_MAX);
    return ok ? verify_integers(c, pk, s1, s2) : 0;
}

int verify_point_le(const poly& c, const public_key_slots& pk, const uint8_t* s1_bytes,
                    const uint8_t* s2_bytes) {
    int32_poly s1, s2;
    bool ok = round_to_integers_le(s1, s1_bytes, INTEGER_TOLERANCE, -S_MAX, S_MAX);
    ok &= round_to_integers_le(s2, s2_bytes, INTEGER_TOLERANCE, -S_MAX, S_MAX);
    return ok ? verify_integers(c, pk, s1, s2) : 0;
}

int verify(const uint8_t* m, size_t mlen, const poly& h_fft, const signature_record& sig) {
    public_key_slots pk;
    if (!public_key_prepare(pk, h_fft)) return 0;
    poly c;
    H(m, mlen, sig.salt, c);
    return verify_point(c, pk, sig);
}

namespace {

// Rounds one basis field back from FFT form into bytes and residues, and
// refuses a field that is not bit for bit the FFT of those integers (what
// key generation writes), so a key has one byte string; t is the caller's
// scratch, overwritten whole.
bool field_to_integers(small_poly& out, modq_poly& modq, poly& t, const poly& fft, int32_t lo) {
    invFFT_from(t, fft);
    bool ok = round_to_small(out, modq, t, INTEGER_TOLERANCE, lo, 127);
    for (size_t i = 0; i < N; ++i) t[i] = static_cast<double>(out[i]);
    FFT(t);
    ok &= poly_bits_equal(t, fft);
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
    poly t;  // each field's coefficients in turn, wiped once at the end
    bool ok = field_to_integers(sk.f_small, slots.f, t, sk.f_fft, -128);
    ok &= field_to_integers(sk.g_small, slots.g, t, sk.g_fft, -128);
    ok &= field_to_integers(sk.F_small, F, t, sk.F_fft, -127);
    ok &= field_to_integers(sk.G_small, G, t, sk.G_fft, -127);
    wipe_obj(t);

    mq_ntt_slots(slots.f);
    mq_ntt_slots(slots.g);
    mq_ntt_slots(F);
    mq_ntt_slots(G);
    // f invertible modulo Q: no slot of f is zero.
    ok &= no_zero_residue(slots.f);
    mq_mul_slots(G, slots.f);
    mq_mul_slots(F, slots.g);
    // Compared without an early exit: the slots are secret.
    ok &= residues_equal(F, G);

    const double qd = Q;
    ok &= slot_identity_holds(sk.f_fft, sk.g_fft, sk.F_fft, sk.G_fft, qd, qd / 4);
    wipe_obj(F);
    wipe_obj(G);
    return ok;
}

}  // namespace ostrel

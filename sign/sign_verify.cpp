// The squared-norm test, the signing loop and verification.
#include <cstring>

#include "hash/prng.h"
#include "poly/fft.h"
#include "poly/modq.h"
#include "sign/checks.h"
#include "sign/sign.h"

namespace ostrel {

namespace {

// The defining sum, left to right: one chain of 1024 dependent additions.
int check_norm_in_order(const poly& x, const poly& y) {
    double sum = 0.0;
    for (size_t i = 0; i < N; ++i) sum = sum + (x[i] * x[i] + y[i] * y[i]);
    return sum <= SQNORM_BOUND ? 1 : 0;  // a NaN sum compares false
}

// Every term is a square sum, so not negative; summed in any order, n such
// terms give a result within (n - 1) 2^-53 / (1 - (n - 1) 2^-53) < 2^-43 of
// their exact sum T, relatively. Two orders thus differ by under 2^-42 T, and
// an interleaved sum below BOUND (1 - 2^-40) puts the in-order one below the
// bound, one above BOUND (1 + 2^-40) puts it above. NaN terms make both sums
// NaN, an infinite one both infinite, and a finite sum that overflows in one
// order is far above the bound in every order.
constexpr double DECIDED_BELOW = SQNORM_BOUND * (1.0 - 0x1p-40);
constexpr double DECIDED_ABOVE = SQNORM_BOUND * (1.0 + 0x1p-40);

}  // namespace

int check_norm(const poly& x, const poly& y) {
    // The same terms summed in eight interleaved chains, then the chains.
    const double sum = norm_sum_interleaved(x, y);
    if (sum < DECIDED_BELOW) return 1;
    if (sum > DECIDED_ABOVE) return 0;
    return check_norm_in_order(x, y);  // close to the bound, or NaN
}

namespace {

// Exact check of a candidate against the basis: s2 = c + s1 * g/f modulo Q,
// written without the division as f * (s2 - c) = g * s1, and the integer
// norm bound. The same test verification makes with h = g/f.
bool matches_basis(const poly& c, const basis_slots& b, const signature_record& sig) {
    int32_poly s1, s2;
    bool ok = round_coefficients(s1, sig.s1, -S_MAX, S_MAX);
    ok &= round_coefficients(s2, sig.s2, -S_MAX, S_MAX);
    modq_poly x, y;
    residues_minus(x, s2, c);
    to_residues(y, s1);
    ok &= squared_norm(s1, s2) <= SQNORM_BOUND_INT;
    mq_ntt_slots(x);
    mq_ntt_slots(y);
    mq_mul_slots(x, b.f);
    mq_mul_slots(y, b.g);
    // Every slot is compared (no early exit): x and y derive from the key.
    ok &= residues_equal(x, y);
    wipe_obj(s1);
    wipe_obj(s2);
    wipe_obj(x);
    wipe_obj(y);
    return ok;
}

// Candidates in a row that may pass the norm bound and still fail the exact
// check before signing gives up. On a checked basis the sampler's output is
// within about 1e-10 of a lattice point, so a failure would need a squared
// norm within rounding noise of the bound; even one is rare.
constexpr int MAX_EXACT_FAILURES = 64;

bool sign_loop(prng_state& rng, const point_hasher& mh, const secret_key& sk,
               const basis_slots* check, signature_record& sig) {
    poly c;
    int failures = 0;
    bool ok = false;
    for (;;) {
        // Each attempt has its own salt, hence its own point.
        randombytes(rng, sig.salt.data(), SALT_BYTES);
        point_hasher_finish(mh, sig.salt, c);
        // The target is (0, c). The sampler's lattice point (a1, a2) is
        // written straight into s1 and s2, which keeps two records off the
        // stack.
        sampler_zero_c1(rng, sk, c, sig.s1, sig.s2);
        // s1 = 0 - a1, s2 = c - a2, both centred modulo Q.
        poly_recenter_diff(sig.s1, nullptr);
        poly_recenter_diff(sig.s2, &c);
        if (check_norm(sig.s1, sig.s2) != 1) continue;
        if (check == nullptr || matches_basis(c, *check, sig)) {
            ok = true;
            break;
        }
        if (++failures == MAX_EXACT_FAILURES) break;
    }
    return ok;
}

}  // namespace

void sign(prng_state& rng, const uint8_t* m, size_t mlen, const secret_key& sk,
          signature_record& sig) {
    point_hasher mh;
    point_hasher_init(mh);
    point_hasher_update(mh, m, mlen);
    (void)sign_loop(rng, mh, sk, nullptr, sig);
}

bool sign_checked(prng_state& rng, const point_hasher& mh, const secret_key& sk,
                  const basis_slots& slots, signature_record& sig) {
    return sign_loop(rng, mh, sk, &slots, sig);
}

}  // namespace ostrel

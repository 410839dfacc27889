// Key assembly: draw candidates until one has an invertible f modulo Q and a
// small solution of f*G - g*F = Q, then fill the rest of the key record.
#include <cstring>

#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "poly/fft.h"
#include "poly/modq.h"

namespace ostrel {

namespace {

static_assert(KEYGEN_SCRATCH_BYTES >= solver_tmp_bytes(LOGN),
              "scratch must hold the solver's working area");
static_assert(KEYGEN_SCRATCH_BYTES >= 2 * N, "scratch must hold the public-key computation");

template <class T>
void to_fft(poly& out, const T& coeffs) {
    for (size_t i = 0; i < N; i++) {
        out[i] = static_cast<double>(coeffs[i]);
    }
    FFT(out);
}

// The solver's bottom level needs the resultants of f and g with x^N + 1 to
// be odd. Modulo 2, x^N + 1 = (x + 1)^N, so a resultant is odd exactly when
// the coefficient sum is odd.
bool odd_sum(const small_poly& a) {
    unsigned s = 0;
    for (size_t i = 0; i < N; i++) {
        s += static_cast<uint8_t>(a[i]);
    }
    return (s & 1) != 0;
}

}  // namespace

int keygen_full(prng_state& rng, secret_key& sk, public_key_buffer& pk) {
    // One byte buffer serves both the modulo-Q inversion and the solver,
    // which place their typed arrays in it; 8-byte alignment suits doubles.
    alignas(8) uint8_t tmp[KEYGEN_SCRATCH_BYTES];
    const int lim = (1 << (falcon_inner_max_FG_bits[LOGN] - 1)) - 1;
    int trials = 0;

    for (;;) {
        trials += keygen_fg(rng, sk);
        // Most candidates have an even sum; the solver would reject them only
        // after a full descent, so skip them here (same keys, same count).
        if (!odd_sum(sk.f_small) || !odd_sum(sk.g_small)) {
            continue;
        }
        if (!falcon_inner_compute_public(pk.h_modq.data(), sk.f_small.data(), sk.g_small.data(),
                                         LOGN, tmp)) {
            continue;
        }
        if (!falcon_inner_solve_NTRU(LOGN, sk.F_small.data(), sk.G_small.data(), sk.f_small.data(),
                                     sk.g_small.data(), lim,
                                     std::as_writable_bytes(std::span(tmp)))) {
            continue;
        }
        break;
    }

    to_fft(sk.F_fft, sk.F_small);
    to_fft(sk.G_fft, sk.G_small);
    // h enters with its residues in [0, Q), not re-centred.
    to_fft(pk.h_fft, pk.h_modq);

    // The Gram-Schmidt data, widths and projections are exactly what signing
    // rebuilds from the four basis polynomials, so both use the same code.
    precomp_all(sk);

    wipe(tmp, sizeof tmp);
    return trials;
}

}  // namespace ostrel

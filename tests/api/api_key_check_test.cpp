// A basis whose f has no inverse modulo Q: f*G - g*F = Q holds exactly and
// every coefficient fits a byte, so only the invertibility test of the key
// check stands between it and signing (there is no public key h = g/f for
// it, so nothing signed with it could ever be verified).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/api.h"
#include "hash/prng.h"
#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "poly/fft.h"
#include "poly/modq.h"
#include "wire/wire.h"

namespace ostrel {
namespace {

constexpr int64_t q = 12289;

int64_t power_mod(int64_t b, int64_t e) {
    int64_t r = 1;
    for (b %= q; e > 0; e >>= 1, b = b * b % q)
        if (e & 1) r = r * b % q;
    return r;
}

// Roots of x^1024 + 1 modulo Q: the odd powers of an element of order 2048
// (11 generates the units modulo Q, which have order 12288 = 6 * 2048).
bool vanishes_at_a_root(const small_poly& f) {
    const int64_t w = power_mod(11, (q - 1) / 2048);
    for (int64_t k = 1; k < 2048; k += 2) {
        const int64_t x = power_mod(w, k);
        int64_t acc = 0;
        for (size_t i = N; i-- > 0;) acc = ((acc * x + f[i]) % q + q) % q;
        if (acc == 0) return true;
    }
    return false;
}

// f*G - g*F in Z[x]/(x^N + 1), by schoolbook products in 64-bit integers.
std::vector<int64_t> ntru_lhs(const small_poly& f, const small_poly& g, const small_poly& F,
                              const small_poly& G) {
    std::vector<int64_t> r(N, 0);
    for (size_t i = 0; i < N; i++)
        for (size_t j = 0; j < N; j++) {
            const int64_t t = int64_t(f[i]) * G[j] - int64_t(g[i]) * F[j];
            if (i + j < N)
                r[i + j] += t;
            else
                r[i + j - N] -= t;
        }
    return r;
}

void to_fft(poly& out, const small_poly& a) {
    for (size_t i = 0; i < N; i++) out[i] = double(a[i]);
    FFT(out);
}

TEST(KeyCheck, RefusesABasisWhoseFHasNoInverseModuloQ) {
    static secret_key key;
    prng_state rng{};
    alignas(8) static uint8_t tmp[KEYGEN_SCRATCH_BYTES];
    const int lim = (1 << (falcon_inner_max_FG_bits[LOGN] - 1)) - 1;
    bool found = false;
    for (int attempt = 0; attempt < 5000 && !found; attempt++) {
        (void)keygen_fg(rng, key);
        modq_poly h;
        if (falcon_inner_compute_public(h.data(), key.f_small.data(), key.g_small.data(), LOGN,
                                        tmp))
            continue;  // invertible: an ordinary key
        found = falcon_inner_solve_NTRU(LOGN, key.F_small.data(), key.G_small.data(),
                                        key.f_small.data(), key.g_small.data(), lim,
                                        std::as_writable_bytes(std::span(tmp))) != 0;
    }
    ASSERT_TRUE(found) << "no solvable basis with a non-invertible f in 5000 draws";

    // What makes the basis otherwise acceptable, from plain integer arithmetic.
    ASSERT_TRUE(vanishes_at_a_root(key.f_small));
    const std::vector<int64_t> lhs = ntru_lhs(key.f_small, key.g_small, key.F_small, key.G_small);
    EXPECT_EQ(lhs[0], q);
    for (size_t i = 1; i < N; i++) ASSERT_EQ(lhs[i], 0) << i;

    to_fft(key.F_fft, key.F_small);
    to_fft(key.G_fft, key.G_small);
    std::vector<uint8_t> sk(CRYPTO_SECRETKEYBYTES);
    raw_secret_key_store(std::span<uint8_t, SECRET_KEY_BYTES>(sk.data(), SECRET_KEY_BYTES), key);

    const uint8_t msg[] = "no h for this key";
    std::vector<uint8_t> sig(CRYPTO_BYTES), pk(CRYPTO_PUBLICKEYBYTES);
    size_t siglen = 0;
    EXPECT_EQ(crypto_sign_signature(sig.data(), &siglen, msg, sizeof msg, sk.data()), -1);
    EXPECT_EQ(crypto_sign_pubkey(pk.data(), sk.data()), -1);
}

}  // namespace
}  // namespace ostrel

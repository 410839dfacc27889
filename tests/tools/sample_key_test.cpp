// The built-in sample key pair: the tables are checked with exact integer
// arithmetic independent of the library, and the loaded key must sign.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "hash/prng.h"
#include "keygen/keygen.h"
#include "poly/types.h"
#include "sign/sign.h"
#include "tools/tools.h"

namespace {

using ostrel::N;
using ostrel::Q;
using wide_poly = std::array<int64_t, N>;

// a*b mod x^N + 1, exact in int64 (|products| stay far below 2^63).
template <class A, class B>
wide_poly negacyclic_mul(const A& a, const B& b) {
    // Must start at zero, since the loops only add to and subtract from it.
    wide_poly r{};
    for (unsigned i = 0; i < N; i++) {
        for (unsigned j = 0; j < N; j++) {
            // Both factors are widened before multiplying, so the product is formed in 64 bits
            // whatever the tables' element types are.
            int64_t t = static_cast<int64_t>(a[i]) * static_cast<int64_t>(b[j]);
            unsigned k = i + j;
            if (k < N) {
                r[k] += t;
            } else {
                // x^N equals -1, so a term past the top wraps round with its sign flipped: i = N -
                // 1 and j = 2 give k = N + 1, which is subtracted from r[1].
                r[k - N] -= t;
            }
        }
    }
    return r;
}

int64_t mod_q(int64_t x) {
    int64_t r = x % static_cast<int64_t>(Q);
    // The remainder takes the sign of x, so x = -1 gives r = -1 and is moved up to Q - 1.
    return r < 0 ? r + Q : r;
}

TEST(SampleKey, TablesSatisfyNtruEquation) {
    wide_poly fG = negacyclic_mul(ostrel::precomp_f, ostrel::precomp_G);
    wide_poly gF = negacyclic_mul(ostrel::precomp_g, ostrel::precomp_F);
    // f*G - g*F must be the constant polynomial Q: Q at coefficient 0 and zero at every other one.
    EXPECT_EQ(fG[0] - gF[0], static_cast<int64_t>(Q));
    for (unsigned i = 1; i < N; i++) {
        ASSERT_EQ(fG[i] - gF[i], 0) << "coefficient " << i;
    }
}

TEST(SampleKey, PublicTableIsGOverFModQ) {
    for (unsigned i = 0; i < N; i++) {
        // The congruence below would also hold for an entry shifted by a multiple of Q, so the
        // range is checked separately.
        ASSERT_LT(ostrel::precomp_hint[i], Q) << "coefficient " << i;
    }
    // Multiplying h by f and comparing with g tests h = g/f without having to invert f.
    wide_poly hf = negacyclic_mul(ostrel::precomp_hint, ostrel::precomp_f);
    for (unsigned i = 0; i < N; i++) {
        ASSERT_EQ(mod_q(hf[i]), mod_q(ostrel::precomp_g[i])) << "coefficient " << i;
    }
}

TEST(SampleKey, LoadedPairSignsAndVerifies) {
    static ostrel::secret_key sk;
    static ostrel::public_key_buffer pk;
    ostrel::precomp(sk);
    ostrel::load_pk(pk);
    EXPECT_EQ(sk.F_small, ostrel::precomp_F);
    EXPECT_EQ(pk.h_modq, ostrel::precomp_hint);

    ostrel::prng_state rng{};
    // Covers the empty message up to one that fills the 500-byte buffer.
    for (size_t mlen : {size_t{0}, size_t{1}, size_t{32}, size_t{500}}) {
        std::array<uint8_t, 500> msg{};
        for (size_t i = 0; i < mlen; i++) {
            msg[i] = static_cast<uint8_t>(7 * i + mlen);
        }
        ostrel::signature_record sig;
        ostrel::sign(rng, msg.data(), mlen, sk, sig);
        EXPECT_EQ(ostrel::verify(msg.data(), mlen, pk.h_fft, sig), 1) << "mlen " << mlen;
        // An empty message has no last byte to change.
        if (mlen > 0) {
            msg[mlen - 1] ^= 1;
            EXPECT_EQ(ostrel::verify(msg.data(), mlen, pk.h_fft, sig), 0) << "mlen " << mlen;
        }
    }
}

// The tables are the key that key generation makes from the all-zero state,
// and precomp rebuilds that record bit for bit.
TEST(SampleKey, MatchesKeygenFromZeroState) {
    static ostrel::secret_key made;
    static ostrel::public_key_buffer made_pk;
    static ostrel::secret_key loaded;
    static ostrel::public_key_buffer loaded_pk;
    // Keygen must start from the all-zero state, since the tables hold the key of that state only.
    ostrel::prng_state rng{};
    ostrel::keygen_full(rng, made, made_pk);
    ostrel::precomp(loaded);
    ostrel::load_pk(loaded_pk);
    // memcmp also covers any padding; the static records start out zeroed, so padding left
    // unwritten compares equal.
    EXPECT_EQ(std::memcmp(&made, &loaded, sizeof made), 0);
    EXPECT_EQ(std::memcmp(&made_pk, &loaded_pk, sizeof made_pk), 0);
}

}  // namespace

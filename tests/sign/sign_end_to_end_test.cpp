// Precomputation, hybrid sampler, sign and verify on keys from key assembly.
// Expected relations are checked with exact integer arithmetic modulo Q or in
// long double, independently of the polynomial layer.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hash/prng.h"
#include "keygen/keygen.h"
#include "poly/fft.h"
#include "sign/sign.h"
#include "testutil/cpu_scope.h"
#include "testutil/zero_state_key.h"

namespace ostrel {
namespace {

// The generator these tests draw from, set and rewind.
prng_state test_rng{};

using cplx = std::complex<long double>;
constexpr size_t HALF = N / 2;

cplx slot(const poly& p, size_t k) {
    return {p[k], p[k + HALF]};
}

// A fresh record holding only the four basis fields, as the signing path has.
std::unique_ptr<secret_key> basis_only(const secret_key& src) {
    auto sk = std::make_unique<secret_key>();
    std::memset(sk.get(), 0x5A, sizeof *sk);
    sk->f_fft = src.f_fft;
    sk->g_fft = src.g_fft;
    sk->F_fft = src.F_fft;
    sk->G_fft = src.G_fft;
    return sk;
}

void run_precomp(secret_key& sk) {
    precomp_GSO(sk);
    precomp_sigma(sk);
    precomp_beta_hat(sk);
}

bool same_bits(const poly& a, const poly& b) {
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// Nearest integer of a double that must be close to one.
int64_t near_int(double v) {
    const double r = std::nearbyint(v);
    EXPECT_LT(std::fabs(v - r), 1e-3) << v;
    return static_cast<int64_t>(r);
}

int64_t mod_q(int64_t v) {
    v %= Q;
    return v < 0 ? v + Q : v;
}

// a * h mod (Q, x^N + 1), schoolbook.
std::vector<int64_t> mul_h(const std::vector<int64_t>& a, const modq_poly& h) {
    std::vector<int64_t> r(N, 0);
    for (size_t i = 0; i < N; ++i) {
        if (a[i] == 0) continue;
        for (size_t j = 0; j < N; ++j) {
            const int64_t t = a[i] * h[j];
            if (i + j < N) {
                r[i + j] += t;
            } else {
                r[i + j - N] -= t;
            }
        }
    }
    for (auto& v : r) v = mod_q(v);
    return r;
}

std::vector<int64_t> rounded(const poly& p) {
    std::vector<int64_t> r(N);
    for (size_t i = 0; i < N; ++i) r[i] = near_int(p[i]);
    return r;
}

// ---- Precomputation ----

TEST(Precomp, RebuildFromBasisIsBitIdenticalAndRepeatable) {
    const key_pair& kp = zero_state_key();
    auto sk = basis_only(kp.sk);
    run_precomp(*sk);
    const poly secret_key::*fields[] = {
        &secret_key::gso_f,   &secret_key::gso_g,   &secret_key::gso_F,   &secret_key::gso_G,
        &secret_key::beta1_f, &secret_key::beta1_g, &secret_key::beta2_F, &secret_key::beta2_G,
        &secret_key::sigma1,  &secret_key::sigma2};
    for (auto f : fields) EXPECT_TRUE(same_bits((*sk).*f, kp.sk.*f));
    run_precomp(*sk);
    for (auto f : fields) EXPECT_TRUE(same_bits((*sk).*f, kp.sk.*f));
    EXPECT_TRUE(same_bits(sk->gso_f, sk->f_fft));
    EXPECT_TRUE(same_bits(sk->gso_g, sk->g_fft));
}

TEST(Precomp, GramSchmidtProjectionAndWidthIdentities) {
    const secret_key& sk = zero_state_key().sk;
    const long double q2 = static_cast<long double>(Q) * Q;
    for (size_t k = 0; k < HALF; ++k) {
        SCOPED_TRACE(k);
        const cplx f = slot(sk.gso_f, k), g = slot(sk.gso_g, k);
        const cplx F = slot(sk.gso_F, k), G = slot(sk.gso_G, k);
        const long double n1 = std::norm(f) + std::norm(g);
        const long double n2 = std::norm(F) + std::norm(G);
        // Projections invert the Gram-Schmidt vectors.
        const cplx p1 = slot(sk.beta1_f, k) * f + slot(sk.beta1_g, k) * g;
        const cplx p2 = slot(sk.beta2_F, k) * F + slot(sk.beta2_G, k) * G;
        ASSERT_NEAR(double(p1.real()), 1.0, 1e-12);
        ASSERT_NEAR(double(p1.imag()), 0.0, 1e-12);
        ASSERT_NEAR(double(p2.real()), 1.0, 1e-12);
        ASSERT_NEAR(double(p2.imag()), 0.0, 1e-12);
        // Orthogonality, relative to the lengths involved.
        const cplx dot = F * std::conj(f) + G * std::conj(g);
        ASSERT_LT(double(std::abs(dot) / std::sqrt(n1 * n2)), 1e-10);
        // An NTRU basis has N1 * N2 = Q^2 slot by slot.
        ASSERT_NEAR(double(n1 * n2 / q2), 1.0, 1e-10);
        // Widths top the discrete width up to the target.
        for (auto [sigma, n] : {std::pair{&sk.sigma1, n1}, std::pair{&sk.sigma2, n2}}) {
            const long double s = (*sigma)[k];
            ASSERT_NEAR(double((s * s + SIGMA0_SQ) * n / SIGMA_SQ), 1.0, 1e-12);
            ASSERT_GT(s, 0.2878L);
            ASSERT_LT(s, 3.3855L);
            ASSERT_EQ(std::bit_cast<uint64_t>((*sigma)[k + HALF]), 0u);  // +0.0
        }
    }
}

// ---- Damaged-key validator ----

// Damage to a serialised basis.
struct basis_damage {
    const char* what;
    void (*damage)(secret_key&, double, double);
};
const basis_damage basis_cases[] = {
    {"NaN in f", [](secret_key& s, double n, double) { s.f_fft[3] = n; }},
    {"infinity in F", [](secret_key& s, double, double i) { s.F_fft[600] = i; }},
    {"zero G and F", [](secret_key& s, double, double) { s.F_fft.fill(0), s.G_fft.fill(0); }},
    {"all zero",
     [](secret_key& s, double, double) {
         s.f_fft.fill(0), s.g_fft.fill(0), s.F_fft.fill(0), s.G_fft.fill(0);
     }},
    {"huge f",
     [](secret_key& s, double, double) {
         for (auto& v : s.f_fft) v *= 1e6;
     }},
    // Same Gram-Schmidt norms, but a huge mu: only the basis bound sees it.
    {"F += 1000 f, G += 1000 g",
     [](secret_key& s, double, double) {
         for (size_t i = 0; i < N; ++i) {
             s.F_fft[i] += 1000 * s.f_fft[i];
             s.G_fft[i] += 1000 * s.g_fft[i];
         }
     }},
    {"basis doubled",
     [](secret_key& s, double, double) {
         for (auto* p : {&s.f_fft, &s.g_fft, &s.F_fft, &s.G_fft})
             for (auto& v : *p) v *= 2;
     }},
    {"basis halved",
     [](secret_key& s, double, double) {
         for (auto* p : {&s.f_fft, &s.g_fft, &s.F_fft, &s.G_fft})
             for (auto& v : *p) v *= 0.5;
     }},
};

TEST(PrecompIsSane, AcceptsGeneratedKeysRejectsDamagedOnes) {
    const secret_key& real = zero_state_key().sk;
    EXPECT_TRUE(precomp_is_sane(real));
    // A few more generated keys, each also signing one message.
    test_rng = prng_state{};
    for (int i = 0; i < 4; ++i) {
        auto kp = std::make_unique<key_pair>();
        keygen_full(test_rng, kp->sk, kp->pk);
        EXPECT_TRUE(precomp_is_sane(kp->sk)) << "key " << i;
        signature_record sig;
        const uint8_t m[] = {static_cast<uint8_t>(i)};
        sign(test_rng, m, 1, kp->sk, sig);
        EXPECT_EQ(verify(m, 1, kp->pk.h_fft, sig), 1) << "key " << i;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // Damage to the serialised basis, then the three-step precomputation.
    for (const auto& c : basis_cases) {
        SCOPED_TRACE(c.what);
        auto sk = basis_only(real);
        c.damage(*sk, nan, inf);
        run_precomp(*sk);
        EXPECT_FALSE(precomp_is_sane(*sk));
    }

    // Damage to the precomputed fields themselves.
    const struct {
        const char* what;
        poly secret_key::*field;
        size_t index;
        double value;
    } field_cases[] = {
        {"NaN width", &secret_key::sigma1, 5, nan},
        {"zero width", &secret_key::sigma2, 511, 0.0},
        {"imaginary width", &secret_key::sigma1, 700, 0.5},
        {"large projection", &secret_key::beta2_G, 7, 1.0},
        {"NaN projection", &secret_key::beta1_f, 900, nan},
        {"long Gram-Schmidt vector", &secret_key::gso_g, 0, 1e5},
        {"NaN Gram-Schmidt entry", &secret_key::gso_F, 1000, nan},
    };
    for (const auto& c : field_cases) {
        SCOPED_TRACE(c.what);
        auto sk = std::make_unique<secret_key>(real);
        ((*sk).*c.field)[c.index] = c.value;
        EXPECT_FALSE(precomp_is_sane(*sk));
    }
}

// The signing call's precomputation with the checks in the same pass:
// precomp_is_sane's verdict after precomp_all, and the same widths and
// projections (a NaN matching any NaN), on every dispatch level; on generated keys,
// the damaged bases above, bases scaled so that the norm and width bounds
// are crossed both ways, and a basis entry at and just past its bound.
TEST(PrecompChecked, SameVerdictAndFieldsAsPrecompThenCheck) {
    const secret_key& real = zero_state_key().sk;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::pair<std::string, std::unique_ptr<secret_key>>> bases;
    bases.emplace_back("generated", basis_only(real));
    for (const auto& c : basis_cases) {
        bases.emplace_back(c.what, basis_only(real));
        c.damage(*bases.back().second, nan, inf);
    }
    for (const double scale : {0.5, 0.8, 0.95, 0.998, 1.005, 1.05, 1.25, 2.0}) {
        bases.emplace_back("scaled by " + std::to_string(scale), basis_only(real));
        for (auto* p : {&bases.back().second->f_fft, &bases.back().second->g_fft,
                        &bases.back().second->F_fft, &bases.back().second->G_fft})
            for (auto& v : *p) v *= scale;
    }
    // The second Gram-Schmidt norm of one slot moved to a target by scaling
    // F and G there: just past either norm bound while the width and
    // projection bounds still hold, and just inside.
    for (const double target : {4550.0, 4570.0, 33000.0, 33500.0}) {
        auto sk = basis_only(real);
        precomp_GSO(*sk);
        const size_t k = 5, i = k + N / 2;
        const double n2 = sk->gso_F[k] * sk->gso_F[k] + sk->gso_F[i] * sk->gso_F[i] +
                          (sk->gso_G[k] * sk->gso_G[k] + sk->gso_G[i] * sk->gso_G[i]);
        const double c = std::sqrt(target / n2);
        for (const size_t j : {k, i}) {
            sk->F_fft[j] *= c;
            sk->G_fft[j] *= c;
        }
        bases.emplace_back("slot norm " + std::to_string(target), basis_only(*sk));
    }
    for (const double v : {131072.0, std::nextafter(131072.0, inf), -131072.0}) {
        for (const size_t at : {size_t{17}, size_t{17} + N / 2}) {  // a real and an imaginary part
            bases.emplace_back("entry " + std::to_string(v) + " at " + std::to_string(at),
                               basis_only(real));
            bases.back().second->G_fft[at] = v;
        }
    }
    int accepted = 0, refused = 0;
    for (const cpu_isa level : cpu_levels_available()) {
        cpu_scope scope(level);
        for (const auto& [what, base] : bases) {
            SCOPED_TRACE(what + " (" + cpu_isa_name(level) + ")");
            auto ref = basis_only(*base);
            precomp_all(*ref);
            const bool want = precomp_is_sane(*ref);
            auto got = basis_only(*base);
            EXPECT_EQ(precomp_checked(*got, SIGNING_BOUNDS), want);
            if (level == cpu_isa::scalar) (want ? accepted : refused) += 1;
            for (poly secret_key::*field :
                 {&secret_key::beta1_f, &secret_key::beta1_g, &secret_key::beta2_F,
                  &secret_key::beta2_G, &secret_key::sigma1, &secret_key::sigma2}) {
                for (size_t i = 0; i < N; ++i) {
                    const double x = ((*got).*field)[i], y = ((*ref).*field)[i];
                    ASSERT_TRUE(std::memcmp(&x, &y, sizeof x) == 0 || (x != x && y != y)) << i;
                }
            }
        }
    }
    // The cases reach both verdicts (counted once per basis).
    EXPECT_GT(accepted, 4);
    EXPECT_GT(refused, 8);
}

// ---- Hybrid sampler ----

TEST(Sampler, OutputIsALatticeVectorNearTheTargetAndDeterministic) {
    const key_pair& kp = zero_state_key();
    poly c1, c2;
    for (size_t i = 0; i < N; ++i) {
        c1[i] = static_cast<double>((i * 7919) % Q);
        c2[i] = static_cast<double>((i * 104729 + 5) % Q);
    }
    const poly c1_copy = c1, c2_copy = c2;
    test_rng = prng_state{};
    poly out1, out2;
    sampler(test_rng, kp.sk, c1, c2, out1, out2);
    EXPECT_TRUE(same_bits(c1, c1_copy));
    EXPECT_TRUE(same_bits(c2, c2_copy));

    // Both basis rows satisfy second = first * h mod Q, hence so does v.
    const auto a1 = rounded(out1), a2 = rounded(out2);
    const auto a1h = mul_h(a1, kp.pk.h_modq);
    for (size_t i = 0; i < N; ++i) ASSERT_EQ(a1h[i], mod_q(a2[i])) << i;

    // v - t is Gaussian of width about 245.6 per coordinate.
    long double d2 = 0;
    for (size_t i = 0; i < N; ++i) {
        d2 += (out1[i] - c1[i]) * (out1[i] - c1[i]) + (out2[i] - c2[i]) * (out2[i] - c2[i]);
    }
    EXPECT_NEAR(double(d2 / (2 * N * SIGMA_SQ)), 1.0, 0.15);  // 5 standard errors

    // Same generator state, same output bit for bit.
    test_rng = prng_state{};
    poly again1, again2;
    sampler(test_rng, kp.sk, c1, c2, again1, again2);
    EXPECT_TRUE(same_bits(out1, again1));
    EXPECT_TRUE(same_bits(out2, again2));
}

// ---- Sign and verify ----

std::vector<uint8_t> message(size_t len, uint8_t seed) {
    std::vector<uint8_t> m(len);
    for (size_t i = 0; i < len; ++i) m[i] = static_cast<uint8_t>(seed + 37 * i);
    return m;
}

TEST(SignVerify, SignaturesVerifyAndSatisfyTheKeyRelation) {
    const key_pair& kp = zero_state_key();
    test_rng = prng_state{};
    for (size_t len : {0, 1, 33, 168, 3300}) {
        SCOPED_TRACE(len);
        const auto m = message(len, static_cast<uint8_t>(len));
        signature_record sig;
        sign(test_rng, m.data(), len, kp.sk, sig);
        EXPECT_EQ(verify(m.data(), len, kp.pk.h_fft, sig), 1);
        EXPECT_EQ(check_norm(sig.s1, sig.s2), 1);

        // s2 = s1 * h + c mod Q, centred; checked exactly.
        poly c;
        H(m.data(), len, sig.salt, c);
        const auto s1 = rounded(sig.s1), s2 = rounded(sig.s2);
        const auto s1h = mul_h(s1, kp.pk.h_modq);
        for (size_t i = 0; i < N; ++i) {
            ASSERT_LT(std::fabs(sig.s1[i]), 6145.0);
            ASSERT_LT(std::fabs(sig.s2[i]), 6145.0);
            ASSERT_EQ(mod_q(s1h[i] + static_cast<int64_t>(c[i])), mod_q(s2[i])) << i;
        }
    }
}

TEST(SignVerify, AnyChangeToMessageSaltS1OrS2IsRejected) {
    const key_pair& kp = zero_state_key();
    test_rng = prng_state{};
    const auto m = message(100, 9);
    signature_record sig;
    sign(test_rng, m.data(), m.size(), kp.sk, sig);
    ASSERT_EQ(verify(m.data(), m.size(), kp.pk.h_fft, sig), 1);

    for (size_t i : {size_t{0}, size_t{57}, size_t{99}}) {
        auto bad = m;
        bad[i] ^= 0x01;
        EXPECT_EQ(verify(bad.data(), bad.size(), kp.pk.h_fft, sig), 0) << "message byte " << i;
    }
    EXPECT_EQ(verify(m.data(), m.size() - 1, kp.pk.h_fft, sig), 0) << "shortened message";
    for (size_t i : {size_t{0}, size_t{39}}) {
        signature_record bad = sig;
        bad.salt[i] ^= 0x80;
        EXPECT_EQ(verify(m.data(), m.size(), kp.pk.h_fft, bad), 0) << "salt byte " << i;
    }
    for (auto [i, delta] : {std::pair{size_t{0}, 1.0}, {size_t{512}, -1.0}, {size_t{1023}, 3.0}}) {
        signature_record bad = sig;
        bad.s1[i] += delta;
        EXPECT_EQ(verify(m.data(), m.size(), kp.pk.h_fft, bad), 0) << "s1 entry " << i;
    }
    {
        signature_record bad = sig;
        bad.s1[10] = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(verify(m.data(), m.size(), kp.pk.h_fft, bad), 0) << "NaN in s1";
    }
    {
        poly wrong_h = kp.pk.h_fft;
        for (size_t k = 0; k < N; ++k) wrong_h[k] = -wrong_h[k];
        EXPECT_EQ(verify(m.data(), m.size(), wrong_h, sig), 0) << "wrong public key";
    }
    for (double fill : {0.0, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
        signature_record other = sig;
        other.s2.fill(fill);
        EXPECT_EQ(verify(m.data(), m.size(), kp.pk.h_fft, other), 0) << "s2 = " << fill;
    }
}

// Rejections are rare (a few per thousand), so sign successive messages until
// one signature's salt is not the first 40 bytes its call drew. Replaying that
// first attempt from the same generator state must fail the norm test, and the
// salt that was used must be the next 40 bytes of the stream.
TEST(SignVerify, RejectedAttemptDrawsAFreshSalt) {
    const key_pair& kp = zero_state_key();
    test_rng = prng_state{};
    auto sig = std::make_unique<signature_record>();
    auto snap = std::make_unique<prng_state>();
    bool found = false;
    for (int i = 0; i < 5000 && !found; ++i) {
        const auto m = message(20, static_cast<uint8_t>(i));
        *snap = test_rng;
        std::array<uint8_t, SALT_BYTES> salt0;
        randombytes(test_rng, salt0.data(), SALT_BYTES);
        test_rng = *snap;
        sign(test_rng, m.data(), m.size(), kp.sk, *sig);
        if (sig->salt == salt0) continue;
        found = true;
        const prng_state after = test_rng;

        // Replay the first attempt by hand.
        test_rng = *snap;
        randombytes(test_rng, salt0.data(), SALT_BYTES);
        poly c, zero{}, a1, a2, s1{}, s2;
        H(m.data(), m.size(), salt0, c);
        sampler(test_rng, kp.sk, zero, c, a1, a2);
        poly_sub(s1, a1);
        s2 = c;
        poly_sub(s2, a2);
        poly_recenter(s1);
        poly_recenter(s2);
        EXPECT_EQ(check_norm(s1, s2), 0) << "message " << i;
        std::array<uint8_t, SALT_BYTES> salt1;
        randombytes(test_rng, salt1.data(), SALT_BYTES);
        EXPECT_EQ(sig->salt, salt1) << "message " << i;
        EXPECT_EQ(verify(m.data(), m.size(), kp.pk.h_fft, *sig), 1);
        test_rng = after;
    }
    EXPECT_TRUE(found);
}

TEST(SignVerify, SameGeneratorStateGivesTheSameSignature) {
    const key_pair& kp = zero_state_key();
    const auto m = message(33, 1);
    auto a = std::make_unique<signature_record>();
    auto b = std::make_unique<signature_record>();
    test_rng = prng_state{};
    sign(test_rng, m.data(), m.size(), kp.sk, *a);
    test_rng = prng_state{};
    sign(test_rng, m.data(), m.size(), kp.sk, *b);
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof *a), 0);
}

}  // namespace
}  // namespace ostrel

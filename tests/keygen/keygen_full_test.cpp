// End-to-end key assembly: keys made in sequence from the zero generator
// state, checked with exact integer arithmetic and against their definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "hash/prng.h"
#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "keygen_test_util.h"
#include "poly/fft.h"
#include "poly/modq.h"
#include "sign/sign.h"
#include "testutil/cpu_scope.h"

namespace ostrel {
namespace {

// The generator these tests draw from and rewind (not the process-wide one).
prng_state test_rng{};

constexpr size_t HN = N / 2;
constexpr double QD = 12289.0;

struct made_key {
    std::unique_ptr<secret_key> sk = std::make_unique<secret_key>();
    std::unique_ptr<public_key_buffer> pk = std::make_unique<public_key_buffer>();
    int trials = 0;
    prng_state before{};
    prng_state after{};
};

// a*b mod x^N + 1 over the integers, schoolbook.
template <class A, class B>
std::vector<int64_t> negacyclic(const A& a, const B& b) {
    std::vector<int64_t> r(N, 0);
    for (size_t i = 0; i < N; i++) {
        for (size_t j = 0; j < N; j++) {
            const int64_t p = int64_t{a[i]} * int64_t{b[j]};
            if (i + j < N) {
                r[i + j] += p;
            } else {
                r[i + j - N] -= p;
            }
        }
    }
    return r;
}

template <class T>
poly fft_of(const T& coeffs) {
    poly p;
    for (size_t i = 0; i < N; i++) p[i] = static_cast<double>(coeffs[i]);
    FFT(p);
    return p;
}

// Slot-wise |a|^2 + |b|^2.
double slot_norm(const poly& a, const poly& b, size_t j) {
    return a[j] * a[j] + a[j + HN] * a[j + HN] + b[j] * b[j] + b[j + HN] * b[j + HN];
}

class KeygenFull : public ::testing::Test {
  protected:
    static constexpr int KEYS = 4;
    static std::vector<made_key>* keys;

    static void SetUpTestSuite() {
        keys = new std::vector<made_key>(KEYS);
        test_rng = prng_state{};
        for (made_key& k : *keys) {
            k.before = test_rng;
            k.trials = keygen_full(test_rng, *k.sk, *k.pk);
            k.after = test_rng;
        }
    }
    static void TearDownTestSuite() {
        delete keys;
        keys = nullptr;
    }
};
std::vector<made_key>* KeygenFull::keys = nullptr;

TEST_F(KeygenFull, FirstKeyFromZeroState) {
    const made_key& k = (*keys)[0];
    EXPECT_EQ(stream_offset(k.before), 0u);
    RecordProperty("first_key_trials", k.trials);
    std::printf("first key from the zero state: %d annulus trials\n", k.trials);
    // The same state gives the same key: no hidden state in key generation.
    test_rng = prng_state{};
    made_key again;
    EXPECT_EQ(keygen_full(test_rng, *again.sk, *again.pk), k.trials);
    EXPECT_EQ(std::memcmp(again.sk.get(), k.sk.get(), sizeof(secret_key)), 0);
    EXPECT_EQ(std::memcmp(again.pk.get(), k.pk.get(), sizeof(public_key_buffer)), 0);
    EXPECT_EQ(stream_offset(test_rng), stream_offset(k.after));
}

TEST_F(KeygenFull, PublicKeyTimesFIsGModQ) {
    for (const made_key& k : *keys) {
        for (size_t i = 0; i < N; i++) ASSERT_LT(k.pk->h_modq[i], 12289u) << i;
        const std::vector<int64_t> hf = negacyclic(k.pk->h_modq, k.sk->f_small);
        for (size_t i = 0; i < N; i++) {
            const int64_t lhs = ((hf[i] % 12289) + 12289) % 12289;
            const int64_t rhs = (int64_t{k.sk->g_small[i]} + 12289) % 12289;
            ASSERT_EQ(lhs, rhs) << "coefficient " << i;
        }
    }
}

TEST_F(KeygenFull, NtruEquationHoldsExactly) {
    for (const made_key& k : *keys) {
        const std::vector<int64_t> fG = negacyclic(k.sk->f_small, k.sk->G_small);
        const std::vector<int64_t> gF = negacyclic(k.sk->g_small, k.sk->F_small);
        EXPECT_EQ(fG[0] - gF[0], 12289);
        for (size_t i = 1; i < N; i++) ASSERT_EQ(fG[i], gF[i]) << "coefficient " << i;
        for (size_t i = 0; i < N; i++) {
            ASSERT_GE(k.sk->F_small[i], -127);
            ASSERT_GE(k.sk->G_small[i], -127);
        }
    }
}

TEST_F(KeygenFull, FftFieldsAreTransformsOfTheStoredIntegers) {
    for (const made_key& k : *keys) {
        EXPECT_TRUE(same_bits(k.sk->f_fft, fft_of(k.sk->f_small)));
        EXPECT_TRUE(same_bits(k.sk->g_fft, fft_of(k.sk->g_small)));
        EXPECT_TRUE(same_bits(k.sk->F_fft, fft_of(k.sk->F_small)));
        EXPECT_TRUE(same_bits(k.sk->G_fft, fft_of(k.sk->G_small)));
        EXPECT_TRUE(same_bits(k.pk->h_fft, fft_of(k.pk->h_modq)));
        // The first Gram-Schmidt vector is the basis row itself.
        EXPECT_TRUE(same_bits(k.sk->gso_f, k.sk->f_fft));
        EXPECT_TRUE(same_bits(k.sk->gso_g, k.sk->g_fft));
    }
}

TEST_F(KeygenFull, GramSchmidtNormsAndWidths) {
    // Width bounds implied by the window: sqrt(SIGMA_SQ / N - SIGMA0_SQ) for N
    // at the two ends, widened by rounding slack.
    const double lo = std::sqrt(SIGMA_SQ / ANNULUS_HIGH - SIGMA0_SQ) * (1 - 1e-9);
    const double hi = std::sqrt(SIGMA_SQ / ANNULUS_LOW - SIGMA0_SQ) * (1 + 1e-9);
    EXPECT_NEAR(lo, 0.2878, 1e-4);
    EXPECT_NEAR(hi, 3.3855, 1e-4);
    double worst = 0;
    for (const made_key& k : *keys) {
        const secret_key& sk = *k.sk;
        for (size_t j = 0; j < HN; j++) {
            // The annulus window, summed in its own order.
            double v = sk.f_fft[j + HN] * sk.f_fft[j + HN] + sk.f_fft[j] * sk.f_fft[j];
            v = v + sk.g_fft[j] * sk.g_fft[j];
            v = v + sk.g_fft[j + HN] * sk.g_fft[j + HN];
            ASSERT_GE(v, ANNULUS_LOW) << "slot " << j;
            ASSERT_LE(v, ANNULUS_HIGH) << "slot " << j;

            const double n1 = slot_norm(sk.gso_f, sk.gso_g, j);
            const double n2 = slot_norm(sk.gso_F, sk.gso_G, j);
            const double rel = std::fabs(n1 * n2 / (QD * QD) - 1.0);
            worst = std::max(worst, rel);
            ASSERT_LT(rel, 1e-11) << "slot " << j;

            for (const poly* s : {&sk.sigma1, &sk.sigma2}) {
                ASSERT_GE((*s)[j], lo) << "slot " << j;
                ASSERT_LE((*s)[j], hi) << "slot " << j;
                ASSERT_EQ(std::bit_cast<uint64_t>((*s)[j + HN]), 0u) << "slot " << j;
            }
            // Each width tops the discrete width up to the target along its direction.
            EXPECT_NEAR((sk.sigma1[j] * sk.sigma1[j] + SIGMA0_SQ) * n1 / SIGMA_SQ, 1.0, 1e-12);
            EXPECT_NEAR((sk.sigma2[j] * sk.sigma2[j] + SIGMA0_SQ) * n2 / SIGMA_SQ, 1.0, 1e-12);
        }
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3e", worst);
    RecordProperty("worst_relative_error_n1n2", buf);
}

TEST_F(KeygenFull, DrawsExactlyItsAnnulusTrials) {
    for (const made_key& k : *keys) {
        EXPECT_EQ(stream_bytes_between(k.before, k.after),
                  uint64_t{ANNULUS_TRIAL_BYTES} * static_cast<uint64_t>(k.trials));
    }
}

bool odd_coefficient_sum(const small_poly& a) {
    int s = 0;
    for (int8_t c : a) s += c;
    return (s & 1) != 0;
}

TEST_F(KeygenFull, TrialTotalSumsEveryAttempt) {
    // Replay the candidates one annulus call at a time. Every candidate before
    // the accepted one must be one that cannot make a key, and the trial
    // counts of all of them must add up to the returned total.
    auto cand = std::make_unique<secret_key>();
    std::vector<uint64_t> tmp(KEYGEN_SCRATCH_BYTES / 8);
    small_poly F, G;
    modq_poly h;
    int most_attempts = 0, not_invertible = 0, even_sum = 0, unsolved = 0;
    for (const made_key& k : *keys) {
        test_rng = k.before;
        int sum = 0, attempts = 0;
        for (;;) {
            ASSERT_LT(attempts, 1000);
            sum += keygen_fg(test_rng, *cand);
            attempts++;
            if (cand->f_small == k.sk->f_small && cand->g_small == k.sk->g_small) break;
            const bool invertible =
                falcon_inner_compute_public(h.data(), cand->f_small.data(), cand->g_small.data(),
                                            LOGN, reinterpret_cast<uint8_t*>(tmp.data()));
            const bool solved = falcon_inner_solve_NTRU(
                LOGN, F.data(), G.data(), cand->f_small.data(), cand->g_small.data(), 127,
                std::as_writable_bytes(std::span(tmp)));
            EXPECT_FALSE(invertible && solved)
                << "attempt " << attempts << " should have made a key";
            const bool odd =
                odd_coefficient_sum(cand->f_small) && odd_coefficient_sum(cand->g_small);
            // An even coefficient sum always defeats the solver.
            EXPECT_FALSE(!odd && solved) << "attempt " << attempts;
            not_invertible += !invertible;
            even_sum += !odd;
            unsolved += invertible && odd;
        }
        EXPECT_EQ(sum, k.trials);
        EXPECT_EQ(stream_offset(test_rng), stream_offset(k.after));
        most_attempts = std::max(most_attempts, attempts);
    }
    // The keys above went through several attempts, rejected for a
    // non-invertible f and for even sums, so the summing covers both.
    EXPECT_GT(most_attempts, 1);
    EXPECT_GT(not_invertible, 0);
    EXPECT_GT(even_sum, 0);
    RecordProperty("most_attempts", most_attempts);
    RecordProperty("rejected_not_invertible", not_invertible);
    RecordProperty("rejected_even_sum", even_sum);
    RecordProperty("rejected_by_solver_otherwise", unsolved);
}

// The derived fields, bit for bit; with nan_alike, a NaN matches any NaN
// (the sign and payload of a NaN from damaged input may depend on the order
// of the operands).
bool same_derived(const secret_key& a, const secret_key& b, bool nan_alike = false) {
    bool same = true;
    for (poly secret_key::*field :
         {&secret_key::gso_f, &secret_key::gso_g, &secret_key::gso_F, &secret_key::gso_G,
          &secret_key::beta1_f, &secret_key::beta1_g, &secret_key::beta2_F, &secret_key::beta2_G,
          &secret_key::sigma1, &secret_key::sigma2}) {
        for (size_t i = 0; i < N; ++i) {
            const double x = (a.*field)[i], y = (b.*field)[i];
            same &= std::memcmp(&x, &y, sizeof x) == 0 || (nan_alike && x != x && y != y);
        }
    }
    return same;
}

std::unique_ptr<secret_key> basis_only(const secret_key& k) {
    auto re = std::make_unique<secret_key>();
    std::memset(re.get(), 0xA5, sizeof(secret_key));
    re->f_fft = k.f_fft;
    re->g_fft = k.g_fft;
    re->F_fft = k.F_fft;
    re->G_fft = k.G_fft;
    return re;
}

TEST_F(KeygenFull, PrecomputationRebuildsTheDerivedFields) {
    for (const made_key& k : *keys) {
        auto re = basis_only(*k.sk);
        precomp_GSO(*re);
        precomp_sigma(*re);
        precomp_beta_hat(*re);
        EXPECT_TRUE(same_derived(*re, *k.sk));
    }
}

// The fused precomputation, on every dispatch level, against the three
// steps: on the generated keys, on bases nudged by a few ulps and scaled, so
// that the slots take values no generated key has, and on bases with
// damaged entries (zeros of both signs, infinities, NaN, huge and tiny
// values), whose slot norms give zero, negative and NaN widths.
TEST_F(KeygenFull, FusedPrecomputationEqualsTheThreeSteps) {
    std::mt19937_64 rng(3);
    const double damage[] = {
        0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, 1e300, -1e-300};
    for (const made_key& k : *keys) {
        for (int variant = 0; variant < 5; ++variant) {
            auto ref = basis_only(*k.sk);
            for (poly* p : {&ref->f_fft, &ref->g_fft, &ref->F_fft, &ref->G_fft}) {
                for (double& v : *p) {
                    if (variant > 0) v = std::nextafter(v, double(rng() % 3) - 1.0);
                    if (variant > 1) v *= 1.0 + double(rng() % 1000) * 0x1p-12;
                    if (variant > 2 && rng() % 64 == 0) v = -v;
                    if (variant > 3 && rng() % 16 == 0) v = damage[rng() % std::size(damage)];
                }
            }
            const auto base = basis_only(*ref);
            precomp_GSO(*ref);
            precomp_sigma(*ref);
            precomp_beta_hat(*ref);
            for (const cpu_isa level : cpu_levels_available()) {
                cpu_scope scope(level);
                auto fused = basis_only(*base);
                precomp_all(*fused);
                EXPECT_TRUE(same_derived(*fused, *ref, variant == 4))
                    << "variant " << variant << " " << cpu_isa_name(level);
            }
        }
    }
}

}  // namespace
}  // namespace ostrel

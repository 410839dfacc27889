// Costs of the signing path: samplers, hybrid sampler, a signature with the
// per-call precomputation, and verification. Each benchmark also reports
// time-stamp-counter cycles per operation where the processor has one.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "hash/thread_rng.h"
#include "keygen/keygen.h"
#include "sign/sign.h"
#include "testutil/cpu_scope.h"
#include "testutil/zero_state_key.h"
#include "tools/cycles.h"

namespace ostrel {
namespace {

// Runs body() per iteration and reports cycles per `per` units of work.
template <class F>
void timed(benchmark::State& state, double per, F&& body) {
    const uint64_t t0 = ostrel::cpucycles();
    for (auto _ : state) body();
    const uint64_t t1 = ostrel::cpucycles();
    state.counters["cycles"] =
        static_cast<double>(t1 - t0) / (static_cast<double>(state.iterations()) * per);
}

void BM_normaldist(benchmark::State& state) {
    scheme_prng_select_zero_state();
    poly out;
    timed(state, 1, [&] {
        normaldist(scheme_prng, out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_normaldist);

// The scalar form (normaldist takes the AVX2 one from level avx2 on).
void BM_normaldist_scalar(benchmark::State& state) {
    const cpu_scope scalar(cpu_isa::scalar);
    BM_normaldist(state);
}
BENCHMARK(BM_normaldist_scalar);

// The block arithmetic and library calls alone, without drawing the bytes;
// argument: the dispatch level, 1 for the AVX2 form (where the processor has
// it), 0 for the scalar one. The same
// blocks every iteration, so the library's branches predict better here than
// in normaldist, and the difference of the forms looks larger.
void BM_normaldist_from_bytes(benchmark::State& state) {
    const cpu_scope scope(cpu_isa(state.range(0)));
    scheme_prng_select_zero_state();
    std::array<uint8_t, NORMALDIST_AB_BYTES> a, b;
    std::array<uint8_t, NORMALDIST_C_BYTES> c;
    randombytes(scheme_prng, a.data(), a.size());
    randombytes(scheme_prng, b.data(), b.size());
    randombytes(scheme_prng, c.data(), c.size());
    poly out;
    timed(state, 1, [&] {
        normaldist_from_bytes(out, a, b, c);
        benchmark::DoNotOptimize(out);
    });
    state.SetLabel(cpu_isa_name(scope.level()));
}
BENCHMARK(BM_normaldist_from_bytes)->Arg(1)->Arg(0);

// Per sample, over centres spread like the sampler's.
template <class Sample>
void samplerZ_batch(benchmark::State& state, Sample sample) {
    scheme_prng_select_zero_state();
    constexpr int batch = 1024;
    double centres[batch];
    for (int i = 0; i < batch; ++i) centres[i] = (i * 37 % 2001 - 1000) * 0.731;
    timed(state, batch, [&] {
        for (double c : centres) benchmark::DoNotOptimize(sample(c));
    });
    state.SetItemsProcessed(state.iterations() * batch);
}

void BM_samplerZ(benchmark::State& state) {
    samplerZ_batch(state, [](double c) { return samplerZ(scheme_prng, c); });
}
BENCHMARK(BM_samplerZ);

// The scalar table count (samplerZ takes the four-lane one from level avx2
// on).
void BM_samplerZ_scalar(benchmark::State& state) {
    const cpu_scope scalar(cpu_isa::scalar);
    samplerZ_batch(state, [](double c) { return samplerZ(scheme_prng, c); });
}
BENCHMARK(BM_samplerZ_scalar);

// The same with every acceptance test computed by exp, the reference samplerZ
// is tested against.
void BM_samplerZ_exp_always(benchmark::State& state) {
    samplerZ_batch(state, [](double c) { return samplerZ_exp_always(scheme_prng, c); });
}
BENCHMARK(BM_samplerZ_exp_always);

// The whole-polynomial form the hybrid sampler calls, on centres spread
// like its own (fractions all over, magnitudes up to a few thousand).
void BM_sample_discrete_gauss(benchmark::State& state) {
    scheme_prng_select_zero_state();
    poly centres, p;
    for (size_t i = 0; i < N; ++i)
        centres[i] = static_cast<double>(i * 7919 % 6007) * 0.7431 - 2000.0;
    timed(state, 1, [&] {
        p = centres;
        sample_discrete_gauss(scheme_prng, p);
        benchmark::DoNotOptimize(p);
    });
}
BENCHMARK(BM_sample_discrete_gauss);

void BM_sampler(benchmark::State& state) {
    const key_pair& kp = zero_state_key();
    scheme_prng_select_zero_state();
    poly c1{}, c2, out1, out2;
    for (size_t i = 0; i < N; ++i) c2[i] = static_cast<double>((i * 7919) % Q);
    timed(state, 1, [&] {
        sampler(scheme_prng, kp.sk, c1, c2, out1, out2);
        benchmark::DoNotOptimize(out1);
        benchmark::DoNotOptimize(out2);
    });
}
BENCHMARK(BM_sampler);

// As the signing call does it: rebuild the record from the four basis
// polynomials, precompute, sign.
void BM_sign_with_precomp(benchmark::State& state) {
    const key_pair& kp = zero_state_key();
    scheme_prng_select_zero_state();
    auto sk = std::make_unique<secret_key>();
    signature_record sig;
    uint8_t m[33] = {1, 2, 3};
    timed(state, 1, [&] {
        sk->f_fft = kp.sk.f_fft;
        sk->g_fft = kp.sk.g_fft;
        sk->F_fft = kp.sk.F_fft;
        sk->G_fft = kp.sk.G_fft;
        precomp_all(*sk);
        sign(scheme_prng, m, sizeof m, *sk, sig);
        benchmark::DoNotOptimize(sig);
    });
}
BENCHMARK(BM_sign_with_precomp);

// The pass the signing call makes: the precomputation with the key's bounds
// tested on the way (against BM_precomp plus BM_precomp_is_sane).
void BM_precomp_checked(benchmark::State& state) {
    const key_pair& kp = zero_state_key();
    auto sk = std::make_unique<secret_key>(kp.sk);
    timed(state, 1, [&] {
        benchmark::DoNotOptimize(precomp_checked(*sk, SIGNING_BOUNDS));
        benchmark::DoNotOptimize(*sk);
    });
}
BENCHMARK(BM_precomp_checked);

// The fused pass, and the three steps it equals.
void BM_precomp(benchmark::State& state) {
    const key_pair& kp = zero_state_key();
    auto sk = std::make_unique<secret_key>(kp.sk);
    timed(state, 1, [&] {
        precomp_all(*sk);
        benchmark::DoNotOptimize(*sk);
    });
}
BENCHMARK(BM_precomp);

void BM_precomp_three_steps(benchmark::State& state) {
    const key_pair& kp = zero_state_key();
    auto sk = std::make_unique<secret_key>(kp.sk);
    timed(state, 1, [&] {
        precomp_GSO(*sk);
        precomp_sigma(*sk);
        precomp_beta_hat(*sk);
        benchmark::DoNotOptimize(*sk);
    });
}
BENCHMARK(BM_precomp_three_steps);

void BM_verify(benchmark::State& state) {
    const key_pair& kp = zero_state_key();
    scheme_prng_select_zero_state();
    signature_record sig;
    uint8_t m[33] = {1, 2, 3};
    sign(scheme_prng, m, sizeof m, kp.sk, sig);
    timed(state, 1, [&] { benchmark::DoNotOptimize(verify(m, sizeof m, kp.pk.h_fft, sig)); });
}
BENCHMARK(BM_verify);

// The key checks of the signing call: the basis proof and the bounds on the
// precomputed fields.
void BM_basis_check(benchmark::State& state) {
    const key_pair& kp = zero_state_key();
    auto sk = std::make_unique<secret_key>(kp.sk);
    basis_slots slots;
    timed(state, 1, [&] {
        benchmark::DoNotOptimize(basis_check(*sk, slots));
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_basis_check);

void BM_precomp_is_sane(benchmark::State& state) {
    const key_pair& kp = zero_state_key();
    timed(state, 1, [&] { benchmark::DoNotOptimize(precomp_is_sane(kp.sk)); });
}
BENCHMARK(BM_precomp_is_sane);

// A signature with and without the exact check of each candidate.
void BM_sign_checked(benchmark::State& state) {
    const key_pair& kp = zero_state_key();
    auto sk = std::make_unique<secret_key>(kp.sk);
    basis_slots slots;
    if (!basis_check(*sk, slots)) state.SkipWithError("key check failed");
    scheme_prng_select_zero_state();
    signature_record sig;
    uint8_t m[33] = {1, 2, 3};
    const bool checked = state.range(0) != 0;
    point_hasher mh;
    point_hasher_init(mh);
    point_hasher_update(mh, m, sizeof m);
    timed(state, 1, [&] {
        if (checked) {
            benchmark::DoNotOptimize(sign_checked(scheme_prng, mh, *sk, slots, sig));
        } else {
            sign(scheme_prng, m, sizeof m, *sk, sig);
        }
        benchmark::DoNotOptimize(sig);
    });
}
BENCHMARK(BM_sign_checked)->Arg(0)->Arg(1);

}  // namespace
}  // namespace ostrel

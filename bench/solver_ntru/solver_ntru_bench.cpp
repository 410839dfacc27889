// Cost of the NTRU solver at degree 1024: one whole successful call, and each
// stage on its own (the other stages run untimed around it). The input is the
// first annulus-sampled pair from the zero generator state that the solver
// accepts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "hash/thread_rng.h"
#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "testutil/cpu_scope.h"
#include "tools/cycles.h"

namespace {

using namespace ostrel;

struct bench_input {
    std::unique_ptr<secret_key> sk = std::make_unique<secret_key>();
    std::vector<uint64_t> tmp = std::vector<uint64_t>(solver_tmp_words(LOGN) / 2);
    std::span<std::byte> bytes() { return std::as_writable_bytes(std::span(tmp)); }
};

bench_input& input() {
    static bench_input in = [] {
        bench_input b;
        scheme_prng_select_zero_state();
        do {
            keygen_fg(scheme_prng, *b.sk);
        } while (!falcon_inner_solve_NTRU(LOGN, b.sk->F_small.data(), b.sk->G_small.data(),
                                          b.sk->f_small.data(), b.sk->g_small.data(), 127,
                                          b.bytes()));
        return b;
    }();
    return in;
}

// Argument: the dispatch level, 0 for the scalar residue transforms and
// sums, 1 for the AVX2 ones (lowered to what the processor has).
void BM_solve_NTRU(benchmark::State& state) {
    const cpu_scope scope(cpu_isa(state.range(0)));
    state.SetLabel(cpu_isa_name(scope.level()));
    bench_input& in = input();
    secret_key& sk = *in.sk;
    uint64_t cyc = 0;
    for (auto _ : state) {
        const uint64_t c0 = ostrel::cpucycles();
        const int ok =
            falcon_inner_solve_NTRU(LOGN, sk.F_small.data(), sk.G_small.data(), sk.f_small.data(),
                                    sk.g_small.data(), 127, in.bytes());
        cyc += ostrel::cpucycles() - c0;
        if (!ok) {
            state.SkipWithError("solver rejected its benchmark input");
            break;
        }
    }
    state.counters["Mcycles"] =
        static_cast<double>(cyc) / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_solve_NTRU)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Stage s: 10 = bottom, 9..2 = intermediate depth, 1 = level 1, 0 = level 0.
int run_stage(int s, const secret_key& sk, std::span<std::byte> tmp) {
    const int8_t* f = sk.f_small.data();
    const int8_t* g = sk.g_small.data();
    if (s == 10) {
        return solve_NTRU_bottom(LOGN, f, g, tmp);
    }
    if (s >= 2) {
        return solve_NTRU_intermediate(LOGN, f, g, static_cast<unsigned>(s), tmp);
    }
    return s == 1 ? solve_NTRU_level1(LOGN, f, g, tmp) : solve_NTRU_level0(LOGN, f, g, tmp);
}

void BM_solve_stage(benchmark::State& state) {
    bench_input& in = input();
    const int stage = static_cast<int>(state.range(0));
    uint64_t cyc = 0;
    for (auto _ : state) {
        for (int s = 10; s > stage; s--) {
            run_stage(s, *in.sk, in.bytes());
        }
        const auto t0 = std::chrono::steady_clock::now();
        const uint64_t c0 = ostrel::cpucycles();
        benchmark::DoNotOptimize(run_stage(stage, *in.sk, in.bytes()));
        cyc += ostrel::cpucycles() - c0;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["Mcycles"] =
        static_cast<double>(cyc) / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_solve_stage)->DenseRange(0, 10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

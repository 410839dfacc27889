// Key generation cost: whole keys (median time and cycles, annulus trials per
// key) and single annulus sampling calls. Keys follow one another from the
// zero generator state, so every run measures the same sequence of keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "hash/thread_rng.h"
#include "keygen/keygen.h"
#include "tools/cycles.h"

namespace {

// Sorts its own copy, so the caller's samples keep their order. v must not be empty, since the
// even branch reads v[m - 1]. For integer T the average of the two middle values truncates: 3 and
// 4 give 3.
template <class T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void BM_keygen_full(benchmark::State& state) {
    ostrel::scheme_prng_select_zero_state();
    auto sk = std::make_unique<ostrel::secret_key>();
    auto pk = std::make_unique<ostrel::public_key_buffer>();
    std::vector<double> ns;
    std::vector<uint64_t> cyc;
    int64_t trials = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The counter reads sit inside the clock reads, so the cycle figure leaves out the cost of
        // the clock calls.
        const uint64_t c0 = ostrel::cpucycles();
        trials += ostrel::keygen_full(ostrel::scheme_prng, *sk, *pk);
        const uint64_t c1 = ostrel::cpucycles();
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sk->sigma2[0]);
        // Storing a sample falls outside both measured intervals, though the library's own loop
        // time includes it.
        ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        cyc.push_back(c1 - c0);
    }
    const double keys = static_cast<double>(ns.size());
    state.counters["keys"] = keys;
    state.counters["trials_per_key"] = static_cast<double>(trials) / keys;
    state.counters["median_ms"] = median(ns) / 1e6;
    state.counters["median_Mcycles"] = static_cast<double>(median(cyc)) / 1e6;
    uint64_t total = 0;
    for (uint64_t c : cyc) total += c;
    state.counters["mean_Mcycles"] = static_cast<double>(total) / keys / 1e6;
}
// The fixed count makes each run cover the same 100 keys; the medians then average sorted samples
// 49 and 50.
BENCHMARK(BM_keygen_full)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_keygen_fg(benchmark::State& state) {
    ostrel::scheme_prng_select_zero_state();
    auto sk = std::make_unique<ostrel::secret_key>();
    int64_t trials = 0;
    for (auto _ : state) {
        trials += ostrel::keygen_fg(ostrel::scheme_prng, *sk);
        benchmark::DoNotOptimize(sk->f_fft[0]);
    }
    // The library picks the iteration count here, so this mean may cover a longer or shorter
    // stretch of the same sequence from run to run.
    state.counters["trials_per_call"] =
        static_cast<double>(trials) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_keygen_fg)->Unit(benchmark::kMicrosecond);

}  // namespace

// The public calls as an application makes them: crypto_sign (key check,
// precomputation, signing, exact self-check, wipes) and crypto_sign_open
// (exact verification), each timed one call at a time with the time-stamp
// counter. The counters are the median and the tenth percentile of those
// calls, which a machine shared with other work disturbs less than a mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "api/api.h"
#include "hash/thread_rng.h"
#include "tools/cycles.h"

namespace {

struct keys {
    unsigned char pk[CRYPTO_PUBLICKEYBYTES];
    unsigned char sk[CRYPTO_SECRETKEYBYTES];
};

// One key pair from the zero generator state, made once.
const keys& zero_state_keys() {
    static const keys k = [] {
        keys made{};
        ostrel::scheme_prng_select_zero_state();
        if (crypto_sign_keypair(made.pk, made.sk) != 0) std::abort();
        return made;
    }();
    return k;
}

void report(benchmark::State& state, std::vector<double>& cycles) {
    if (cycles.empty()) return;
    std::sort(cycles.begin(), cycles.end());
    state.counters["median_cycles"] = cycles[cycles.size() / 2];
    state.counters["p10_cycles"] = cycles[cycles.size() / 10];
}

const unsigned char MESSAGE[33] = {1, 2, 3};

void BM_crypto_sign(benchmark::State& state) {
    const keys& k = zero_state_keys();
    std::vector<unsigned char> sm(sizeof MESSAGE + CRYPTO_BYTES);
    std::vector<double> cycles;
    for (auto _ : state) {
        unsigned long long smlen = 0;
        const uint64_t t0 = ostrel::cpucycles();
        const int r = crypto_sign(sm.data(), &smlen, MESSAGE, sizeof MESSAGE, k.sk);
        const uint64_t t1 = ostrel::cpucycles();
        if (r != 0) state.SkipWithError("crypto_sign failed");
        cycles.push_back(static_cast<double>(t1 - t0));
    }
    report(state, cycles);
}
BENCHMARK(BM_crypto_sign);

void BM_crypto_sign_open(benchmark::State& state) {
    const keys& k = zero_state_keys();
    std::vector<unsigned char> sm(sizeof MESSAGE + CRYPTO_BYTES), m(sm.size());
    unsigned long long smlen = 0, mlen = 0;
    if (crypto_sign(sm.data(), &smlen, MESSAGE, sizeof MESSAGE, k.sk) != 0) std::abort();
    std::vector<double> cycles;
    for (auto _ : state) {
        const uint64_t t0 = ostrel::cpucycles();
        const int r = crypto_sign_open(m.data(), &mlen, sm.data(), smlen, k.pk);
        const uint64_t t1 = ostrel::cpucycles();
        if (r != 0) state.SkipWithError("crypto_sign_open refused a genuine signature");
        cycles.push_back(static_cast<double>(t1 - t0));
    }
    report(state, cycles);
}
BENCHMARK(BM_crypto_sign_open);

}  // namespace

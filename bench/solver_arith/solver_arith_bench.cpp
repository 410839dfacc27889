// Timings of the solver's heaviest integer primitives.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "testutil/cpu_scope.h"

namespace {

using namespace ostrel;

std::vector<uint32_t> random_words(size_t len, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint32_t> w(len);
    for (auto& x : w) x = static_cast<uint32_t>(rng()) & 0x7FFFFFFF;
    return w;
}

// The bottom-level GCD: two 209-word odd integers. The running time does not
// depend on the values.
void BM_zint_bezout_209(benchmark::State& state) {
    const size_t len = 209;
    auto x = random_words(len, 1), y = random_words(len, 2);
    x[0] |= 1;
    y[0] |= 1;
    std::vector<uint32_t> u(len), v(len), tmp(4 * len);
    for (auto _ : state) {
        int r = zint_bezout(u.data(), v.data(), x.data(), y.data(), len, tmp.data());
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_zint_bezout_209)->Unit(benchmark::kMillisecond);

// CRT rebuild of num integers of xlen words: (209, 2) is the bottom level,
// (308, 4), (78, 16) and (5, 512) the unreduced F, G of depths 9, 7 and 2,
// (x, 1024) the shape of a full-degree polynomial.
void BM_zint_rebuild_CRT(benchmark::State& state) {
    const size_t xlen = static_cast<size_t>(state.range(0));
    const size_t num = static_cast<size_t>(state.range(1));
    std::vector<uint32_t> res(xlen * num), work(xlen * num), tmp(xlen);
    std::mt19937_64 rng(3);
    for (size_t k = 0; k < num; ++k) {
        for (size_t j = 0; j < xlen; ++j) res[k * xlen + j] = rng() % PRIMES[j].p;
    }
    for (auto _ : state) {
        state.PauseTiming();
        work = res;
        state.ResumeTiming();
        zint_rebuild_CRT(work.data(), xlen, xlen, num, true, tmp.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_zint_rebuild_CRT)
    ->Args({209, 2})
    ->Args({308, 4})
    ->Args({78, 16})
    ->Args({5, 512})
    ->Args({2, 1024})
    ->Args({10, 1024})
    ->Unit(benchmark::kMicrosecond);

// Residues of 1024 signed integers of len words modulo one prime, the
// per-prime step of moving a polynomial into RNS form.
void BM_zint_mod_prime_signed(benchmark::State& state) {
    const size_t len = static_cast<size_t>(state.range(0));
    const uint32_t p = PRIMES[1].p;
    const uint32_t pinv = modp_pinv31(p);
    const uint32_t R2 = modp_R2(p, pinv);
    const uint32_t Rx = modp_pow31(static_cast<uint32_t>(len), p, pinv, R2);
    auto d = random_words(1024 * len, 6);
    std::vector<uint32_t> out(1024);
    for (auto _ : state) {
        for (size_t v = 0; v < 1024; ++v) {
            out[v] = zint_mod_prime_signed(d.data() + v * len, len, p, pinv, R2, Rx);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_zint_mod_prime_signed)->Arg(2)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

// Schoolbook F <- F - k*f*2^sc at the shapes of the deep solver levels:
// (logn, Flen, flen) = (5, 21, 7), (3, 78, 27), (1, 308, 106).
void BM_poly_sub_scaled(benchmark::State& state) {
    const unsigned logn = static_cast<unsigned>(state.range(0));
    const size_t n = size_t{1} << logn;
    const size_t Flen = static_cast<size_t>(state.range(1));
    const size_t flen = static_cast<size_t>(state.range(2));
    auto F = random_words(n * Flen, 7);
    auto f = random_words(n * flen, 8);
    std::vector<int32_t> k(n);
    std::mt19937_64 rng(9);
    for (auto& v : k) v = static_cast<int32_t>(rng() % (1u << 20)) - (1 << 19);
    for (auto _ : state) {
        poly_sub_scaled(F.data(), Flen, Flen, f.data(), flen, flen, k.data(), 2, 13, logn);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_poly_sub_scaled)
    ->Args({5, 21, 7})
    ->Args({3, 78, 27})
    ->Args({1, 308, 106})
    ->Unit(benchmark::kMicrosecond);

// Argument (last): the dispatch level, 0 for the scalar transforms, 1 for
// the AVX2 ones (lowered to what the processor has).

void BM_modp_NTT2_ext_logn10(benchmark::State& state) {
    const cpu_scope scope(cpu_isa(state.range(0)));
    state.SetLabel(cpu_isa_name(scope.level()));
    const uint32_t p = PRIMES[0].p;
    const uint32_t pinv = modp_pinv31(p);
    std::vector<uint32_t> gm(1024), igm(1024);
    modp_mkgm2(gm.data(), igm.data(), 10, PRIMES[0].g, p, pinv);
    std::vector<uint32_t> a(1024);
    std::mt19937_64 rng(4);
    for (auto& w : a) w = rng() % p;
    for (auto _ : state) {
        modp_NTT2_ext(a.data(), 1, gm.data(), 10, p, pinv);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_modp_NTT2_ext_logn10)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Inverse transform at logn 10, contiguous and with the stride of a 10-word
// RNS layout.
void BM_modp_iNTT2_ext_logn10(benchmark::State& state) {
    const size_t stride = static_cast<size_t>(state.range(0));
    const cpu_scope scope(cpu_isa(state.range(1)));
    state.SetLabel(cpu_isa_name(scope.level()));
    const uint32_t p = PRIMES[0].p;
    const uint32_t pinv = modp_pinv31(p);
    std::vector<uint32_t> gm(1024), igm(1024);
    modp_mkgm2(gm.data(), igm.data(), 10, PRIMES[0].g, p, pinv);
    std::vector<uint32_t> a(1024 * stride);
    std::mt19937_64 rng(5);
    for (auto& w : a) w = rng() % p;
    for (auto _ : state) {
        modp_iNTT2_ext(a.data(), stride, igm.data(), 10, p, pinv);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_modp_iNTT2_ext_logn10)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_modp_mkgm2_logn10(benchmark::State& state) {
    const uint32_t p = PRIMES[0].p;
    const uint32_t pinv = modp_pinv31(p);
    std::vector<uint32_t> gm(1024), igm(1024);
    for (auto _ : state) {
        modp_mkgm2(gm.data(), igm.data(), 10, PRIMES[0].g, p, pinv);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_modp_mkgm2_logn10)->Unit(benchmark::kMicrosecond);

}  // namespace

// Degree-1024 polynomial kernels: transforms, slot products and quotients,
// the NTT modulo Q and the public-key computation. The floating-point kernels
// restart from a fixed input every iteration (one 8 KiB copy, measured on its
// own by BM_copy) so values neither overflow nor drift into subnormals.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/cpu.h"
#include "poly/fft.h"
#include "poly/modq.h"
#include "testutil/cpu_scope.h"

namespace {

using namespace ostrel;

// A linear congruential generator modulo 2^64, so a seed gives the same polynomial every time. The
// shift keeps the top 24 bits, which are better mixed than the low ones and never negative, so the
// coefficients run from 0.5 to 199.5.
poly sample_poly(uint64_t seed) {
    poly p;
    for (auto& v : p) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        v = static_cast<double>(static_cast<int64_t>(seed >> 40) % 200) + 0.5;
    }
    return p;
}

// Argument: the dispatch level (0 scalar, 1 AVX2, 2 AVX-512 where the FFT
// layer has such forms; the processor may give a
// lower one), in force for the benchmark's life and named in its label.
struct bench_level : cpu_scope {
    explicit bench_level(benchmark::State& st) : cpu_scope(cpu_isa(st.range(0))) {
        st.SetLabel(cpu_isa_name(level()));
    }
};

void BM_copy(benchmark::State& st) {
    const poly src = sample_poly(1);
    poly p;
    for (auto _ : st) {
        p = src;
        benchmark::DoNotOptimize(p.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_copy);

void BM_FFT(benchmark::State& st) {
    const bench_level level(st);
    const poly src = sample_poly(1);
    poly p;
    for (auto _ : st) {
        p = src;
        FFT(p);
        benchmark::DoNotOptimize(p.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FFT)->Arg(0)->Arg(1)->Arg(2);

void BM_invFFT(benchmark::State& st) {
    const bench_level level(st);
    const poly src = sample_poly(2);
    poly p;
    for (auto _ : st) {
        p = src;
        invFFT(p);
        benchmark::DoNotOptimize(p.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_invFFT)->Arg(0)->Arg(1)->Arg(2);

void BM_pointwise_mul(benchmark::State& st) {
    const bench_level level(st);
    const poly src = sample_poly(3);
    poly p, q = sample_poly(4);
    FFT(q);
    for (auto _ : st) {
        p = src;
        pointwise_mul(p, q);
        benchmark::DoNotOptimize(p.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_pointwise_mul)->Arg(0)->Arg(1)->Arg(2);

void BM_poly_div_FFT(benchmark::State& st) {
    const bench_level level(st);
    const poly src = sample_poly(5);
    poly p, q = sample_poly(6);
    FFT(q);
    for (auto _ : st) {
        p = src;
        poly_div_FFT(p, q);
        benchmark::DoNotOptimize(p.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_poly_div_FFT)->Arg(0)->Arg(1)->Arg(2);

void BM_mq_NTT(benchmark::State& st) {
    modq_poly a;
    // Residues in [0, Q). The loop transforms its own output again without a fresh copy: modular
    // integers stay in range, so the restart the floating-point kernels need is not needed here.
    for (size_t i = 0; i < N; i++) a[i] = static_cast<uint16_t>((i * 7919) % Q);
    for (auto _ : st) {
        mq_NTT(a.data(), LOGN);
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_mq_NTT);

// The slot-order transform and product.
void BM_mq_ntt_slots(benchmark::State& st) {
    const bench_level level(st);
    modq_poly a;
    for (size_t i = 0; i < N; i++) a[i] = static_cast<uint16_t>((i * 7919) % Q);
    for (auto _ : st) {
        mq_ntt_slots(a);
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_mq_ntt_slots)->Arg(0)->Arg(1);

void BM_mq_intt_slots(benchmark::State& st) {
    const bench_level level(st);
    modq_poly a;
    for (size_t i = 0; i < N; i++) a[i] = static_cast<uint16_t>((i * 7919) % Q);
    for (auto _ : st) {
        mq_intt_slots(a);
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_mq_intt_slots)->Arg(0)->Arg(1);

void BM_compute_public(benchmark::State& st) {
    small_poly f, g;
    for (size_t i = 0; i < N; i++) {
        // The cast to int comes before the subtraction because size_t would wrap below zero. f
        // lies in -5..5 and g in -6..6; for i = 1, 37 % 11 - 5 = -1 and 53 % 13 - 6 = -5.
        f[i] = static_cast<int8_t>(static_cast<int>((i * 37) % 11) - 5);
        g[i] = static_cast<int8_t>(static_cast<int>((i * 53) % 13) - 6);
    }
    f[0] = 3;  // makes f invertible for this fixture
    modq_poly h;
    alignas(16) uint8_t tmp[2 * N];
    // An untimed trial run, so that a fixture without an inverse is reported instead of timing the
    // failure path.
    int ok = falcon_inner_compute_public(h.data(), f.data(), g.data(), LOGN, tmp);
    if (!ok) {
        st.SkipWithError("fixture f is not invertible");
        return;
    }
    for (auto _ : st) {
        ok = falcon_inner_compute_public(h.data(), f.data(), g.data(), LOGN, tmp);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(h.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_compute_public);

// Centred reduction of values spread over +-2^20 with fractional parts.
void BM_poly_recenter(benchmark::State& st) {
    const bench_level level(st);
    poly src;
    uint64_t seed = 7;
    for (auto& v : src) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        v = static_cast<double>(static_cast<int64_t>(seed) >> 43) * 0.125;
    }
    poly p;
    for (auto _ : st) {
        p = src;
        poly_recenter(p);
        benchmark::DoNotOptimize(p.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_poly_recenter)->Arg(0)->Arg(1);

}  // namespace

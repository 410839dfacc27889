// Throughput of the Keccak permutations, SHAKE128 squeezing and the
// generator's refill paths: each form directly, and the dispatched call at
// the level in use (OSTREL_CPU lowers it).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/cpu.h"
#include "hash/hash_internal.h"
#include "hash/thread_rng.h"
#include "testutil/cpu_scope.h"

namespace ostrel {
namespace {

// Each permutation works on the output of the one before, so successive iterations form a
// dependency chain and cannot overlap in the processor.
void BM_KeccakF1600_StatePermute(benchmark::State& s) {
    keccak_state st{};
    for (auto _ : s) {
        KeccakF1600_StatePermute(st);
        benchmark::DoNotOptimize(st);
    }
    // Counts the whole 1600-bit state, 200 bytes, not the smaller part a sponge would absorb or
    // squeeze per permutation.
    s.SetBytesProcessed(int64_t(s.iterations()) * 200);
}
BENCHMARK(BM_KeccakF1600_StatePermute);

// The forms the dispatched permutation chooses from, called directly.
void permute_bench(benchmark::State& s, void (*fn)(keccak_state&), cpu_isa level) {
    if (cpu_detected_level() < level) {
        s.SkipWithError("not supported on this processor");
        return;
    }
    keccak_state st{};
    for (auto _ : s) {
        fn(st);
        benchmark::DoNotOptimize(st);
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * 200);
}
BENCHMARK_CAPTURE(permute_bench, generic, KeccakF1600_StatePermute_generic, cpu_isa::scalar);
#if defined(__x86_64__)
BENCHMARK_CAPTURE(permute_bench, bmi, KeccakF1600_StatePermute_bmi, cpu_isa::avx2);
BENCHMARK_CAPTURE(permute_bench, avx2, KeccakF1600_StatePermute_avx2, cpu_isa::avx2);
BENCHMARK_CAPTURE(permute_bench, avx512, KeccakF1600_StatePermute_avx512, cpu_isa::avx512);
#endif

void BM_process_block(benchmark::State& s) {
    keccak_state st{};
    for (auto _ : s) {
        process_block(st);
        benchmark::DoNotOptimize(st);
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * 200);
}
BENCHMARK(BM_process_block);

// The message is absorbed once, outside the timed loop. Iterations then go on squeezing from the
// same state, so only output generation is measured.
void BM_shake128_squeezeblocks(benchmark::State& s) {
    const size_t nblocks = size_t(s.range(0));
    std::vector<uint8_t> out(nblocks * SHAKE128_RATE);
    const uint8_t msg[80] = {1, 2, 3};
    keccak_state st;
    shake128_absorb(st, msg, sizeof msg);
    for (auto _ : s) {
        shake128_squeezeblocks(out.data(), nblocks, st);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the bytes in out as read, so the writes of one iteration cannot
        // be dropped because the next overwrites them.
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(out.size()));
}
// With the SHAKE128 rate of 168 bytes, the arguments give 168 and 2184 bytes per call.
BENCHMARK(BM_shake128_squeezeblocks)->Arg(1)->Arg(13);

// A refill path called directly (`level`: the lowest level that has it).
void refill_bench(benchmark::State& s, void (*fn)(prng_state&), cpu_isa level) {
    if (cpu_detected_level() < level) {
        s.SkipWithError("not supported on this processor");
        return;
    }
    prng_state p{};
    for (auto _ : s) {
        fn(p);
        benchmark::DoNotOptimize(p.buf.data());
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(PRNG_BUFFER_BYTES));
}
BENCHMARK_CAPTURE(refill_bench, scalar, prng_refill_scalar, cpu_isa::scalar);
#if defined(__x86_64__)
BENCHMARK_CAPTURE(refill_bench, avx2, prng_refill_avx2, cpu_isa::avx2);
BENCHMARK_CAPTURE(refill_bench, avx512, prng_refill_avx512, cpu_isa::avx512);
#endif
BENCHMARK_CAPTURE(refill_bench, dispatched, falcon_inner_prng_refill, cpu_isa::scalar);

#if defined(__x86_64__)
// The sixteen-block pass: two buffers per call.
void BM_blocks16_avx512(benchmark::State& s) {
    if (cpu_detected_level() < cpu_isa::avx512) {
        s.SkipWithError("not supported on this processor");
        return;
    }
    prng_state p{};
    std::vector<uint8_t> out(2 * PRNG_BUFFER_BYTES);
    for (auto _ : s) {
        prng_blocks16_avx512(p, out.data(), out.data() + PRNG_BUFFER_BYTES);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(2 * PRNG_BUFFER_BYTES));
}
BENCHMARK(BM_blocks16_avx512);
#endif

// A bulk draw of the continuous sampler's size (16 KiB in 4096, 4096 and
// 8192 bytes) at the level given as argument (0 scalar, 1 AVX2, 2 AVX-512).
void BM_bulk_draws(benchmark::State& s) {
    const cpu_scope scope(cpu_isa(s.range(0)));
    s.SetLabel(cpu_isa_name(scope.level()));
    prng_state p{};
    std::vector<uint8_t> out(16384);
    for (auto _ : s) {
        randombytes(p, out.data(), 4096);
        randombytes(p, out.data() + 4096, 4096);
        randombytes(p, out.data() + 8192, 8192);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * 16384);
}
BENCHMARK(BM_bulk_draws)->Arg(0)->Arg(1)->Arg(2);

void BM_get64(benchmark::State& s) {
    // The library may call this function several times while it settles the iteration count;
    // resetting here makes each of those runs start from the same generator state.
    scheme_prng_select_zero_state();
    for (auto _ : s) benchmark::DoNotOptimize(get64(scheme_prng));
    s.SetBytesProcessed(int64_t(s.iterations()) * 8);
}
BENCHMARK(BM_get64);

void BM_get8(benchmark::State& s) {
    scheme_prng_select_zero_state();
    for (auto _ : s) benchmark::DoNotOptimize(get8(scheme_prng));
    s.SetBytesProcessed(int64_t(s.iterations()));
}
BENCHMARK(BM_get8);

}  // namespace
}  // namespace ostrel

namespace {

// The signature calls' generator lookup: a thread-local flag test and the
// fork check (one getpid per call).
void BM_api_generator(benchmark::State& s) {
    // This untimed call takes the cost of seeding the thread's generator, leaving the loop to time
    // the lookup alone.
    benchmark::DoNotOptimize(ostrel::api_generator());
    for (auto _ : s) benchmark::DoNotOptimize(ostrel::api_generator());
}
BENCHMARK(BM_api_generator);

// What a thread pays on its first signature call: seeding its own generator
// from the operating system (getrandom, SHAKE256, one refill).
void BM_seed_from_os(benchmark::State& s) {
    ostrel::prng_state st{};
    for (auto _ : s) benchmark::DoNotOptimize(ostrel::prng_seed_from_os(st));
}
BENCHMARK(BM_seed_from_os);

}  // namespace

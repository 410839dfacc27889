// Throughput of the Keccak permutations, SHAKE128 squeezing and the
// generator's refill paths.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hash/hash_internal.h"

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

void refill_bench(benchmark::State& s, void (*fn)(prng_state&), bool available) {
    // Must come before the first call of fn: running vector instructions the processor lacks would
    // end the whole program, while a skip lets the other benchmarks go on.
    if (!available) {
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
// The scalar and dispatched entries pass true and so are not skipped; the vector forms ask the
// processor first.
BENCHMARK_CAPTURE(refill_bench, scalar, prng_refill_scalar, true);
BENCHMARK_CAPTURE(refill_bench, sse2, prng_refill_sse2, prng_refill_sse2_available());
BENCHMARK_CAPTURE(refill_bench, avx2, prng_refill_avx2, prng_refill_avx2_available());
BENCHMARK_CAPTURE(refill_bench, avx512, prng_refill_avx512, prng_refill_avx512_available());
BENCHMARK_CAPTURE(refill_bench, dispatched, falcon_inner_prng_refill, true);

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

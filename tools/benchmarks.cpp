// Operation benchmarks: average cycles of the polynomial operations and the
// two samplers. The operand drawing is timed together with the loop.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hash/thread_rng.h"
#include "poly/fft.h"
#include "sign/sign.h"
#include "tools/tools.h"

namespace ostrel {

namespace {

// Times each operation by reading the cycle counter, drawing or clearing the operands, running the
// operation in a loop and dividing the difference by the number of passes. run_benchmarks_reps
// selects the zero generator state and then runs the polynomial operations followed by the
// samplers. A caller may pass smaller counts and a record that receives the drawn operands;
// run_benchmarks uses the full counts and no record.
constexpr unsigned long POLY_OP_REPS = 1000000;
constexpr unsigned long SAMPLER_REPS = 10000;

using binary_op = void (*)(poly&, const poly&);

// The difference is taken in integers before the conversion, so large counter values do not lose
// their low digits.
void report(const char* what, uint64_t start, uint64_t end, unsigned long reps) {
    std::printf("Average cycle count for %s: %f\n", what,
                static_cast<double>(end - start) / static_cast<double>(reps));
}

void benchmark_FFT(unsigned long reps, poly* record) {
    poly p;
    uint64_t start = cpucycles();
    draw_rand_poly(p);
    // Copied before the loop, because FFT overwrites p. The copy falls inside the timed span.
    if (record != nullptr) {
        *record = p;
    }
    for (unsigned long i = 0; i < reps; i++) {
        FFT(p);
    }
    // The end count is read as an argument, before report prints, so the output is not timed.
    report("FFT", start, cpucycles(), reps);
}

// first op= second, repeated in place on rand-drawn operands.
void benchmark_binary(const char* what, binary_op op, unsigned long reps, poly* record_a,
                      poly* record_b) {
    poly a;
    poly b;
    uint64_t start = cpucycles();
    draw_rand_poly(a);
    draw_rand_poly(b);
    // Only record_a is tested: the two pointers must be both null or both set.
    if (record_a != nullptr) {
        *record_a = a;
        *record_b = b;
    }
    for (unsigned long i = 0; i < reps; i++) {
        op(a, b);
    }
    report(what, start, cpucycles(), reps);
}

// Each pass samples around the previous pass's output.
void benchmark_sample_discrete_gauss(unsigned long reps) {
    poly p;
    uint64_t start = cpucycles();
    p.fill(0.0);
    for (unsigned long i = 0; i < reps; i++) {
        sample_discrete_gauss(scheme_prng, p);
    }
    report("sample_discrete_gauss", start, cpucycles(), reps);
}

void benchmark_normaldist(unsigned long reps) {
    poly buf;
    uint64_t start = cpucycles();
    buf.fill(0.0);
    for (unsigned long i = 0; i < reps; i++) {
        normaldist(scheme_prng, buf);
    }
    report("continuous gaussian sampling", start, cpucycles(), reps);
}

}  // namespace

// Fills p with whole numbers from 0 to Q - 1. They come from std::rand, not from scheme_prng, so
// selecting the zero state does not reset them.
void draw_rand_poly(poly& p) {
    for (unsigned i = 0; i < N; i++) {
        p[i] = static_cast<double>(std::rand() % static_cast<int>(Q));
    }
}

void run_benchmarks_reps(unsigned long poly_reps, unsigned long sampler_reps,
                         bench_operands* record) {
    // The samplers draw from scheme_prng, so this fixes their starting point.
    scheme_prng_select_zero_state();
    bench_operands* r = record;
    // The null test comes before the member address is formed, as r->fft needs a real object. The
    // order of these calls also decides which std::rand values each operation gets.
    benchmark_FFT(poly_reps, r != nullptr ? &r->fft : nullptr);
    benchmark_binary("poly_add", poly_add, poly_reps, r != nullptr ? &r->add_a : nullptr,
                     r != nullptr ? &r->add_b : nullptr);
    benchmark_binary("pointwise_mul", pointwise_mul, poly_reps, r != nullptr ? &r->mul_a : nullptr,
                     r != nullptr ? &r->mul_b : nullptr);
    benchmark_binary("FFT_mul_adj", FFT_mul_adj, poly_reps, r != nullptr ? &r->muladj_a : nullptr,
                     r != nullptr ? &r->muladj_b : nullptr);
    benchmark_binary("poly_div_FFT", poly_div_FFT, poly_reps, r != nullptr ? &r->div_a : nullptr,
                     r != nullptr ? &r->div_b : nullptr);
    benchmark_sample_discrete_gauss(sampler_reps);
    benchmark_normaldist(sampler_reps);
}

void run_benchmarks() {
    run_benchmarks_reps(POLY_OP_REPS, SAMPLER_REPS, nullptr);
}

}  // namespace ostrel

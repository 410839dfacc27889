// Diagnostic commands: the demonstration run, the two timing loops, the
// operation benchmarks and the sampler statistics, plus the built-in sample
// key pair they run on and the cycle counter they time with.
//
// Every routine prints fixed printf-style lines to standard output. Only the
// demonstration seeds the scheme generator; the others select its all-zero
// state first, so their draws are the same in every process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "keygen/keygen.h"
#include "poly/types.h"
#include "tools/cycles.h"

namespace ostrel {

// Prints entries 0..10 of p to standard output ("%f, " each, "%f \n" last).
void print_poly(const poly& p);

// The cycle counter, cpucycles(), is in tools/cycles.h.

// ---- Built-in sample key pair (tables in sample_key_table.cpp) ----

// One key pair made by keygen_full from the all-zero generator state:
// f*G - g*F = Q and h*f = g mod (Q, x^N + 1).
extern const small_poly precomp_f;
extern const small_poly precomp_g;
extern const small_poly precomp_F;
extern const small_poly precomp_G;
extern const modq_poly precomp_hint;  // h, coefficients in [0, Q)

// Fills sk with the sample secret key: the four small polynomials, their FFT
// forms and the complete signing precomputation.
void precomp(secret_key& sk);

// Fills pub with the sample public key: h_modq and its FFT form h_fft.
void load_pk(public_key_buffer& pub);

// ---- Commands ----

// Demonstration: seeds the generator from the clock, then ten trials of
// keygen, sign and verify, each ending with "Verify: 1". Returns 0.
int _main();

// Average cycles and microseconds per signature over 10000 signatures.
void speed();
// Average cycles and milliseconds per key generation over 100 keygens.
void speed_keygen();
// The seven operation benchmarks.
void run_benchmarks();
// Sampler statistics against their expected means and deviations.
void run_tests();
// An SVG picture of two histograms, from the all-zero generator state:
// samplerZ draws at centre beside the exact discrete Gaussian, and the
// coefficients of signatures with the sample key beside the normal curve of
// the target width. Returns false if a write to out failed.
[[nodiscard]] bool write_stats_svg(FILE* out, double centre);

// ---- Internals of the commands, exposed for the tests ----

// speed and speed_keygen with the repetition count as a parameter.
void speed_reps(unsigned reps);
void speed_keygen_reps(unsigned reps);

// One benchmark operand: entry i is rand() % Q, drawn in entry order.
void draw_rand_poly(poly& p);

// The rand-drawn operands of one benchmark suite run, in drawing order,
// copied before the operations overwrite them.
struct bench_operands {
    poly fft;
    poly add_a, add_b;
    poly mul_a, mul_b;
    poly muladj_a, muladj_b;
    poly div_a, div_b;
};

// The benchmark suite with poly_reps repetitions for the five polynomial
// operations and sampler_reps for the two samplers. When record is not null
// it receives the operands as drawn.
void run_benchmarks_reps(unsigned long poly_reps, unsigned long sampler_reps,
                         bench_operands* record);

}  // namespace ostrel

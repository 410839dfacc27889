// The vector forms of the signing folder's routines, for the files that
// dispatch to them (checks.cpp, hash_point.cpp, samplers.cpp) and for the
// tests that compare them with the scalar forms. Each gives the scalar form's
// results bit for bit; they exist on x86-64 only, and a caller uses them
// only at dispatch level avx2 and up (base/cpu.h). Internal to sign/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "hash/prng.h"
#include "hash/shake.h"
#include "poly/types.h"
#include "sign/checks.h"
#include "sign/sign.h"

namespace ostrel {

#if defined(__x86_64__)

// ---- checks_avx2.cpp: the forms of checks.h ----

// round_to_integers for doubles at p (a poly's entries, or the stored bytes,
// which are the doubles themselves on this processor).
[[nodiscard]] bool round_to_integers_avx2(int32_poly& out, const double* p, double tolerance,
                                          double lo, double hi);
[[nodiscard]] bool round_to_small_avx2(small_poly& out, modq_poly& residues, const poly& p,
                                       double tolerance, double lo, double hi);
[[nodiscard]] bool all_within_avx2(const poly& p, double bound);
[[nodiscard]] bool slot_norms_within_avx2(const poly& a, const poly& b, double lo, double hi);
[[nodiscard]] bool widths_within_avx2(const poly& sigma, double hi);
[[nodiscard]] bool slot_identity_holds_avx2(const poly& f, const poly& g, const poly& F,
                                            const poly& G, double target, double tol);
[[nodiscard]] double norm_sum_interleaved_avx2(const poly& x, const poly& y);
[[nodiscard]] bool residues_equal_avx2(const modq_poly& a, const modq_poly& b);
[[nodiscard]] bool no_zero_residue_avx2(const modq_poly& a);
void to_residues_avx2(modq_poly& out, const int32_poly& v);
void residues_minus_avx2(modq_poly& out, const int32_poly& v, const poly& c);
[[nodiscard]] int64_t squared_norm_avx2(const int32_poly& a, const int32_poly& b);
[[nodiscard]] bool centred_sums_equal_avx2(const modq_poly& t, const poly& c, const int32_poly& s2);

// ---- hash_point_avx2.cpp ----

// point_values; may write up to 8 entries past the returned count.
[[nodiscard]] size_t point_values_avx2(uint16_t* out, size_t count, const keccak_state& st);

// ---- samplers_avx2.cpp ----

// normaldist_from_bytes: the arithmetic four lanes at a time, the
// logarithms and sine/cosine pairs through fmath.h's batch calls.
void normaldist_from_bytes_avx2(poly& out, std::span<const uint8_t, NORMALDIST_AB_BYTES> a,
                                std::span<const uint8_t, NORMALDIST_AB_BYTES> b,
                                std::span<const uint8_t, NORMALDIST_C_BYTES> c);
// samplerZ and sample_discrete_gauss with the table counted in four-lane
// comparisons: the same samples and the same draws.
int32_t samplerZ_avx2(prng_state& rng, double x);
void sample_discrete_gauss_avx2(prng_state& rng, poly& p);

// ---- samplers_avx512.cpp ----

// samplerZ and sample_discrete_gauss with the table counted in two
// eight-lane comparisons (level avx512): the same samples and the same draws.
int32_t samplerZ_avx512(prng_state& rng, double x);
void sample_discrete_gauss_avx512(prng_state& rng, poly& p);

#endif

}  // namespace ostrel

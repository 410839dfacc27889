// Keccak-f[1600] in its portable forms: the direct one used by SHAKE128 and
// the one-shot SHAKE256 (the reference; on x86-64 the BMI and AVX2 forms of
// hash/keccak_avx2.cpp replace it from level avx2 up, the form of
// hash/keccak_avx512.cpp at level avx512), and the
// lane-complementing one used by the incremental SHAKE256 context. Both keep
// the 25 lanes in locals and run two rounds per pass over the
// round-constant table.
#include "base/cpu.h"
#include "hash/hash_internal.h"
#include "hash/keccak_rounds.h"

namespace ostrel {

namespace {

// Chi and iota while lanes 1, 2, 8, 12, 17 and 20 are held complemented.
// Theta and rho-pi carry the complements through to known b lanes; each
// output below is rewritten (De Morgan) so that it comes out with the same
// complement pattern, at the cost of one inversion per row instead of five.
#define KECCAK_CHI_IOTA_COMPLEMENTED(rc) \
    a0 = b0 ^ (b1 | b2) ^ (rc);          \
    a1 = b1 ^ (~b2 | b3);                \
    a2 = b2 ^ (b3 & b4);                 \
    a3 = b3 ^ (b4 | b0);                 \
    a4 = b4 ^ (b0 & b1);                 \
    t = ~b9;                             \
    a5 = b5 ^ (b6 | b7);                 \
    a6 = b6 ^ (b7 & b8);                 \
    a7 = b7 ^ (b8 | t);                  \
    a8 = b8 ^ (b9 | b5);                 \
    a9 = b9 ^ (b5 & b6);                 \
    t = ~b13;                            \
    a10 = b10 ^ (b11 | b12);             \
    a11 = b11 ^ (b12 & b13);             \
    a12 = b12 ^ (t & b14);               \
    a13 = t ^ (b14 | b10);               \
    a14 = b14 ^ (b10 & b11);             \
    t = ~b18;                            \
    a15 = b15 ^ (b16 & b17);             \
    a16 = b16 ^ (b17 | b18);             \
    a17 = b17 ^ (t | b19);               \
    a18 = t ^ (b19 & b15);               \
    a19 = b19 ^ (b15 | b16);             \
    t = ~b21;                            \
    a20 = b20 ^ (t & b22);               \
    a21 = t ^ (b22 | b23);               \
    a22 = b22 ^ (b23 & b24);             \
    a23 = b23 ^ (b24 | b20);             \
    a24 = b24 ^ (b20 & b21);

#if defined(__x86_64__)
// The AVX2 form needs about twenty 256-bit cross-lane moves per round. On
// AMD processors without AVX-512 (Zen 1 to 3) those are slow, and there the
// scalar BMI form is the faster one (about 880 against 1,090 time-stamp
// cycles per permutation on a Zen 3), so they keep it; elsewhere the AVX2
// form, which takes 2,440 instructions against 5,460, is used. Decided
// before main; an earlier caller (another initialiser) takes the BMI form,
// which gives the same state.
const bool avx2_form_preferred = !cpu_slow_cross_lane();
#endif

}  // namespace

void KeccakF1600_StatePermute_generic(keccak_state& state) {
    KECCAK_PERMUTE_BODY(state)
}

void KeccakF1600_StatePermute(keccak_state& state) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx512)) {
        KeccakF1600_StatePermute_avx512(state);
        return;
    }
    if (cpu_at_least(cpu_isa::avx2)) {
        if (avx2_form_preferred) {
            KeccakF1600_StatePermute_avx2(state);
        } else {
            KeccakF1600_StatePermute_bmi(state);
        }
        return;
    }
#endif
    KeccakF1600_StatePermute_generic(state);
}

void process_block(keccak_state& state) {
    const std::array<uint64_t, 24>& RC = KeccakF_RoundConstants;
    KECCAK_LOAD_LANES(state)
    uint64_t t;
    a1 = ~a1;
    a2 = ~a2;
    a8 = ~a8;
    a12 = ~a12;
    a17 = ~a17;
    a20 = ~a20;
    for (unsigned r = 0; r < 24; r += 2) {
        KECCAK_THETA_RHO_PI
        KECCAK_CHI_IOTA_COMPLEMENTED(RC[r])
        KECCAK_THETA_RHO_PI
        KECCAK_CHI_IOTA_COMPLEMENTED(RC[r + 1])
    }
    a1 = ~a1;
    a2 = ~a2;
    a8 = ~a8;
    a12 = ~a12;
    a17 = ~a17;
    a20 = ~a20;
    KECCAK_STORE_LANES(state)
}

}  // namespace ostrel

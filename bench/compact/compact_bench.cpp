// Compact signing and verification against the raw detached calls, with the
// same key (the zero-state key, converted), and the cost of the s1 field's
// encoding and decoding alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "api/api.h"
#include "api/compact_api.h"
#include "hash/thread_rng.h"
#include "wire/compact.h"

namespace {

// Compares the raw and compact signature forms on one key, leaving the timing to the benchmark
// framework. zero_state_keys generates the raw pair and converts both halves, so each raw
// benchmark and its compact twin work with the same key and message. The verify benchmarks sign
// once before their loop and then check that signature repeatedly. The last two isolate the s1
// field: genuine_s1 extracts the polynomial from a real compact signature, which is then stored or
// loaded over and over.
struct keys {
    unsigned char pk[CRYPTO_PUBLICKEYBYTES];
    unsigned char sk[CRYPTO_SECRETKEYBYTES];
    unsigned char cpk[OSTREL_COMPACT_PUBLICKEYBYTES];
    unsigned char csk[OSTREL_COMPACT_SECRETKEYBYTES];
};

const keys& zero_state_keys() {
    static const keys k = [] {
        keys made{};
        ostrel::scheme_prng_select_zero_state();
        // The chain runs left to right, so the conversions see a finished raw pair, and any
        // failure aborts before a benchmark can use a half-filled struct.
        if (crypto_sign_keypair(made.pk, made.sk) != 0 ||
            ostrel_pk_to_compact(made.cpk, made.pk) != 0 ||
            ostrel_sk_to_compact(made.csk, made.sk) != 0) {
            std::abort();
        }
        return made;
    }();
    return k;
}

const unsigned char MESSAGE[33] = {1, 2, 3};

void BM_raw_sign(benchmark::State& state) {
    const keys& k = zero_state_keys();
    std::vector<unsigned char> sig(CRYPTO_BYTES);
    for (auto _ : state) {
        size_t len = 0;
        if (crypto_sign_signature(sig.data(), &len, MESSAGE, sizeof MESSAGE, k.sk) != 0) {
            state.SkipWithError("sign failed");
        }
    }
}
BENCHMARK(BM_raw_sign);

void BM_compact_sign(benchmark::State& state) {
    const keys& k = zero_state_keys();
    // Only the buffer size, the call and the key form differ from BM_raw_sign, so a difference in
    // time belongs to the compact path.
    std::vector<unsigned char> sig(OSTREL_COMPACT_BYTES);
    for (auto _ : state) {
        size_t len = 0;
        if (ostrel_compact_sign(sig.data(), &len, MESSAGE, sizeof MESSAGE, k.csk) != 0) {
            state.SkipWithError("sign failed");
        }
    }
}
BENCHMARK(BM_compact_sign);

void BM_raw_verify(benchmark::State& state) {
    const keys& k = zero_state_keys();
    std::vector<unsigned char> sig(CRYPTO_BYTES);
    size_t len = 0;
    if (crypto_sign_signature(sig.data(), &len, MESSAGE, sizeof MESSAGE, k.sk) != 0) std::abort();
    for (auto _ : state) {
        if (crypto_sign_verify(sig.data(), len, MESSAGE, sizeof MESSAGE, k.pk) != 0) {
            state.SkipWithError("verify failed");
        }
    }
}
BENCHMARK(BM_raw_verify);

void BM_compact_verify(benchmark::State& state) {
    const keys& k = zero_state_keys();
    std::vector<unsigned char> sig(OSTREL_COMPACT_BYTES);
    size_t len = 0;
    // A failure here aborts instead of skipping, since without a genuine signature the loop would
    // have nothing to verify.
    if (ostrel_compact_sign(sig.data(), &len, MESSAGE, sizeof MESSAGE, k.csk) != 0) std::abort();
    for (auto _ : state) {
        if (ostrel_compact_verify(sig.data(), len, MESSAGE, sizeof MESSAGE, k.cpk) != 0) {
            state.SkipWithError("verify failed");
        }
    }
}
BENCHMARK(BM_compact_verify);

// The field alone, on the s1 of a real signature.
ostrel::int32_poly genuine_s1() {
    const keys& k = zero_state_keys();
    std::vector<unsigned char> sig(OSTREL_COMPACT_BYTES);
    size_t len = 0;
    ostrel::int32_poly s1{};
    // In a compact signature the s1 field follows one leading byte and the salt, hence the offset
    // 1 + SALT_BYTES. The load runs only if signing succeeded.
    if (ostrel_compact_sign(sig.data(), &len, MESSAGE, sizeof MESSAGE, k.csk) != 0 ||
        !ostrel::compact_s1_load(
            s1, std::span<const uint8_t, ostrel::COMPACT_S1_BYTES>(
                    sig.data() + 1 + ostrel::SALT_BYTES, ostrel::COMPACT_S1_BYTES))) {
        std::abort();
    }
    return s1;
}

void BM_s1_encode(benchmark::State& state) {
    const ostrel::int32_poly s1 = genuine_s1();
    std::array<uint8_t, ostrel::COMPACT_S1_BYTES> field;
    for (auto _ : state) {
        // DoNotOptimize keeps the returned flag alive and ClobberMemory makes the compiler treat
        // the field as read, so the encoding cannot be optimised away.
        benchmark::DoNotOptimize(ostrel::compact_s1_store(field, s1));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_s1_encode);

void BM_s1_decode(benchmark::State& state) {
    const ostrel::int32_poly s1 = genuine_s1();
    std::array<uint8_t, ostrel::COMPACT_S1_BYTES> field;
    // Encodes once up front so that the loop decodes a well-formed field. The store returns false
    // when it cannot encode the polynomial.
    if (!ostrel::compact_s1_store(field, s1)) std::abort();
    ostrel::int32_poly out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ostrel::compact_s1_load(out, field));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_s1_decode);

}  // namespace

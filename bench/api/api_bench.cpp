// The public calls as an application makes them: crypto_sign (key check,
// precomputation, signing, exact self-check, wipes) and crypto_sign_open
// (exact verification), and their prepared twins (the key steps done once
// beforehand), each timed one call at a time with the time-stamp counter;
// OpenSSL's Ed25519 signing and verification of the same message the same
// way, where OpenSSL was found. The counters are the
// median and the tenth percentile of those calls, which a machine shared with other work disturbs
// less than a mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#if OSTREL_BENCH_ED25519
#include <openssl/evp.h>
#endif

#include "api/api.h"
#include "hash/thread_rng.h"
#include "tools/cycles.h"

namespace {

// Each benchmark here times a single call per loop iteration and keeps every cycle count, so that
// order statistics can be published beside the framework's own wall time. The library benchmarks
// take their inputs from function-local statics: zero_state_keys makes one key pair and
// zero_state_prepared derives the prepared forms from that same pair, so their figures are
// comparable. Within a loop only the measured work lies between the two cpucycles reads; the
// result check and push_back come after the second. When the loop ends, report sorts the counts
// and sets the counters. The Ed25519 benchmarks follow the same pattern with OpenSSL keys of their
// own.
struct keys {
    unsigned char pk[CRYPTO_PUBLICKEYBYTES];
    unsigned char sk[CRYPTO_SECRETKEYBYTES];
};

// One key pair from the zero generator state, made once.
const keys& zero_state_keys() {
    // The lambda runs on the first call only, whichever benchmark makes it. The zero state must be
    // selected before crypto_sign_keypair draws from the generator, otherwise the key would differ
    // from run to run.
    static const keys k = [] {
        keys made{};
        ostrel::scheme_prng_select_zero_state();
        if (crypto_sign_keypair(made.pk, made.sk) != 0) std::abort();
        return made;
    }();
    return k;
}

// Sorts the caller's vector in place, so the order of the calls is lost. Both indices stay in
// range for any non-empty vector: 100 samples give entries 50 and 10, five give entries 2 and 0,
// and one gives entry 0 twice. For an even count the median is the upper of the two middle values,
// not their mean.
void report(benchmark::State& state, std::vector<double>& cycles) {
    if (cycles.empty()) return;
    std::sort(cycles.begin(), cycles.end());
    state.counters["median_cycles"] = cycles[cycles.size() / 2];
    state.counters["p10_cycles"] = cycles[cycles.size() / 10];
}

// The 30 bytes after 1, 2, 3 are zero. It has to stay an array, because the benchmarks take its
// length (33) with sizeof.
const unsigned char MESSAGE[33] = {1, 2, 3};

void BM_crypto_sign(benchmark::State& state) {
    const keys& k = zero_state_keys();
    // A signed message carries the message as well as the signature, hence the sum of both sizes.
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
    // The signed message is made once, ahead of the loop, so signing never enters the counts and
    // every iteration opens the same bytes.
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

// Prepared objects of the zero-state keys, made once.
struct prepared_keys {
    // The member alignment becomes that of the whole struct, and since C++17 the new inside
    // make_unique honours it even above the default heap alignment.
    alignas(OSTREL_PREPARED_ALIGN) unsigned char sk[OSTREL_PREPARED_SECRETKEYBYTES];
    alignas(OSTREL_PREPARED_ALIGN) unsigned char pk[OSTREL_PREPARED_PUBLICKEYBYTES];
};

const prepared_keys& zero_state_prepared() {
    // Only the pointer is moved out of the lambda. The object stays at the address where the
    // prepare calls filled it, and is never copied.
    static const std::unique_ptr<prepared_keys> p = [] {
        auto made = std::make_unique<prepared_keys>();
        const keys& k = zero_state_keys();
        if (ostrel_prepare_secret_key(made->sk, k.sk) != 0) std::abort();
        if (ostrel_prepare_public_key(made->pk, k.pk) != 0) std::abort();
        return made;
    }();
    return *p;
}

void BM_sign_prepared(benchmark::State& state) {
    // Fetched before the loop, so the one-time preparation is finished before the first counter
    // read. Key and message are those of BM_crypto_sign, which makes the two medians directly
    // comparable.
    const prepared_keys& p = zero_state_prepared();
    std::vector<unsigned char> sm(sizeof MESSAGE + CRYPTO_BYTES);
    std::vector<double> cycles;
    for (auto _ : state) {
        unsigned long long smlen = 0;
        const uint64_t t0 = ostrel::cpucycles();
        const int r = ostrel_sign_prepared(sm.data(), &smlen, MESSAGE, sizeof MESSAGE, p.sk);
        const uint64_t t1 = ostrel::cpucycles();
        if (r != 0) state.SkipWithError("ostrel_sign_prepared failed");
        cycles.push_back(static_cast<double>(t1 - t0));
    }
    report(state, cycles);
}
BENCHMARK(BM_sign_prepared);

void BM_open_prepared(benchmark::State& state) {
    const keys& k = zero_state_keys();
    const prepared_keys& p = zero_state_prepared();
    std::vector<unsigned char> sm(sizeof MESSAGE + CRYPTO_BYTES), m(sm.size());
    unsigned long long smlen = 0, mlen = 0;
    // The input comes from the ordinary crypto_sign, not the prepared signer, so this opens the
    // same kind of signed message as BM_crypto_sign_open.
    if (crypto_sign(sm.data(), &smlen, MESSAGE, sizeof MESSAGE, k.sk) != 0) std::abort();
    std::vector<double> cycles;
    for (auto _ : state) {
        const uint64_t t0 = ostrel::cpucycles();
        const int r = ostrel_open_prepared(m.data(), &mlen, sm.data(), smlen, p.pk);
        const uint64_t t1 = ostrel::cpucycles();
        if (r != 0) state.SkipWithError("ostrel_open_prepared refused a genuine signature");
        cycles.push_back(static_cast<double>(t1 - t0));
    }
    report(state, cycles);
}
BENCHMARK(BM_open_prepared);

// The one-time steps, for the break-even count.
void BM_prepare_secret_key(benchmark::State& state) {
    const keys& k = zero_state_keys();
    // A private object that each iteration overwrites; the shared one from zero_state_prepared
    // must not change under the other benchmarks.
    auto p = std::make_unique<prepared_keys>();
    std::vector<double> cycles;
    for (auto _ : state) {
        const uint64_t t0 = ostrel::cpucycles();
        const int r = ostrel_prepare_secret_key(p->sk, k.sk);
        const uint64_t t1 = ostrel::cpucycles();
        if (r != 0) state.SkipWithError("ostrel_prepare_secret_key refused the key");
        cycles.push_back(static_cast<double>(t1 - t0));
    }
    // Dividing this median by the cycles saved per signature gives the break-even count: a
    // preparation of 300 units that saves 100 per call has paid for itself after three signatures.
    report(state, cycles);
}
BENCHMARK(BM_prepare_secret_key);

void BM_prepare_public_key(benchmark::State& state) {
    const keys& k = zero_state_keys();
    // Only the pk half is written here; the sk half stays unused.
    auto p = std::make_unique<prepared_keys>();
    std::vector<double> cycles;
    for (auto _ : state) {
        const uint64_t t0 = ostrel::cpucycles();
        const int r = ostrel_prepare_public_key(p->pk, k.pk);
        const uint64_t t1 = ostrel::cpucycles();
        if (r != 0) state.SkipWithError("ostrel_prepare_public_key refused the key");
        cycles.push_back(static_cast<double>(t1 - t0));
    }
    report(state, cycles);
}
BENCHMARK(BM_prepare_public_key);

#if OSTREL_BENCH_ED25519
// Owns one freshly generated key and frees it on destruction. The pointer is raw, so an instance
// must not be copied, or both copies would free the same key.
struct ed25519_key {
    EVP_PKEY* key = nullptr;
    ed25519_key() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        // OpenSSL reports success with a positive value and failure with zero or a negative one,
        // hence the <= 0 tests. EVP_PKEY_keygen allocates the key itself because the pointer it is
        // given starts out null.
        if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_keygen(ctx, &key) <= 0) {
            std::abort();
        }
        EVP_PKEY_CTX_free(ctx);
    }
    ~ed25519_key() { EVP_PKEY_free(key); }
};

// One EVP_DigestSign (Ed25519 signs in one shot), context set-up included,
// as an application signing one message calls it.
void BM_ed25519_sign(benchmark::State& state) {
    const ed25519_key k;
    unsigned char sig[64];
    std::vector<double> cycles;
    for (auto _ : state) {
        // In and out parameter: the buffer's capacity going in, the signature's length coming
        // back. It is therefore set again for every call.
        size_t len = sizeof sig;
        const uint64_t t0 = ostrel::cpucycles();
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // The chain stops at the first failure, so a null context is never used. The digest
        // argument is null because Ed25519 does its own hashing and OpenSSL accepts no separate
        // digest for it.
        const bool ok = ctx != nullptr &&
                        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, k.key) == 1 &&
                        EVP_DigestSign(ctx, sig, &len, MESSAGE, sizeof MESSAGE) == 1;
        // Freed before the second counter read, so the context's whole lifetime is part of the
        // count. Freeing a null context does nothing.
        EVP_MD_CTX_free(ctx);
        const uint64_t t1 = ostrel::cpucycles();
        if (!ok) state.SkipWithError("Ed25519 signing failed");
        cycles.push_back(static_cast<double>(t1 - t0));
    }
    report(state, cycles);
}
BENCHMARK(BM_ed25519_sign);

void BM_ed25519_verify(benchmark::State& state) {
    const ed25519_key k;
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_MD_CTX* sctx = EVP_MD_CTX_new();
    // The signature is made once outside the loop, with a context of its own, so that only
    // verification is timed.
    if (sctx == nullptr || EVP_DigestSignInit(sctx, nullptr, nullptr, nullptr, k.key) != 1 ||
        EVP_DigestSign(sctx, sig, &len, MESSAGE, sizeof MESSAGE) != 1) {
        std::abort();
    }
    EVP_MD_CTX_free(sctx);
    std::vector<double> cycles;
    for (auto _ : state) {
        const uint64_t t0 = ostrel::cpucycles();
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // EVP_DigestVerify returns 1 only for a valid signature; zero and negative values both
        // count as failure here.
        const bool ok = ctx != nullptr &&
                        EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, k.key) == 1 &&
                        EVP_DigestVerify(ctx, sig, len, MESSAGE, sizeof MESSAGE) == 1;
        EVP_MD_CTX_free(ctx);
        const uint64_t t1 = ostrel::cpucycles();
        if (!ok) state.SkipWithError("Ed25519 verification failed");
        cycles.push_back(static_cast<double>(t1 - t0));
    }
    report(state, cycles);
}
BENCHMARK(BM_ed25519_verify);
#endif

}  // namespace

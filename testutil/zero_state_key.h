// A key pair for the signing tests and benchmarks: made once per program,
// from the all-zero generator state, on the heap (the record is ~116 KiB).
#pragma once

#include <memory>

#include "hash/prng.h"
#include "keygen/keygen.h"

namespace ostrel {

struct key_pair {
    secret_key sk;
    public_key_buffer pk;
};

inline const key_pair& zero_state_key() {
    static const std::unique_ptr<key_pair> kp = [] {
        auto k = std::make_unique<key_pair>();
        prng_state rng{};
        keygen_full(rng, k->sk, k->pk);
        return k;
    }();
    return *kp;
}

}  // namespace ostrel

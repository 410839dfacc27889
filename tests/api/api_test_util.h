// The key pair the API tests share: made once per test program through the
// C interface, from the fixed all-zero generator state (the KAT key).
#pragma once

#include <vector>

#include "api/api.h"
#include "hash/thread_rng.h"

namespace api_test {

using bytes = std::vector<unsigned char>;

struct key_pair {
    bytes pk = bytes(CRYPTO_PUBLICKEYBYTES);
    bytes sk = bytes(CRYPTO_SECRETKEYBYTES);
};

inline const key_pair& test_keys() {
    static const key_pair kp = [] {
        key_pair k;
        ostrel::scheme_prng_select_zero_state();
        if (crypto_sign_keypair(k.pk.data(), k.sk.data()) != 0) k.pk.clear();
        return k;
    }();
    return kp;
}

}  // namespace api_test

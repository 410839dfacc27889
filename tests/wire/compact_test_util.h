// The fixtures the compact tests share: the zero-state (KAT) key in both
// forms and one compact signature made with it from the zero state.
#pragma once

#include <string>
#include <vector>

#include "api/api.h"
#include "hash/thread_rng.h"

namespace compact_test {

using bytes = std::vector<unsigned char>;

// Holds one key pair, its compact form and a signature over a short message, all made on the first
// call of zero_state and shared read-only afterwards. Tests must check ok before using the
// buffers, since a failed step leaves it false. The helpers below turn bytes into hex or bit
// strings and back, so that edits and references can be written as text.
struct fixture {
    bytes pk = bytes(CRYPTO_PUBLICKEYBYTES);
    bytes sk = bytes(CRYPTO_SECRETKEYBYTES);
    bytes cpk = bytes(OSTREL_COMPACT_PUBLICKEYBYTES);
    bytes csk = bytes(OSTREL_COMPACT_SECRETKEYBYTES);
    bytes msg = bytes{'c', 'o', 'm', 'p', 'a', 'c', 't'};
    bytes sig = bytes(OSTREL_COMPACT_BYTES);
    bool ok = false;
};

inline const fixture& zero_state() {
    static const fixture fx = [] {
        fixture f;
        // Must come before key generation, which would otherwise start from another generator
        // state.
        ostrel::scheme_prng_select_zero_state();
        size_t len = 0;
        // The chain stops at the first failure, so each step works on finished output of the one
        // before, and len is compared only after signing succeeded.
        f.ok = crypto_sign_keypair(f.pk.data(), f.sk.data()) == 0 &&
               ostrel_pk_to_compact(f.cpk.data(), f.pk.data()) == 0 &&
               ostrel_sk_to_compact(f.csk.data(), f.sk.data()) == 0 &&
               ostrel_compact_sign(f.sig.data(), &len, f.msg.data(), f.msg.size(), f.csk.data()) ==
                   0 &&
               len == OSTREL_COMPACT_BYTES;
        return f;
    }();
    return fx;
}

inline std::string hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Two digits make one byte, so "0aff" gives 0a ff; an odd last digit is ignored. std::stoul throws
// when a pair does not start with a number.
inline bytes unhex(const std::string& s) {
    bytes out(s.size() / 2);
    for (size_t i = 0; i < out.size(); i++) {
        out[i] = static_cast<unsigned char>(std::stoul(s.substr(2 * i, 2), nullptr, 16));
    }
    return out;
}

// A byte string as bits, most significant first, and back (zero-padded).
inline std::string to_bits(const bytes& b) {
    std::string s;
    for (unsigned char c : b)
        for (int k = 7; k >= 0; k--) s += ((c >> k) & 1) ? '1' : '0';
    return s;
}

inline bytes from_bits(const std::string& s, size_t n_bytes) {
    bytes out(n_bytes, 0);
    // Bits past n_bytes are dropped, and missing ones stay zero: "101" in two bytes gives a0 00.
    for (size_t i = 0; i < s.size() && i < 8 * n_bytes; i++) {
        if (s[i] == '1') out[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
    }
    return out;
}

}  // namespace compact_test

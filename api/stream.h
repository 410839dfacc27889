// Incremental signing and verification of messages of any length, in
// constant memory: feed the message in chunks of any size (empty ones
// included), then finish with the key. The result is exactly the detached
// signature crypto_sign_signature gives for the whole message, and
// verification accepts exactly what crypto_sign_verify accepts.
//
//     ostrel::sign_stream s;
//     ostrel::sign_init(s);
//     while (more) ostrel::sign_update(s, chunk);
//     if (ostrel::sign_final(s, sig, sk) != 0) { /* key refused */ }
//
// The records are plain storage: copyable (a copy continues independently),
// no heap, nothing to release. A record holds no secret, only the hash state
// of the message. C++20; the sizes are those of <ostrel/api.h>.
#pragma once

#if __cplusplus < 202002L
#error "ostrel/stream.h needs C++20 (std::span); the C interface is ostrel/api.h"
#endif

#include <cstddef>
#include <span>

#include "api.h"

namespace ostrel {

struct sign_stream {
    alignas(8) unsigned char opaque[416];
};

struct verify_stream {
    alignas(8) unsigned char opaque[416];
};

void sign_init(sign_stream& s);
void sign_update(sign_stream& s, std::span<const unsigned char> chunk);
// Signs everything fed so far into sig (CRYPTO_BYTES). Returns 0, or -1 when
// the key is refused or the system random source fails. The stream may be
// finished again (another salt, another valid signature) or fed further.
[[nodiscard]] int sign_final(sign_stream& s, std::span<unsigned char, CRYPTO_BYTES> sig,
                             std::span<const unsigned char, CRYPTO_SECRETKEYBYTES> sk);

void verify_init(verify_stream& s);
void verify_update(verify_stream& s, std::span<const unsigned char> chunk);
// 0 when sig is a valid signature of everything fed so far under pk, else -1.
[[nodiscard]] int verify_final(verify_stream& s, std::span<const unsigned char, CRYPTO_BYTES> sig,
                               std::span<const unsigned char, CRYPTO_PUBLICKEYBYTES> pk);

// The compact forms (OSTREL_COMPACT_*): a compact signature of everything
// fed so far, exactly as ostrel_compact_sign gives for the whole message,
// and its check, accepting exactly what ostrel_compact_verify accepts.
[[nodiscard]] int compact_sign_final(
    sign_stream& s, std::span<unsigned char, OSTREL_COMPACT_BYTES> sig,
    std::span<const unsigned char, OSTREL_COMPACT_SECRETKEYBYTES> sk);
[[nodiscard]] int compact_verify_final(
    verify_stream& s, std::span<const unsigned char, OSTREL_COMPACT_BYTES> sig,
    std::span<const unsigned char, OSTREL_COMPACT_PUBLICKEYBYTES> pk);

}  // namespace ostrel

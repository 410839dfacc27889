// Prepared keys in C++: the "Prepared keys" calls of <ostrel/api.h> as two
// classes that hold their object themselves (size and alignment included),
// the secret one wiped when it goes out of scope, and the finishing calls of
// the streams (stream.h) with a prepared key.
//
//     auto key = std::make_unique<ostrel::prepared_secret_key>();  // 128 KiB
//     if (key->prepare(sk) != 0) { /* key refused */ }
//     for (const auto& m : messages) {
//         if (key->sign(sig, m) != 0) { /* system random source failed */ }
//     }
//
// The signatures are the bytes crypto_sign_signature gives with the key, and
// verification accepts exactly what crypto_sign_verify accepts. Neither
// class may be copied (the C object is plain bytes, for a deliberate copy).
// C++20; the sizes are those of <ostrel/api.h>.
#pragma once

#if __cplusplus < 202002L
#error "ostrel/prepared.h needs C++20 (std::span); the C interface is ostrel/api.h"
#endif

#include <cstddef>
#include <cstring>
#include <span>

#include "api.h"
#include "stream.h"

namespace ostrel {

class prepared_secret_key {
  public:
    // Holds no key until prepare succeeds.
    prepared_secret_key() noexcept { std::memset(bytes_, 0, OSTREL_PREPARED_ALIGN); }
    ~prepared_secret_key() { wipe(); }
    prepared_secret_key(const prepared_secret_key&) = delete;
    prepared_secret_key& operator=(const prepared_secret_key&) = delete;

    // 0, or -1 when sk is refused (the object then holds no key).
    [[nodiscard]] int prepare(std::span<const unsigned char, CRYPTO_SECRETKEYBYTES> sk) noexcept {
        return ostrel_prepare_secret_key(bytes_, sk.data());
    }
    // A detached signature of m into sig; 0, or -1 when the object holds no
    // key or the system random source fails.
    [[nodiscard]] int sign(std::span<unsigned char, CRYPTO_BYTES> sig,
                           std::span<const unsigned char> m) const noexcept {
        size_t len = 0;
        return ostrel_signature_prepared(sig.data(), &len, m.data(), m.size(), bytes_);
    }
    // Overwrites the key with zeros; the object then holds no key.
    void wipe() noexcept { ostrel_wipe_prepared_secret_key(bytes_); }
    // The object of the C calls (ostrel_sign_prepared, ...).
    [[nodiscard]] const void* c_object() const noexcept { return bytes_; }

  private:
    alignas(OSTREL_PREPARED_ALIGN) unsigned char bytes_[OSTREL_PREPARED_SECRETKEYBYTES];
};

class prepared_public_key {
  public:
    // Holds no key until prepare succeeds.
    prepared_public_key() noexcept { std::memset(bytes_, 0, OSTREL_PREPARED_ALIGN); }
    prepared_public_key(const prepared_public_key&) = delete;
    prepared_public_key& operator=(const prepared_public_key&) = delete;

    // 0, or -1 when pk is not a valid public key (the object then holds no key).
    [[nodiscard]] int prepare(std::span<const unsigned char, CRYPTO_PUBLICKEYBYTES> pk) noexcept {
        return ostrel_prepare_public_key(bytes_, pk.data());
    }
    // 0 when sig is a valid signature of m under the key, else -1.
    [[nodiscard]] int verify(std::span<const unsigned char, CRYPTO_BYTES> sig,
                             std::span<const unsigned char> m) const noexcept {
        return ostrel_verify_prepared(sig.data(), sig.size(), m.data(), m.size(), bytes_);
    }
    [[nodiscard]] const void* c_object() const noexcept { return bytes_; }

  private:
    alignas(OSTREL_PREPARED_ALIGN) unsigned char bytes_[OSTREL_PREPARED_PUBLICKEYBYTES];
};

// sign_final and verify_final of stream.h with a prepared key: the same
// results as with the key it was prepared from.
[[nodiscard]] int sign_final(sign_stream& s, std::span<unsigned char, CRYPTO_BYTES> sig,
                             const prepared_secret_key& key);
[[nodiscard]] int verify_final(verify_stream& s, std::span<const unsigned char, CRYPTO_BYTES> sig,
                               const prepared_public_key& key);

}  // namespace ostrel

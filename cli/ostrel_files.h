// Key and signature files of the `ostrel` command.
//
// Binary form: a 17-byte header, then the library's bytes.
//
//   offset  length  content
//   0       8       magic: "OSTRELSK" secret key, "OSTRELPK" public key,
//                   "OSTRELSG" detached signature
//   8       1       format version, 1
//   9       8       key id of the key pair (of the signer, for a signature)
//   17      ...     32769 secret-key bytes, 8193 public-key bytes or 16425
//                   signature bytes
//
// The key id is the first 8 bytes of SHAKE256 over the 8193 public-key
// bytes, shown as 16 lower-case hex digits.
//
// Armored form: the binary form in base64 (standard alphabet, padded, 64
// characters a line) between "-----BEGIN OSTREL <LABEL>-----" and
// "-----END OSTREL <LABEL>-----", LABEL being SECRET KEY, PUBLIC KEY or
// SIGNATURE. The reader takes either form.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "api/api.h"

namespace ostrel::cli {

enum class file_kind { secret_key, public_key, signature };

inline constexpr size_t MAGIC_BYTES = 8;
inline constexpr size_t KEY_ID_BYTES = 8;
inline constexpr size_t HEADER_BYTES = MAGIC_BYTES + 1 + KEY_ID_BYTES;
inline constexpr unsigned char FORMAT_VERSION = 1;

using key_id = std::array<unsigned char, KEY_ID_BYTES>;

// Sets n bytes to zero in a way the compiler keeps.
void wipe(void* p, size_t n);

// A byte buffer wiped when it is resized away or destroyed: every buffer
// that may hold a secret key, in any form, is one of these.
class wiped_bytes {
  public:
    wiped_bytes() = default;
    explicit wiped_bytes(size_t n) : v_(n) {}
    wiped_bytes(const wiped_bytes&) = delete;
    wiped_bytes& operator=(const wiped_bytes&) = delete;
    ~wiped_bytes() { clear(); }
    void clear() {
        wipe(v_.data(), v_.size());
        v_.clear();
    }
    // Grows without leaving a copy behind in freed memory.
    void append(const unsigned char* p, size_t n);
    void push_back(unsigned char c) { append(&c, 1); }
    unsigned char* data() { return v_.data(); }
    const unsigned char* data() const { return v_.data(); }
    size_t size() const { return v_.size(); }
    std::span<unsigned char> span() { return v_; }
    std::span<const unsigned char> span() const { return v_; }

  private:
    std::vector<unsigned char> v_;
};

size_t payload_bytes(file_kind k);
size_t file_bytes(file_kind k);
const char* kind_name(file_kind k);  // "secret key", "public key", "signature"

key_id key_id_of(std::span<const unsigned char, CRYPTO_PUBLICKEYBYTES> pk);
std::string key_id_hex(const key_id& id);

// The file holding payload (payload_bytes(k) long), binary or armored.
void encode_file(wiped_bytes& out, file_kind k, const key_id& id,
                 std::span<const unsigned char> payload, bool armor);

// Reads a file of kind k in either form into id and payload (which has
// payload_bytes(k)). Returns "" or the reason the file is refused, e.g.
// "is a public key file, not a secret key file".
std::string decode_file(std::span<const unsigned char> file, file_kind k, key_id& id,
                        std::span<unsigned char> payload);

}  // namespace ostrel::cli

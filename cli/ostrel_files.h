// Key and signature files of the `ostrel` command.
//
// Binary form: a 17-byte header, then the library's bytes.
//
//   offset  length  content
//   0       8       magic: "OSTRELSK" secret key, "OSTRELPK" public key,
//                   "OSTRELSG" detached signature
//   8       1       format version: 2 (written by default) or 1
//   9       8       key id of the key pair (of the signer, for a signature)
//   17      ...     version 2: the compact forms, 2561 secret-key bytes,
//                   1793 public-key bytes or 1360 signature bytes, each the
//                   one encoding of its key or signature;
//                   version 1: the raw forms, 32769 secret-key bytes, 8193
//                   public-key bytes or 16425 signature bytes
//
// The key id is the first 8 bytes of SHAKE256 over KEY_ID_DOMAIN followed
// by the 1793 bytes of the compact public key, shown as 16 lower-case hex
// digits: a function of the integer coefficients of h, the same for every
// file of a key in either version. A version-1 file stores the key id of
// version 1 instead (the first 8 bytes of SHAKE256 over the 8193 raw
// public-key bytes); it is checked against that definition when the file is
// read, and the command shows the version-2 id everywhere.
//
// A raw public or secret key is accepted only in its one encoding (the
// transforms of its integer coefficients, bit for bit, as key generation
// writes them), so a key id cannot be borrowed by changing a low-order bit.
// A raw signature has many valid encodings (its coefficients are not
// integers); only a version-2 signature has exactly one.
//
// Armored form: the binary form in base64 between the line
// "-----BEGIN OSTREL <LABEL>-----" and the line "-----END OSTREL <LABEL>-----",
// LABEL being SECRET KEY, PUBLIC KEY or SIGNATURE. There is exactly one
// armored text of each file: the standard alphabet (A-Z a-z 0-9 + /), '='
// padding to a multiple of 4 characters with the unused bits of the last
// character zero, lines of 64 characters (the last one 1 to 64), each line
// ended by a line feed alone (no CR), a line feed after the END line and
// nothing after it. Anything else (missing padding, nonzero pad bits, CR LF,
// rewrapped lines, trailing text) is refused with its reason. The base64
// of the bytes is encoded and decoded in constant time: no table lookup
// and no branch depends on them. The reader takes either form.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.h"

namespace ostrel::cli {

enum class file_kind { secret_key, public_key, signature };

inline constexpr size_t MAGIC_BYTES = 8;
inline constexpr size_t KEY_ID_BYTES = 8;
inline constexpr size_t HEADER_BYTES = MAGIC_BYTES + 1 + KEY_ID_BYTES;
inline constexpr unsigned char FORMAT_RAW = 1;      // the library's raw bytes
inline constexpr unsigned char FORMAT_COMPACT = 2;  // the compact forms; written by default
inline constexpr unsigned char FORMAT_VERSION = FORMAT_COMPACT;
inline constexpr char KEY_ID_DOMAIN[] = "ostrel key id v2";  // without its NUL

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

size_t payload_bytes(file_kind k, unsigned char version);
size_t file_bytes(file_kind k, unsigned char version);
const char* kind_name(file_kind k);  // "secret key", "public key", "signature"

// The key id of a compact public key, and the version-1 key id of a raw one.
key_id key_id_of(std::span<const unsigned char, OSTREL_COMPACT_PUBLICKEYBYTES> cpk);
key_id raw_key_id_of(std::span<const unsigned char, CRYPTO_PUBLICKEYBYTES> pk);
std::string key_id_hex(const key_id& id);

// The base64 lines of the armored form of bin, each ended by a line feed.
void armor_body(wiped_bytes& out, std::span<const unsigned char> bin);

// Appends to bin the bytes of body, the lines between BEGIN and END
// (with their line feeds), if body is exactly what armor_body writes;
// false otherwise. Its time depends on the length of body and the number
// of '=' at its end only (both follow from the kind of file).
bool dearmor_body(wiped_bytes& bin, std::string_view body);

// The file of the given version holding payload (payload_bytes(k,
// version) long), binary or armored.
void encode_file(wiped_bytes& out, file_kind k, unsigned char version, const key_id& id,
                 std::span<const unsigned char> payload, bool armor);

// Reads a file of kind k of either version in either form into version, id
// and payload. Returns "" or the reason the file is refused, e.g. "is a
// public key file, not a secret key file".
std::string decode_file(std::span<const unsigned char> file, file_kind k, unsigned char& version,
                        key_id& id, wiped_bytes& payload);

// The kind of a file by its magic (either form); false if it is none.
bool file_kind_of(std::span<const unsigned char> file, file_kind& k);

// ---- output files ----
//
// An output file is written under a temporary name in its own directory
// (".NAME.tmp-RANDOM"), synced, and only then put in place: linked under
// its name without replacing anything, or with force exchanged with the
// old file (which is then removed). publish() puts a group of files in
// place together: if one cannot be, those already placed are taken back,
// so a key pair appears as both files or neither. Until then every
// temporary is removed on every failure path: errors, the destructor, and
// SIGINT, SIGTERM, SIGHUP and SIGPIPE, whose handler removes them (and
// takes back a half-published group) before the signal ends the process.
// SIGXFSZ is caught too, so an exceeded file-size limit is a write error
// (EFBIG) handled like any other. Standard output ("-") is written
// directly. Every method returns "" or the message of the failure.
class output_file {
  public:
    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();

    // Without force an existing NAME is refused here already, and again
    // at publish() if one appears meanwhile.
    std::string open(const char* name, mode_t mode, bool force);
    std::string write(std::span<const unsigned char> data);
    // Syncs and closes the temporary, where a late write error shows.
    std::string finish();
    bool is_stdout() const { return is_stdout_; }

  private:
    friend std::string publish(std::span<output_file* const> files);
    std::string name_, shown_;
    int fd_ = -1;
    int slot_ = -1;  // the signal handler's record of the temporary
    bool force_ = false, is_stdout_ = false;
};

// Puts finished files in place, all or none, and syncs their directories.
std::string publish(std::span<output_file* const> files);

}  // namespace ostrel::cli

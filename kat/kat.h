// Known-answer-test harness: AES-256 CTR DRBG, the text-file primitives and
// the driver that writes the request and response files.
//
// The DRBG's output call is random_bytes; it is unrelated to the scheme's
// own randombytes, and the two generators never feed each other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "poly/types.h"

namespace ostrel {

// ---- AES-256 (encryption only) ----

// The three AES tables are computed at compile time from their definitions
// in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1; the static_asserts below pin
// entries of the published tables, and tests/kat/aes_tables_test.cpp
// recomputes every entry independently.
namespace aes_tables {

constexpr uint8_t xtime(uint8_t a) {
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    for (; b != 0; b >>= 1, a = xtime(a)) {
        if (b & 1) r ^= a;
    }
    return r;
}

constexpr uint8_t rotl8(uint8_t x, unsigned n) {
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

// x^254 = x^-1 for x != 0, and 0 for x = 0.
constexpr uint8_t gf_inverse(uint8_t x) {
    uint8_t r = 1;
    for (unsigned e = 254, base = x; e != 0; e >>= 1, base = gf_mul(uint8_t(base), uint8_t(base))) {
        if (e & 1) r = gf_mul(r, uint8_t(base));
    }
    return x == 0 ? 0 : r;
}

constexpr std::array<uint8_t, 256> make_sbox() {
    std::array<uint8_t, 256> t{};
    for (unsigned x = 0; x < 256; ++x) {
        const uint8_t b = gf_inverse(uint8_t(x));
        t[x] =
            static_cast<uint8_t>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
    }
    return t;
}

constexpr std::array<uint32_t, 256> make_ssm0(const std::array<uint8_t, 256>& sbox) {
    std::array<uint32_t, 256> t{};
    for (unsigned x = 0; x < 256; ++x) {
        const uint8_t v = sbox[x];
        t[x] = (uint32_t{gf_mul(v, 2)} << 24) | (uint32_t{v} << 16) | (uint32_t{v} << 8) |
               uint32_t{gf_mul(v, 3)};
    }
    return t;
}

constexpr std::array<uint32_t, 10> make_rcon() {
    std::array<uint32_t, 10> t{};
    uint8_t v = 1;
    for (unsigned i = 0; i < 10; ++i, v = xtime(v)) t[i] = uint32_t{v} << 24;
    return t;
}

}  // namespace aes_tables

// FIPS 197 S-box: S[x] = affine(x^-1 in GF(2^8)), with 0^-1 taken as 0.
inline constexpr std::array<uint8_t, 256> S = aes_tables::make_sbox();
// Full-round column for byte x: S[x]*{02}, S[x], S[x], S[x]*{03}, most
// significant byte first. Rotations by 8, 16, 24 bits give the other rows.
inline constexpr std::array<uint32_t, 256> Ssm0 = aes_tables::make_ssm0(S);
// Key-schedule round constants {02}^(i) in the top byte; AES-256 uses seven.
inline constexpr std::array<uint32_t, 10> Rcon = aes_tables::make_rcon();

static_assert(S[0x00] == 0x63 && S[0x01] == 0x7C && S[0x53] == 0xED && S[0xFF] == 0x16);
static_assert(Ssm0[0x00] == 0xC66363A5 && Ssm0[0x01] == 0xF87C7C84);
static_assert(Rcon[0] == 0x01000000 && Rcon[8] == 0x1B000000 && Rcon[9] == 0x36000000);

inline constexpr size_t AES256_KEY_BYTES = 32;
inline constexpr size_t AES_BLOCK_BYTES = 16;
inline constexpr size_t AES256_SCHEDULE_WORDS = 60;  // 15 round keys of 4 words

// Expands a 32-byte key (bytes taken most significant first into words).
void aes256_keysched(std::array<uint32_t, AES256_SCHEDULE_WORDS>& round_keys,
                     std::span<const uint8_t, AES256_KEY_BYTES> key);
// Encrypts one block in place.
void aes256_encrypt(const std::array<uint32_t, AES256_SCHEDULE_WORDS>& round_keys,
                    std::span<uint8_t, AES_BLOCK_BYTES> block);
// Expands key afresh, copies in to out and encrypts out. in and out may alias.
void AES256_ECB(std::span<const uint8_t, AES256_KEY_BYTES> key,
                std::span<const uint8_t, AES_BLOCK_BYTES> in,
                std::span<uint8_t, AES_BLOCK_BYTES> out);

// ---- CTR DRBG (AES-256, no derivation function, no reseed) ----

inline constexpr size_t DRBG_SEED_BYTES = 48;

struct drbg_state {
    std::array<uint8_t, AES256_KEY_BYTES> Key;
    std::array<uint8_t, AES_BLOCK_BYTES> V;  // big-endian 128-bit counter
    int32_t reseed_counter;
};

// The process-wide generator that supplies the request file's seeds and
// messages. Zero at process start.
extern drbg_state DRBG_ctx;

// Three counter blocks under Key replace Key || V, XORed with provided_data
// (48 bytes) when it is not null.
void AES256_CTR_DRBG_Update(const uint8_t* provided_data, std::span<uint8_t, AES256_KEY_BYTES> Key,
                            std::span<uint8_t, AES_BLOCK_BYTES> V);
// Replaces DRBG_ctx entirely. personalization is 48 bytes or null;
// security_strength is accepted and ignored.
void randombytes_init(std::span<const uint8_t, DRBG_SEED_BYTES> entropy,
                      const uint8_t* personalization, int security_strength);
// Fills out[0..length) from DRBG_ctx, then updates the state (also when
// length is 0). Returns 0.
int random_bytes(uint8_t* out, uint64_t length);

// ---- Text-file primitives ----

// Longest marker prefix that FindMarker compares.
inline constexpr size_t MARKER_WINDOW = 49;

// Advances stream to just past the next occurrence of marker (first 49
// characters only). Returns 1 if found, 0 at end of stream. An empty marker
// matches without reading.
int FindMarker(FILE* stream, const char* marker);
// Finds marker, then reads hex digits into dest[0..length) as one big-endian
// number: the last 2*length digits, right-aligned. Blanks before the first
// digit are skipped; a line feed, or any non-digit after a digit, ends the
// read and is consumed. length 0 returns 1 without touching the stream.
// Returns 1 on success, 0 if the marker is missing or length is negative.
int ReadHex(FILE* stream, uint8_t* dest, int32_t length, const char* marker);
// Writes label, the bytes as upper-case hex pairs ("00" for length 0) and a
// line feed, through formatted output one byte at a time.
void fprintBstr(FILE* stream, const char* label, const uint8_t* data, uint64_t length);
// Same characters as fprintBstr, produced through a block buffer; this is
// what the driver uses for its multi-kilobyte lines.
void fprint_hex_line(FILE* stream, const char* label, const uint8_t* data, uint64_t length);

// ---- Driver ----

inline constexpr int KAT_RECORDS = 100;
inline constexpr size_t KAT_MSG_STEP = 33;  // record i has 33 * (i + 1) bytes
inline constexpr size_t KAT_MAX_MSG = KAT_MSG_STEP * KAT_RECORDS;
inline constexpr const char* KAT_ALGNAME = "Ostrel-1024";
inline constexpr const char* KAT_KEYPAIR_MODE = "fixed";
inline constexpr const char* KAT_REQUEST_FILE = "PQCsignKAT_32769.req";
inline constexpr const char* KAT_RESPONSE_FILE = "PQCsignKAT_32769.rsp";

// Exit statuses of the run.
inline constexpr int KAT_SUCCESS = 0;
inline constexpr int KAT_FILE_ERROR = -1;  // a file cannot be opened, written, read or closed
inline constexpr int KAT_DATA_ERROR = -3;  // malformed or unusable request record
inline constexpr int KAT_CRYPTO_FAILURE = -4;
// Not a status of the run: the command line was not understood.
inline constexpr int KAT_USAGE_ERROR = 2;

// The key pair shared by every record, filled once by kat_keypair_step.
// Kept in their own namespace so that parameters named pk/sk elsewhere in
// the library do not shadow them.
namespace kat_buffers {
extern std::array<uint8_t, PUBLIC_KEY_BYTES> pk;
extern std::array<uint8_t, SECRET_KEY_BYTES> sk;
}  // namespace kat_buffers

// An output file of the run: the stream, its name for messages, and the
// errno of its first failed write (0 while every write has succeeded).
// Writes after a failure are skipped; kat_flush reports it, once.
struct kat_file {
    FILE* f;
    const char* name;
    int error;
    bool reported;
};

void kat_print(kat_file& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// fprint_hex_line into out.
void kat_print_hex(kat_file& out, const char* label, const uint8_t* data, uint64_t length);
// Pushes everything written so far to the file. On any failure, now or in an
// earlier write, prints "ERROR: unable to write <name>: reason" on standard
// error and returns false.
[[nodiscard]] bool kat_flush(kat_file& out);
// kat_flush, then fclose; a failure of either is reported as by kat_flush.
// The stream is gone afterwards in every case.
[[nodiscard]] bool kat_close(kat_file& out);

// The whole program: writes PQCsignKAT_32769.req and .rsp into dir (the
// current directory when dir is null or empty) and returns the exit status.
// Progress goes to standard output, every error message to standard error.
int kat_run(const char* dir);
// The command line of the program: [DIR], --help. Returns the exit status;
// a command line it does not understand gives KAT_USAGE_ERROR before any
// file is touched.
int kat_main(int argc, char** argv);
// Draws request record i's seed and message (33 * (i + 1) bytes) from
// DRBG_ctx, as the request pass does.
void kat_draw_request(std::span<uint8_t, DRBG_SEED_BYTES> seed, std::span<uint8_t, KAT_MAX_MSG> msg,
                      int i);
// Writes the 100 request records, drawing each seed and message from
// DRBG_ctx (which the caller has initialised). Returns 0, or -1 after a
// failed write (reported).
[[nodiscard]] int kat_request_pass(kat_file& request);
// Writes the response header, then answers the records of request (opened
// for reading) into response. The request must hold exactly records records
// in the format that kat_request_pass writes, with the counts 0, 1, ...;
// anything else stops the pass with -3 and a message on standard error
// naming request_name, the line and the column. Returns 0 when every record
// has been answered, otherwise the first failure status; everything written
// so far has been flushed.
[[nodiscard]] int kat_response_pass(kat_file& response, FILE* request, const char* request_name,
                                    int records);

// ---- Record round trip (kat_roundtrip.cpp) ----

// Makes the run's key pair into kat_buffers::pk / sk from the scheme
// generator's fixed start state. Returns 0 or -4.
[[nodiscard]] int kat_keypair_step();
// Completes one response record after its count/seed/mlen/msg lines: writes
// the key and signed-message lines and checks that sm opens to m1. m and m1
// hold mlen bytes, sm mlen + SIGNATURE_BYTES. Returns 0, -1 (a failed write)
// or -4.
[[nodiscard]] int kat_record_round_trip(kat_file& response, uint8_t* m, uint8_t* m1, uint8_t* sm,
                                        unsigned long long mlen);

}  // namespace ostrel

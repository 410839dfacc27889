// Shared pieces of the fuzz targets: one genuine key pair and signed message
// per process, a small mutation language applied to copies of them, and the
// integer view of keys and signatures that the properties compare against.
//
// Input layout of a structured mutation: a sequence of 12-byte operations
//   byte 0      kind (see apply_op)
//   byte 1      field (see field_id)
//   bytes 2-3   index, little-endian (coefficient or byte position, reduced
//               modulo the field's size)
//   bytes 4-11  argument, little-endian
// A trailing partial operation is ignored.
//
// The genuine key pair is made once per process through the public API, from
// the operating system's randomness, so a saved input replays its mutation
// against a fresh key; a structured mutation means the same for any key.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/api.h"
#include "poly/fft.h"

namespace fuzz {

constexpr size_t N = 1024;
constexpr size_t SALT = 40;
constexpr size_t POLY_BYTES = 8 * N;
constexpr size_t OP_BYTES = 12;
// Distance to an integer the verifier tolerates on any coefficient.
constexpr double TOLERANCE = 0x1p-20;

// Stops the run with a message: libFuzzer records the input as a crash.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "PROPERTY VIOLATED: %s\n", what);
    std::abort();
}

struct key_pair {
    std::array<uint8_t, CRYPTO_PUBLICKEYBYTES> pk;
    std::array<uint8_t, CRYPTO_SECRETKEYBYTES> sk;
};

// One key pair per process, made through the public API.
inline const key_pair& process_key_pair() {
    static key_pair* k = [] {
        static key_pair made;
        if (crypto_sign_keypair(made.pk.data(), made.sk.data()) != 0) fail("keypair");
        return &made;
    }();
    return *k;
}

// With OSTREL_FUZZ_TRACE set in the environment the targets print each
// verdict to stderr, to see what a corpus exercises.
inline void trace(const char* what, int result) {
    static const bool on = std::getenv("OSTREL_FUZZ_TRACE") != nullptr;
    if (on) std::fprintf(stderr, "%s: %d\n", what, result);
}

// Negative controls, chosen by OSTREL_FUZZ_CONTROL in the environment, show
// that each property can fail: "accept" treats every open as accepted,
// "reject" every open as refused, "damage" spoils each fresh signature before
// it is checked. The CI script runs each once and expects the target to abort.
enum class control { none, accept_all, reject_all, damage };
inline control control_mode() {
    static const control c = [] {
        const char* v = std::getenv("OSTREL_FUZZ_CONTROL");
        if (v == nullptr) return control::none;
        if (std::strcmp(v, "accept") == 0) return control::accept_all;
        if (std::strcmp(v, "reject") == 0) return control::reject_all;
        if (std::strcmp(v, "damage") == 0) return control::damage;
        return control::none;
    }();
    return c;
}

inline double load_double(const uint8_t* p) {
    uint64_t b = 0;
    for (int i = 7; i >= 0; --i) b = (b << 8) | p[i];
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}

inline void store_double(uint8_t* p, double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(b >> (8 * i));
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t b = 0;
    for (int i = 7; i >= 0; --i) b = (b << 8) | p[i];
    return b;
}

// One of the awkward values the verifier must refuse (or, for the last few,
// values that are integers and must be range-checked).
inline double special_value(uint64_t arg) {
    switch (arg % 16) {
        case 0:
            return std::nan("");
        case 1:
            return -std::nan("");
        case 2:
            return INFINITY;
        case 3:
            return -INFINITY;
        case 4:
            return 0x1p-1074;  // smallest denormal
        case 5:
            return -0x1p-1074;
        case 6:
            return 0x1p-1022 * 0.75;  // a larger denormal
        case 7:
            return 1.7976931348623157e308;
        case 8:
            return -1.7976931348623157e308;
        case 9:
            return 0x1p31;
        case 10:
            return -0x1p31;
        case 11:
            return 0x1p63;
        case 12:
            return 6144.0;
        case 13:
            return -6145.0;
        case 14:
            return 12289.0;
        default:
            return -0.0;
    }
}

// d moved by k units in the last place, through the bit pattern (the step
// crosses zero and the exponent boundaries the way the encoding does).
inline double ulp_step(double d, int k) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    b += static_cast<uint64_t>(static_cast<int64_t>(k));
    std::memcpy(&d, &b, 8);
    return d;
}

// A view of one serialised object as named fields: byte fields and fields of
// 1024 little-endian doubles.
struct field {
    uint8_t* data;
    size_t size;      // bytes
    bool is_doubles;  // size == POLY_BYTES and entries are doubles
};

// Applies one operation to a field.
//   kind 0: set a double to special_value(arg)
//   kind 1: step a double by (int8)arg ulps (0 means +1)
//   kind 2: add (int16)arg * 2^e to a double, e = (arg >> 16) % 96 - 72:
//           from far below the tolerance to far above it
//   kind 3: set the 64 bits of a double to arg
//   kind 4: xor a byte with the low byte of arg (0 means 0x01)
//   kind 5: set a byte to the low byte of arg
//   kind 6: add the same (int16)arg * 2^e to every double of the field
//   kind 7: swap two doubles (index and arg) of the field
// Operations on doubles applied to a byte field act on its bytes instead.
inline void apply_op(const field& f, uint8_t kind, uint16_t index, uint64_t arg) {
    if (f.size == 0) return;
    kind %= 8;
    const bool doubles = f.is_doubles && kind != 4 && kind != 5;
    if (!doubles) {
        uint8_t& b = f.data[index % f.size];
        if (kind == 5 || kind == 3 || kind == 0) {
            b = static_cast<uint8_t>(arg);
        } else {
            const uint8_t x = static_cast<uint8_t>(arg);
            b ^= x == 0 ? 1 : x;
        }
        return;
    }
    uint8_t* at = f.data + 8 * (index % N);
    const double scale = std::ldexp(static_cast<double>(static_cast<int16_t>(arg)),
                                    static_cast<int>((arg >> 16) % 96) - 72);
    switch (kind) {
        case 0:
            store_double(at, special_value(arg));
            break;
        case 1: {
            const int k = static_cast<int8_t>(arg);
            store_double(at, ulp_step(load_double(at), k == 0 ? 1 : k));
            break;
        }
        case 2:
            store_double(at, load_double(at) + scale);
            break;
        case 3: {
            uint8_t raw[8];
            for (int i = 0; i < 8; ++i) raw[i] = static_cast<uint8_t>(arg >> (8 * i));
            std::memcpy(at, raw, 8);
            break;
        }
        case 6:
            for (size_t i = 0; i < N; ++i) {
                store_double(f.data + 8 * i, load_double(f.data + 8 * i) + scale);
            }
            break;
        default: {
            uint8_t* other = f.data + 8 * (arg % N);
            uint8_t tmp[8];
            std::memcpy(tmp, at, 8);
            std::memcpy(at, other, 8);
            std::memcpy(other, tmp, 8);
            break;
        }
    }
}

// True when x is finite and within the tolerance of the integer v.
inline bool near_integer(double x, double v) {
    return std::isfinite(x) && std::fabs(x - v) <= TOLERANCE;
}

// Genuine integers of a polynomial of doubles (coefficient form).
inline void round_all(double* out, const uint8_t* bytes) {
    for (size_t i = 0; i < N; ++i) out[i] = std::nearbyint(load_double(bytes + 8 * i));
}

// One FFT-form field of a secret key rounded to a byte polynomial; false when
// some coefficient is not finite or not in [-128, 127].
inline bool field_to_bytes(int8_t* out, const uint8_t* fft_bytes) {
    ostrel::poly t;
    for (size_t i = 0; i < N; ++i) t[i] = load_double(fft_bytes + 8 * i);
    ostrel::invFFT(t);
    bool ok = true;
    for (size_t i = 0; i < N; ++i) {
        const double r = std::nearbyint(t[i]);
        ok &= std::isfinite(r) && r >= -128 && r <= 127;
        out[i] = ok ? static_cast<int8_t>(r) : 0;
    }
    return ok;
}

// The named negative control of the targets that have their own (the value
// of OSTREL_FUZZ_CONTROL is compared as a whole).
inline bool control_is(const char* name) {
    const char* v = std::getenv("OSTREL_FUZZ_CONTROL");
    return v != nullptr && std::strcmp(v, name) == 0;
}

}  // namespace fuzz

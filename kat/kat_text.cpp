// Reading and writing the test-vector text files: marker search, hex
// reading into a fixed-length array, hex writing.
#include <cstring>

#include "kat/kat.h"

namespace ostrel {

namespace {

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Nibble i of a byte array, high half first.
inline unsigned get_nibble(const uint8_t* a, uint64_t i) {
    return (i & 1) ? (a[i >> 1] & 0x0Fu) : (a[i >> 1] >> 4);
}

inline void set_nibble(uint8_t* a, uint64_t i, unsigned v) {
    uint8_t& b = a[i >> 1];
    b = (i & 1) ? static_cast<uint8_t>((b & 0xF0u) | v)
                : static_cast<uint8_t>((b & 0x0Fu) | (v << 4));
}

void reverse_nibbles(uint8_t* a, uint64_t lo, uint64_t hi) {  // [lo, hi)
    while (lo + 1 < hi) {
        hi--;
        unsigned x = get_nibble(a, lo);
        set_nibble(a, lo, get_nibble(a, hi));
        set_nibble(a, hi, x);
        lo++;
    }
}

constexpr char hex_digit(unsigned v) {
    return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10));
}

// The two upper-case digits of every byte value, built at compile time, so
// the bulk writer spends one table read and one two-byte copy per byte.
struct hex_pairs {
    char d[256][2];
};
constexpr hex_pairs make_hex_pairs() {
    hex_pairs t{};
    for (unsigned v = 0; v < 256; v++) {
        t.d[v][0] = hex_digit(v >> 4);
        t.d[v][1] = hex_digit(v & 0x0Fu);
    }
    return t;
}
constexpr hex_pairs HEX_PAIRS = make_hex_pairs();

}  // namespace

int FindMarker(FILE* stream, const char* marker) {
    size_t len = std::strlen(marker);
    if (len > MARKER_WINDOW) len = MARKER_WINDOW;
    if (len == 0) return 1;

    char window[MARKER_WINDOW];
    for (size_t i = 0; i < len; i++) {
        int c = std::getc(stream);
        if (c == EOF) return 0;
        window[i] = static_cast<char>(c);
    }
    for (;;) {
        if (std::memcmp(window, marker, len) == 0) return 1;
        std::memmove(window, window + 1, len - 1);
        int c = std::getc(stream);
        if (c == EOF) return 0;
        window[len - 1] = static_cast<char>(c);
    }
}

// Shifting the whole array by one digit per character is quadratic in the
// line length. Instead the digits go round the array as a ring of 2*length
// nibbles (so the ring keeps exactly the last 2*length digits), and one
// rotation at the end puts the oldest kept digit first. Before the ring is
// full the unused nibbles are zero, and the same rotation right-aligns the
// digits behind them.
int ReadHex(FILE* stream, uint8_t* dest, int32_t length, const char* marker) {
    if (length == 0) return 1;
    if (length < 0) return 0;
    const uint64_t nibbles = 2 * static_cast<uint64_t>(length);
    std::memset(dest, 0, static_cast<size_t>(length));
    if (FindMarker(stream, marker) == 0) return 0;

    uint64_t next = 0;  // ring position of the next digit
    bool started = false;
    for (int c; (c = std::getc(stream)) != EOF;) {
        int v = hex_value(c);
        if (v >= 0) {
            set_nibble(dest, next, static_cast<unsigned>(v));
            next = (next + 1 == nibbles) ? 0 : next + 1;
            started = true;
        } else if (c == '\n' || started) {
            break;
        }
    }
    // Rotate left by `next`: the nibble at position next becomes the first.
    if (next != 0) {
        reverse_nibbles(dest, 0, next);
        reverse_nibbles(dest, next, nibbles);
        reverse_nibbles(dest, 0, nibbles);
    }
    return 1;
}

void fprintBstr(FILE* stream, const char* label, const uint8_t* data, uint64_t length) {
    std::fprintf(stream, "%s", label);
    if (length == 0) {
        std::fprintf(stream, "00");
    }
    for (uint64_t i = 0; i < length; i++) {
        std::fprintf(stream, "%02X", data[i]);
    }
    std::fprintf(stream, "\n");
}

void fprint_hex_line(FILE* stream, const char* label, const uint8_t* data, uint64_t length) {
    std::fputs(label, stream);
    if (length == 0) {
        std::fputs("00\n", stream);
        return;
    }
    constexpr size_t CHUNK = 4096;  // input bytes per block
    char buf[2 * CHUNK + 1];
    while (length > 0) {
        const size_t n = length < CHUNK ? static_cast<size_t>(length) : CHUNK;
        for (size_t i = 0; i < n; i++) {
            std::memcpy(buf + 2 * i, HEX_PAIRS.d[data[i]], 2);
        }
        data += n;
        length -= n;
        size_t used = 2 * n;
        if (length == 0) {
            buf[used++] = '\n';
        }
        std::fwrite(buf, 1, used, stream);
    }
}

}  // namespace ostrel

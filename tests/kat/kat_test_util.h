// Small helpers shared by the harness tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kat_test {

inline std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); i++) {
        out[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return out;
}

template <size_t n>
std::array<uint8_t, n> from_hex(const std::string& hex) {
    EXPECT_EQ(hex.size(), 2 * n);
    std::array<uint8_t, n> out{};
    auto v = from_hex(hex);
    for (size_t i = 0; i < n && i < v.size(); i++) out[i] = v[i];
    return out;
}

inline std::string to_hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// An anonymous temporary stream holding text, positioned at its start.
inline FILE* stream_with(const std::string& text) {
    FILE* f = std::tmpfile();
    if (f == nullptr) return nullptr;
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

// Everything from the current position to the end of the stream.
inline std::string rest_of(FILE* f) {
    std::string s;
    for (int c; (c = std::getc(f)) != EOF;) s += static_cast<char>(c);
    return s;
}

// The whole content of a stream, from its start.
inline std::string contents_of(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    return rest_of(f);
}

}  // namespace kat_test

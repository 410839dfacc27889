// The armor's base64, whose arithmetic form (no tables, no branches on the
// bytes) is checked against OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock:
// every byte value in every position of a 3-byte group, every character in
// every position of a 4-character group, and random inputs of every
// padding length.
#include "cli/ostrel_files.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ostrel::cli::wiped_bytes;

// OpenSSL's base64 of bytes in lines of 64 characters, each with a line feed.
std::string openssl_lines(const std::vector<unsigned char>& bytes) {
    std::string flat(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(flat.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    flat.resize(static_cast<size_t>(n));
    std::string lines;
    for (size_t i = 0; i < flat.size(); i += 64) lines += flat.substr(i, 64) + "\n";
    return lines;
}

std::string ours(const std::vector<unsigned char>& bytes) {
    wiped_bytes out;
    ostrel::cli::armor_body(out, bytes);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// Decodes lines into bytes; false if refused.
bool decode(std::string_view lines, std::vector<unsigned char>& bytes) {
    wiped_bytes out;
    const bool ok = ostrel::cli::dearmor_body(out, lines);
    bytes.assign(out.data(), out.data() + out.size());
    return ok;
}

void expect_round_trip(const std::vector<unsigned char>& bytes, const char* what) {
    const std::string want = openssl_lines(bytes);
    ASSERT_EQ(ours(bytes), want) << what << ", " << bytes.size() << " bytes";
    std::vector<unsigned char> back;
    ASSERT_TRUE(decode(want, back)) << what << ", " << bytes.size() << " bytes";
    ASSERT_EQ(back, bytes) << what;
}

TEST(ArmorBase64, EveryByteValueInEveryPositionMatchesOpenSsl) {
    std::mt19937 rng(29);
    for (size_t length : {1, 2, 3, 4, 5, 6}) {
        for (size_t pos = 0; pos < length; pos++) {
            for (int v = 0; v < 256; v++) {
                std::vector<unsigned char> bytes(length);
                for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
                bytes[pos] = static_cast<unsigned char>(v);
                expect_round_trip(bytes, "one byte set");
            }
        }
    }
}

TEST(ArmorBase64, RandomInputsOfEveryPaddingMatchOpenSsl) {
    std::mt19937 rng(26);
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 200; n++) lengths.push_back(n);
    for (size_t n : {47, 48, 49, 50, 95, 96, 97, 8210, 16442, 32786}) lengths.push_back(n);
    for (size_t n : lengths) {
        std::vector<unsigned char> bytes(n);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
        expect_round_trip(bytes, "random");
    }
}

// OpenSSL's judgement of one line of base64: the bytes if EVP_DecodeBlock
// takes it and EVP_EncodeBlock gives back exactly that line (the one
// encoding of those bytes), false otherwise.
bool openssl_canonical(const std::string& line, std::vector<unsigned char>& bytes) {
    std::vector<unsigned char> out(line.size() / 4 * 3 + 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(line.data()),
                                  static_cast<int>(line.size()));
    if (n < 0) return false;
    size_t pad = 0;
    while (pad < 2 && pad < line.size() && line[line.size() - 1 - pad] == '=') pad++;
    if (static_cast<size_t>(n) < pad) return false;
    out.resize(static_cast<size_t>(n) - pad);
    if (openssl_lines(out) != line + "\n") return false;
    bytes = out;
    return true;
}

// A character replaced by each of the 256 byte values in each position of
// a last line with 0, 1 and 2 '=': accepted exactly when OpenSSL finds the
// result the one encoding of some bytes, and then decoded to those bytes.
TEST(ArmorBase64, EveryCharacterInEveryPositionIsJudgedAsOpenSslDoes) {
    const std::vector<unsigned char> bytes = {0x4f, 0xa2, 0x17, 0xe0, 0x5c, 0x91, 0x03, 0xff};
    size_t accepted = 0, refused = 0;
    for (size_t length : {6, 7, 8}) {  // no padding, "==", "="
        const std::string good = openssl_lines({bytes.begin(), bytes.begin() + length});
        const size_t chars = good.size() - 1;
        for (size_t pos = 0; pos < chars; pos++) {
            for (int c = 0; c < 256; c++) {
                std::string line = good.substr(0, chars);
                line[pos] = static_cast<char>(c);
                std::vector<unsigned char> want, got;
                const bool valid = openssl_canonical(line, want);
                EXPECT_EQ(decode(line + "\n", got), valid)
                    << length << " bytes, position " << pos << ", character " << c;
                if (valid) {
                    EXPECT_EQ(got, want) << length << " bytes, position " << pos;
                }
                (valid ? accepted : refused)++;
            }
        }
    }
    // Both outcomes were exercised in bulk: the alphabet in free positions,
    // every other byte and every nonzero pad bit refused.
    EXPECT_GT(accepted, 1000u);
    EXPECT_GT(refused, 5000u);
}

// Lengths and line structure: only the exact layout of the text is read.
TEST(ArmorBase64, OnlyTheExactLayoutIsRead) {
    std::vector<unsigned char> bytes(100, 0x5a);
    const std::string good = openssl_lines(bytes);  // 136 characters: 64, 64, 8
    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"empty", ""},
        {"no final line feed", good.substr(0, good.size() - 1)},
        {"an empty last line", good + "\n"},
        {"CR LF", good.substr(0, 64) + "\r\n" + good.substr(65)},
        {"one line", good.substr(0, 64) + good.substr(65, 64) + good.substr(130)},
        {"lines of 68", good.substr(0, 64) + good.substr(65, 4) + "\n" + good.substr(69)},
        {"a character short", good.substr(0, good.size() - 2) + "\n"},
    };
    std::vector<unsigned char> got;
    for (const auto& r : refused) EXPECT_FALSE(decode(r.text, got)) << r.what;
    EXPECT_TRUE(decode(good, got));
    EXPECT_EQ(got, bytes);
}

}  // namespace

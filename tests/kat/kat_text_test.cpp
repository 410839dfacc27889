// Marker search, hex reading and hex writing on small hand-made streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kat/kat.h"
#include "kat_test_util.h"

namespace {

using kat_test::from_hex;
using kat_test::rest_of;
using kat_test::stream_with;
using kat_test::to_hex;

// One row for FindMarker: found is the expected return value, and rest pins how far the call
// consumed the stream, so a right answer with the wrong position still fails.
struct find_case {
    const char* name;
    std::string stream;
    std::string marker;
    int found;
    std::string rest;  // what is left to read afterwards
};

TEST(FindMarker, Cases) {
    const std::string a49(49, 'a');
    // A match needs no word boundary: "mlen = " is found inside "smlen = 7", leaving "7" next. In
    // "cocount" the second c breaks one partial match and has to start the next. The 49-character
    // row has a 50-character marker whose last character, b, is neither compared nor consumed, so
    // "c!" remains.
    const find_case cases[] = {
        {"after text", "xx count = 5\n", "count = ", 1, "5\n"},
        {"inside a longer word", "smlen = 7\nmlen = 3\n", "mlen = ", 1, "7\nmlen = 3\n"},
        {"overlapping start", "cocount = 1", "count = ", 1, "1"},
        {"at the very end", "count = ", "count = ", 1, ""},
        {"stream shorter than marker", "coun", "count = ", 0, ""},
        {"stream ends in a prefix", "abc count", "count = ", 0, ""},
        {"empty stream", "", "count = ", 0, ""},
        {"empty marker reads nothing", "abc", "", 1, "abc"},
        {"0xFF byte is not end of stream",
         "\xFF"
         "count = 3",
         "count = ", 1, "3"},
        {"only 49 characters compared", a49 + "c!", a49 + "b", 1, "c!"},
    };
    for (const auto& c : cases) {
        FILE* f = stream_with(c.stream);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ostrel::FindMarker(f, c.marker.c_str()), c.found) << c.name;
        EXPECT_EQ(rest_of(f), c.rest) << c.name;
        std::fclose(f);
    }
}

// One row for ReadHex: length is the size of dest in bytes, ok the expected return value, and rest
// the text left unread after the call.
struct read_case {
    const char* name;
    std::string stream;
    int32_t length;
    int ok;
    std::string bytes;  // expected dest in hex
    std::string rest;
};

TEST(ReadHex, Cases) {
    // Digits are right-aligned in dest: "ABC" into two bytes gives 0A BC, and "123456" keeps only
    // 34 56. The character that ends the digits is consumed too, so "12 34" yields 00 12 and
    // leaves "34". A line feed before any digit still counts as success, with dest all zero.
    const read_case cases[] = {
        {"line feed before any digit", "msg = \nAB\n", 2, 1, "0000", "AB\n"},
        {"blanks skipped, mixed case", "msg =   0a0B\nnext", 2, 1, "0A0B", "next"},
        {"blank after a digit stops", "msg = 12 34\n", 2, 1, "0012", "34\n"},
        {"odd count right-aligned", "msg = ABC\n", 2, 1, "0ABC", ""},
        {"extra leading digits fall off", "msg = 123456\n", 2, 1, "3456", ""},
        {"short string keeps leading zeros", "msg = 5\n", 3, 1, "000005", ""},
        {"end of stream ends the digits", "msg = 1234", 2, 1, "1234", ""},
        {"non-digits before the first skipped", "msg = \t-x5F;z", 2, 1, "005F", "z"},
        {"marker found past other text", "smsg = 99\nmsg = 11\n", 1, 1, "99", "msg = 11\n"},
        {"missing marker zeroes dest", "mlen = 3\n", 2, 0, "0000", ""},
    };
    for (const auto& c : cases) {
        FILE* f = stream_with(c.stream);
        ASSERT_NE(f, nullptr);
        // Filling with 0xEE first shows that the zeros expected in dest were written by the call
        // and were not there already.
        std::vector<uint8_t> dest(static_cast<size_t>(c.length) + 1, 0xEE);  // one guard byte
        EXPECT_EQ(ostrel::ReadHex(f, dest.data(), c.length, "msg = "), c.ok) << c.name;
        EXPECT_EQ(to_hex(dest.data(), static_cast<size_t>(c.length)), c.bytes) << c.name;
        EXPECT_EQ(dest.back(), 0xEE) << c.name;
        EXPECT_EQ(rest_of(f), c.rest) << c.name;
        std::fclose(f);
    }
}

// Length 0 succeeds and length -1 fails, but both return before the marker search, since the whole
// stream is still unread afterwards.
TEST(ReadHex, NonPositiveLengthReadsNothing) {
    for (int32_t length : {0, -1}) {
        FILE* f = stream_with("msg = AB\n");
        ASSERT_NE(f, nullptr);
        uint8_t guard = 0xEE;
        EXPECT_EQ(ostrel::ReadHex(f, &guard, length, "msg = "), length == 0 ? 1 : 0);
        EXPECT_EQ(guard, 0xEE);
        EXPECT_EQ(rest_of(f), "msg = AB\n");
        std::fclose(f);
    }
}

// The rule read literally: shift the whole array four bits per digit.
std::vector<uint8_t> shift_reference(const std::string& digits, size_t length) {
    std::vector<uint8_t> a(length, 0);
    for (char ch : digits) {
        unsigned v = static_cast<unsigned>(std::stoul(std::string(1, ch), nullptr, 16));
        // Front to back, so a[i + 1] still holds its old high digit when a[i] takes it. Adding 5
        // to 12 34 gives 23 45, and the leading 1 is lost.
        for (size_t i = 0; i + 1 < length; i++) {
            a[i] = static_cast<uint8_t>((a[i] << 4) | (a[i + 1] >> 4));
        }
        // Needs length of at least 1; with a single byte the loop above does nothing and this line
        // does the whole shift.
        a[length - 1] = static_cast<uint8_t>((a[length - 1] << 4) | v);
    }
    return a;
}

TEST(ReadHex, AgreesWithDigitByDigitShiftForEveryDigitCount) {
    std::mt19937_64 rng(3);
    const char digits[] = "0123456789abcdefABCDEF";
    for (size_t length : {1u, 2u, 3u, 7u, 48u}) {
        // Runs from one digit past the full 2 * length to five surplus digits, covering odd
        // counts, padding and overflow.
        for (size_t count = 1; count <= 2 * length + 5; count++) {
            std::string s;
            // The 22 leaves out the terminating zero of digits, which would otherwise end the
            // string early.
            for (size_t i = 0; i < count; i++) s += digits[rng() % 22];
            FILE* f = stream_with("msg = " + s + "\n");
            ASSERT_NE(f, nullptr);
            std::vector<uint8_t> dest(length);
            ASSERT_EQ(ostrel::ReadHex(f, dest.data(), static_cast<int32_t>(length), "msg = "), 1);
            EXPECT_EQ(dest, shift_reference(s, length)) << "length " << length << ", " << s;
            std::fclose(f);
        }
    }
}

struct write_case {
    const char* label;
    std::string hex;  // bytes to write
    std::string text;
};

std::string written_by(void (*writer)(FILE*, const char*, const uint8_t*, uint64_t),
                       const char* label, const std::vector<uint8_t>& bytes) {
    FILE* f = std::tmpfile();
    // ASSERT_NE cannot be used in a function that returns a value, hence the separate return
    // below.
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return {};
    writer(f, label, bytes.data(), bytes.size());
    std::string s = kat_test::contents_of(f);
    std::fclose(f);
    return s;
}

TEST(HexWriters, Cases) {
    // Empty input is written as "00", the same text as a single zero byte, so the two cannot be
    // told apart in the output. Digits come out in upper case.
    const write_case cases[] = {
        {"msg = ", "", "msg = 00\n"},
        {"seed = ", "00", "seed = 00\n"},
        {"x = ", "00AB0F7Fff", "x = 00AB0F7FFF\n"},
        {"", "c3", "C3\n"},
    };
    for (const auto& c : cases) {
        auto bytes = from_hex(c.hex);
        EXPECT_EQ(written_by(ostrel::fprintBstr, c.label, bytes), c.text) << c.label << c.hex;
        EXPECT_EQ(written_by(ostrel::fprint_hex_line, c.label, bytes), c.text) << c.label << c.hex;
    }
}

// The buffered writer flushes in blocks; lengths around the block size and
// a full signed-message line must come out exactly as the formatted path.
TEST(HexWriters, BufferedWriterMatchesFormattedOutput) {
    std::mt19937_64 rng(5);
    for (size_t n : {1u, 2047u, 2048u, 2049u, 4096u, 16458u}) {
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        const std::string want = written_by(ostrel::fprintBstr, "sm = ", bytes);
        // Five label characters, two digits per byte and the line feed: 8 characters for n = 1.
        // This guards the reference text itself before the buffered writer is compared with it.
        ASSERT_EQ(want.size(), 5 + 2 * n + 1);
        EXPECT_EQ(written_by(ostrel::fprint_hex_line, "sm = ", bytes), want) << "n = " << n;
    }
}

}  // namespace

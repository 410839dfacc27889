// The strict readers of kat_parse.h.
#include "kat/kat_parse.h"

#include <array>
#include <cstdarg>
#include <cstring>

namespace ostrel {

namespace {

// Checks a stream character by character against an exact syntax and turns the first mismatch into
// a parse_fault with position and message. The take_ readers look at a character before consuming
// it, so a mismatch stays unread for the caller. Their failures all go through fail, directly or
// by way of fail_at_end, and both return false so that a reader can return the call itself. The
// stream position and the cursor's line and column must move together; take_hex reads the stream
// directly and keeps the column itself.
__attribute__((format(printf, 3, 4))) bool fail(parse_fault& fault, const text_cursor& c,
                                                const char* fmt, ...) {
    fault.line = c.line;
    fault.column = c.column;
    fault.at_end = false;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(fault.what, sizeof fault.what, fmt, ap);
    va_end(ap);
    return false;
}

// A character as it should appear in a message.
void describe(char (&out)[16], int ch) {
    if (ch == EOF) {
        std::snprintf(out, sizeof out, "end of file");
    } else if (ch == '\n') {
        std::snprintf(out, sizeof out, "end of line");
    } else if (ch >= 0x21 && ch < 0x7F) {
        std::snprintf(out, sizeof out, "'%c'", ch);
    } else {
        // Space, control characters and bytes from 0x7F up are shown by code, a space as byte
        // 0x20, so the message stays printable.
        std::snprintf(out, sizeof out, "byte 0x%02X", static_cast<unsigned>(ch));
    }
}

bool fail_at_end(parse_fault& fault, const text_cursor& c, const char* expected) {
    fail(fault, c, "file ends here, expected %s", expected);
    // Must follow the call, because fail clears at_end.
    fault.at_end = true;
    return false;
}

// Value of an upper-case hex digit by character code; -1 for anything else
// (EOF included). A table: the digit loop below runs over megabytes.
constexpr std::array<int8_t, 257> HEX_VALUE = [] {
    std::array<int8_t, 257> t{};
    for (int ch = -1; ch < 256; ch++) {
        int v = -1;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        // Slots are shifted by one so that EOF (-1) has slot 0; 'A' is 65, so slot 66 holds 10.
        t[static_cast<size_t>(ch + 1)] = static_cast<int8_t>(v);
    }
    return t;
}();
static_assert(EOF == -1 && HEX_VALUE[0] == -1 && HEX_VALUE['0' + 1] == 0 &&
              HEX_VALUE['F' + 1] == 15 && HEX_VALUE['a' + 1] == -1 && HEX_VALUE['@' + 1] == -1);

// Needs ch in -1..255, the range getc returns; anything else indexes outside the table.
int upper_hex_value(int ch) {
    return HEX_VALUE[static_cast<size_t>(ch + 1)];
}

}  // namespace

// The streams are read by one thread at a time: the unlocked reads.
int cursor_peek(text_cursor& c) {
    const int ch = getc_unlocked(c.f);
    // One pushed-back character is all that stdio guarantees, and repeated peeks never need more,
    // since each takes it back first.
    if (ch != EOF) std::ungetc(ch, c.f);
    return ch;
}

int cursor_get(text_cursor& c) {
    const int ch = getc_unlocked(c.f);
    if (ch == '\n') {
        c.line++;
        c.column = 1;
    } else if (ch != EOF) {
        // EOF moves nothing, so a fault there points just past the last character.
        c.column++;
    }
    return ch;
}

bool skip_line(text_cursor& c, unsigned long long max) {
    for (unsigned long long n = 0;; n++) {
        // With max 3, "abc" and its line feed pass, while "abcd" fails with all four characters
        // consumed. A stream that ends first counts as a finished line.
        if (n > max) return false;
        const int ch = cursor_get(c);
        if (ch == EOF || ch == '\n') return true;
    }
}

bool take_text(parse_fault& fault, text_cursor& c, const char* text) {
    for (const char* p = text; *p != '\0'; p++) {
        const int ch = cursor_peek(c);
        // getc yields 0..255 but plain char may be signed; without the cast, bytes above 0x7F
        // would never match.
        if (ch != static_cast<unsigned char>(*p)) {
            // Quote the expected text without its line feed, if any.
            char expected[64];
            size_t n = std::strcspn(text, "\n");
            if (n == 0) {
                std::snprintf(expected, sizeof expected, "an empty line");
            } else {
                std::snprintf(expected, sizeof expected, "'%.*s'", static_cast<int>(n), text);
            }
            if (ch == EOF) return fail_at_end(fault, c, expected);
            char found[16];
            describe(found, ch);
            return fail(fault, c, "expected %s, found %s", expected, found);
        }
        cursor_get(c);
    }
    return true;
}

bool take_decimal(parse_fault& fault, unsigned long long& value, text_cursor& c,
                  unsigned long long max) {
    int ch = cursor_peek(c);
    if (ch < '0' || ch > '9') {
        if (ch == EOF) return fail_at_end(fault, c, "a decimal number");
        char found[16];
        describe(found, ch);
        return fail(fault, c, "expected a decimal number, found %s", found);
    }
    // Faults raised inside the loop report where the number starts, although the cursor has moved
    // on to a later digit.
    const text_cursor start = c;
    value = 0;
    unsigned digits = 0;
    while ((ch = cursor_peek(c)) >= '0' && ch <= '9') {
        // True only when a second digit follows an initial 0, so a lone "0" is accepted.
        if (digits == 1 && value == 0) return fail(fault, start, "number with a leading zero");
        const unsigned d = static_cast<unsigned>(ch - '0');
        if (value > (max - d) / 10) return fail(fault, start, "number above %llu", max);
        value = 10 * value + d;
        digits++;
        cursor_get(c);
    }
    return true;
}

bool take_hex(parse_fault& fault, uint8_t* dest, text_cursor& c, uint64_t bytes) {
    if (bytes == 0) {
        // An empty value is written as one zero byte.
        for (int i = 0; i < 2; i++) {
            if (cursor_peek(c) != '0') return fail(fault, c, "expected '00' for an empty value");
            cursor_get(c);
        }
        // A third digit means the value is not empty after all.
        if (upper_hex_value(cursor_peek(c)) >= 0) {
            return fail(fault, c, "expected '00' for an empty value");
        }
        return true;
    }
    const uint64_t digits = 2 * bytes;
    for (uint64_t i = 0; i < digits; i++) {
        // One read per digit; only a character that ends the value is put back.
        const int ch = getc_unlocked(c.f);
        const int v = upper_hex_value(ch);
        if (v < 0) {
            if (ch != EOF) std::ungetc(ch, c.f);
            if (ch == EOF) {
                fail(fault, c, "file ends after %llu of %llu hex digits",
                     static_cast<unsigned long long>(i), static_cast<unsigned long long>(digits));
                fault.at_end = true;
                return false;
            }
            // A line feed means the value is short: for 2 bytes, "ABC" reports 4 digits expected,
            // 3 found.
            if (ch == '\n') {
                return fail(fault, c, "expected %llu hex digits, found %llu",
                            static_cast<unsigned long long>(digits),
                            static_cast<unsigned long long>(i));
            }
            char found[16];
            describe(found, ch);
            if (ch >= 'a' && ch <= 'f') return fail(fault, c, "lower-case hex digit %s", found);
            return fail(fault, c, "%s is not a hex digit", found);
        }
        // Counted only after the digit is accepted, so faults above point at the bad character. A
        // digit is never a line feed, so line stays as it is.
        c.column++;
        if (i & 1) {
            dest[i >> 1] = static_cast<uint8_t>(dest[i >> 1] | v);
        } else {
            // The high digit overwrites the whole byte, so dest needs no clearing: "A7" stores
            // 0xA0, then the OR gives 0xA7.
            dest[i >> 1] = static_cast<uint8_t>(v << 4);
        }
    }
    if (upper_hex_value(cursor_peek(c)) >= 0) {
        return fail(fault, c, "more than %llu hex digits", static_cast<unsigned long long>(digits));
    }
    return true;
}

// A carriage return is not a line end here and is reported as byte 0x0D.
bool take_line_end(parse_fault& fault, text_cursor& c) {
    const int ch = cursor_peek(c);
    if (ch == '\n') {
        cursor_get(c);
        return true;
    }
    if (ch == EOF) return fail_at_end(fault, c, "end of line");
    char found[16];
    describe(found, ch);
    return fail(fault, c, "expected end of line, found %s", found);
}

}  // namespace ostrel

// Strict reading of the KAT text formats. A cursor walks a stream one
// character at a time and knows the line and column of the next character;
// each reader accepts only the exact syntax the program writes and, on
// anything else, leaves the cursor on the offending character and says why.
#pragma once

#include <cstdint>
#include <cstdio>

namespace ostrel {

struct text_cursor {
    FILE* f;
    unsigned long line;  // of the next character, 1-based
    unsigned long column;
};

inline text_cursor cursor_on(FILE* f) {
    return text_cursor{f, 1, 1};
}

// Where and why a read stopped.
struct parse_fault {
    unsigned long line;
    unsigned long column;
    bool at_end;  // the stream ended (or failed) where more was expected
    char what[112];
};

// The next character without consuming it, or EOF.
int cursor_peek(text_cursor& c);
// Consumes one character and advances the position.
int cursor_get(text_cursor& c);
// Consumes the rest of the current line, its line feed included. Returns
// false, leaving the rest, once more than max characters have gone without
// a line feed.
[[nodiscard]] bool skip_line(text_cursor& c, unsigned long long max);

// Exactly the characters of text.
[[nodiscard]] bool take_text(parse_fault& fault, text_cursor& c, const char* text);
// A decimal number without sign or leading zeros, at most max.
[[nodiscard]] bool take_decimal(parse_fault& fault, unsigned long long& value, text_cursor& c,
                                unsigned long long max);
// Exactly 2 * bytes upper-case hex digits into dest, then the end of the
// value (not consumed). Zero bytes are written as "00", and that is what is
// expected then; dest is not touched.
[[nodiscard]] bool take_hex(parse_fault& fault, uint8_t* dest, text_cursor& c, uint64_t bytes);
// A line feed.
[[nodiscard]] bool take_line_end(parse_fault& fault, text_cursor& c);

}  // namespace ostrel

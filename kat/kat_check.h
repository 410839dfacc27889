// Strict checker of a KAT response file, from this program or from any
// other implementation: the exact syntax, the lengths, the counts; pk and
// the four fields of sk in their one encoding (each the transform of
// integer coefficients, bit for bit), pk equal byte for byte to the public
// key recomputed from sk; and every signed message opened with its record's
// public key. Optionally the records are compared with a request file, or
// with the records this implementation writes from its fixed start state
// (the only check that catches a signature changed within the rounding
// tolerance of verification: a raw signature has many valid encodings).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace ostrel {

struct kat_problem {
    std::string file;
    unsigned long line;  // 1-based; 0 when it concerns the file as a whole
    unsigned long column;
    std::string message;
};

struct kat_check_input {
    FILE* rsp;
    const char* rsp_name;
    FILE* req;  // null: no request file to compare with
    const char* req_name;
    // Number of records the response file must hold when there is no
    // request file to count them; 0 accepts any number.
    unsigned long records;
    // Compare with this implementation's own output. This makes the key pair
    // and signs, so it resets the KAT DRBG and the scheme generator (and key
    // generation prints its banner on standard output).
    bool regenerate;
};

inline constexpr size_t KAT_CHECK_MAX_PROBLEMS = 50;

struct kat_check_report {
    unsigned long records;  // records found in the response file
    std::vector<kat_problem> problems;
    bool more_problems;  // further problems were found but not listed
    int read_error;      // errno of a failed read (also listed), 0 if none
};

// Checks in.rsp (and in.req) from the current positions to the end.
// out.problems is empty exactly when every check passed.
void kat_check(kat_check_report& out, const kat_check_input& in);

}  // namespace ostrel

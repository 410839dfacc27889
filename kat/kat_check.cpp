// The strict KAT response checker. Records are read with the same strict
// readers as the driver's read-back; after a damaged record the checker
// skips to the next line that starts a record, so one fault gives one
// problem and the rest of the file is still checked.
#include "kat/kat_check.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <deque>

#include "api/api.h"
#include "kat/kat.h"
#include "kat/kat_parse.h"
#include "poly/fft.h"
#include "poly/types.h"

namespace ostrel {

namespace {

// Far above any known-answer file; keeps a damaged length from asking for
// gigabytes.
constexpr unsigned long long CHECK_MAX_MLEN = 1ull << 24;
// No valid line is longer: the signed-message line of the longest message.
constexpr unsigned long long CHECK_MAX_LINE = 8 + 2 * (CHECK_MAX_MLEN + SIGNATURE_BYTES);

enum field : int { F_COUNT, F_SEED, F_MLEN, F_MSG, F_PK, F_SK, F_SMLEN, F_SM, F_END, F_FIELDS };
const char* const FIELD_NAME[F_FIELDS] = {"count", "seed",  "mlen", "msg",          "pk",
                                          "sk",    "smlen", "sm",   "end of record"};
// Width of "name = " before each value of a response record.
constexpr unsigned long LABEL_WIDTH[F_FIELDS] = {8, 7, 7, 6, 5, 5, 8, 5, 0};

struct kat_record {
    unsigned long line[F_FIELDS];  // where each field starts
    unsigned long long count;
    std::array<uint8_t, DRBG_SEED_BYTES> seed;
    unsigned long long mlen;
    std::vector<uint8_t> msg;
    std::array<uint8_t, PUBLIC_KEY_BYTES> pk;
    std::array<uint8_t, SECRET_KEY_BYTES> sk;
    unsigned long long smlen;
    std::vector<uint8_t> sm;
};

__attribute__((format(printf, 5, 6))) void add_problem(kat_check_report& out, const char* file,
                                                       unsigned long line, unsigned long column,
                                                       const char* format, ...) {
    if (out.problems.size() >= KAT_CHECK_MAX_PROBLEMS) {
        out.more_problems = true;
        return;
    }
    char text[320];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    out.problems.push_back(kat_problem{file, line, column, text});
}

bool take_hex_line(parse_fault& fault, uint8_t* dest, text_cursor& c, const char* label,
                   uint64_t bytes) {
    return take_text(fault, c, label) && take_hex(fault, dest, c, bytes) && take_line_end(fault, c);
}

bool take_number_line(parse_fault& fault, unsigned long long& value, text_cursor& c,
                      const char* label, unsigned long long max) {
    return take_text(fault, c, label) && take_decimal(fault, value, c, max) &&
           take_line_end(fault, c);
}

// Reads one record after its "count = " label. A response record carries
// key and signed-message values; a request record only the placeholders.
// On a fault, at receives the field being read.
bool take_record(parse_fault& fault, int& at, kat_record& r, text_cursor& c, bool response) {
    at = F_COUNT;
    r.line[F_COUNT] = c.line;
    if (!take_decimal(fault, r.count, c, INT_MAX) || !take_line_end(fault, c)) return false;
    at = F_SEED;
    r.line[F_SEED] = c.line;
    if (!take_hex_line(fault, r.seed.data(), c, "seed = ", r.seed.size())) return false;
    at = F_MLEN;
    r.line[F_MLEN] = c.line;
    // mlen is set only together with msg: a request record damaged on its
    // mlen line is still compared, and msg must then hold mlen bytes.
    unsigned long long mlen = 0;
    if (!take_number_line(fault, mlen, c, "mlen = ", CHECK_MAX_MLEN)) return false;
    r.mlen = mlen;
    at = F_MSG;
    r.line[F_MSG] = c.line;
    r.msg.assign(static_cast<size_t>(r.mlen), 0);
    if (!take_hex_line(fault, r.msg.data(), c, "msg = ", r.mlen)) return false;
    if (response) {
        at = F_PK;
        r.line[F_PK] = c.line;
        if (!take_hex_line(fault, r.pk.data(), c, "pk = ", r.pk.size())) return false;
        at = F_SK;
        r.line[F_SK] = c.line;
        if (!take_hex_line(fault, r.sk.data(), c, "sk = ", r.sk.size())) return false;
        at = F_SMLEN;
        r.line[F_SMLEN] = c.line;
        if (!take_number_line(fault, r.smlen, c, "smlen = ", CHECK_MAX_MLEN + SIGNATURE_BYTES)) {
            return false;
        }
        at = F_SM;
        r.line[F_SM] = c.line;
        r.sm.assign(static_cast<size_t>(r.smlen), 0);
        if (!take_hex_line(fault, r.sm.data(), c, "sm = ", r.smlen)) return false;
    } else {
        const char* const placeholders[] = {"pk =\n", "sk =\n", "smlen =\n", "sm =\n"};
        for (int f = F_PK; f <= F_SM; f++) {
            at = f;
            r.line[f] = c.line;
            if (!take_text(fault, c, placeholders[f - F_PK])) return false;
        }
    }
    at = F_END;
    r.line[F_END] = c.line;
    return take_text(fault, c, "\n");
}

enum class start { record, end, other, endless };

// Moves past the "count = " that starts the next record. With skip set,
// lines that do not start a record are passed over; otherwise the first
// such line stops the search with a fault.
start find_record(parse_fault& fault, text_cursor& c, bool skip) {
    for (;;) {
        if (cursor_peek(c) == EOF) return start::end;
        if (take_text(fault, c, "count = ")) return start::record;
        if (!skip) return start::other;
        if (cursor_peek(c) == '\n') {
            cursor_get(c);
        } else if (!skip_line(c, CHECK_MAX_LINE)) {
            return start::endless;
        }
    }
}

void report_fault(kat_check_report& out, const char* file, int at, const parse_fault& fault) {
    add_problem(out, file, fault.line, fault.column, "field '%s': %s", FIELD_NAME[at], fault.what);
}

void report_read_error(kat_check_report& out, FILE* f, const char* file) {
    if (std::ferror(f)) {
        // First in the list: the problems after it may be only its echo.
        out.read_error = errno != 0 ? errno : EIO;
        out.problems.insert(out.problems.begin(), kat_problem{file, 0, 0,
                                                              std::string("unable to read: ") +
                                                                  std::strerror(out.read_error)});
    }
}

// Counts run 0, 1, 2, .... After a count that breaks the sequence the next
// record may follow either the broken count (records were missing) or the
// sequence (one count was damaged); either way the damage is one problem,
// not one for every record after it.
struct count_sequence {
    unsigned long long next;  // the count the next record should carry
    unsigned long long alt;   // also accepted, after a break
    bool has_alt;
};

// at: how far the record was read (its count is valid when at > F_COUNT).
void check_count(kat_check_report& out, const char* file, count_sequence& seq, const kat_record& r,
                 int at) {
    if (at == F_COUNT) {  // the count itself is damaged, and reported
        seq = count_sequence{seq.next + 1, 0, false};
        return;
    }
    if (r.count == seq.next || (seq.has_alt && r.count == seq.alt)) {
        seq = count_sequence{r.count + 1, 0, false};
        return;
    }
    add_problem(out, file, r.line[F_COUNT], LABEL_WIDTH[F_COUNT] + 1, "count %llu, expected %llu",
                r.count, seq.next);
    seq = count_sequence{r.count + 1, seq.next + 1, true};
}

// Every record of a request file, in order; problems go to out. A deque:
// each record is some 40 KB, built where it stays instead of moved.
void read_request_file(kat_check_report& out, std::deque<kat_record>& records, FILE* f,
                       const char* name) {
    text_cursor c = cursor_on(f);
    parse_fault fault{};
    bool skip = false;
    count_sequence next_count{0, 0, false};
    for (;;) {
        const start s = find_record(fault, c, skip);
        if (s == start::end) break;
        if (s == start::endless) {
            add_problem(out, name, c.line, 1, "line longer than any valid line; checking stops");
            break;
        }
        if (s == start::other) {
            add_problem(out, name, fault.line, fault.column, "%s", fault.what);
            skip = true;
            continue;
        }
        kat_record& r = records.emplace_back();
        int at = F_COUNT;
        skip = !take_record(fault, at, r, c, false);
        if (skip) report_fault(out, name, at, fault);
        check_count(out, name, next_count, r, at);
    }
    report_read_error(out, f, name);
    if (records.empty()) add_problem(out, name, 0, 0, "no records");
}

// First index where two byte strings differ, or n.
size_t first_difference(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    while (i < n && a[i] == b[i]) i++;
    return i;
}

// Compares count, seed, mlen and msg of a record with another record (of
// the request file, or regenerated). Reports the first difference, prefixed
// with what, and returns whether there was one.
bool compare_request_fields(kat_check_report& out, const char* file, const kat_record& r,
                            const kat_record& want, const char* what) {
    const auto number = [&](int f, unsigned long long got, unsigned long long expected) {
        if (got == expected) return false;
        add_problem(out, file, r.line[f], LABEL_WIDTH[f] + 1,
                    "%s in field '%s': %llu, expected %llu", what, FIELD_NAME[f], got, expected);
        return true;
    };
    const auto bytes = [&](int f, const uint8_t* got, const uint8_t* expected, size_t n) {
        const size_t i = first_difference(got, expected, n);
        if (i == n) return false;
        add_problem(out, file, r.line[f], LABEL_WIDTH[f] + 1 + 2 * i,
                    "%s in field '%s' at byte %zu: %02X, expected %02X", what, FIELD_NAME[f], i,
                    got[i], expected[i]);
        return true;
    };
    return number(F_COUNT, r.count, want.count) ||
           bytes(F_SEED, r.seed.data(), want.seed.data(), r.seed.size()) ||
           number(F_MLEN, r.mlen, want.mlen) ||
           bytes(F_MSG, r.msg.data(), want.msg.data(), static_cast<size_t>(r.mlen));
}

// The response record that this implementation writes as record i, drawn
// from the DRBG and the scheme generator in the order of a full run.
bool regenerate_record(kat_record& want, int i) {
    static std::array<uint8_t, KAT_MAX_MSG> msg;
    kat_draw_request(want.seed, msg, i);
    want.count = static_cast<unsigned long long>(i);
    want.mlen = KAT_MSG_STEP * static_cast<unsigned long long>(i + 1);
    want.msg.assign(msg.begin(), msg.begin() + static_cast<std::ptrdiff_t>(want.mlen));
    want.pk = kat_buffers::pk;
    want.sk = kat_buffers::sk;
    want.sm.assign(static_cast<size_t>(want.mlen) + SIGNATURE_BYTES, 0);
    return crypto_sign(want.sm.data(), &want.smlen, want.msg.data(), want.mlen,
                       kat_buffers::sk.data()) == 0;
}

// The fields after msg of a regenerated record; see compare_request_fields.
bool compare_response_fields(kat_check_report& out, const char* file, const kat_record& r,
                             const kat_record& want, const char* what) {
    const struct {
        int f;
        const uint8_t* got;
        const uint8_t* expected;
        size_t n;
    } fields[] = {{F_PK, r.pk.data(), want.pk.data(), r.pk.size()},
                  {F_SK, r.sk.data(), want.sk.data(), r.sk.size()}};
    for (const auto& x : fields) {
        const size_t i = first_difference(x.got, x.expected, x.n);
        if (i == x.n) continue;
        add_problem(out, file, r.line[x.f], LABEL_WIDTH[x.f] + 1 + 2 * i,
                    "%s in field '%s' at byte %zu: %02X, expected %02X", what, FIELD_NAME[x.f], i,
                    x.got[i], x.expected[i]);
        return true;
    }
    if (r.smlen != want.smlen) {
        add_problem(out, file, r.line[F_SMLEN], LABEL_WIDTH[F_SMLEN] + 1,
                    "%s in field 'smlen': %llu, expected %llu", what, r.smlen, want.smlen);
        return true;
    }
    const size_t n = static_cast<size_t>(r.smlen);
    const size_t i = first_difference(r.sm.data(), want.sm.data(), n);
    if (i == n) return false;
    add_problem(out, file, r.line[F_SM], LABEL_WIDTH[F_SM] + 1 + 2 * i,
                "%s in field 'sm' at byte %zu: %02X, expected %02X", what, i, r.sm[i], want.sm[i]);
    return true;
}

// The checks of a complete response record beyond its syntax.
void check_signed_message(kat_check_report& out, const char* file, const kat_record& r) {
    if (r.smlen != r.mlen + SIGNATURE_BYTES) {
        add_problem(out, file, r.line[F_SMLEN], LABEL_WIDTH[F_SMLEN] + 1,
                    "smlen %llu is not mlen + %zu = %llu", r.smlen, SIGNATURE_BYTES,
                    r.mlen + SIGNATURE_BYTES);
        return;
    }
    std::vector<uint8_t> opened(static_cast<size_t>(r.smlen));
    unsigned long long olen = 0;
    if (crypto_sign_open(opened.data(), &olen, r.sm.data(), r.smlen, r.pk.data()) != 0) {
        add_problem(out, file, r.line[F_SM], 1,
                    "the signed message does not open with the record's public key");
    } else if (olen != r.mlen || std::memcmp(opened.data(), r.msg.data(), r.msg.size()) != 0) {
        add_problem(out, file, r.line[F_SM], 1,
                    "the signed message opens to a message other than 'msg'");
    }
}

// Whether the N little-endian doubles at p are exactly the transform of
// the integer polynomial they stand for, as a genuine key's are: brought
// back, rounded and transformed again, they give the same bits. Any other
// byte string (a changed low-order digit, a -0, a NaN) is not. Returns N,
// or the index of the first double that differs.
size_t transform_of_integers_up_to(const uint8_t* p) {
    poly a;
    poly_load_le(a, p);
    for (size_t k = 0; k < N; k++) {
        if (!std::isfinite(a[k])) return k;
    }
    poly b;
    invFFT_from(b, a);
    for (double& x : b) {
        if (!(std::fabs(x) < 1e9)) return 0;
        x = std::nearbyint(x);
    }
    FFT(b);
    for (size_t k = 0; k < N; k++) {
        if (std::memcmp(&a[k], &b[k], sizeof(double)) != 0) return k;
    }
    return N;
}

// The key checks of a record: pk and each of the secret key's four fields
// in their one encoding, and pk the public key of sk byte for byte.
// Reports the first failure; true if there was none.
bool check_keys(kat_check_report& out, const char* file, const kat_record& r) {
    // Column of byte i of a field's value.
    const auto column = [](int f, size_t i) { return LABEL_WIDTH[f] + 1 + 2 * i; };
    if (const size_t k = transform_of_integers_up_to(r.pk.data() + 1); k != N) {
        add_problem(out, file, r.line[F_PK], column(F_PK, 1 + 8 * k),
                    "pk is not in its one encoding: coefficient %zu of h is not the transform "
                    "of integer coefficients",
                    k);
        return false;
    }
    static const char* const SK_FIELDS[] = {"f", "g", "F", "G"};
    for (size_t part = 0; part < 4; part++) {
        const size_t at = 1 + part * POLY_BYTES;
        if (const size_t k = transform_of_integers_up_to(r.sk.data() + at); k != N) {
            add_problem(out, file, r.line[F_SK], column(F_SK, at + 8 * k),
                        "sk is not in its one encoding: coefficient %zu of %s is not the "
                        "transform of integer coefficients",
                        k, SK_FIELDS[part]);
            return false;
        }
    }
    std::array<uint8_t, PUBLIC_KEY_BYTES> derived;
    if (crypto_sign_pubkey(derived.data(), r.sk.data()) != 0) {
        add_problem(out, file, r.line[F_SK], column(F_SK, 0), "sk is not a valid secret key");
        return false;
    }
    const size_t i = first_difference(r.pk.data(), derived.data(), derived.size());
    if (i != derived.size()) {
        add_problem(out, file, r.line[F_PK], column(F_PK, i),
                    "pk is not the public key of sk: byte %zu is %02X, sk gives %02X", i, r.pk[i],
                    derived[i]);
        return false;
    }
    return true;
}

}  // namespace

void kat_check(kat_check_report& out, const kat_check_input& in) {
    out = kat_check_report{};
    std::deque<kat_record> requests;
    if (in.req != nullptr) read_request_file(out, requests, in.req, in.req_name);

    // Regeneration follows the run's order: the key pair, then record by
    // record the request draws and the signature.
    bool compare_regenerated = in.regenerate;
    if (in.regenerate) {
        std::array<uint8_t, DRBG_SEED_BYTES> entropy;
        for (size_t i = 0; i < entropy.size(); i++) entropy[i] = static_cast<uint8_t>(i);
        randombytes_init(entropy, nullptr, 256);
        if (kat_keypair_step() != 0) {
            add_problem(out, in.rsp_name, 0, 0, "cannot make this implementation's key pair");
            compare_regenerated = false;
        }
    }
    const char* const regen_what = "differs from this implementation's output";

    text_cursor c = cursor_on(in.rsp);
    parse_fault fault{};
    char header[64];
    std::snprintf(header, sizeof header, "# %s\n", KAT_ALGNAME);
    bool skip = false;
    if (!take_text(fault, c, header) || !take_text(fault, c, "\n")) {
        add_problem(out, in.rsp_name, fault.line, fault.column, "header: %s", fault.what);
        skip = true;
    }

    kat_record r{};
    kat_record want{};
    count_sequence next_count{0, 0, false};
    for (;;) {
        const start s = find_record(fault, c, skip);
        if (s == start::end) break;
        if (s == start::endless) {
            add_problem(out, in.rsp_name, c.line, 1,
                        "line longer than any valid line; checking stops");
            break;
        }
        if (s == start::other) {
            add_problem(out, in.rsp_name, fault.line, fault.column, "%s", fault.what);
            skip = true;
            continue;
        }
        const unsigned long i = out.records++;
        const size_t problems_before = out.problems.size();
        int at = F_COUNT;
        skip = !take_record(fault, at, r, c, true);
        if (skip) report_fault(out, in.rsp_name, at, fault);
        check_count(out, in.rsp_name, next_count, r, at);

        // A damaged record cannot be compared, but the regenerated stream
        // still moves on by one record.
        bool regenerated = false;
        if (compare_regenerated && i < static_cast<unsigned long>(KAT_RECORDS)) {
            regenerated = regenerate_record(want, static_cast<int>(i));
            if (!regenerated) {
                add_problem(out, in.rsp_name, 0, 0, "cannot sign record %lu", i);
                compare_regenerated = false;
            }
        }
        if (skip) continue;

        // Opening with a refused key would only repeat its problem.
        if (check_keys(out, in.rsp_name, r)) check_signed_message(out, in.rsp_name, r);
        if (i < requests.size()) {
            char what[160];
            std::snprintf(what, sizeof what, "differs from record %lu of %s (line %lu)", i,
                          in.req_name, requests[i].line[F_COUNT]);
            compare_request_fields(out, in.rsp_name, r, requests[i], what);
        }
        // A record with a problem named already is not compared again: one
        // fault, one problem.
        if (regenerated && out.problems.size() == problems_before &&
            (compare_request_fields(out, in.rsp_name, r, want, regen_what) ||
             compare_response_fields(out, in.rsp_name, r, want, regen_what))) {
            compare_regenerated = false;  // only the first difference is named
        }
    }
    report_read_error(out, in.rsp, in.rsp_name);

    if (out.records == 0) add_problem(out, in.rsp_name, 0, 0, "no records");
    bool miscounted = false;
    if (in.req != nullptr) {
        miscounted = requests.size() != out.records;
        if (miscounted) {
            add_problem(out, in.rsp_name, 0, 0, "%lu records answer the %zu records of %s",
                        out.records, requests.size(), in.req_name);
        }
    } else if (in.records != 0 && out.records != 0 && out.records != in.records) {
        miscounted = true;
        add_problem(out, in.rsp_name, 0, 0, "%lu records, expected %lu", out.records, in.records);
    }
    if (compare_regenerated && !miscounted && out.records != 0 &&
        out.records != static_cast<unsigned long>(KAT_RECORDS)) {
        add_problem(out, in.rsp_name, 0, 0, "%lu records, this implementation writes %d",
                    out.records, KAT_RECORDS);
    }
}

}  // namespace ostrel

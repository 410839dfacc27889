// The strict KAT checker (kat/kat_check.h) and the driver's read-back of a
// request file (kat_response_pass) on mutations of a small genuine pair of
// files and on arbitrary text.
//
// The genuine pair is made once per process by the driver itself: the
// first RECORDS records of the request pass, from the fixed DRBG start, and
// the response pass over them with the fixed key pair.
//
// Property (checker soundness): when kat_check, given a response and a
// request, reports no problem, the request is the genuine one and the
// response equals the genuine one line for line, except for the tolerated
// differences: the sk line (compared only when regenerating) may hold any
// upper-case hex of its length, and pk and sm may differ only where opening
// tolerates it (noise below 2^-20 on the doubles; every other byte the
// same).
//
// Property (request read-back): kat_response_pass succeeds on a request
// exactly when it is well formed in the request pass's format (checked here
// by a separate reader) with the counts 0, 1, ...; and then kat_check finds
// no problem in the response it wrote.
//
// Input: byte 0 selects: 0 mutate the response, 1 mutate the request (both
// by 6-byte operations, see mutate), 2 the rest is a response, 3 the rest
// is a request; other values as byte 0 % 4.
//
// Controls: "kat_pass" reports every check clean; "kat_readback" reports
// every read-back as a success.
#include <array>
#include <string>

#include "fuzz/fuzz_common.h"
#include "kat/kat.h"
#include "kat/kat_check.h"
#include "poly/fft.h"

namespace {

using namespace fuzz;

constexpr int RECORDS = 2;
// Larger lengths are not read back: the driver allocates them in full.
constexpr unsigned long long READBACK_MAX_MLEN = 1u << 16;
// A mutated text grows to at most this many bytes (four times a genuine
// response).
constexpr size_t MAX_TEXT = 1u << 20;

// An input stream over text (fmemopen refuses an empty buffer).
FILE* open_text(const std::string& s) {
    if (s.empty()) return std::fopen("/dev/null", "r");
    return fmemopen(const_cast<char*>(s.data()), s.size(), "r");
}

std::string read_all(FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

struct genuine_pair {
    std::string req, rsp;
};

// Writes the response to request into text; returns the pass's status.
// The output goes to memory: a temporary file cost system calls every run.
int response_pass(std::string& text, const std::string& request) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* in = open_text(request);
    FILE* out = open_memstream(&buf, &len);
    if (in == nullptr || out == nullptr) fail("cannot open the streams");
    ostrel::kat_file response{out, "response", 0, false};
    const int r = ostrel::kat_response_pass(response, in, "request", RECORDS);
    std::fclose(in);
    std::fclose(out);
    text.assign(buf, len);
    std::free(buf);
    return r;
}

const genuine_pair& genuine() {
    static genuine_pair* g = [] {
        static genuine_pair p;
        // The driver's progress lines would drown the fuzzer's.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) fail("stdout");
        std::array<uint8_t, ostrel::DRBG_SEED_BYTES> entropy;
        for (size_t i = 0; i < entropy.size(); i++) entropy[i] = static_cast<uint8_t>(i);
        ostrel::randombytes_init(entropy, nullptr, 256);
        if (ostrel::kat_keypair_step() != 0) fail("key pair");
        FILE* out = std::tmpfile();
        if (out == nullptr) fail("tmpfile");
        ostrel::kat_file request{out, "request", 0, false};
        if (ostrel::kat_request_pass(request) != 0 || !ostrel::kat_flush(request)) fail("request");
        const std::string all = read_all(out);
        std::fclose(out);
        size_t end = 0;
        for (int i = 0; i < RECORDS; ++i) end = all.find("\n\n", end) + 2;
        p.req = all.substr(0, end);
        if (response_pass(p.rsp, p.req) != 0) fail("response pass of the genuine request");
        return &p;
    }();
    return *g;
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    size_t at = 0;
    for (;;) {
        const size_t e = s.find('\n', at);
        if (e == std::string::npos) {
            v.push_back(s.substr(at));
            return v;
        }
        v.push_back(s.substr(at, e - at));
        at = e + 1;
    }
}

bool starts(const std::string& s, const char* p) {
    return s.compare(0, std::strlen(p), p) == 0;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Upper-case hex after a label; false on anything else.
bool unhex(std::vector<uint8_t>& out, const std::string& line, size_t from) {
    if ((line.size() - from) % 2 != 0) return false;
    out.clear();
    for (size_t i = from; i < line.size(); i += 2) {
        const int a = hex_value(line[i]), b = hex_value(line[i + 1]);
        if (a < 0 || b < 0) return false;
        out.push_back(static_cast<uint8_t>(16 * a + b));
    }
    return true;
}

// The integer coefficients of h from its FFT form.
void h_coefficients(double* out, const uint8_t* h_bytes) {
    ostrel::poly t;
    for (size_t i = 0; i < N; ++i) t[i] = load_double(h_bytes + 8 * i);
    ostrel::invFFT(t);
    for (size_t i = 0; i < N; ++i) out[i] = t[i];
}

void check_pk_line(const std::string& got, const std::string& want) {
    std::vector<uint8_t> a, b;
    if (got.size() != want.size() || !starts(got, "pk = ") || !unhex(a, got, 5) ||
        !unhex(b, want, 5) || a[0] != b[0]) {
        fail("the checker passed a changed pk line");
    }
    double ha[N], hb[N];
    h_coefficients(ha, a.data() + 1);
    h_coefficients(hb, b.data() + 1);
    for (size_t i = 0; i < N; ++i) {
        if (!near_integer(ha[i], std::nearbyint(hb[i]))) fail("the checker passed another pk");
    }
}

void check_sm_line(const std::string& got, const std::string& want) {
    std::vector<uint8_t> a, b;
    if (got.size() != want.size() || !starts(got, "sm = ") || !unhex(a, got, 5) ||
        !unhex(b, want, 5)) {
        fail("the checker passed a changed sm line");
    }
    const size_t head = a.size() - 2 * POLY_BYTES;
    if (std::memcmp(a.data(), b.data(), head) != 0) fail("the checker passed changed sm bytes");
    for (size_t i = 0; i < 2 * N; ++i) {
        const double want_v = std::nearbyint(load_double(b.data() + head + 8 * i));
        if (!near_integer(load_double(a.data() + head + 8 * i), want_v)) {
            fail("the checker passed another signature in sm");
        }
    }
}

// Fails unless rsp is the genuine response up to the tolerated differences.
void check_equivalent(const std::string& rsp) {
    const std::vector<std::string> got = lines_of(rsp), want = lines_of(genuine().rsp);
    if (got.size() != want.size()) fail("the checker passed a response with other lines");
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == want[i]) continue;
        std::vector<uint8_t> tmp;
        if (starts(want[i], "sk = ")) {
            if (got[i].size() != want[i].size() || !starts(got[i], "sk = ") ||
                !unhex(tmp, got[i], 5)) {
                fail("the checker passed a damaged sk line");
            }
        } else if (starts(want[i], "pk = ")) {
            check_pk_line(got[i], want[i]);
        } else if (starts(want[i], "sm = ")) {
            check_sm_line(got[i], want[i]);
        } else {
            fail("the checker passed a changed line");
        }
    }
}

// Problems kat_check finds in rsp against req.
size_t check_problems(const std::string& rsp, const std::string& req) {
    FILE* r = open_text(rsp);
    FILE* q = open_text(req);
    if (r == nullptr || q == nullptr) fail("cannot open the streams");
    ostrel::kat_check_report out;
    ostrel::kat_check(out, ostrel::kat_check_input{r, "rsp", q, "req", 0, false});
    std::fclose(r);
    std::fclose(q);
    if (out.problems.empty() && out.more_problems) fail("more problems but none listed");
    size_t n = out.problems.size();
    if (control_is("kat_pass")) n = 0;
    trace("check problems", static_cast<int>(n));
    return n;
}

// "label<decimal>" with no sign or leading zero, at most max.
bool decimal_line(unsigned long long& v, const std::string& line, const char* label,
                  unsigned long long max) {
    if (!starts(line, label)) return false;
    const std::string d = line.substr(std::strlen(label));
    if (d.empty() || d.size() > 10 || (d.size() > 1 && d[0] == '0')) return false;
    v = 0;
    for (const char c : d) {
        if (c < '0' || c > '9') return false;
        v = 10 * v + static_cast<unsigned long long>(c - '0');
    }
    return v <= max;
}

bool hex_line(const std::string& line, const char* label, unsigned long long bytes) {
    std::vector<uint8_t> tmp;
    if (!starts(line, label)) return false;
    const size_t from = std::strlen(label);
    const unsigned long long digits = bytes == 0 ? 2 : 2 * bytes;
    return line.size() - from == digits && unhex(tmp, line, from);
}

// A separate reader of the request format; also says whether some mlen is
// too large to be read back here.
bool well_formed_request(const std::string& req, bool& too_long) {
    const std::vector<std::string> l = lines_of(req);
    too_long = false;
    for (const std::string& s : l) {
        // Digits the driver reads as a length (no leading zero) above the
        // limit; the driver refuses any other text before allocating.
        const size_t n = s.size() - (starts(s, "mlen = ") ? 7 : s.size());
        if (n == 0 || s.find_first_not_of("0123456789", 7) != std::string::npos) continue;
        if (n > 1 && s[7] == '0') continue;
        too_long |= n > 7 || std::stoull(s.substr(7)) > READBACK_MAX_MLEN;
    }
    if (l.size() != 9 * RECORDS + 1 || !l.back().empty()) return false;
    for (int i = 0; i < RECORDS; ++i) {
        const std::string* r = &l[9 * static_cast<size_t>(i)];
        unsigned long long count = 0, mlen = 0;
        if (!decimal_line(count, r[0], "count = ", INT32_MAX) ||
            count != static_cast<unsigned long long>(i) || !hex_line(r[1], "seed = ", 48) ||
            !decimal_line(mlen, r[2], "mlen = ", INT32_MAX) || !hex_line(r[3], "msg = ", mlen) ||
            r[4] != "pk =" || r[5] != "sk =" || r[6] != "smlen =" || r[7] != "sm =" ||
            !r[8].empty()) {
            return false;
        }
    }
    return true;
}

void check_readback(const std::string& req) {
    bool too_long = false;
    const bool ok = well_formed_request(req, too_long);
    if (too_long) return;
    std::string rsp;
    int r = response_pass(rsp, req);
    if (control_is("kat_readback")) r = 0;
    trace("read-back", r);
    if (r == 0 && !ok) fail("the read-back accepted a malformed request");
    if (r != 0 && ok) fail("the read-back refused a well-formed request");
    if (r == 0 && check_problems(rsp, req) != 0) fail("the checker refused the driver's response");
}

// Operations on a line of the text (line and position modulo what there
// is): 0 xor a byte with arg (0 means 1), 1 set a byte, 2 insert arg,
// 3 delete a byte, 4 the next hex digit in place of a digit, 5 duplicate
// the line, 6 delete the line, 7 a lower-case letter.
void mutate(std::string& s, const uint8_t* op) {
    // Line starts through find (memchr): a per-character loop here cost more
    // than the checks under test.
    std::vector<size_t> starts_at = {0};
    for (size_t i = s.find('\n'); i != std::string::npos; i = s.find('\n', i + 1)) {
        starts_at.push_back(i + 1);
    }
    const size_t line = op[1] % starts_at.size();
    const size_t begin = starts_at[line];
    const size_t end = line + 1 < starts_at.size() ? starts_at[line + 1] : s.size();
    const size_t off = static_cast<size_t>(op[2] | (op[3] << 8) | (op[4] << 16));
    const size_t at = begin + (end == begin ? 0 : off % (end - begin));
    const char arg = static_cast<char>(op[5]);
    const bool inside = at < s.size();
    switch (op[0] % 8) {
        case 0:
            if (inside) s[at] = static_cast<char>(s[at] ^ (arg == 0 ? 1 : arg));
            break;
        case 1:
            if (inside) s[at] = arg;
            break;
        case 2:
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), arg);
            break;
        case 3:
            if (inside) s.erase(at, 1);
            break;
        case 4:
            if (inside) {
                static constexpr char NEXT[] = "123456789ABCDEF0";
                const int v = hex_value(s[at]);
                s[at] = v >= 0 ? NEXT[v] : static_cast<char>(s[at] ^ 1);
            }
            break;
        case 5:
            // Repeated on a text without line feeds this would double it
            // each time; past the cap the line is left as it is.
            if (s.size() + (end - begin) <= MAX_TEXT) s.insert(end, s.substr(begin, end - begin));
            break;
        case 6:
            s.erase(begin, end - begin);
            break;
        default:
            if (inside && s[at] >= 'A' && s[at] <= 'Z') s[at] = static_cast<char>(s[at] + 32);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const genuine_pair& g = genuine();
    const int mode = size == 0 ? 0 : data[0] % 4;
    if (size != 0) {
        ++data;
        --size;
    }
    if (mode <= 1) {
        std::string req = g.req, rsp = g.rsp;
        std::string& target = mode == 0 ? rsp : req;
        for (size_t off = 0; off + 6 <= size; off += 6) mutate(target, data + off);
        if (check_problems(rsp, req) == 0) {
            if (req != g.req) fail("the checker passed a changed request");
            check_equivalent(rsp);
        }
        if (mode == 1) check_readback(req);
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (mode == 2) {
        if (check_problems(text, g.req) == 0) check_equivalent(text);
    } else {
        if (check_problems(g.rsp, text) == 0 && text != g.req) {
            fail("the checker passed a changed request");
        }
        check_readback(text);
    }
    return 0;
}

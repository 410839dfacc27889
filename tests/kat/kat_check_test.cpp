// The strict response checker on genuine files from the real program and on
// damaged copies of them: one row per kind of damage, each reported with
// its line and column; the request-file comparison; and the comparison with
// the regenerated output.
#include "kat/kat_check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kat_test_util.h"
#include "testutil/test_files.h"

namespace fs = std::filesystem;

namespace {

using kat_test::stream_with;

using test_files::read_file;

// The files of one run of the real program, made once for all tests.
class KatCheck : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        const fs::path dir =
            fs::temp_directory_path() / ("ostrel_kat_check_" + std::to_string(getpid()));
        fs::create_directories(dir);
        const std::string cmd = "'" KAT_PROGRAM "' '" + dir.string() + "' > /dev/null";
        const int rc = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
        rsp = new std::string(read_file(dir / "PQCsignKAT_32769.rsp"));
        req = new std::string(read_file(dir / "PQCsignKAT_32769.req"));
        fs::remove_all(dir);
    }
    static void TearDownTestSuite() {
        delete rsp;
        delete req;
    }
    static std::string* rsp;
    static std::string* req;

    // The first n records, with the header when it is a response file.
    static std::string head(const std::string& text, size_t header_lines, size_t n) {
        size_t pos = 0;
        for (size_t l = 0; l < header_lines + 9 * n && pos != std::string::npos; l++) {
            pos = text.find('\n', pos);
            if (pos != std::string::npos) pos++;
        }
        return text.substr(0, pos);
    }
};
std::string* KatCheck::rsp = nullptr;
std::string* KatCheck::req = nullptr;

ostrel::kat_check_report check(const std::string& rsp_text, const std::string* req_text = nullptr,
                               bool regenerate = false, unsigned long records = 0) {
    ostrel::kat_check_report report{};
    FILE* rsp = stream_with(rsp_text);
    FILE* req = req_text ? stream_with(*req_text) : nullptr;
    EXPECT_NE(rsp, nullptr);
    if (rsp == nullptr) return report;
    testing::internal::CaptureStdout();  // key generation's banner
    ostrel::kat_check(report,
                      ostrel::kat_check_input{rsp, "x.rsp", req, "x.req", records, regenerate});
    testing::internal::GetCapturedStdout();
    std::fclose(rsp);
    if (req != nullptr) std::fclose(req);
    return report;
}

std::string describe(const ostrel::kat_check_report& r) {
    std::string s;
    for (const auto& p : r.problems) {
        s += p.file + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": " +
             p.message + "\n";
    }
    return s;
}

// text with line (1-based) replaced by the result of f on it.
template <class F>
std::string edit_line(const std::string& text, size_t line, F f) {
    size_t begin = 0;
    for (size_t l = 1; l < line; l++) begin = text.find('\n', begin) + 1;
    const size_t end = text.find('\n', begin);
    return text.substr(0, begin) + f(text.substr(begin, end - begin)) + text.substr(end);
}

// The hex digit at column col (1-based) of a line replaced by another.
std::string flip_digit(std::string line, size_t col) {
    char& d = line[col - 1];
    d = d == '0' ? '1' : '0';
    return line;
}

TEST_F(KatCheck, GenuineFilesPass) {
    const auto full = check(*rsp, req, true);
    EXPECT_EQ(describe(full), "");
    EXPECT_EQ(full.records, 100u);
    // Without the regenerated comparison any number of records is fine.
    const auto two = check(head(*rsp, 2, 2));
    EXPECT_EQ(describe(two), "");
    EXPECT_EQ(two.records, 2u);
}

// The first two records, damaged in one way per row. In this excerpt the
// header is lines 1-2, record 0 lines 3-11 (count, seed, mlen, msg, pk, sk,
// smlen, sm, empty) and record 1 lines 12-20; record 0 has 33 message
// bytes, so msg has 66 digits and sm 32916.
TEST_F(KatCheck, DamagedFilesAreReportedWithLineAndColumn) {
    const std::string good = head(*rsp, 2, 2);
    const std::string record2 = head(*rsp, 2, 3).substr(head(*rsp, 2, 2).size());
    const std::string record3 = head(*rsp, 2, 4).substr(head(*rsp, 2, 3).size());
    const auto line = [&](size_t n, auto f) { return edit_line(good, n, f); };
    const struct {
        const char* name;
        std::string text;
        std::string first;  // the first problem, as printed
        size_t problems;
    } cases[] = {
        {"wrong header", line(1, [](std::string) { return std::string("# Ostrel-512"); }),
         "x.rsp:1:10: header: expected '# Ostrel-1024', found '5'\n", 1},
        {"header without its empty line", good.substr(0, 14) + good.substr(15),
         "x.rsp:2:1: header: expected an empty line, found 'c'\n", 1},
        {"empty file", "", "x.rsp:1:1: header: file ends here, expected '# Ostrel-1024'\n", 2},
        {"misspelt field name", line(6, [](std::string l) { return l.replace(2, 1, "q"); }),
         "x.rsp:6:3: field 'msg': expected 'msg = ', found 'q'\n", 1},
        {"fields out of order",
         line(7,
              [&](std::string) {
                  return good.substr(good.find("sk = "),
                                     good.find('\n', good.find("sk = ")) - good.find("sk = "));
              }),
         "x.rsp:7:1: field 'pk': expected 'pk = ', found 's'\n", 1},
        {"value one digit short", line(6, [](std::string l) { return l.substr(0, l.size() - 1); }),
         "x.rsp:6:72: field 'msg': expected 66 hex digits, found 65\n", 1},
        {"value one byte long", line(6, [](std::string l) { return l + "00"; }),
         "x.rsp:6:73: field 'msg': more than 66 hex digits\n", 1},
        {"lower-case digit", line(7, [](std::string l) { return l.replace(5, 2, "0a"); }),
         "x.rsp:7:7: field 'pk': lower-case hex digit 'a'\n", 1},
        {"non-hex digit", line(10, [](std::string l) { return l.replace(100, 1, "X"); }),
         "x.rsp:10:101: field 'sm': 'X' is not a hex digit\n", 1},
        {"smlen is not mlen + 16425",
         edit_line(line(9, [](std::string) { return std::string("smlen = 16459"); }), 10,
                   [](std::string l) { return l + "00"; }),
         "x.rsp:9:9: smlen 16459 is not mlen + 16425 = 16458\n", 1},
        {"record missing, once for all records after it", head(*rsp, 2, 1) + record2 + record3,
         "x.rsp:12:9: count 2, expected 1\n", 1},
        {"one count changed, once",
         edit_line(head(*rsp, 2, 3), 12, [](std::string) { return std::string("count = 7"); }),
         "x.rsp:12:9: count 7, expected 1\n", 1},
        {"records merged, no empty line",
         head(*rsp, 2, 1).substr(0, head(*rsp, 2, 1).size() - 1) +
             good.substr(head(*rsp, 2, 1).size()),
         "x.rsp:11:1: field 'end of record': expected an empty line, found 'c'\n", 1},
        {"junk between records", head(*rsp, 2, 1) + "junk\n" + good.substr(head(*rsp, 2, 1).size()),
         "x.rsp:12:1: expected 'count = ', found 'j'\n", 1},
        {"truncated inside a value", good.substr(0, good.size() - 1000),
         "x.rsp:19:31990: field 'sm': file ends after 31984 of 32982 hex digits\n", 1},
        {"truncated before the last empty line", good.substr(0, good.size() - 1),
         "x.rsp:20:1: field 'end of record': file ends here, expected an empty line\n", 1},
        {"CRLF line ends", line(3, [](std::string l) { return l + "\r"; }),
         "x.rsp:3:10: field 'count': expected end of line, found byte 0x0D\n", 1},
        {"salt byte changed", line(10, [](std::string l) { return flip_digit(l, 6); }),
         "x.rsp:10:1: the signed message does not open with the record's public key\n", 1},
        // The key check refuses a changed pk before opening could fail. A
        // large change moves every rounded coefficient, so the first double
        // that differs from the transform of the rounded integers is the
        // first; a change of the lowest digit of coefficient 5 (byte 41)
        // moves only that one.
        {"public key byte changed", line(7, [](std::string l) { return flip_digit(l, 100); }),
         "x.rsp:7:8: pk is not in its one encoding: coefficient 0 of h is not the transform "
         "of integer coefficients\n",
         1},
        {"lowest digit of a public key coefficient",
         line(7, [](std::string l) { return flip_digit(l, 5 + 1 + 2 * 41 + 1); }),
         "x.rsp:7:88: pk is not in its one encoding: coefficient 5 of h is not the transform "
         "of integer coefficients\n",
         1},
        {"msg differs from the signed message",
         line(6, [](std::string l) { return flip_digit(l, 7); }),
         "x.rsp:10:1: the signed message opens to a message other than 'msg'\n", 1},
    };
    for (const auto& c : cases) {
        const auto r = check(c.text);
        const std::string all = describe(r);
        EXPECT_EQ(all.substr(0, all.find('\n') + 1), c.first) << c.name << "\n" << all;
        EXPECT_EQ(r.problems.size(), c.problems) << c.name << "\n" << all;
    }
}

TEST_F(KatCheck, ComparesWithTheRequestFile) {
    const std::string rsp2 = head(*rsp, 2, 2);
    const std::string req2 = head(*req, 0, 2);
    EXPECT_EQ(describe(check(rsp2, &req2)), "");

    const struct {
        const char* name;
        std::string req;
        std::string problems;
    } cases[] = {
        {"seed differs", edit_line(req2, 11, [](std::string l) { return flip_digit(l, 8); }),
         "x.rsp:13:8: differs from record 1 of x.req (line 10) in field 'seed' at byte 0: 64, "
         "expected 04\n"},
        {"one request record more", head(*req, 0, 3),
         "x.rsp:0:0: 2 records answer the 3 records of x.req\n"},
        {"damaged request record",
         edit_line(req2, 5, [](std::string) { return std::string("pk = "); }),
         "x.req:5:5: field 'pk': expected 'pk =', found byte 0x20\n"},
        // The damaged record's mlen was once kept without its msg, and the
        // comparison read msg past its end.
        {"damaged request mlen line", edit_line(req2, 3, [](std::string l) { return l + "x"; }),
         "x.req:3:10: field 'mlen': expected end of line, found 'x'\n"
         "x.rsp:5:8: differs from record 0 of x.req (line 1) in field 'mlen': 33, expected 0\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(check(rsp2, &c.req)), c.problems) << c.name;
    }
}

// The regenerated comparison names the first differing record, field and
// byte, also where every other check passes: a raw signature's doubles can
// change within the rounding tolerance of verification, so only the
// comparison catches the lowest digit of an s1 coefficient. A changed
// secret-key digit is caught without it (the key is not in its one
// encoding), and a change to the second signature half by opening.
TEST_F(KatCheck, ComparesWithTheRegeneratedOutput) {
    // Record 5 starts at line 3 + 45: its sk line is 53, its sm line 55;
    // its mlen is 198, so s1 starts at byte 40 + 198 + 1 = 239 of sm.
    const struct {
        const char* name;
        size_t line, column;
        std::string message_starts;
    } cases[] = {
        {"lowest digit of s1's first coefficient", 55, 5 + 2 * 239 + 1,
         "differs from this implementation's output in field 'sm' at byte 239: "},
    };
    for (const auto& c : cases) {
        // The second digit of the byte at c.column.
        const std::string damaged =
            edit_line(*rsp, c.line, [&](std::string l) { return flip_digit(l, c.column + 1); });
        EXPECT_EQ(describe(check(damaged)), "") << c.name;
        const auto r = check(damaged, nullptr, true);
        ASSERT_EQ(r.problems.size(), 1u) << c.name << "\n" << describe(r);
        EXPECT_EQ(r.problems[0].line, c.line) << c.name;
        EXPECT_EQ(r.problems[0].column, c.column) << c.name;
        EXPECT_EQ(r.problems[0].message.rfind(c.message_starts, 0), 0u)
            << c.name << ": " << r.problems[0].message;
    }

    const std::string sk_damaged =
        edit_line(*rsp, 53, [&](std::string l) { return flip_digit(l, 5 + 2 * 100 + 1); });
    const std::string sk_problem =
        "x.rsp:53:200: sk is not in its one encoding: coefficient 12 of f is not the transform "
        "of integer coefficients\n";
    EXPECT_EQ(describe(check(sk_damaged)), sk_problem);
    EXPECT_EQ(describe(check(sk_damaged, nullptr, true)), sk_problem);

    const std::string s2_damaged =
        edit_line(*rsp, 55, [&](std::string l) { return flip_digit(l, 5 + 2 * 16622 + 1); });
    EXPECT_EQ(describe(check(s2_damaged)),
              "x.rsp:55:1: the signed message does not open with the record's public key\n");

    EXPECT_EQ(describe(check(head(*rsp, 2, 3), nullptr, true)),
              "x.rsp:0:0: 3 records, this implementation writes 100\n");
}

// A file cut at a record boundary is complete in its syntax; only the count
// of records shows the loss.
TEST_F(KatCheck, CountsTheRecordsWhenAsked) {
    EXPECT_EQ(describe(check(*rsp, nullptr, false, 100)), "");
    EXPECT_EQ(describe(check(head(*rsp, 2, 99), nullptr, false, 100)),
              "x.rsp:0:0: 99 records, expected 100\n");
    // The regenerated comparison does not report the same loss twice.
    EXPECT_EQ(describe(check(head(*rsp, 2, 99), nullptr, true, 100)),
              "x.rsp:0:0: 99 records, expected 100\n");
}

}  // namespace

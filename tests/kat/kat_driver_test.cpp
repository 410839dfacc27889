// The test-vector driver: the request file of a full run, the response pass
// on hand-made request files (normal records and every way a record can be
// unusable), and repeat runs of the program in fresh directories.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kat/kat.h"
#include "kat_test_util.h"
#include "testutil/test_files.h"

namespace fs = std::filesystem;

namespace {

using kat_test::contents_of;
using kat_test::stream_with;

// The driver picks its file names itself, so these two must match them; the tests read, remove or
// block exactly these paths.
const char* const kReq = "PQCsignKAT_32769.req";
const char* const kRsp = "PQCsignKAT_32769.rsp";

using test_files::read_file;

// Splits at line feeds and drops them. Empty lines stay as empty strings, but a final line feed
// adds no extra element: "a\n\n" gives "a" and "". The nine-lines-per-record arithmetic below
// depends on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A scratch directory of this test's own.
struct temp_dir : test_files::temp_dir {
    temp_dir() : test_files::temp_dir("ostrel_kat_test_") {}
};

// Runs kat_run() on the given directory; out receives standard output, err
// standard error.
int kat_run_in(const fs::path& dir, std::string& out, std::string* err = nullptr) {
    // Both captures must be ended before the next call, since gtest allows one active capture per
    // stream. That is why standard error is fetched below even when the caller passes no err.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = ostrel::kat_run(dir.c_str());
    out = testing::internal::GetCapturedStdout();
    const std::string e = testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = e;
    return status;
}

class KatDriver : public testing::Test {
  protected:
    // Records of the response pass are completed by the round trip, which
    // needs the run's key pair.
    static void SetUpTestSuite() { ASSERT_EQ(ostrel::kat_keypair_step(), 0); }
};

TEST_F(KatDriver, RequestFileHoldsTheDrbgRecords) {
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string out;
    ASSERT_EQ(kat_run_in(dir.path, out), 0);
    // rfind with position 0 can match only at the very start, so this is a "starts with" check;
    // the same idiom is used throughout the tests.
    EXPECT_EQ(out.rfind("Way of using keypairs: fixed\n", 0), 0u) << out.substr(0, 80);

    const std::string req = read_file(dir.path / kReq);
    // Fixed text for the whole first record and the start of the second. Seeing the second seed as
    // well shows that the generator advances between records, not just that it starts correctly.
    const std::string first =
        "count = 0\n"
        "seed = 061550234D158C5EC95595FE04EF7A25767F2E24CC2BC479D09D86DC9ABCFDE7056A8C266F9EF97ED0"
        "8541DBD2E1FFA1\n"
        "mlen = 33\n"
        "msg = D81C4D8D734FCBFBEADE3D3F8A039FAA2A2C9957E835AD55B22E75BF57BB556AC8\n"
        "pk =\nsk =\nsmlen =\nsm =\n\n"
        "count = 1\n"
        "seed = 64335BF29E5DE62842C941766BA129B0643B5E7121CA26CFC190EC7DC3543830557FDD5C03CF123A45"
        "6D48EFEA43C868\n"
        "mlen = 66\n";
    EXPECT_EQ(req.substr(0, first.size()), first);

    // 100 records of nine lines with the lengths 33, 66, ..., 3300.
    const auto rq = lines_of(req);
    // Has to be an ASSERT: the loop indexes through a raw pointer up to 9 * 99 + 8 = 899 without a
    // bounds check.
    ASSERT_EQ(rq.size(), 900u);
    for (int i = 0; i < 100; i++) {
        const size_t mlen = 33 * static_cast<size_t>(i + 1);
        // r[0] to r[3] are count, seed, mlen and msg, r[4] to r[7] the unfilled placeholders, and
        // r[8] the empty line that ends the record.
        const std::string* r = &rq[9 * static_cast<size_t>(i)];
        EXPECT_EQ(r[0], "count = " + std::to_string(i));
        // "seed = " takes 7 characters, followed by 96 hex digits for 48 bytes.
        EXPECT_EQ(r[1].size(), 7u + 96u) << "record " << i;
        EXPECT_EQ(r[2], "mlen = " + std::to_string(mlen));
        // "msg = " takes 6 characters and each byte two digits: record 0 has 6 + 66 = 72
        // characters, record 99 has 6 + 6600 = 6606.
        EXPECT_EQ(r[3].size(), 6u + 2 * mlen) << "record " << i;
        // The search starts behind the prefix; npos means that nothing but upper-case hex digits
        // follows.
        EXPECT_EQ(r[3].find_first_not_of("0123456789ABCDEF", 6), std::string::npos);
        // Joining the five lines checks them at once. The last one must be empty, as it may add
        // nothing to the expected text.
        EXPECT_EQ(r[4] + r[5] + r[6] + r[7] + r[8], "pk =sk =smlen =sm =") << "record " << i;
    }

    // The response repeats each record's first four lines, in order, and
    // standard output has one progress block per record.
    const auto rs = lines_of(read_file(dir.path / kRsp));
    ASSERT_GE(rs.size(), 2u);
    EXPECT_EQ(rs[0], "# Ostrel-1024");
    EXPECT_EQ(rs[1], "");
    std::vector<std::string> echoed;
    for (const auto& l : rs) {
        // Because the match is anchored at the start of the line, "smlen = " is not mistaken for
        // "mlen = ".
        if (l.rfind("count = ", 0) == 0 || l.rfind("seed = ", 0) == 0 ||
            l.rfind("mlen = ", 0) == 0 || l.rfind("msg = ", 0) == 0) {
            echoed.push_back(l);
        }
    }
    // Four lines for each of 100 records. The comparison below indexes up to 399, so a wrong count
    // must end the test here.
    ASSERT_EQ(echoed.size(), 400u);
    size_t pos = 0;
    for (int i = 0; i < 100; i++) {
        for (size_t k = 0; k < 4; k++) {
            // The strides differ: echoed has 4 lines per record, the request 9. For record 2,
            // echoed[8] to echoed[11] are compared with rq[18] to rq[21].
            EXPECT_EQ(echoed[4 * static_cast<size_t>(i) + k], rq[9 * static_cast<size_t>(i) + k]);
        }
        // Each search starts at the previous match, so the blocks must appear in order. The
        // closing line feed keeps record 1 from matching "count= 10". After a miss pos is npos, so
        // every later record is reported as well.
        pos = out.find("\n count= " + std::to_string(i) + "\n", pos);
        EXPECT_NE(pos, std::string::npos) << "progress line of record " << i;
    }
}

// A file name that is taken by a directory cannot be opened for writing;
// the message names the file and the reason, on standard error, and the
// start-up line is all that reaches standard output.
TEST_F(KatDriver, UnwritableFilesStopWithStatusMinusOne) {
    // Each name is blocked in a fresh directory, so the second case reaches the response file with
    // nothing left over from the first.
    for (const char* blocked : {kReq, kRsp}) {
        temp_dir dir;
        ASSERT_FALSE(dir.path.empty());
        fs::create_directory(dir.path / blocked);
        std::string out, err;
        EXPECT_EQ(kat_run_in(dir.path, out, &err), -1) << blocked;
        EXPECT_EQ(out, "Way of using keypairs: fixed\n");
        EXPECT_EQ(err, "Couldn't open <" + (dir.path / blocked).string() +
                           "> for write: " + std::strerror(EISDIR) + "\n");
    }
}

// Keeps the lines the driver itself writes; the key and signed-message lines
// belong to the round trip.
std::string echo_part(const std::string& response) {
    std::string kept;
    for (const auto& l : lines_of(response)) {
        // The prefixes include the blank after "=", so only filled-in lines are dropped. A
        // placeholder left as "pk =" is kept and makes the comparison fail.
        if (l.rfind("pk = ", 0) == 0 || l.rfind("sk = ", 0) == 0 || l.rfind("smlen = ", 0) == 0 ||
            l.rfind("sm = ", 0) == 0 || l.empty()) {
            continue;
        }
        kept += l + "\n";
    }
    return kept;
}

struct pass_result {
    // Stays 0 if a stream could not be opened; the failed EXPECT_NE has then already marked the
    // test as failed.
    int status;
    std::string out, err, response;
};

pass_result response_pass(const std::string& request_text, int records) {
    pass_result r{};
    FILE* request = stream_with(request_text);
    FILE* response = std::tmpfile();
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one. The null check below does the early return instead.
    EXPECT_NE(request, nullptr);
    EXPECT_NE(response, nullptr);
    if (request == nullptr || response == nullptr) return r;
    ostrel::kat_file rsp{response, "rsp.txt", 0, false};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The request is already an open stream; "req.txt" is the name that the expected messages show
    // as <req.txt>.
    r.status = ostrel::kat_response_pass(rsp, request, "req.txt", records);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    // Must be read before fclose(), which deletes a tmpfile().
    r.response = contents_of(response);
    std::fclose(request);
    std::fclose(response);
    return r;
}

const std::string H = "# Ostrel-1024\n";
// 94 + 2 = 96 digits, the exact length the parser demands; the seed cases below add or remove one
// digit.
const std::string SEED = std::string(94, '0') + "01";
std::string record(const std::string& count, const std::string& mlen, const std::string& msg) {
    return "count = " + count + "\nseed = " + SEED + "\nmlen = " + mlen + "\nmsg = " + msg +
           "\npk =\nsk =\nsmlen =\nsm =\n\n";
}
// Must stand after SEED: record() reads it, and these globals are initialised in the order of
// their definition.
const std::string R0 = record("0", "2", "ABCD");
const std::string R1 = record("1", "1", "7F");
// The first four lines of R0, which the response has to repeat unchanged.
const std::string ECHO0 = "count = 0\nseed = " + SEED + "\nmlen = 2\nmsg = ABCD\n";
const std::string ECHO1 = "count = 1\nseed = " + SEED + "\nmlen = 1\nmsg = 7F\n";

// s with its first occurrence of from replaced by to.
std::string with(std::string s, const std::string& from, const std::string& to) {
    // A pattern that is not found fails the test; otherwise a damage case would run on an
    // undamaged request.
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

TEST_F(KatDriver, ResponsePassAnswersWellFormedRequests) {
    // With zero records the header is still written. An empty message has mlen 0 but is spelled
    // "00", so the msg line is never without digits.
    const struct {
        const char* name;
        std::string request;
        int records;
        std::string out, echo;
    } cases[] = {
        {"no records", "", 0, "", H},
        {"two records", R0 + R1, 2, "\n count= 0\n\n count= 1\n", H + ECHO0 + ECHO1},
        {"empty message", record("0", "0", "00"), 1, "\n count= 0\n",
         H + "count = 0\nseed = " + SEED + "\nmlen = 0\nmsg = 00\n"},
    };
    for (const auto& c : cases) {
        const pass_result r = response_pass(c.request, c.records);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        // Checked separately because echo_part() drops empty lines and would not notice a missing
        // one after the header.
        EXPECT_EQ(r.response.rfind(H + "\n", 0), 0u) << c.name;
        EXPECT_EQ(echo_part(r.response), c.echo) << c.name;
    }
}

// One row per way a request file can differ from what the request pass
// writes. Every one stops the pass with -3 and a message naming the file,
// the line and the column; the records before the damage are answered.
TEST_F(KatDriver, ResponsePassRefusesDamagedRequests) {
    const std::string E = "ERROR: unable to read ";
    // Dropping one digit leaves 95. The line then ends after 7 + 95 = 102 characters, so the error
    // is expected at column 103.
    const std::string seed95 = "seed = " + SEED.substr(1);
    // Columns count from 1 and name the first byte that does not fit: without its mlen line, "msg"
    // still matches the "m" of "mlen = " and fails at column 2. Number-range errors point at the
    // number's first digit instead, column 8 for mlen. In the merged case R0's fields are all
    // good, yet nothing is answered, because the empty line belongs to the record and is checked
    // first.
    const struct {
        const char* name;
        std::string request;
        // The number of records the pass is told to expect, which may differ from what the request
        // holds: R0 with 2 is a truncated file, R0 + R1 with 1 has one too many.
        int records;
        int answered;  // leading good records (R0, R1)
        std::string err;
    } cases[] = {
        {"truncated at a record boundary", R0, 2, 1,
         "ERROR: <req.txt> ends after 1 records; the request pass wrote 2\n"},
        {"one record too many", R0 + R1, 1, 1,
         "ERROR: <req.txt> holds more than the 1 records the request pass wrote: line 10\n"},
        {"record missing in the middle", R0 + record("2", "1", "7F"), 2, 1,
         E + "'count' from <req.txt>: line 10, column 9: expected count 1, found 2\n"},
        {"truncated inside a value", R0.substr(0, R0.find("CD")), 1, 0,
         E + "'msg' from <req.txt>: line 4, column 9: file ends after 2 of 4 hex digits\n"},
        {"truncated before a line feed", "count = 0", 1, 0,
         E + "'count' from <req.txt>: line 1, column 10: file ends here, expected end of line\n"},
        {"seed line missing", with(R0, "seed = " + SEED + "\n", ""), 1, 0,
         E + "'seed' from <req.txt>: line 2, column 1: expected 'seed = ', found 'm'\n"},
        {"mlen line missing", with(R0, "mlen = 2\n", ""), 1, 0,
         E + "'mlen' from <req.txt>: line 3, column 2: expected 'mlen = ', found 's'\n"},
        {"msg line missing", with(R0, "msg = ABCD\n", ""), 1, 0,
         E + "'msg' from <req.txt>: line 4, column 1: expected 'msg = ', found 'p'\n"},
        {"placeholder missing", with(R0, "sk =\n", ""), 1, 0,
         E + "'sk' from <req.txt>: line 6, column 2: expected 'sk =', found 'm'\n"},
        {"records merged, no empty line", with(R0, "sm =\n\n", "sm =\n") + R1, 2, 0,
         E + "'end of record' from <req.txt>: line 9, column 1: expected an empty line, "
             "found 'c'\n"},
        {"seed one digit short", with(R0, "seed = " + SEED, seed95), 1, 0,
         E + "'seed' from <req.txt>: line 2, column 103: expected 96 hex digits, found 95\n"},
        {"seed one digit long", with(R0, "seed = " + SEED, "seed = 0" + SEED), 1, 0,
         E + "'seed' from <req.txt>: line 2, column 104: more than 96 hex digits\n"},
        {"seed empty", with(R0, "seed = " + SEED, "seed = "), 1, 0,
         E + "'seed' from <req.txt>: line 2, column 8: expected 96 hex digits, found 0\n"},
        {"msg shorter than mlen", record("0", "2", "AB"), 1, 0,
         E + "'msg' from <req.txt>: line 4, column 9: expected 4 hex digits, found 2\n"},
        {"msg longer than mlen", record("0", "2", "ABCDEF"), 1, 0,
         E + "'msg' from <req.txt>: line 4, column 11: more than 4 hex digits\n"},
        {"empty msg not written as 00", record("0", "0", ""), 1, 0,
         E + "'msg' from <req.txt>: line 4, column 7: expected '00' for an empty value\n"},
        {"non-hex digit", record("0", "2", "ABGD"), 1, 0,
         E + "'msg' from <req.txt>: line 4, column 9: 'G' is not a hex digit\n"},
        {"lower-case digit", record("0", "2", "abcd"), 1, 0,
         E + "'msg' from <req.txt>: line 4, column 7: lower-case hex digit 'a'\n"},
        {"blank inside a value", record("0", "2", "AB CD"), 1, 0,
         E + "'msg' from <req.txt>: line 4, column 9: byte 0x20 is not a hex digit\n"},
        {"count not a number", record("x", "2", "ABCD"), 1, 0,
         E + "'count' from <req.txt>: line 1, column 9: expected a decimal number, found 'x'\n"},
        {"negative mlen", record("0", "-2", "ABCD"), 1, 0,
         E + "'mlen' from <req.txt>: line 3, column 8: expected a decimal number, found '-'\n"},
        {"mlen with a leading zero", record("0", "02", "ABCD"), 1, 0,
         E + "'mlen' from <req.txt>: line 3, column 8: number with a leading zero\n"},
        {"mlen above 2^31 - 1", record("0", "2147483648", "ABCD"), 1, 0,
         E + "'mlen' from <req.txt>: line 3, column 8: number above 2147483647\n"},
        {"junk after a number", record("0", "2 ", "ABCD"), 1, 0,
         E + "'mlen' from <req.txt>: line 3, column 9: expected end of line, found byte 0x20\n"},
        {"CRLF line ends", with(R0, "count = 0\n", "count = 0\r\n"), 1, 0,
         E + "'count' from <req.txt>: line 1, column 10: expected end of line, found byte "
             "0x0D\n"},
    };
    for (const auto& c : cases) {
        const pass_result r = response_pass(c.request, c.records);
        EXPECT_EQ(r.status, -3) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // The expected text starts with the header even when no record is answered, since it is
        // written before the first record is found to be bad.
        std::string out, echo = H;
        for (int i = 0; i < c.answered; i++) {
            out += "\n count= " + std::to_string(i) + "\n";
            echo += i == 0 ? ECHO0 : ECHO1;
        }
        EXPECT_EQ(r.out, out) << c.name;
        EXPECT_EQ(echo_part(r.response), echo) << c.name;
    }
}

// The child of UnallocatableRecordStopsCleanly: 0 when the pass stops with
// -3 and only the header in the response.
int unallocatable_child(const std::string& request) {
    // Both streams are opened before the limit is set, so the cap bears on the pass and not on
    // this preparation.
    FILE* req = stream_with(request);
    FILE* rsp = std::tmpfile();
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The first field of statm is the total size of the process in pages. Zero stands for
        // "unknown" and leads to status 2 below.
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    rlimit lim{};
    // The cap is the present size plus 256 MiB: at 10000 pages of 4096 bytes it is 40960000 +
    // 268435456 = 309395456 bytes. That leaves room for ordinary work but not for a message of
    // 2000000000 bytes. Lowering the hard limit too cannot be undone by an ordinary process, so
    // this may only run in a child.
    lim.rlim_cur = lim.rlim_max =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
        (rlim_t{256} << 20);
    // setrlimit() comes last, so it is reached only when everything else is ready. Status 2 tells
    // a failed preparation from a wrong result, which is 1.
    if (req == nullptr || rsp == nullptr || pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) return 2;
    ostrel::kat_file out{rsp, "rsp.txt", 0, false};
    const int status = ostrel::kat_response_pass(out, req, "req.txt", 1);
    return status == -3 && contents_of(rsp) == H + "\n" ? 0 : 1;
}

// With the address space capped, a length that fits the parser still
// cannot be given its buffers: the pass must stop with its message, not
// crash.
TEST_F(KatDriver, UnallocatableRecordStopsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
    // GCC's macro is tested here and Clang's __has_feature below; that check is nested because a
    // preprocessor without __has_feature could not parse it in the same condition.
    GTEST_SKIP() << "the sanitizer's allocator reserves the address space itself";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator reserves the address space itself";
#endif
#endif
    // 2000000000 is below the parser's limit of 2147483647, so the number itself is accepted. The
    // msg value can stay at "00": the allocation is expected to fail before its length matters.
    const std::string request = record("0", "2000000000", "00");
    // The statement runs in a child process, which keeps the address-space limit away from the
    // other tests. _exit() hands over the status without running exit handlers, and the pattern is
    // matched against the child's standard error.
    EXPECT_EXIT(_exit(unallocatable_child(request)), testing::ExitedWithCode(0),
                "ERROR: unable to allocate the buffers for 'mlen' <2000000000>");
}

#ifdef KAT_PROGRAM
// Separate processes, so every generator starts from its initial state.
TEST(KatProgram, RepeatRunsGiveIdenticalFiles) {
    temp_dir a, b;
    ASSERT_FALSE(a.path.empty());
    ASSERT_FALSE(b.path.empty());
    auto run = [](const fs::path& dir) {
        // The program writes to its working directory, hence the cd. KAT_PROGRAM is a string
        // literal joined in at compile time; a relative path in it would be looked up from dir.
        std::string cmd =
            "cd '" + dir.string() + "' && '" KAT_PROGRAM "' > stdout.txt 2> stderr.txt";
        int rc = std::system(cmd.c_str());
        // system() returns a wait status, not an exit code. -1000 lies outside 0 to 255, so a
        // shell that did not exit normally cannot pass for any expected code.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1000;
    };
    ASSERT_EQ(run(a.path), 0);
    const std::string req = read_file(a.path / kReq), rsp = read_file(a.path / kRsp);
    const std::string out = read_file(a.path / "stdout.txt");
    // Keeps two empty or cut-off files from counting as identical. The messages alone need 2 * 33
    // * (1 + ... + 100) = 333300 digits, and the response repeats them.
    ASSERT_GT(req.size(), 300000u);
    ASSERT_GT(rsp.size(), 300000u);

    EXPECT_EQ(read_file(a.path / "stderr.txt"), "");

    ASSERT_EQ(run(b.path), 0);
    // Compared inside EXPECT_TRUE, so a mismatch does not print hundreds of thousands of
    // characters.
    EXPECT_TRUE(read_file(b.path / kReq) == req);
    EXPECT_TRUE(read_file(b.path / kRsp) == rsp);
    EXPECT_EQ(read_file(b.path / "stdout.txt"), out);

    ASSERT_EQ(run(a.path), 0);  // overwrites the files of the first run
    EXPECT_TRUE(read_file(a.path / kReq) == req);
    EXPECT_TRUE(read_file(a.path / kRsp) == rsp);

    // The exit code is the low byte of the returned status.
    fs::remove(b.path / kRsp);
    // The name has to be freed first, as a directory cannot be created over the existing file. The
    // response can then not be opened, and -1 becomes 255.
    fs::create_directory(b.path / kRsp);
    EXPECT_EQ(run(b.path), 255);
}
#endif

}  // namespace

// The test-vector driver: the request file of a full run, the response pass
// on hand-made request files (normal records and every way a record can be
// unusable), and repeat runs of the program in fresh directories.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kat/kat.h"
#include "kat_test_util.h"

namespace fs = std::filesystem;

namespace {

using kat_test::contents_of;
using kat_test::stream_with;

const char* const kReq = "PQCsignKAT_32769.req";
const char* const kRsp = "PQCsignKAT_32769.rsp";

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A fresh directory under the system temporary directory, removed afterwards.
struct temp_dir {
    fs::path path;
    temp_dir() {
        std::string tmpl = (fs::temp_directory_path() / "ostrel_kat_test_XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
    }
    ~temp_dir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Runs kat_run() with the given directory as the current one.
int kat_run_in(const fs::path& dir, std::string& out) {
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    testing::internal::CaptureStdout();
    int status = ostrel::kat_run();
    out = testing::internal::GetCapturedStdout();
    fs::current_path(here);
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
    EXPECT_EQ(out.rfind("Way of using keypairs: fixed\n", 0), 0u) << out.substr(0, 80);

    const std::string req = read_file(dir.path / kReq);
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
    ASSERT_EQ(rq.size(), 900u);
    for (int i = 0; i < 100; i++) {
        const size_t mlen = 33 * static_cast<size_t>(i + 1);
        const std::string* r = &rq[9 * static_cast<size_t>(i)];
        EXPECT_EQ(r[0], "count = " + std::to_string(i));
        EXPECT_EQ(r[1].size(), 7u + 96u) << "record " << i;
        EXPECT_EQ(r[2], "mlen = " + std::to_string(mlen));
        EXPECT_EQ(r[3].size(), 6u + 2 * mlen) << "record " << i;
        EXPECT_EQ(r[3].find_first_not_of("0123456789ABCDEF", 6), std::string::npos);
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
        if (l.rfind("count = ", 0) == 0 || l.rfind("seed = ", 0) == 0 ||
            l.rfind("mlen = ", 0) == 0 || l.rfind("msg = ", 0) == 0) {
            echoed.push_back(l);
        }
    }
    ASSERT_EQ(echoed.size(), 400u);
    size_t pos = 0;
    for (int i = 0; i < 100; i++) {
        for (size_t k = 0; k < 4; k++) {
            EXPECT_EQ(echoed[4 * static_cast<size_t>(i) + k], rq[9 * static_cast<size_t>(i) + k]);
        }
        pos = out.find("\n count= " + std::to_string(i) + "\n", pos);
        EXPECT_NE(pos, std::string::npos) << "progress line of record " << i;
    }
}

// A file name that is taken by a directory cannot be opened for writing.
TEST_F(KatDriver, UnwritableFilesStopWithStatusMinusOne) {
    struct {
        const char* blocked;
        const char* message;
    } const cases[] = {
        {kReq, "Couldn't open <PQCsignKAT_32769.req> for write\n"},
        {kRsp, "Couldn't open <PQCsignKAT_32769.rsp> for write\n"},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        ASSERT_FALSE(dir.path.empty());
        fs::create_directory(dir.path / c.blocked);
        std::string out;
        EXPECT_EQ(kat_run_in(dir.path, out), -1) << c.blocked;
        EXPECT_EQ(out, std::string("Way of using keypairs: fixed\n") + c.message);
    }
}

struct response_case {
    const char* name;
    std::string request;
    int status;
    std::string out;       // standard output
    std::string response;  // the echo lines written (header included)
};

// Keeps the lines the driver itself writes; the key and signed-message lines
// belong to the round trip.
std::string echo_part(const std::string& response) {
    std::string kept;
    for (const auto& l : lines_of(response)) {
        if (l.rfind("pk = ", 0) == 0 || l.rfind("sk = ", 0) == 0 || l.rfind("smlen = ", 0) == 0 ||
            l.rfind("sm = ", 0) == 0 || l.empty()) {
            continue;
        }
        kept += l + "\n";
    }
    return kept;
}

TEST_F(KatDriver, ResponsePassOnHandMadeRequests) {
    const std::string H = "# Ostrel-1024\n";
    const std::string zero_seed = "seed = " + std::string(96, '0') + "\n";
    const std::string seed_01 = "seed = " + std::string(94, '0') + "01\n";
    const std::string good0 = "count = 0\nseed = 01\nmlen = 2\nmsg = ABCD\npk =\nsk =\n\n";
    const std::string good0_echo = "count = 0\n" + seed_01 + "mlen = 2\nmsg = ABCD\n";
    const std::string too_large =
        "ERROR: 'mlen' <%s> in <req.txt> exceeds the largest message of "
        "2147483647 bytes\n";
    auto large_msg = [&](const std::string& v) {
        std::string s = too_large;
        return s.replace(s.find("%s"), 2, v);
    };
    const response_case cases[] = {
        {"empty file", "", 0, "", H},
        {"two records", good0 + "count = 1\nseed = \nmlen = 1\nmsg = 7f\n", 0,
         "\n count= 0\n\n count= 1\n",
         H + good0_echo + "count = 1\n" + zero_seed + "mlen = 1\nmsg = 7F\n"},
        {"short message right-aligned", "count = 4\nseed = 00\nmlen = 4\nmsg = ABC\n", 0,
         "\n count= 4\n", H + "count = 4\n" + zero_seed + "mlen = 4\nmsg = 00000ABC\n"},
        {"empty message", "count = 5\nseed = 00\nmlen = 0\nmsg = \n", 0, "\n count= 5\n",
         H + "count = 5\n" + zero_seed + "mlen = 0\nmsg = 00\n"},
        {"markers alone, one line", "x count = 9 seed = 01 mlen = 1 msg = FF", 0, "\n count= 9\n",
         H + "count = 9\n" + seed_01 + "mlen = 1\nmsg = FF\n"},
        {"missing seed", good0 + "count = 7\nmlen = 3\nmsg = 00\n", -3,
         "\n count= 0\n\n count= 7\nERROR: unable to read 'seed' from <req.txt>\n",
         H + good0_echo + "count = 7\n"},
        {"missing mlen", "count = 1\nseed = 01\nmsg = AB\n", -3,
         "\n count= 1\nERROR: unable to read 'mlen' from <req.txt>\n", H + "count = 1\n" + seed_01},
        {"missing msg", "count = 2\nseed = 01\nmlen = 1\n", -3,
         "\n count= 2\nERROR: unable to read 'msg' from <req.txt>\n",
         H + "count = 2\n" + seed_01 + "mlen = 1\n"},
        {"count not a number", good0 + "count = x\nseed = 00\n", -3, "\n count= 0\n",
         H + good0_echo},
        {"mlen not a number", "count = 3\nseed = 01\nmlen = abc\nmsg = 00\n", -3, "\n count= 3\n",
         H + "count = 3\n" + seed_01},
        {"mlen just above 32 bits signed", "count = 6\nseed = 01\nmlen = 2147483648\nmsg = 00\n",
         -3, "\n count= 6\n" + large_msg("2147483648"),
         H + "count = 6\n" + seed_01 + "mlen = 2147483648\n"},
        {"mlen where mlen + signature wraps",
         "count = 6\nseed = 01\nmlen = 18446744073709551615\nmsg = 00\n", -3,
         "\n count= 6\n" + large_msg("18446744073709551615"),
         H + "count = 6\n" + seed_01 + "mlen = 18446744073709551615\n"},
        {"negative mlen", "count = 6\nseed = 01\nmlen = -16425\nmsg = 00\n", -3,
         "\n count= 6\n" + large_msg("18446744073709535191"),
         H + "count = 6\n" + seed_01 + "mlen = 18446744073709535191\n"},
    };
    for (const auto& c : cases) {
        FILE* request = stream_with(c.request);
        FILE* response = std::tmpfile();
        ASSERT_NE(request, nullptr);
        ASSERT_NE(response, nullptr);
        testing::internal::CaptureStdout();
        int status = ostrel::kat_response_pass(request, "req.txt", response);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
        const std::string written = contents_of(response);
        EXPECT_EQ(written.rfind(H + "\n", 0), 0u) << c.name;
        EXPECT_EQ(echo_part(written), c.response) << c.name;
        std::fclose(request);
        std::fclose(response);
    }
}

// With the address space capped, a length that fits the hex reader still
// cannot be given its buffers: the pass must stop with its message, not
// crash, and the record's first three lines must be in the response.
TEST_F(KatDriver, UnallocatableRecordStopsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator reserves the address space itself";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator reserves the address space itself";
#endif
#endif
    const std::string request = "count = 8\nseed = 01\nmlen = 2000000000\nmsg = 00\n";
    const std::string want =
        "# Ostrel-1024\n\ncount = 8\nseed = " + std::string(94, '0') + "01\nmlen = 2000000000\n";
    EXPECT_EXIT(
        {
            FILE* req = stream_with(request);
            FILE* rsp = std::tmpfile();
            long pages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
                std::fclose(statm);
            }
            rlimit lim{};
            lim.rlim_cur = lim.rlim_max =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                (rlim_t{256} << 20);
            if (req == nullptr || rsp == nullptr || pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0)
                _exit(2);
            dup2(2, 1);  // the message goes where the death test can see it
            int status = ostrel::kat_response_pass(req, "req.txt", rsp);
            _exit(status == -3 && contents_of(rsp) == want ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "ERROR: unable to allocate the buffers for 'mlen' <2000000000>");
}

#ifdef KAT_PROGRAM
// Separate processes, so every generator starts from its initial state.
TEST(KatProgram, RepeatRunsGiveIdenticalFiles) {
    temp_dir a, b;
    ASSERT_FALSE(a.path.empty());
    ASSERT_FALSE(b.path.empty());
    auto run = [](const fs::path& dir) {
        std::string cmd = "cd '" + dir.string() + "' && '" KAT_PROGRAM "' > stdout.txt";
        int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1000;
    };
    ASSERT_EQ(run(a.path), 0);
    const std::string req = read_file(a.path / kReq), rsp = read_file(a.path / kRsp);
    const std::string out = read_file(a.path / "stdout.txt");
    ASSERT_GT(req.size(), 300000u);
    ASSERT_GT(rsp.size(), 300000u);

    ASSERT_EQ(run(b.path), 0);
    EXPECT_TRUE(read_file(b.path / kReq) == req);
    EXPECT_TRUE(read_file(b.path / kRsp) == rsp);
    EXPECT_EQ(read_file(b.path / "stdout.txt"), out);

    ASSERT_EQ(run(a.path), 0);  // overwrites the files of the first run
    EXPECT_TRUE(read_file(a.path / kReq) == req);
    EXPECT_TRUE(read_file(a.path / kRsp) == rsp);

    // The exit code is the low byte of the returned status.
    fs::remove(b.path / kRsp);
    fs::create_directory(b.path / kRsp);
    EXPECT_EQ(run(b.path), 255);
}
#endif

}  // namespace

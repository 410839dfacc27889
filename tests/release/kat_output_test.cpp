// Runs the KAT program as a user would (fresh directory, no arguments) and
// checks its output: the record structure of both files and the SHA-256
// digests committed in kat_digests.txt, which guard every output bit against
// unnoticed change (and so also prove that every run writes the same files).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/test_files.h"

namespace fs = std::filesystem;

namespace {

struct run_result {
    int status = -1;
    std::string out;  // standard output
    std::string req;
    std::string rsp;
};

using test_files::read_file;

// env is prepended to the command line (e.g. a glibc tunable).
run_result run_kat(const std::string& tag, const std::string& env = "") {
    run_result r;
    fs::path dir =
        fs::temp_directory_path() / ("ostrel_kat_" + tag + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string cmd = "cd '" + dir.string() + "' && " + env + " '" KAT_PROGRAM "' > stdout.txt";
    int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(dir / "stdout.txt");
    r.req = read_file(dir / "PQCsignKAT_32769.req");
    r.rsp = read_file(dir / "PQCsignKAT_32769.rsp");
    fs::remove_all(dir);
    return r;
}

std::string sha256_hex(const std::string& data) {
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < len; i++) {
        hex += digits[md[i] >> 4];
        hex += digits[md[i] & 15];
    }
    return hex;
}

std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "name = value" -> value; fails the test if the line has another label.
std::string value_of(const std::string& line, const std::string& label) {
    const std::string prefix = label + " = ";
    EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0)
        << "expected '" << prefix << "' in: " << line.substr(0, 40);
    return line.size() >= prefix.size() ? line.substr(prefix.size()) : std::string();
}

class KatOutput : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { first = new run_result(run_kat("a")); }
    static void TearDownTestSuite() { delete first; }
    static run_result* first;
};
run_result* KatOutput::first = nullptr;

TEST_F(KatOutput, ExitsCleanlyWithExpectedProgressLines) {
    ASSERT_EQ(first->status, 0);
    std::string expected =
        "Way of using keypairs: fixed\nHello world, signature is my Ostrel- 1024\n";
    for (int i = 0; i < 100; i++) {
        expected += "\n count= " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(first->out, expected);
}

TEST_F(KatOutput, ResponseRecordsCarryKeysAndSignedMessages) {
    const auto lines = split_lines(first->rsp);
    ASSERT_EQ(lines.size(), 2u + 100u * 9u);
    EXPECT_EQ(lines[0], "# Ostrel-1024");
    EXPECT_EQ(lines[1], "");
    const auto req_lines = split_lines(first->req);
    ASSERT_EQ(req_lines.size(), 100u * 9u);

    std::string pk0, sk0;
    for (int r = 0; r < 100; r++) {
        SCOPED_TRACE("record " + std::to_string(r));
        const size_t at = 2 + 9 * static_cast<size_t>(r);
        const size_t rq = 9 * static_cast<size_t>(r);
        EXPECT_EQ(value_of(lines[at], "count"), std::to_string(r));
        // count, seed, mlen and msg are echoed from the request file.
        for (size_t k = 0; k < 4; k++) {
            EXPECT_EQ(lines[at + k], req_lines[rq + k]);
        }
        const unsigned long long mlen = std::stoull(value_of(lines[at + 2], "mlen"));
        EXPECT_EQ(mlen, 33ull * (r + 1));
        const std::string msg = value_of(lines[at + 3], "msg");
        const std::string pk = value_of(lines[at + 4], "pk");
        const std::string sk = value_of(lines[at + 5], "sk");
        EXPECT_EQ(pk.size(), 2u * 8193u);
        EXPECT_EQ(sk.size(), 2u * 32769u);
        EXPECT_EQ(pk.substr(0, 2), "09");
        EXPECT_EQ(sk.substr(0, 2), "59");
        if (r == 0) {
            pk0 = pk;
            sk0 = sk;
        } else {
            EXPECT_TRUE(pk == pk0);
            EXPECT_TRUE(sk == sk0);
        }
        const unsigned long long smlen = std::stoull(value_of(lines[at + 6], "smlen"));
        EXPECT_EQ(smlen, mlen + 16425);
        const std::string sm = value_of(lines[at + 7], "sm");
        ASSERT_EQ(sm.size(), 2 * smlen);
        EXPECT_EQ(sm.substr(80, 2 * mlen), msg);       // after the 40 salt bytes
        EXPECT_EQ(sm.substr(80 + 2 * mlen, 2), "29");  // separator
        EXPECT_EQ(lines[at + 8], "");
    }
}

std::map<std::string, std::string> committed_digests() {
    std::map<std::string, std::string> expected;
    std::ifstream in(KAT_DIGESTS);
    EXPECT_TRUE(in.good()) << KAT_DIGESTS;
    for (std::string digest, name; in >> digest >> name;) {
        expected[name] = digest;
    }
    return expected;
}

TEST_F(KatOutput, MatchesCommittedDigests) {
    auto expected = committed_digests();
    EXPECT_EQ(sha256_hex(first->req), expected["PQCsignKAT_32769.req"]);
    EXPECT_EQ(sha256_hex(first->rsp), expected["PQCsignKAT_32769.rsp"]);
}

// glibc picks FMA-based variants of exp, log, sin and cos on processors that
// have FMA. Keys and signatures depend on those results, so the run is
// repeated with the generic variants forced; the files must not change.
// (Elsewhere than glibc on x86-64 the tunable is ignored and this repeats
// the plain run.)
TEST(KatOutputLibm, SameFilesWithGenericMathLibrary) {
    const run_result r = run_kat("generic", "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA");
    ASSERT_EQ(r.status, 0);
    auto expected = committed_digests();
    EXPECT_EQ(sha256_hex(r.req), expected["PQCsignKAT_32769.req"]);
    EXPECT_EQ(sha256_hex(r.rsp), expected["PQCsignKAT_32769.rsp"]);
}

}  // namespace

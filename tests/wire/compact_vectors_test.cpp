// The committed compact vectors (compact_vectors.txt) against the KAT
// program's records: the KAT key in compact form, a key pair from a fixed
// seed, and each record's signature converted to compact form. The file is
// regenerated here by ostrel_compact_vectors from a real run of the KAT
// program and must match byte for byte; OSTREL_WRITE_COMPACT_VECTORS=PATH
// writes the regenerated file. ci/cross-arch.sh compares it on other
// architectures too.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testutil/test_files.h"

namespace fs = std::filesystem;

namespace {

std::string run_kat_response() {
    const fs::path dir =
        fs::temp_directory_path() / ("ostrel_compact_kat_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string cmd = "cd '" + dir.string() + "' && '" KAT_PROGRAM "' > /dev/null";
    const int rc = std::system(cmd.c_str());
    std::string rsp = WIFEXITED(rc) && WEXITSTATUS(rc) == 0
                          ? test_files::read_file(dir / "PQCsignKAT_32769.rsp")
                          : std::string();
    fs::remove_all(dir);
    return rsp;
}

// The vectors tool's output on that response file; empty on failure.
std::string vectors_of(const std::string& rsp) {
    const fs::path dir =
        fs::temp_directory_path() / ("ostrel_compact_vec_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "kat.rsp") << rsp;
    const std::string cmd = "'" VECTORS_PROGRAM "' '" + (dir / "kat.rsp").string() + "' > '" +
                            (dir / "out").string() + "'";
    const int rc = std::system(cmd.c_str());
    std::string out =
        WIFEXITED(rc) && WEXITSTATUS(rc) == 0 ? test_files::read_file(dir / "out") : std::string();
    fs::remove_all(dir);
    return out;
}

// The tool checks every round trip and verification itself and fails on
// any; here its output must be the committed file.
TEST(CompactVectors, MatchTheKatRecords) {
    const std::string rsp = run_kat_response();
    ASSERT_FALSE(rsp.empty());
    const std::string out = vectors_of(rsp);
    ASSERT_FALSE(out.empty()) << "ostrel_compact_vectors failed";
    if (const char* path = std::getenv("OSTREL_WRITE_COMPACT_VECTORS")) std::ofstream(path) << out;
    EXPECT_TRUE(out == test_files::read_file(COMPACT_VECTORS))
        << "compact_vectors.txt differs from the regenerated vectors";
}

// A damaged record makes the tool fail rather than write a vector.
TEST(CompactVectors, ToolRefusesADamagedSignedMessage) {
    std::string rsp = run_kat_response();
    ASSERT_FALSE(rsp.empty());
    const size_t sm = rsp.find("\nsm = ");
    ASSERT_NE(sm, std::string::npos);
    char& digit = rsp[sm + 6 + 10];  // a digit of the first record's salt
    digit = digit == '0' ? '1' : '0';
    EXPECT_TRUE(vectors_of(rsp).empty());
}

}  // namespace

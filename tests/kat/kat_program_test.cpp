// The KAT program as a separate process: lost writes (file-size limit, full
// device) end with status -1 and a message instead of 0, the command line
// is checked before any file is touched, and an output directory gets the
// same files and standard output as the default run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/test_files.h"

namespace fs = std::filesystem;

namespace {

const char* const kReq = "PQCsignKAT_32769.req";
const char* const kRsp = "PQCsignKAT_32769.rsp";

using test_files::read_file;

// A scratch directory of this test's own.
struct temp_dir : test_files::temp_dir {
    temp_dir() : test_files::temp_dir("ostrel_katprog_") {}
};

struct run_options {
    rlim_t file_size_limit = RLIM_INFINITY;
    const char* stdout_to = nullptr;  // a file to write standard output to instead
};

struct run_result {
    int status = -1;  // exit code, or 1000 + signal
    std::string out, err;
};

// Runs the program with cwd as its working directory. Standard output and
// error are collected in a directory of their own, so cwd holds only what
// the program writes.
run_result run_katgen(const fs::path& cwd, const std::vector<std::string>& args,
                      const run_options& opt = {}) {
    run_result r;
    temp_dir capture;
    if (capture.path.empty()) return r;
    const std::string out_path = opt.stdout_to ? opt.stdout_to : (capture.path / "out").string();
    const std::string err_path = (capture.path / "err").string();
    std::vector<char*> argv{const_cast<char*>(KAT_PROGRAM)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
            _exit(120);
        }
        // A write beyond the limit then fails with EFBIG instead of killing
        // the process; an endless run is cut short.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{opt.file_size_limit, opt.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(121);
        alarm(120);
        execv(KAT_PROGRAM, argv.data());
        _exit(122);
    }
    int ws = 0;
    if (pid < 0 || waitpid(pid, &ws, 0) != pid) return r;
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 1000 + WTERMSIG(ws);
    if (opt.stdout_to == nullptr) r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

TEST(KatProgramFailures, LostWritesEndWithMinusOne) {
    const std::string no_space = std::string(std::strerror(ENOSPC));
    const std::string too_large = std::string(std::strerror(EFBIG));
    const struct {
        const char* name;
        run_options opt;
        const char* on_dev_full;  // file name made a link to /dev/full
        std::string err;
    } cases[] = {
        {"file-size limit below the response size",
         {1 << 20, nullptr},
         nullptr,
         std::string("ERROR: unable to write <") + kRsp + ">: " + too_large + "\n"},
        {"file-size limit below the request size",
         {100000, nullptr},
         nullptr,
         std::string("ERROR: unable to write <") + kReq + ">: " + too_large + "\n"},
        {"request file on a full device",
         {},
         kReq,
         std::string("ERROR: unable to write <") + kReq + ">: " + no_space + "\n"},
        {"response file on a full device",
         {},
         kRsp,
         std::string("ERROR: unable to write <") + kRsp + ">: " + no_space + "\n"},
        {"standard output on a full device",
         {RLIM_INFINITY, "/dev/full"},
         nullptr,
         "ERROR: unable to write <standard output>: " + no_space + "\n"},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        ASSERT_FALSE(dir.path.empty());
        if (c.on_dev_full != nullptr) fs::create_symlink("/dev/full", dir.path / c.on_dev_full);
        const run_result r = run_katgen(dir.path, {}, c.opt);
        EXPECT_EQ(r.status, 255) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

TEST(KatProgramCommandLine, CheckedBeforeAnyFileIsTouched) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out_starts, err_starts;
    } cases[] = {
        {{"--help"}, 0, "Usage: ostrel_katgen [DIR]\n", ""},
        {{"-h"}, 0, "Usage: ostrel_katgen [DIR]\n", ""},
        {{"--bogus"}, 2, "", "ostrel_katgen: unknown option '--bogus'\nUsage: ostrel_katgen"},
        {{".", "--bogus"}, 2, "", "ostrel_katgen: unknown option '--bogus'\nUsage: ostrel_katgen"},
        {{".", "."}, 2, "", "ostrel_katgen: more than one directory given\nUsage: ostrel_katgen"},
    };
    for (const auto& c : cases) {
        const std::string name = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        temp_dir dir;
        ASSERT_FALSE(dir.path.empty());
        std::ofstream(dir.path / kReq) << "left alone\n";
        const run_result r = run_katgen(dir.path, c.args);
        EXPECT_EQ(r.status, c.status) << name;
        EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << name << ": " << r.out;
        EXPECT_EQ(r.err.rfind(c.err_starts, 0), 0u) << name << ": " << r.err;
        EXPECT_EQ(c.status == 0 ? r.err : r.out, "") << name;
        EXPECT_EQ(read_file(dir.path / kReq), "left alone\n") << name;
        EXPECT_FALSE(fs::exists(dir.path / kRsp)) << name;
    }
}

// The default run and a run given a directory write the same bytes and the
// same standard output; nothing goes to standard error and nothing else
// appears in the working directory.
TEST(KatProgramCommandLine, OutputDirectoryGetsTheDefaultRunsFiles) {
    temp_dir plain, cwd, target;
    ASSERT_FALSE(plain.path.empty() || cwd.path.empty() || target.path.empty());
    const run_result a = run_katgen(plain.path, {});
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.err, "");
    const run_result b = run_katgen(cwd.path, {target.path.string()});
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(b.out, a.out);
    EXPECT_TRUE(fs::is_empty(cwd.path));
    const std::string req = read_file(plain.path / kReq), rsp = read_file(plain.path / kRsp);
    EXPECT_EQ(rsp.size(), 12160672u);
    EXPECT_TRUE(read_file(target.path / kReq) == req);
    EXPECT_TRUE(read_file(target.path / kRsp) == rsp);

    // A directory that does not exist: the open fails with the OS reason.
    const fs::path missing = target.path / "missing";
    const run_result c = run_katgen(cwd.path, {missing.string()});
    EXPECT_EQ(c.status, 255);
    EXPECT_EQ(c.err, "Couldn't open <" + (missing / kReq).string() +
                         "> for write: " + std::strerror(ENOENT) + "\n");
}

}  // namespace

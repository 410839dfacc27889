// File helpers for the tests that run the programs and read what they write.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace test_files {

// The whole file as bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh directory under the system temporary directory, removed with the
// object; path is empty when it could not be made.
struct temp_dir {
    std::filesystem::path path;
    explicit temp_dir(const char* prefix) {
        std::string tmpl = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
        if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
    }
    ~temp_dir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
};

// What a shell command line did: its exit status (-1 when it did not exit
// normally) and what it wrote to standard output and error.
struct shell_result {
    int status = -1;
    std::string out, err;
};

// Runs line with its output and error sent to capture.out and capture.err,
// which are read and removed afterwards.
inline shell_result run_shell(const std::string& line, const std::filesystem::path& capture) {
    const std::string out = capture.string() + ".out", err = capture.string() + ".err";
    const std::string cmd = line + " > '" + out + "' 2> '" + err + "'";
    const int rc = std::system(cmd.c_str());
    shell_result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    std::error_code ec;
    std::filesystem::remove(out, ec);
    std::filesystem::remove(err, ec);
    return r;
}

}  // namespace test_files

// Helpers for the command tests: capturing this process's standard output,
// running another process, and a text form of benchmark operands.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/tools.h"

namespace ostrel_test {

// Runs f with file descriptor 1 redirected to a temporary file and returns
// what was written there.
template <class F>
std::string capture_stdout(F&& f) {
    std::fflush(stdout);
    FILE* tmp = std::tmpfile();
    if (tmp == nullptr) {
        return "<tmpfile failed>";
    }
    int saved = dup(fileno(stdout));
    dup2(fileno(tmp), fileno(stdout));
    f();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);

    std::string out;
    std::rewind(tmp);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) {
        out.append(buf, n);
    }
    std::fclose(tmp);
    return out;
}

// Standard output of a fresh process running cmd; status receives the
// pclose result (0 for a clean exit).
inline std::string run_process(const std::string& cmd, int& status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    status = pclose(p);
    return out;
}

inline std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(s.substr(start));
            break;
        }
        lines.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Every operand value, in drawing order, in shortest round-trip form.
inline std::string operands_text(const ostrel::bench_operands& r) {
    std::string out;
    char buf[32];
    for (const ostrel::poly* p : {&r.fft, &r.add_a, &r.add_b, &r.mul_a, &r.mul_b, &r.muladj_a,
                                  &r.muladj_b, &r.div_a, &r.div_b}) {
        for (double v : *p) {
            std::snprintf(buf, sizeof buf, "%.17g ", v);
            out += buf;
        }
        out += '\n';
    }
    return out;
}

}  // namespace ostrel_test

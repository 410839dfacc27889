// Command line of the diagnostic commands: they run without arguments,
// print their usage for --help and refuse anything else, so that a typo
// never starts a long run.
#pragma once

#include <cstdio>
#include <cstring>

namespace ostrel {

inline bool is_help_option(const char* a) {
    return std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0;
}

// Reports an argument the command does not take: the reason and the usage
// on standard error. Returns the exit status 2.
inline int refuse_argument(const char* command, const char* reason, const char* arg,
                           const char* usage) {
    std::fprintf(stderr, "%s: %s '%s'\n%s", command, reason, arg, usage);
    return 2;
}

// For commands without arguments: -1 when there are none (run the
// command), 0 after printing the usage for --help, 2 for anything else.
inline int no_arguments(int argc, char** argv, const char* command, const char* usage) {
    if (argc < 2) return -1;
    if (argc == 2 && is_help_option(argv[1])) {
        std::fputs(usage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const char* bad = is_help_option(argv[1]) ? argv[2] : argv[1];
    return refuse_argument(command, bad[0] == '-' ? "unknown option" : "unexpected argument", bad,
                           usage);
}

}  // namespace ostrel

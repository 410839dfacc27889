// Pieces shared by the subcommands of the `ostrel` command.
#pragma once

#include <cstdio>
#include <cstring>

#include "cli/ostrel_cli.h"

namespace ostrel {

inline bool is_help(const char* a) {
    return std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0;
}

inline bool is_version(const char* a) {
    return std::strcmp(a, "-V") == 0 || std::strcmp(a, "--version") == 0;
}

// "ostrel COMMAND: " and the reason on standard error, then the pointer to
// the help. Returns the exit status for a bad command line.
inline int usage_error(const char* command, const char* fmt, const char* arg) {
    std::fprintf(stderr, "ostrel %s: ", command);
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\nTry 'ostrel %s --help'.\n", command);
    return CLI_USAGE;
}

// Help text to standard output; fails only if that cannot be written.
inline int print_help(const char* text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 ? CLI_OK : CLI_IO;
}

// The version line, the same for `ostrel --version` and every subcommand.
int print_version();

// The subcommands over key files and detached signatures.
int keygen_command(int argc, char** argv);
int pubkey_command(int argc, char** argv);
int sign_command(int argc, char** argv);
int verify_command(int argc, char** argv);
int convert_command(int argc, char** argv);

}  // namespace ostrel

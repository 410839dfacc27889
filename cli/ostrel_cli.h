// The `ostrel` command: subcommands over the library (key files, detached
// signatures, known-answer test files), dispatched from a table.
#pragma once

namespace ostrel {

inline constexpr const char* OSTREL_VERSION = "0.1.0";

// Exit statuses of the command.
inline constexpr int CLI_OK = 0;
inline constexpr int CLI_INVALID = 1;   // a signature, key or file checked is not valid
inline constexpr int CLI_USAGE = 2;     // the command line is not understood
inline constexpr int CLI_IO = 3;        // a file cannot be opened, read or written
inline constexpr int CLI_INTERNAL = 4;  // key generation or signing failed

// The whole command; argv[0] is the program name. Returns the exit status.
int ostrel_cli(int argc, char** argv);

}  // namespace ostrel

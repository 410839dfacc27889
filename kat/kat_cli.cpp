// Command line of the test-vector program: an optional output directory
// and --help. Anything else is refused before a file is touched.
#include <cstdio>
#include <cstring>

#include "kat/kat.h"

namespace ostrel {

namespace {

// The caller picks the stream: stdout when help was asked for, stderr after a refused command
// line.
void usage(FILE* to) {
    std::fprintf(to,
                 "Usage: ostrel_katgen [DIR]\n"
                 "Writes the known-answer test files %s and %s\n"
                 "into DIR (default: the current directory), overwriting them.\n"
                 "\n"
                 "  -h, --help  print this help and exit\n"
                 "\n"
                 "Exit status: 0 success; 255 (-1) a file cannot be opened, written,\n"
                 "read or closed; 253 (-3) the request file read back is not what was\n"
                 "written; 252 (-4) signing or opening failed; 2 bad command line.\n",
                 KAT_REQUEST_FILE, KAT_RESPONSE_FILE);
}

}  // namespace

// Arguments are handled strictly left to right, so the first decisive one wins: "out -h" prints
// the help, while "--bad -h" is refused.
int kat_main(int argc, char** argv) {
    const char* dir = nullptr;
    bool options_done = false;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (!options_done && (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0)) {
            usage(stdout);
            // Flushing here makes a failed write of the help text show in the exit status.
            return std::fflush(stdout) == 0 ? KAT_SUCCESS : KAT_FILE_ERROR;
        }
        // After "--" the option tests are off, so "-- -h" names a directory called "-h", and a
        // second "--" would be a directory too.
        if (!options_done && std::strcmp(a, "--") == 0) {
            options_done = true;
            continue;
        }
        // A lone "-" and an empty argument are not options and pass on as the directory.
        if (!options_done && a[0] == '-' && a[1] != '\0') {
            std::fprintf(stderr, "ostrel_katgen: unknown option '%s'\n", a);
            usage(stderr);
            return KAT_USAGE_ERROR;
        }
        if (dir != nullptr) {
            std::fprintf(stderr, "ostrel_katgen: more than one directory given\n");
            usage(stderr);
            return KAT_USAGE_ERROR;
        }
        dir = a;
    }
    return kat_run(dir);
}

}  // namespace ostrel

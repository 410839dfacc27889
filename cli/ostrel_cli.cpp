// The `ostrel` command. Each subcommand is a function over its own
// arguments (argv[0] is the subcommand's name) returning an exit status;
// results go to standard output, every message to standard error, prefixed
// with "ostrel".
#include "cli/ostrel_cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "cli/ostrel_cli_common.h"
#include "kat/kat.h"
#include "kat/kat_check.h"

namespace ostrel {

namespace {

// Command lines are dispatched through tables of names, help texts and function pointers.
// ostrel_cli looks argv[1] up in COMMANDS and calls the entry with argc and argv moved on by one,
// so a subcommand finds its own name in argv[0]. The kat entry is a group whose function repeats
// the lookup in KAT_COMMANDS with one more shift. list_commands builds the help from the same
// tables, so a new entry becomes callable and listed together.
struct subcommand {
    const char* name;
    const char* synopsis;  // the arguments after the name
    const char* summary;
    int (*run)(int argc, char** argv);
    // A group ("kat") lists its own subcommands in the help instead.
    const subcommand* members;
    // Number of entries at members; a plain command has a null members and 0 here.
    size_t member_count;
};

// ---- kat generate ----

const char* const KAT_GENERATE_HELP =
    "Usage: ostrel kat generate [DIR]\n"
    "Writes the known-answer test files PQCsignKAT_32769.req and\n"
    "PQCsignKAT_32769.rsp into DIR (default: the current directory), as\n"
    "ostrel_katgen does, with its progress lines on standard output.\n"
    "\n"
    "Exit status: 0 written; 3 a file cannot be written or read back;\n"
    "4 key generation, signing or opening failed; 2 bad command line.\n";

// Takes at most one directory. Arguments are read left to right and the first help option or error
// decides: `generate DIR --help` prints the help, `generate A B --help` stops at B with a usage
// error.
int kat_generate(int argc, char** argv) {
    const char* dir = nullptr;
    for (int i = 1; i < argc; i++) {
        if (is_help(argv[i])) return print_help(KAT_GENERATE_HELP);
        // A lone '-' is not an option here, so it becomes the directory name.
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usage_error("kat generate", "unknown option '%s'", argv[i]);
        }
        if (dir != nullptr) return usage_error("kat generate", "unexpected argument '%s'", argv[i]);
        dir = argv[i];
    }
    // dir is still null when no argument was given, which stands for the default that the help
    // text promises.
    switch (kat_run(dir)) {
        case KAT_SUCCESS:
            return CLI_OK;
        case KAT_CRYPTO_FAILURE:
            return CLI_INTERNAL;
        default:  // a file error, or the request file read back damaged
            return CLI_IO;
    }
}

// ---- kat check ----

const char* const KAT_CHECK_HELP =
    "Usage: ostrel kat check FILE.rsp [--req FILE.req] [--no-regenerate]\n"
    "Checks a known-answer response file strictly: the header line, the\n"
    "field names and their order, exactly 2*mlen hex digits for every\n"
    "value of mlen bytes, smlen = mlen + 16425, consecutive counts; pk and\n"
    "the four parts of sk in their one encoding (the transform of integer\n"
    "coefficients, bit for bit), pk the public key of sk byte for byte;\n"
    "opens every signed message with its record's public key and compares\n"
    "it with the record's message; and, since the known-answer run is\n"
    "deterministic, compares every record byte for byte with the one this\n"
    "implementation writes. Without --req the file must hold the 100\n"
    "records of a known-answer file. '-' reads standard input.\n"
    "\n"
    "  --req FILE.req   also compare count, seed, mlen and msg with the\n"
    "                   records of this request file, as many as it holds\n"
    "  --no-regenerate  do not compare with this implementation's records\n"
    "                   (for a file of other records; every other check\n"
    "                   still applies, but a signature changed within the\n"
    "                   rounding tolerance of verification then passes: a\n"
    "                   raw signature has more than one valid encoding)\n"
    "  --regenerate     the default, accepted for older scripts\n"
    "\n"
    "Each problem is printed on standard error as FILE:LINE:COLUMN: text.\n"
    "Exit status: 0 every check passed; 1 problems found; 3 a file cannot\n"
    "be opened or read; 2 bad command line.\n";

// '-' selects the process's standard input. A null result means fopen failed, and errno then holds
// the reason that the caller prints.
FILE* open_input(const char* name) {
    return std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "r");
}

// Accepts whatever open_input returned as well as the null of an absent request file. Standard
// input was not opened here, so it is left open.
void close_input(FILE* f) {
    if (f != nullptr && f != stdin) std::fclose(f);
}

// Runs the check with standard output sent to /dev/null: regenerating
// makes a key pair, and key generation prints a banner there.
void check_quietly(kat_check_report& report, const kat_check_input& in) {
    // Text already buffered must reach the real output before descriptor 1 is redirected, or it
    // would be flushed into /dev/null.
    std::fflush(stdout);
    // Keeps a second descriptor on the real output, the way back once dup2 has replaced descriptor
    // 1.
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    // If dup or open fails, the chain stops before dup2: descriptor 1 stays as it was and the
    // check still runs, only with its output visible.
    const bool redirected = saved >= 0 && null >= 0 && dup2(null, STDOUT_FILENO) >= 0;
    if (null >= 0) close(null);
    kat_check(report, in);
    // Flushed while descriptor 1 still points at /dev/null; text left in the buffer would
    // otherwise come out on the real output after the restore.
    std::fflush(stdout);
    if (redirected) dup2(saved, STDOUT_FILENO);
    if (saved >= 0) close(saved);
}

// Parses the arguments, opens both inputs, runs the check and turns the report into messages and a
// status. The summary line is printed only when there was neither a read error nor a problem.
int kat_check_command(int argc, char** argv) {
    const char* rsp_name = nullptr;
    const char* req_name = nullptr;
    // Both switches overwrite this flag, so the last one on the command line wins.
    bool regenerate = true;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (is_help(a)) return print_help(KAT_CHECK_HELP);
        if (std::strcmp(a, "--regenerate") == 0) {
            regenerate = true;
        } else if (std::strcmp(a, "--no-regenerate") == 0) {
            regenerate = false;
        } else if (std::strcmp(a, "--req") == 0) {
            // The word after --req is taken as a file name whatever it looks like, so `--req
            // --help` names a file, and a second --req replaces the first.
            if (i + 1 == argc) return usage_error("kat check", "%s needs a file name", a);
            req_name = argv[++i];
        } else if (a[0] == '-' && a[1] != '\0') {
            return usage_error("kat check", "unknown option '%s'", a);
        } else if (rsp_name != nullptr) {
            return usage_error("kat check", "unexpected argument '%s'", a);
        } else {
            // A lone '-' also ends up here and makes open_input choose standard input.
            rsp_name = a;
        }
    }
    if (rsp_name == nullptr) return usage_error("kat check", "%s", "no response file given");
    // With '-' for both, the two FILE pointers would be the same stream, and each reader would
    // take lines from the other.
    if (req_name != nullptr && std::strcmp(req_name, "-") == 0 && std::strcmp(rsp_name, "-") == 0) {
        return usage_error("kat check", "%s", "standard input cannot be read twice");
    }

    FILE* rsp = open_input(rsp_name);
    if (rsp == nullptr) {
        std::fprintf(stderr, "ostrel kat check: cannot open %s: %s\n", rsp_name,
                     std::strerror(errno));
        return CLI_IO;
    }
    FILE* req = nullptr;
    // req stays null when no --req was given; testing req_name first keeps that case apart from a
    // failed open.
    if (req_name != nullptr && (req = open_input(req_name)) == nullptr) {
        std::fprintf(stderr, "ostrel kat check: cannot open %s: %s\n", req_name,
                     std::strerror(errno));
        // rsp is already open, and this return skips the closing further down.
        close_input(rsp);
        return CLI_IO;
    }

    // Once the files are open '-' has done its work and can be replaced by readable text. Done
    // earlier, open_input would look for a file called "standard input".
    const auto shown = [](const char* name) {
        return std::strcmp(name, "-") == 0 ? "standard input" : name;
    };
    rsp_name = shown(rsp_name);
    if (req_name != nullptr) req_name = shown(req_name);
    kat_check_report report{};
    // Without a request file to count them, a file cut short at a record
    // boundary shows only in the number of records.
    const kat_check_input in{
        rsp, rsp_name, req, req_name, static_cast<unsigned long>(KAT_RECORDS), regenerate};
    if (regenerate) {
        check_quietly(report, in);
    } else {
        kat_check(report, in);
    }
    close_input(rsp);
    close_input(req);

    for (const kat_problem& p : report.problems) {
        if (p.line == 0) {
            std::fprintf(stderr, "%s: %s\n", p.file.c_str(), p.message.c_str());
        } else {
            std::fprintf(stderr, "%s:%lu:%lu: %s\n", p.file.c_str(), p.line, p.column,
                         p.message.c_str());
        }
    }
    if (report.more_problems) std::fprintf(stderr, "%s: further problems not shown\n", rsp_name);
    // A read error outranks the problems printed above: with both present the status is 3, not 1.
    if (report.read_error != 0) return CLI_IO;
    if (!report.problems.empty()) return CLI_INVALID;
    std::printf("%s: %lu records, every check passed\n", rsp_name, report.records);
    // The summary may still sit in the buffer, so a full disk shows up only at this flush and
    // turns a passed check into status 3.
    return std::fflush(stdout) == 0 ? CLI_OK : CLI_IO;
}

// ---- dispatch ----

const subcommand KAT_COMMANDS[] = {
    {"generate", "[DIR]", "write the known-answer test files", kat_generate, nullptr, 0},
    {"check", "FILE.rsp [--req FILE.req] [--no-regenerate]", "check a known-answer response file",
     kat_check_command, nullptr, 0},
};

// Prints two lines for a plain command and recurses into a group with its name added to the
// prefix: from an empty prefix the kat entry passes on "kat ", and its members appear as "kat
// generate" and "kat check". The group's own synopsis and summary are not printed.
void list_commands(FILE* to, const char* prefix, const subcommand* table, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (table[i].members != nullptr) {
            char group[64];
            // snprintf returns the length the whole text needs, so 64 or more means it was cut;
            // the group is then left out rather than listed under a shortened name.
            if (std::snprintf(group, sizeof group, "%s%s ", prefix, table[i].name) >=
                static_cast<int>(sizeof group)) {
                continue;
            }
            list_commands(to, group, table[i].members, table[i].member_count);
            continue;
        }
        std::fprintf(to, "  %s%s %s\n      %s\n", prefix, table[i].name, table[i].synopsis,
                     table[i].summary);
    }
}

// argv[0] must be the command word. The function found gets argc and argv unchanged; group serves
// only for the error text.
int run_from(const char* group, const subcommand* table, size_t n, int argc, char** argv) {
    if (argc < 1) return usage_error(group, "%s", "no command given");
    for (size_t i = 0; i < n; i++) {
        if (std::strcmp(argv[0], table[i].name) == 0) return table[i].run(argc, argv);
    }
    return usage_error(group, "unknown command '%s'", argv[0]);
}

// For `ostrel kat check F` argc is 3 here and run_from gets 2, with argv starting at "check". For
// `ostrel kat` alone it gets 0 and reports the missing command.
int kat_group(int argc, char** argv) {
    constexpr size_t n = sizeof KAT_COMMANDS / sizeof KAT_COMMANDS[0];
    // Help is looked for only right after the group name; `kat check --help` goes on to the
    // member's own help.
    if (argc >= 2 && is_help(argv[1])) {
        std::printf("Usage: ostrel kat COMMAND ...\n");
        list_commands(stdout, "kat ", KAT_COMMANDS, n);
        return std::fflush(stdout) == 0 ? CLI_OK : CLI_IO;
    }
    return run_from("kat", KAT_COMMANDS, n, argc - 1, argv + 1);
}

// Stands after kat_group and KAT_COMMANDS because its last entry refers to both. The order of the
// rows is the order in the help.
const subcommand COMMANDS[] = {
    {"keygen", "[-s SECRET] [-p PUBLIC] [--force] [--armor]",
     "make a key pair: a secret-key file and a public-key file", keygen_command, nullptr, 0},
    {"pubkey", "-s SECRET [-p PUBLIC|-] [--force] [--armor]",
     "write the public-key file of a secret-key file", pubkey_command, nullptr, 0},
    {"sign", "-s SECRET [-x SIGFILE|-] [--force] [--armor] [FILE|-]",
     "write a detached signature of a file", sign_command, nullptr, 0},
    {"verify", "-p PUBLIC [-x SIGFILE|-] [--jobs N] FILE...", "check detached signatures of files",
     verify_command, nullptr, 0},
    {"convert", "[--to 1|2] [--force] [--armor] IN OUT",
     "rewrite a key file in format version 2 (compact) or 1 (raw)", convert_command, nullptr, 0},
    {"kat", "COMMAND ...", "known-answer test files", kat_group, KAT_COMMANDS,
     sizeof KAT_COMMANDS / sizeof KAT_COMMANDS[0]},
};

// The caller picks the stream: standard error when the command is missing, standard output for
// --help. The exit statuses are plain text and must be kept in step with the CLI_ constants by
// hand.
void usage(FILE* to) {
    std::fprintf(to,
                 "Usage: ostrel COMMAND [ARGUMENTS]\n"
                 "       ostrel --help | --version\n"
                 "\n"
                 "Commands:\n");
    list_commands(to, "", COMMANDS, sizeof COMMANDS / sizeof COMMANDS[0]);
    std::fprintf(to,
                 "\n"
                 "Every command takes --help. Results go to standard output, messages\n"
                 "to standard error.\n"
                 "Exit status: 0 success; 1 a signature, key or file checked is not\n"
                 "valid; 2 bad command line; 3 a file cannot be opened, read or written;\n"
                 "4 key generation or signing failed.\n");
}

}  // namespace

int print_version() {
    std::printf("ostrel %s (%s)\n", OSTREL_VERSION, KAT_ALGNAME);
    return std::fflush(stdout) == 0 ? CLI_OK : CLI_IO;
}

// Options are recognised only in front of the command. `ostrel sign -s K` enters sign_command with
// argc 3 and "sign" in argv[0].
int ostrel_cli(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return CLI_USAGE;
    }
    const char* a = argv[1];
    if (is_help(a)) {
        usage(stdout);
        return std::fflush(stdout) == 0 ? CLI_OK : CLI_IO;
    }
    if (is_version(a)) return print_version();
    for (const subcommand& c : COMMANDS) {
        if (std::strcmp(a, c.name) == 0) return c.run(argc - 1, argv + 1);
    }
    // Names are compared whole, so an abbreviated command ends here too.
    std::fprintf(stderr, "ostrel: unknown command '%s'\nTry 'ostrel --help'.\n", a);
    return CLI_USAGE;
}

}  // namespace ostrel

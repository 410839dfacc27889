// The ostrel command as a user runs it: help and version, refused command
// lines, kat generate against the KAT program, kat check on genuine and
// damaged files, from a file or standard input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/test_files.h"

namespace fs = std::filesystem;

namespace {

using test_files::read_file;

using result = test_files::shell_result;

// A scratch directory for one test; commands run in it.
class OstrelCommand : public testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "ostrel_cmd_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs a shell command line in dir with $OSTREL and $KATGEN set.
    result run(const std::string& line) const {
        const std::string cmd = "cd '" + dir.string() + "' && OSTREL='" OSTREL_EXE "' KATGEN='" +
                                KAT_PROGRAM_EXE + "' sh -c '" + line + "'";
        return test_files::run_shell(cmd, dir.parent_path() / dir.filename());
    }
    fs::path dir;
};

TEST_F(OstrelCommand, HelpVersionAndRefusedCommandLines) {
    const result version = run("$OSTREL --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "ostrel 0.1.0 (Ostrel-1024)\n");
    const result help = run("$OSTREL --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("  kat check FILE.rsp [--req FILE.req] [--no-regenerate]\n"),
              std::string::npos)
        << help.out;
    EXPECT_EQ(help.err, "");
    for (const char* sub : {"kat --help", "kat generate --help", "kat check --help"}) {
        const result r = run(std::string("$OSTREL ") + sub);
        EXPECT_EQ(r.status, 0) << sub;
        EXPECT_EQ(r.out.rfind("Usage: ostrel kat", 0), 0u) << sub << ": " << r.out;
    }

    const struct {
        const char* args;
        const char* err_starts;
    } refused[] = {
        {"", "Usage: ostrel COMMAND"},
        {"bogus", "ostrel: unknown command 'bogus'\n"},
        {"kat", "ostrel kat: no command given\n"},
        {"kat bogus", "ostrel kat: unknown command 'bogus'\n"},
        {"kat generate --bogus", "ostrel kat generate: unknown option '--bogus'\n"},
        {"kat generate a b", "ostrel kat generate: unexpected argument 'b'\n"},
        {"kat check", "ostrel kat check: no response file given\n"},
        {"kat check x.rsp --bogus", "ostrel kat check: unknown option '--bogus'\n"},
        {"kat check x.rsp --req", "ostrel kat check: --req needs a file name\n"},
        {"kat check x.rsp y.rsp", "ostrel kat check: unexpected argument 'y.rsp'\n"},
        {"kat check - --req -", "ostrel kat check: standard input cannot be read twice\n"},
    };
    for (const auto& c : refused) {
        const result r = run(std::string("$OSTREL ") + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err.rfind(c.err_starts, 0), 0u) << c.args << ": " << r.err;
    }
    // Nothing was written by any of them.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(OstrelCommand, KatGenerateThenCheck) {
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    const result plain = run("cd a && $KATGEN");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const result gen = run("$OSTREL kat generate b");
    ASSERT_EQ(gen.status, 0) << gen.err;
    EXPECT_EQ(gen.out, plain.out);
    EXPECT_EQ(gen.err, "");
    const std::string rsp = read_file(dir / "a/PQCsignKAT_32769.rsp");
    EXPECT_TRUE(read_file(dir / "b/PQCsignKAT_32769.rsp") == rsp);
    EXPECT_TRUE(read_file(dir / "b/PQCsignKAT_32769.req") ==
                read_file(dir / "a/PQCsignKAT_32769.req"));

    // Every check on the genuine files; the key generation banner of the
    // regeneration does not reach standard output.
    const result ok =
        run("$OSTREL kat check b/PQCsignKAT_32769.rsp --req b/PQCsignKAT_32769.req --regenerate");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "b/PQCsignKAT_32769.rsp: 100 records, every check passed\n");
    EXPECT_EQ(ok.err, "");

    // A damaged copy read from standard input: a problem per line, exit 1.
    const result bad =
        run("sed 3s/count\\ =\\ 0/count\\ =\\ 7/ b/PQCsignKAT_32769.rsp | $OSTREL kat check -");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "standard input:3:9: count 7, expected 0\n");

    // Cut after record 98: only the number of records shows it.
    const result cut = run("head -n 893 b/PQCsignKAT_32769.rsp | $OSTREL kat check -");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "standard input: 99 records, expected 100\n");

    // An endless stream without line feeds ends the check instead of
    // being skipped for ever.
    const result zero = run("$OSTREL kat check /dev/zero");
    EXPECT_EQ(zero.status, 1);
    EXPECT_EQ(zero.err,
              "/dev/zero:1:1: header: expected '# Ostrel-1024', found byte 0x00\n"
              "/dev/zero:1:1: line longer than any valid line; checking stops\n"
              "/dev/zero: no records\n");

    const result gone = run("$OSTREL kat check missing.rsp");
    EXPECT_EQ(gone.status, 3);
    EXPECT_EQ(gone.err, std::string("ostrel kat check: cannot open missing.rsp: ") +
                            std::strerror(ENOENT) + "\n");
    const result not_file = run("$OSTREL kat check b");
    EXPECT_EQ(not_file.status, 3);
    EXPECT_EQ(
        not_file.err.rfind(std::string("b: unable to read: ") + std::strerror(EISDIR) + "\n", 0),
        0u)
        << not_file.err;
    const result no_dir = run("$OSTREL kat generate missing");
    EXPECT_EQ(no_dir.status, 3);
    EXPECT_EQ(no_dir.err, std::string("Couldn't open <missing/PQCsignKAT_32769.req> for write: ") +
                              std::strerror(ENOENT) + "\n");
    const result full =
        run("mkdir d && ln -s /dev/full d/PQCsignKAT_32769.rsp && $OSTREL kat "
            "generate d > /dev/null");
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err, std::string("ERROR: unable to write <d/PQCsignKAT_32769.rsp>: ") +
                            std::strerror(ENOSPC) + "\n");
}

// 150 response files, each with one hex digit of one record changed in pk,
// sk or sm: all refused by the default check. Among them the kinds an
// earlier checker passed: the lowest digits of the doubles of pk and of
// each part of sk (within the verification tolerance, and never compared
// with each other), and of the signature's s1 and s2. With
// --no-regenerate the key checks still refuse every pk and sk change; a
// raw signature's lowest digits are caught by the regenerated comparison
// alone (the raw format has more than one valid encoding of a signature).
TEST_F(OstrelCommand, KatCheckRefusesEverySingleDigitDamage) {
    ASSERT_EQ(run("$KATGEN > /dev/null").status, 0);
    const std::string rsp = read_file(dir / "PQCsignKAT_32769.rsp");
    // The lines of record i: count at 3 + 9 i, then seed, mlen, msg, pk,
    // sk, smlen, sm.
    std::vector<size_t> line_start;
    for (size_t p = 0; p < rsp.size(); p = rsp.find('\n', p) + 1) line_start.push_back(p);
    const auto field_start = [&](int record, size_t offset_in_record, size_t label) {
        return line_start[2 + 9 * static_cast<size_t>(record) + offset_in_record] + label;
    };
    constexpr size_t PK = 4, SK = 5, SM = 7;  // line within a record
    constexpr size_t LABEL = 5;               // "pk = ", "sk = ", "sm = "
    constexpr size_t POLY = 8 * 1024;
    enum expect { refused, refused_by_regeneration };
    const struct {
        const char* what;
        size_t line;
        size_t (*byte)(size_t j, size_t mlen);  // the byte changed in file j of the kind
        int digit;                              // 0 the high digit of the byte, 1 the low
        expect no_regenerate;
    } kinds[] = {
        {"pk header", PK, [](size_t, size_t) -> size_t { return 0; }, 1, refused},
        {"pk, lowest digit of a coefficient", PK,
         [](size_t j, size_t) { return 1 + 8 * ((97 * j + 5) % 1024); }, 1, refused},
        {"pk, a middle digit of a coefficient", PK,
         [](size_t j, size_t) { return 1 + 8 * ((61 * j + 11) % 1024) + 3; }, 0, refused},
        {"pk, sign and exponent digit", PK,
         [](size_t j, size_t) { return 1 + 8 * ((31 * j + 2) % 1024) + 7; }, 0, refused},
        {"sk header", SK, [](size_t, size_t) -> size_t { return 0; }, 0, refused},
        {"sk, lowest digit of f", SK, [](size_t j, size_t) { return 1 + 8 * ((89 * j) % 1024); }, 1,
         refused},
        {"sk, lowest digit of g", SK,
         [](size_t j, size_t) { return 1 + POLY + 8 * ((53 * j + 7) % 1024); }, 1, refused},
        {"sk, lowest digit of F", SK,
         [](size_t j, size_t) { return 1 + 2 * POLY + 8 * ((37 * j + 1) % 1024); }, 1, refused},
        {"sk, lowest digit of G", SK,
         [](size_t j, size_t) { return 1 + 3 * POLY + 8 * ((71 * j + 3) % 1024); }, 1, refused},
        {"sk, exponent digit of F", SK,
         [](size_t j, size_t) { return 1 + 2 * POLY + 8 * ((13 * j) % 1024) + 7; }, 1, refused},
        {"sm, salt", SM, [](size_t j, size_t) { return (7 * j) % 40; }, 0, refused},
        {"sm, message", SM, [](size_t j, size_t mlen) { return 40 + (13 * j) % mlen; }, 1, refused},
        {"sm, separator", SM, [](size_t, size_t mlen) { return 40 + mlen; }, 1, refused},
        {"sm, lowest digit of an s1 coefficient", SM,
         [](size_t j, size_t mlen) { return 41 + mlen + 8 * ((101 * j + 9) % 1024); }, 1,
         refused_by_regeneration},
        {"sm, lowest digit of an s2 coefficient", SM,
         [](size_t j, size_t mlen) { return 41 + mlen + POLY + 8 * ((43 * j + 4) % 1024); }, 1,
         refused_by_regeneration},
    };
    size_t files = 0, refused_default = 0, refused_foreign = 0, must_refuse_foreign = 0;
    for (size_t k = 0; k < std::size(kinds); k++) {
        for (size_t j = 0; j < 10; j++) {
            const int record = static_cast<int>((7 * k + 10 * j + 3) % 100);
            const size_t mlen = 33 * static_cast<size_t>(record + 1);
            std::string damaged = rsp;
            const size_t at = field_start(record, kinds[k].line, LABEL) +
                              2 * kinds[k].byte(j, mlen) + static_cast<size_t>(kinds[k].digit);
            const char d = damaged[at];
            ASSERT_TRUE((d >= '0' && d <= '9') || (d >= 'A' && d <= 'F')) << kinds[k].what;
            const int v = d <= '9' ? d - '0' : d - 'A' + 10;
            const int w = v ^ 1;
            damaged[at] = static_cast<char>(w < 10 ? '0' + w : 'A' + w - 10);
            {
                std::ofstream out(dir / "damaged.rsp", std::ios::binary | std::ios::trunc);
                out << damaged;
            }
            files++;
            const result strict = run("$OSTREL kat check damaged.rsp");
            EXPECT_EQ(strict.status, 1) << kinds[k].what << ", record " << record << ": passed";
            EXPECT_EQ(strict.out, "");
            refused_default += strict.status == 1;
            const result foreign = run("$OSTREL kat check --no-regenerate damaged.rsp");
            refused_foreign += foreign.status == 1;
            if (kinds[k].no_regenerate == refused) {
                must_refuse_foreign++;
                EXPECT_EQ(foreign.status, 1)
                    << kinds[k].what << ", record " << record << ": passed --no-regenerate";
            } else {
                EXPECT_TRUE(foreign.status == 0 || foreign.status == 1) << foreign.err;
            }
        }
    }
    EXPECT_EQ(files, 150u);
    EXPECT_EQ(refused_default, 150u);
    EXPECT_GE(refused_foreign, must_refuse_foreign);
    std::printf(
        "damaged files: %zu; refused by the default check: %zu; by --no-regenerate: %zu "
        "(%zu of them key changes)\n",
        files, refused_default, refused_foreign, must_refuse_foreign);
}

}  // namespace

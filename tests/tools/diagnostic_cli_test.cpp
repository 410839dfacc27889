// Command lines of the diagnostic commands: --help, refused arguments that
// must not start a run, and the statistics command's SVG picture.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "testutil/test_files.h"

namespace fs = std::filesystem;

namespace {

using test_files::read_file;

using result = test_files::shell_result;

result run(const std::string& cmd) {
    return test_files::run_shell(
        cmd, fs::temp_directory_path() / ("ostrel_diag_" + std::to_string(getpid())));
}

TEST(DiagnosticCommandLine, HelpAndRefusedArguments) {
    const std::string dir = OSTREL_TOOLS_DIR;
    for (const char* name : {"ostrel_demo", "ostrel_speed", "ostrel_speed_keygen", "ostrel_opbench",
                             "ostrel_stats", "ostrel_gen_sample_key"}) {
        const std::string exe = "'" + dir + "/" + name + "'";
        const result help = run(exe + " --help");
        EXPECT_EQ(help.status, 0) << name;
        EXPECT_EQ(help.out.rfind(std::string("Usage: ") + name, 0), 0u) << name << help.out;
        EXPECT_EQ(help.err, "") << name;
        // Refused before the command's work starts: nothing on standard
        // output (the timing loops would take seconds).
        const struct {
            const char* args;
            std::string err_starts;
        } refused[] = {
            {"--bogus", std::string(name) + ": unknown option '--bogus'\nUsage: " + name},
            {"extra", std::string(name) + ": unexpected argument 'extra'\nUsage: " + name},
        };
        for (const auto& c : refused) {
            const result r = run(exe + " " + c.args);
            EXPECT_EQ(r.status, 2) << name << " " << c.args;
            EXPECT_EQ(r.out, "") << name << " " << c.args;
            EXPECT_EQ(r.err.rfind(c.err_starts, 0), 0u) << name << " " << c.args << ": " << r.err;
        }
    }
    const std::string stats = "'" + dir + "/ostrel_stats'";
    for (const char* args : {"--centre 1", "--svg", "--svg x.svg --centre abc",
                             "--svg x.svg --centre 1e7", "--svg x.svg --centre nan"}) {
        const result r = run(stats + " " + args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_FALSE(fs::exists("x.svg")) << args;
    }
}

// Pulls "name NUMBER" out of the picture's captions.
double caption_value(const std::string& svg, const std::string& name) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(svg, m, std::regex(name + R"( (-?[0-9.]+))"))) << name;
    return m.empty() ? 0.0 : std::stod(m[1]);
}

TEST(DiagnosticCommandLine, StatisticsPicture) {
    const std::string stats = "'" OSTREL_TOOLS_DIR "/ostrel_stats'";
    const fs::path svg =
        fs::temp_directory_path() / ("ostrel_stats_" + std::to_string(getpid()) + ".svg");
    const result plain = run(stats);
    ASSERT_EQ(plain.status, 0);
    const result pic = run(stats + " --svg '" + svg.string() + "' --centre -3.5");
    ASSERT_EQ(pic.status, 0) << pic.err;
    // The statistics themselves are printed as without the picture.
    EXPECT_EQ(pic.out, plain.out);
    EXPECT_EQ(pic.err, "");
    const std::string text = read_file(svg);
    fs::remove(svg);
    EXPECT_EQ(text.rfind("<svg xmlns='http://www.w3.org/2000/svg'", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n");
    EXPECT_NE(text.find("samplerZ at centre -3.5: 100000 draws"), std::string::npos);

    // Upper panel: 16 integers from -11 to 4, the exact distribution
    // symmetric about the centre, the draws close to it.
    EXPECT_NEAR(caption_value(text, "exact mean"), -3.5, 1e-9);
    EXPECT_NEAR(caption_value(text, "sd"), 1.32, 0.02);
    EXPECT_NEAR(caption_value(text, "sample mean"), -3.5, 0.02);
    EXPECT_EQ(caption_value(text, "outside the axis:"), 0.0);
    EXPECT_NE(text.find(">-11</text>"), std::string::npos);
    EXPECT_NE(text.find(">4</text>"), std::string::npos);

    // Lower panel: the signature coefficients' spread near the target width.
    const size_t lower = text.find("signature coefficients:");
    ASSERT_NE(lower, std::string::npos);
    const std::string below = text.substr(lower);
    EXPECT_NEAR(caption_value(below, "target width"), 245.62, 0.005);
    EXPECT_NEAR(caption_value(below, "sd"), 245.62, 5.0);
    EXPECT_NEAR(caption_value(below, "sample mean"), 0.0, 5.0);
    // One bar per bin in each panel: 16 integers and 110 bins of 20.
    size_t bars = 0;
    for (size_t p = 0; (p = text.find("class='bar'/>\n", p)) != std::string::npos; p++) bars++;
    EXPECT_EQ(bars, 16u + 110u);

    // The picture cannot be written: status 1 and the reason.
    const result full = run(stats + " --svg /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err,
              std::string("ostrel_stats: cannot write /dev/full: ") + std::strerror(ENOSPC) + "\n");
    const result missing = run(stats + " --svg /nonexistent/x.svg");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, std::string("ostrel_stats: cannot open /nonexistent/x.svg: ") +
                               std::strerror(ENOENT) + "\n");
}

}  // namespace

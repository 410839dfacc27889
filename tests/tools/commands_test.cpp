// Output of the diagnostic commands: exact line formats, reproducibility
// across fresh processes, and sampler statistics near their expectations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "hash/thread_rng.h"
#include "poly/fft.h"
#include "tests/tools/tools_test_util.h"
#include "tools/tools.h"

namespace {

using ostrel_test::capture_stdout;
using ostrel_test::run_process;
using ostrel_test::split_lines;

// Runs the diagnostic commands, either by calling their functions under capture_stdout or by
// starting a program with run_process, and checks the text they print. Output is cut into lines,
// which are compared with fixed text or with patterns built from NUM, a decimal with an optional
// minus and exactly six places. Where output must repeat, the tests control generator state shared
// by the whole process: rand is reseeded before each run, and the library's generator is
// deliberately advanced before the statistics command.
const std::string NUM = R"(-?\d+\.\d{6})";

// regex_match must cover the whole string, so stray text before or after the pattern fails.
// Callers escape literal dots and parentheses themselves.
bool matches(const std::string& line, const std::string& pattern) {
    return std::regex_match(line, std::regex(pattern));
}

TEST(Demo, TenTrialsEachVerified) {
    std::string out = capture_stdout([] { EXPECT_EQ(ostrel::_main(), 0); });
    std::vector<std::string> lines = split_lines(out);
    // Checked on the raw output because split_lines gives the same lines with or without a final
    // newline.
    ASSERT_EQ(out.back(), '\n');
    // One greeting, then eight lines per trial: the heading, four basis rows, the message, "Sign."
    // and the verdict. That is 81 lines, and asserting it keeps l[7] in bounds below, where the
    // last trial ends at lines[80].
    ASSERT_EQ(lines.size(), 1u + 10u * 8u);
    EXPECT_EQ(lines[0], "Hello world, signature is OSTREL-1024");

    // The imaginary part cannot reuse NUM: its sign is always printed, as plus or minus, and joins
    // the two parts.
    const std::string slot = NUM + "[+-]" + R"(\d+\.\d{6}j  )";
    const std::string slots8 = "(" + slot + "){8}";
    // Sets drop duplicates, so a final size of 10 means that no two trials printed the same line.
    std::set<std::string> messages;
    std::set<std::string> first_rows;
    for (unsigned t = 0; t < 10; t++) {
        const std::string* l = &lines[1 + 8 * t];
        SCOPED_TRACE("trial " + std::to_string(t + 1));
        EXPECT_EQ(l[0], "[trial " + std::to_string(t + 1) + "]");
        const char* labels[4] = {"b10", "b11", "b20", "b21"};
        for (unsigned k = 0; k < 4; k++) {
            EXPECT_TRUE(matches(l[1 + k], R"(\* )" + std::string(labels[k]) + ": " + slots8 +
                                              R"(\.\.\. )" + slots8))
                << l[1 + k];
        }
        EXPECT_TRUE(matches(l[5], "message: ([0-9a-f]{2} ){32}")) << l[5];
        EXPECT_EQ(l[6], "Sign.");
        EXPECT_EQ(l[7], "Verify: 1");
        messages.insert(l[5]);
        first_rows.insert(l[1]);
    }
    // Each trial draws its own message and its own key.
    EXPECT_EQ(messages.size(), 10u);
    EXPECT_EQ(first_rows.size(), 10u);
}

TEST(Timing, LineFormats) {
    // The pattern spans the whole captured text including its newline, so an extra line of output
    // would fail too.
    std::string sig = capture_stdout([] { ostrel::speed_reps(2); });
    EXPECT_TRUE(
        matches(sig, "Average number of cycles per signature: " + NUM + " \\(" + NUM + " us\\)\n"))
        << sig;
    std::string kg = capture_stdout([] { ostrel::speed_keygen_reps(1); });
    EXPECT_TRUE(
        matches(kg, "Average number of cycles per keygen: " + NUM + " \\(" + NUM + " ms\\)\n"))
        << kg;
}

TEST(Timing, CycleCounterAdvances) {
    uint64_t before = ostrel::cpucycles();
    capture_stdout([] { ostrel::speed_reps(1); });
    uint64_t after = ostrel::cpucycles();
    EXPECT_GT(after, before);
}

TEST(Benchmarks, LinesInOrder) {
    std::string out = capture_stdout([] { ostrel::run_benchmarks_reps(2, 2, nullptr); });
    std::vector<std::string> lines = split_lines(out);
    const char* names[] = {"FFT",
                           "poly_add",
                           "pointwise_mul",
                           "FFT_mul_adj",
                           "poly_div_FFT",
                           "sample_discrete_gauss",
                           "continuous gaussian sampling"};
    ASSERT_EQ(lines.size(), 7u) << out;
    for (unsigned i = 0; i < 7; i++) {
        EXPECT_TRUE(
            matches(lines[i], std::string("Average cycle count for ") + names[i] + ": " + NUM))
            << lines[i];
    }
}

TEST(Benchmarks, OperandsAreTheUnseededRandSequence) {
    // Static storage is zeroed before use, any padding included, so the memcmp below cannot differ
    // through leftover bytes.
    static ostrel::bench_operands first;
    static ostrel::bench_operands second;
    // Unseeded rand is defined to behave as after srand(1).
    std::srand(1);
    capture_stdout([] { ostrel::run_benchmarks_reps(1, 1, &first); });
    // The first run advanced the process-wide rand sequence, so it has to be restarted for the
    // second run to draw the same values.
    std::srand(1);
    capture_stdout([] { ostrel::run_benchmarks_reps(1, 1, &second); });
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);

    // Fresh values for every operand, all integers in [0, Q).
    EXPECT_NE(first.fft, first.add_a);
    EXPECT_NE(first.add_a, first.add_b);
    EXPECT_NE(first.muladj_b, first.div_a);
    for (double v : first.div_b) {
        ASSERT_TRUE(v >= 0 && v < ostrel::Q && v == std::floor(v)) << v;
    }

    // Two fresh processes draw the same operands as the srand(1) run; the
    // seven timing lines in front of them differ from run to run.
    auto operands_of = [](const std::string& out) {
        // Steps past one newline per timing line and leaves pos at the first operand. Output with
        // fewer than seven newlines yields an empty string, which cannot equal the expected text.
        size_t pos = 0;
        for (int i = 0; i < 7 && pos != std::string::npos; i++) {
            pos = out.find('\n', pos);
            pos = pos == std::string::npos ? pos : pos + 1;
        }
        return pos == std::string::npos ? std::string() : out.substr(pos);
    };
    int status = 0;
    std::string a = run_process(OSTREL_OPERANDS_PROBE, status);
    ASSERT_EQ(status, 0);
    std::string b = run_process(OSTREL_OPERANDS_PROBE, status);
    ASSERT_EQ(status, 0);
    // The text form prints 17 significant digits, enough to tell any two different doubles apart,
    // so equal text means equal operands.
    EXPECT_EQ(operands_of(a), ostrel_test::operands_text(first));
    EXPECT_EQ(operands_of(b), ostrel_test::operands_text(first));
}

struct stat_pair {
    double mean;
    double stddev;
};

TEST(SamplerStats, ReproducibleAndNearExpectations) {
    int status = 0;
    std::string first = run_process(OSTREL_STATS_EXE, status);
    ASSERT_EQ(status, 0);
    std::string second = run_process(OSTREL_STATS_EXE, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(first, second);

    // Run in this process from a disturbed generator: the command must select
    // the all-zero state itself and so print the same.
    uint8_t junk[100];
    ostrel::randombytes(ostrel::scheme_prng, junk, sizeof junk);
    EXPECT_EQ(capture_stdout([] { ostrel::run_tests(); }), first);

    std::vector<std::string> lines = split_lines(first);
    ASSERT_EQ(lines.size(), 8u) << first;
    std::smatch m;
    std::vector<stat_pair> stats;
    // The alternatives accept any of the three expected values on any line; the suffix checks
    // after the loop pin each value to its own line.
    const std::regex mean_re("mean   = (" + NUM + R"() \(expecting (0|46\.400000|0\.000000)\))");
    const std::regex sd_re("stddev = (" + NUM +
                           R"() \(expecting (22\.627417|1\.32|245\.620000)\))");
    for (unsigned i : {0u, 2u, 6u}) {
        ASSERT_TRUE(std::regex_match(lines[i], m, mean_re)) << lines[i];
        // Read out before the next regex_match, which overwrites m.
        double mean = std::stod(m[1]);
        ASSERT_TRUE(std::regex_match(lines[i + 1], m, sd_re)) << lines[i + 1];
        stats.push_back({mean, std::stod(m[1])});
    }
    // Each length counts the suffix itself: "(expecting " is 11 characters, so with "0" and the
    // closing parenthesis it makes 13. The lines matched above, so they are long enough for the
    // subtraction.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 13), "(expecting 0)");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 21), "(expecting 22.627417)");
    EXPECT_EQ(lines[2].substr(lines[2].size() - 21), "(expecting 46.400000)");
    EXPECT_EQ(lines[3].substr(lines[3].size() - 16), "(expecting 1.32)");
    EXPECT_EQ(lines[6].substr(lines[6].size() - 20), "(expecting 0.000000)");
    EXPECT_EQ(lines[7].substr(lines[7].size() - 22), "(expecting 245.620000)");

    // Bounds of about five standard errors for each sample size.
    EXPECT_NEAR(stats[0].mean, 0.0, 0.35);  // 2^17 normals, sd 22.63
    EXPECT_NEAR(stats[0].stddev, 22.627, 0.25);
    EXPECT_NEAR(stats[1].mean, 46.4, 0.03);  // 50000 draws, sd 1.32
    EXPECT_NEAR(stats[1].stddev, 1.32, 0.03);
    // With only 1024 values the error is 245.62 / 32 = 7.7, hence the much wider bound.
    EXPECT_NEAR(stats[2].mean, 0.0, 40.0);  // 1024 coefficients, sd 245.62
    EXPECT_NEAR(stats[2].stddev, 245.62, 30.0);

    // The distance and the lattice vector: eleven leading coefficients each.
    const std::string eleven = "(" + NUM + ", ){10}" + NUM + " ";
    EXPECT_TRUE(matches(lines[4], "v1:" + eleven)) << lines[4];
    EXPECT_TRUE(matches(lines[5], "v2:" + eleven)) << lines[5];
}

}  // namespace

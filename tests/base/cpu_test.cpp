// The dispatch level: detection against the kernel's view of the processor,
// the override by environment and by call, and the fall-back of cpu_pick.
#include "base/cpu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "testutil/cpu_scope.h"

namespace ostrel {
namespace {

// The level /proc/cpuinfo's flags allow ("abm" is LZCNT); null elsewhere.
bool level_from_cpuinfo(cpu_isa& out) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The file repeats this line for each processor; the first one decides.
        if (line.rfind("flags", 0) != 0) continue;
        // Splitting into whole words matters: a substring search for "avx512f" or "avx2" could
        // match inside a longer flag name.
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> f;
        for (std::string w; words >> w;) f.insert(w);
        const auto all = [&](std::initializer_list<const char*> names) {
            for (const char* n : names)
                if (!f.count(n)) return false;
            return true;
        };
        // The levels build on each other: AVX-512 flags count only once the avx2 set is complete,
        // so a processor lacking "bmi2" stays at scalar whatever else it lists.
        out = cpu_isa::scalar;
        if (all({"avx2", "bmi1", "bmi2", "abm", "popcnt"})) out = cpu_isa::avx2;
        if (out == cpu_isa::avx2 && all({"avx512f", "avx512vl", "avx512bw", "avx512dq"}))
            out = cpu_isa::avx512;
        return true;
    }
    // Without a flags line, or if the file cannot be opened, out is left unset, so the caller must
    // test the result before reading it.
    return false;
}

TEST(Cpu, DetectionAgreesWithTheKernel) {
#if defined(__x86_64__)
    cpu_isa expected;
    ASSERT_TRUE(level_from_cpuinfo(expected));
    EXPECT_STREQ(cpu_isa_name(cpu_detected_level()), cpu_isa_name(expected));
#else
    EXPECT_EQ(cpu_detected_level(), cpu_isa::scalar);
#endif
}

TEST(Cpu, NamesParseBackAndNothingElseParses) {
    for (unsigned i = 0; i < CPU_ISA_COUNT; ++i) {
        // Starts outside the valid range, so a parse that returns true without storing a level
        // fails the comparison below.
        cpu_isa back = cpu_isa(CPU_ISA_COUNT);
        ASSERT_TRUE(cpu_isa_parse(cpu_isa_name(cpu_isa(i)), back));
        EXPECT_EQ(back, cpu_isa(i));
    }
    // Near misses: wrong case, a bare prefix, a trailing space, and processor flag names that are
    // not level names.
    for (const char* bad : {"", "AVX2", "avx", "sse2", "avx2 ", "avx512f", "native"}) {
        cpu_isa untouched = cpu_isa::avx2;
        EXPECT_FALSE(cpu_isa_parse(bad, untouched)) << bad;
        EXPECT_EQ(untouched, cpu_isa::avx2);
    }
}

TEST(Cpu, ForcingLowersButNeverRaisesAndTheScopeRestores) {
    const cpu_isa before = cpu_level();
    const cpu_isa have = cpu_detected_level();
    for (unsigned i = 0; i < CPU_ISA_COUNT; ++i) {
        cpu_scope s{cpu_isa(i)};
        // The lower of the two: on an avx2 machine, asking for avx512 gives avx2 and asking for
        // scalar gives scalar.
        const cpu_isa want = cpu_isa(i) < have ? cpu_isa(i) : have;
        EXPECT_EQ(s.level(), want);
        EXPECT_EQ(cpu_level(), want);
        EXPECT_EQ(cpu_at_least(cpu_isa::avx2), uint8_t(want) >= uint8_t(cpu_isa::avx2));
    }
    // Each scope ended with its loop pass, so the starting level must be back, even if it was
    // below the detected one.
    EXPECT_EQ(cpu_level(), before);
}

int pick_scalar() {
    return 0;
}
int pick_avx2() {
    return 1;
}
int pick_avx512() {
    return 2;
}

TEST(Cpu, PickFallsBackOverMissingEntries) {
    using fn = int (*)();
    const fn full[CPU_ISA_COUNT] = {pick_scalar, pick_avx2, pick_avx512};
    const fn no_avx512[CPU_ISA_COUNT] = {pick_scalar, pick_avx2, nullptr};
    const fn scalar_only[CPU_ISA_COUNT] = {pick_scalar, nullptr, nullptr};
    for (cpu_isa level : cpu_levels_available()) {
        cpu_scope s(level);
        // The level doubles as the table index, and each pick function returns its own index, so
        // the result tells which entry was chosen.
        const int l = int(level);
        EXPECT_EQ(cpu_pick(full)(), l);
        // Level 2 finds a null entry and drops to 1; level 0 must stay at 0 and not take the avx2
        // entry.
        EXPECT_EQ(cpu_pick(no_avx512)(), l < 1 ? l : 1);
        EXPECT_EQ(cpu_pick(scalar_only)(), 0);
    }
}

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    // Matches no expected output, so the caller's comparison fails and shows the reason.
    if (p == nullptr) return "popen failed";
    std::array<char, 256> buf;
    while (std::fgets(buf.data(), buf.size(), p) != nullptr) out += buf.data();
    pclose(p);
    return out;
}

// A fresh process reads OSTREL_CPU once; a bad value or one above the
// processor leaves the detected level; the C call then moves it.
TEST(Cpu, EnvironmentAndCallInAFreshProcess) {
    const std::string have = cpu_isa_name(cpu_detected_level());
    const std::string probe = CPU_LEVEL_PROBE;
    struct row {
        const char* env;
        const char* arg;
        std::string expected;
    };
    // The second output line is the call's result and the level after it. Asking for avx512
    // returns 0 even where it is capped at the detected level; only an unknown name gives -1.
    const row rows[] = {
        {nullptr, nullptr, have + "\n"},
        {"scalar", nullptr, "scalar\n"},
        {"avx512", nullptr, have + "\n"},
        {"bogus", nullptr, have + "\n"},
        {"scalar", "avx512", "scalar\n0 " + have + "\n"},
        {nullptr, "scalar", have + "\n0 scalar\n"},
        {nullptr, "fast", have + "\n-1 " + have + "\n"},
    };
    for (const row& r : rows) {
        // A variable inherited from the test's own environment would change the starting level,
        // hence the explicit removal.
        std::string cmd = r.env ? std::string("OSTREL_CPU=") + r.env + " " : "env -u OSTREL_CPU ";
        cmd += "'" + probe + "'";
        if (r.arg) cmd += std::string(" ") + r.arg;
        EXPECT_EQ(run(cmd), r.expected) << cmd;
    }
}

}  // namespace
}  // namespace ostrel

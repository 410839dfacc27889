// Runs the benchmark suite with one repetition each in a fresh process and
// prints the operands it drew, so a test can compare two processes.
#include <cstdio>

#include "tests/tools/tools_test_util.h"
#include "tools/tools.h"

int main() {
    static ostrel::bench_operands rec;
    ostrel::run_benchmarks_reps(1, 1, &rec);
    std::fputs(ostrel_test::operands_text(rec).c_str(), stdout);
    return 0;
}

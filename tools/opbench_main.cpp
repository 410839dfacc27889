// ostrel_opbench: average cycles of the polynomial operations and samplers.
#include "tools/command_line.h"
#include "tools/tools.h"

// Starts the benchmarks only when no_arguments returns -1, meaning no argument was given; any
// status of 0 or more becomes the exit status at once.
int main(int argc, char** argv) {
    const int status = ostrel::no_arguments(
        argc, argv, "ostrel_opbench",
        "Usage: ostrel_opbench\n"
        "Average cycle counts of FFT, poly_add, pointwise_mul, FFT_mul_adj, poly_div_FFT\n"
        "(10^6 repetitions) and of the two samplers (10^4), on rand() operands.\n");
    if (status >= 0) return status;
    ostrel::run_benchmarks();
    return 0;
}

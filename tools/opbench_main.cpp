// ostrel_opbench: average cycles of the polynomial operations and samplers.
#include "tools/tools.h"

int main() {
    ostrel::run_benchmarks();
    return 0;
}

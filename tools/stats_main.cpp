// ostrel_stats: sampler statistics on the sample key from the all-zero
// generator state.
#include "tools/tools.h"

int main() {
    ostrel::run_tests();
    return 0;
}

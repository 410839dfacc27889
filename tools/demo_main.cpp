// ostrel_demo: ten rounds of keygen, sign and verify on a clock-seeded generator.
#include "tools/tools.h"

int main() {
    return ostrel::_main();
}

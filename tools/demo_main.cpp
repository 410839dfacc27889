// ostrel_demo: ten rounds of keygen, sign and verify on a clock-seeded generator.
#include "tools/command_line.h"
#include "tools/tools.h"

int main(int argc, char** argv) {
    const int status = ostrel::no_arguments(
        argc, argv, "ostrel_demo",
        "Usage: ostrel_demo\n"
        "Ten rounds of key generation, signing and verification from a clock-seeded\n"
        "generator, printing the basis slots, the message and \"Verify: 1\".\n");
    if (status >= 0) return status;
    return ostrel::_main();
}

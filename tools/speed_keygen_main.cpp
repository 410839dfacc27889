// ostrel_speed_keygen: average time of one key generation.
#include "tools/command_line.h"
#include "tools/tools.h"

int main(int argc, char** argv) {
    const int status =
        ostrel::no_arguments(argc, argv, "ostrel_speed_keygen",
                             "Usage: ostrel_speed_keygen\n"
                             "Average cycles and milliseconds per key generation over 100 key "
                             "generations.\n");
    // A status of zero or more becomes the exit code at once; only a negative one lets the timing
    // run.
    if (status >= 0) return status;
    ostrel::speed_keygen();
    return 0;
}

// ostrel_speed: average time of one signature with the sample key.
#include "tools/command_line.h"
#include "tools/tools.h"

int main(int argc, char** argv) {
    const int status =
        ostrel::no_arguments(argc, argv, "ostrel_speed",
                             "Usage: ostrel_speed\n"
                             "Average cycles and microseconds per signature over 10000 "
                             "signatures with the built-in sample key.\n");
    if (status >= 0) return status;
    ostrel::speed();
    return 0;
}

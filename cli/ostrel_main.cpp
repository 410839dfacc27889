// ostrel: the command-line tool.
#include "cli/ostrel_cli.h"

int main(int argc, char** argv) {
    return ostrel::ostrel_cli(argc, argv);
}

// ostrel: the command-line tool.
#include "tools/ostrel_cli.h"

int main(int argc, char** argv) {
    return ostrel::ostrel_cli(argc, argv);
}

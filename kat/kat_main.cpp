// Entry point of the test-vector program.
#include "kat/kat.h"

int main(int argc, char** argv) {
    return ostrel::kat_main(argc, argv);
}

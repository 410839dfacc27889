// Entry point of the test-vector program; takes no arguments and works in
// the current directory.
#include "kat/kat.h"

int main() {
    return ostrel::kat_run();
}

/* Must not compile: consumers see <ostrel/api.h> only. */
#include "poly/poly.h"

int main(void) {
    return 0;
}

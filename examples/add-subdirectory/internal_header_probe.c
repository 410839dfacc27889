/* Must not compile: consumers see <ostrel/api.h> only. */
#include "poly/types.h"

int main(void) {
    return 0;
}

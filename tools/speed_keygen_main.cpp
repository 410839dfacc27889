// ostrel_speed_keygen: average time of one key generation.
#include "tools/tools.h"

int main() {
    ostrel::speed_keygen();
    return 0;
}

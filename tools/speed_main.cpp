// ostrel_speed: average time of one signature with the sample key.
#include "tools/tools.h"

int main() {
    ostrel::speed();
    return 0;
}

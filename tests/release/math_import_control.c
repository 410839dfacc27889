/* An object that imports the C library's log, for the symbol check's
   control: the check must refuse it. */
#include <math.h>

double math_import_control(double x) {
    return log(x);
}

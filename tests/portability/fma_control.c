/* Contracted on purpose (compiled with -ffp-contract=fast): the FMA search
 * must find the fused instruction this becomes, or its silence on the
 * library's objects proves nothing. */
double fma_control(double a, double b, double c);

double fma_control(double a, double b, double c) {
    return a * b + c;
}

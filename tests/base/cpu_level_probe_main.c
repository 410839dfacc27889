/* Prints the dispatch level the library starts with, then the level after
 * ostrel_cpu_force(argv[1]) and that call's result, if an argument is given. */
#include <ostrel/api.h>
#include <stdio.h>

int main(int argc, char** argv) {
    printf("%s\n", ostrel_cpu_level());
    if (argc > 1) {
        const int r = ostrel_cpu_force(argv[1]);
        printf("%d %s\n", r, ostrel_cpu_level());
    }
    return 0;
}

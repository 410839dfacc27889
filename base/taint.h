// Secret-taint annotations for valgrind's memcheck.
//
// Built with OSTREL_TAINT defined to 1, OSTREL_SECRET marks bytes as
// undefined, so that memcheck reports every conditional branch and every
// memory address computed from them; OSTREL_PUBLIC marks bytes as defined
// again, for results that are meant to be public (an accept/refuse verdict,
// say). Without OSTREL_TAINT both expand to nothing, and a program that runs
// outside valgrind is unaffected either way.
#pragma once

#if defined(OSTREL_TAINT) && OSTREL_TAINT
#include <valgrind/memcheck.h>
#define OSTREL_SECRET(p, n) ((void)VALGRIND_MAKE_MEM_UNDEFINED((p), (n)))
#define OSTREL_PUBLIC(p, n) ((void)VALGRIND_MAKE_MEM_DEFINED((p), (n)))
#else
#define OSTREL_SECRET(p, n) ((void)(p), (void)(n))
#define OSTREL_PUBLIC(p, n) ((void)(p), (void)(n))
#endif

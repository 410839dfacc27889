// The library's version string, the dispatch level, and the build's refusal of any floating-point
// evaluation other than plain binary64.
#include <cfloat>

#include "api/api.h"
#include "base/cpu.h"

// Keys and signatures are the raw bits of doubles computed in a fixed order.
// With FLT_EVAL_METHOD other than 0 (x87 arithmetic on 32-bit x86, for
// instance) intermediates are kept in wider registers and rounded at
// unpredictable points, so the same code writes different key and signature
// bytes. Such a build is refused rather than allowed to produce them; on x86
// use SSE2 arithmetic (-msse2 -mfpmath=sse).
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error \
    "ostrel needs FLT_EVAL_METHOD == 0 (every double operation rounded to binary64); this target evaluates in wider precision and would write different keys and signatures"
#endif

static_assert(sizeof(double) == 8 && DBL_MANT_DIG == 53, "ostrel needs IEEE-754 binary64 doubles");

extern "C" const char* ostrel_version(void) {
    return OSTREL_VERSION_STRING;
}

extern "C" const char* ostrel_cpu_level(void) {
    return ostrel::cpu_isa_name(ostrel::cpu_level());
}

extern "C" int ostrel_cpu_force(const char* level) {
    ostrel::cpu_isa want;
    if (level == nullptr || !ostrel::cpu_isa_parse(level, want)) return -1;
    (void)ostrel::cpu_force_level(want);
    return 0;
}

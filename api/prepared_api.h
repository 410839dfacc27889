// The library side of the prepared keys (api/prepared.h and the "Prepared
// keys" calls of api/api.h): the stack the signing calls check for.
#pragma once

#include <cstddef>

#include "api/stack_guard.h"

namespace ostrel {

// What a prepared signature needs below its entry point, measured as
// stack_guard.h's figures are (with room to spare): the stateless figure
// less the key record it would copy.
#if defined(__OPTIMIZE__) && !defined(OSTREL_STACK_INSTRUMENTED)
inline constexpr size_t STACK_NEED_SIGN_PREPARED = 112 * 1024;
#else
inline constexpr size_t STACK_NEED_SIGN_PREPARED = 240 * 1024;
#endif

}  // namespace ostrel

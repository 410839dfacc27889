// SHAKE128/SHAKE256, the incremental SHAKE256 context and the process-wide
// scheme random source (ChaCha20-based generator).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel {

}  // namespace ostrel

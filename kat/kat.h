// Known-answer-test harness: AES-256 CTR DRBG, the text-file primitives and
// the driver that writes the request and response files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace ostrel {

}  // namespace ostrel

// How much stack a call has left, checked at the entry of the calls that
// need a lot of it: a thread whose stack is too small gets -1 from the call
// instead of a crash partway through.
#pragma once

#include <cstddef>

namespace ostrel {

// The stack each call needs below its entry point, measured on x86-64 on a
// painted stack (tests/api/api_threads_test.cpp prints the figures and
// checks them), with some room to spare. Builds with a sanitizer or without
// optimisation have larger frames and get larger figures.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define OSTREL_STACK_INSTRUMENTED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
#define OSTREL_STACK_INSTRUMENTED 1
#endif
#if !defined(OSTREL_STACK_INSTRUMENTED)
inline constexpr size_t STACK_NEED_SIGN = 228 * 1024;
inline constexpr size_t STACK_NEED_KEYPAIR = 204 * 1024;
inline constexpr size_t STACK_NEED_PUBKEY = 156 * 1024;
#else
inline constexpr size_t STACK_NEED_SIGN = 232 * 1024;
inline constexpr size_t STACK_NEED_KEYPAIR = 228 * 1024;
inline constexpr size_t STACK_NEED_PUBKEY = 168 * 1024;
#endif

// Whether the calling thread's stack has at least `need` bytes left below
// the caller's frame; when not, errno is set to ENOMEM (the one failure of
// the calls that sets errno, so a caller can tell it from a refused key).
// The thread's stack bounds are looked up once per thread and kept in
// thread-local storage: pthread_getattr_np, which for the main thread
// reports the room its stack rlimit allows below the stack's top (what the
// kernel lets it grow to), read from /proc/self/maps. When the bounds cannot
// be found, or the caller runs on a stack other than its thread's (a
// coroutine's or a signal stack, whose size is not known here), the answer
// is yes: the call then runs as it did before this check existed.
// Call it from a frame that holds no large locals: a function's whole frame
// is reserved on entry, before any check in it runs, so the part that needs
// the stack must be a separate function that is not inlined into the
// checking one ([[gnu::noinline]], as in api/sign_api.cpp).
[[nodiscard]] bool stack_allows(size_t need);

}  // namespace ostrel

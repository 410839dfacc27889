#include "api/stack_guard.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace ostrel {

namespace {

// This thread's stack as first looked up: the lowest usable address (above
// any guard pages; 0 until looked up, UINTPTR_MAX when it cannot be) and,
// for the main thread, its top and the stack rlimit the size was taken from.
thread_local uintptr_t stack_low = 0;
thread_local uintptr_t stack_high = 0;
thread_local uintptr_t main_top = 0;  // 0: not the main thread
thread_local rlim_t main_limit = RLIM_INFINITY;

// pthread_getattr_np reads /proc/self/maps for the main thread, which may
// change errno; the caller's errno is kept.
void look_up_stack() {
    const int saved_errno = errno;
    stack_low = UINTPTR_MAX;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr) {
            stack_low = reinterpret_cast<uintptr_t>(addr);
            stack_high = stack_low + size;
            // The main thread's stack grows on demand up to the rlimit, which
            // may change later; other threads' stacks are fixed.
            rlimit rl;
            if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid() &&
                getrlimit(RLIMIT_STACK, &rl) == 0) {
                main_top = stack_low + size;
                main_limit = rl.rlim_cur;
            }
        }
        (void)pthread_attr_destroy(&attr);
    }
    errno = saved_errno;
}

// The main thread's lowest usable address under the rlimit as it is now:
// lowering the limit raises it by as much.
uintptr_t main_low_now() {
    rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return stack_low;
    uintptr_t low = stack_low;
    if (main_limit != RLIM_INFINITY) {
        if (rl.rlim_cur < main_limit) low += static_cast<uintptr_t>(main_limit - rl.rlim_cur);
    } else if (rl.rlim_cur < main_top && main_top - rl.rlim_cur > low) {
        low = main_top - static_cast<uintptr_t>(rl.rlim_cur);
    }
    return low;
}

}  // namespace

bool stack_allows(size_t need) {
    if (stack_low == 0) look_up_stack();
    if (stack_low == UINTPTR_MAX) return true;
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // Running on a stack of the caller's own (a coroutine's, a signal
    // stack): its size is not known here, so the call goes ahead as it did
    // before this check existed.
    if (here <= stack_low || here > stack_high) return true;
    const uintptr_t low = main_top != 0 ? main_low_now() : stack_low;
    if (here > low && here - low >= need) return true;
    errno = ENOMEM;
    return false;
}

}  // namespace ostrel

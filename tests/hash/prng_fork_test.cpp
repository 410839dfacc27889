// The API generator is never continued by a copy of the process, not even
// by one that is given the process id of the process that seeded it. The
// pid-reuse cases run in a pid namespace of their own (as root; skipped
// otherwise), where /proc/sys/kernel/ns_last_pid hands out a chosen id: the
// seeder (pid 2) forks a child, draws, and exits; once it is reaped, the
// child makes a grandchild that gets pid 2 again and draws. A generator
// that only compares process ids hands the grandchild the seeder's second
// salt; these tests require different bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

#include "hash/thread_rng.h"

namespace ostrel {
namespace {

using salt = std::array<uint8_t, 40>;

// What a process sends back: who it is and the salt it drew.
struct record {
    char tag;
    int32_t pid;
    salt drawn;
};

salt draw_salt() {
    salt s{};
    prng_state* g = api_generator();
    if (g != nullptr) (void)randombytes(*g, s.data(), s.size());
    return s;
}

void send(int fd, char tag, const salt& s) {
    const record r{tag, static_cast<int32_t>(getpid()), s};
    // One write of under PIPE_BUF bytes: never interleaved with another.
    (void)!write(fd, &r, sizeof r);
}

// A copy of this process made without the C library's fork handlers.
pid_t raw_clone() {
    return static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

enum class copy_kind { fork, raw_clone };

// Switches the first line off for this thread's generator, so that a test
// can show the others alone: the page holding the state (which starts it)
// is no longer wiped in a child.
bool keep_generator_page_on_fork() {
#if defined(MADV_KEEPONFORK)
    prng_state* g = api_generator();
    const auto page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(g) & ~(page_size - 1));
    return g != nullptr && madvise(page, page_size, MADV_KEEPONFORK) == 0;
#else
    return false;
#endif
}

pid_t make_copy(copy_kind how) {
    return how == copy_kind::fork ? fork() : raw_clone();
}

void reap_all() {
    while (wait(nullptr) > 0 || errno == EINTR) {
    }
}

// The grandchild's parent: waits until pid 2 is free, then makes the
// grandchild with that id.
[[noreturn]] void reuse_seeders_pid(int fd, copy_kind how) {
    const timespec pause{0, 1000000};
    for (int i = 0; i < 5000 && kill(2, 0) == 0; ++i) nanosleep(&pause, nullptr);
    const int last = open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
    if (last < 0 || write(last, "1", 1) != 1) {
        send(fd, 'E', salt{});
        _exit(1);
    }
    close(last);
    const pid_t g = make_copy(how);
    if (g == 0) {
        send(fd, getpid() == 2 ? 'B' : 'P', draw_salt());
        _exit(0);
    }
    waitpid(g, nullptr, 0);
    _exit(0);
}

// Runs the scenario in a new pid namespace; returns the records by tag.
std::map<char, record> pid_reuse_run(copy_kind how, bool keep_page) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t helper = fork();
    if (helper == 0) {
        close(fds[0]);
        if (unshare(CLONE_NEWPID) != 0) {
            send(fds[1], 'S', salt{});
            _exit(0);
        }
        const pid_t init = fork();  // pid 1 of the namespace
        if (init == 0) {
            const pid_t seeder = fork();  // pid 2
            if (seeder == 0) {
                (void)draw_salt();  // seeds the generator under pid 2
                if (keep_page && !keep_generator_page_on_fork()) send(fds[1], 'K', salt{});
                if (fork() == 0) reuse_seeders_pid(fds[1], how);
                send(fds[1], 'A', draw_salt());
                _exit(0);
            }
            reap_all();  // the seeder, then the orphans it leaves
            _exit(0);
        }
        waitpid(init, nullptr, 0);
        _exit(0);
    }
    close(fds[1]);
    std::map<char, record> got;
    record r;
    while (read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) got[r.tag] = r;
    close(fds[0]);
    waitpid(helper, nullptr, 0);
    return got;
}

bool kernel_wipes_on_fork() {
#if defined(MADV_WIPEONFORK)
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool ok = p != MAP_FAILED && madvise(p, 4096, MADV_WIPEONFORK) == 0;
    if (p != MAP_FAILED) munmap(p, 4096);
    return ok;
#else
    return false;
#endif
}

// Through fork all three lines apply, and with the page's wipe switched off
// the fork handler's generation still catches it; through a raw clone (no
// fork handlers, the same pid) only the wiped page does. Both need a kernel
// with MADV_WIPEONFORK (the page's wipe is what is switched off or relied on).
TEST(PrngFork, GrandchildWithTheSeedersPidDrawsNewSalts) {
    if (!kernel_wipes_on_fork()) GTEST_SKIP() << "the kernel has no MADV_WIPEONFORK";
    const struct {
        const char* name;
        copy_kind how;
        bool keep_page;
    } cases[] = {
        {"fork", copy_kind::fork, false},
        {"fork, page not wiped: the fork handler alone", copy_kind::fork, true},
        {"raw clone: the wiped page alone", copy_kind::raw_clone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = pid_reuse_run(c.how, c.keep_page);
        if (got.count('S') != 0) GTEST_SKIP() << "no new pid namespace (needs root)";
        ASSERT_EQ(got.count('K'), 0u) << "MADV_KEEPONFORK refused";
        if (got.count('E') != 0) GTEST_SKIP() << "ns_last_pid cannot be written here";
        ASSERT_EQ(got.count('P'), 0u) << "the grandchild did not get pid 2";
        ASSERT_EQ(got.count('A'), 1u);
        ASSERT_EQ(got.count('B'), 1u);
        EXPECT_EQ(got.at('A').pid, 2);
        EXPECT_EQ(got.at('B').pid, 2);
        EXPECT_NE(got.at('A').drawn, salt{});
        EXPECT_NE(got.at('B').drawn, salt{});
        EXPECT_NE(got.at('A').drawn, got.at('B').drawn)
            << "the grandchild continued the seeder's stream";
    }
}

// A raw clone of a thread that has drawn: the child's next salt is not the
// parent's next salt. The wiped page and the pid catch it; in a fresh thread
// whose page is kept on fork, the pid alone.
void raw_clone_draws_new_salts() {
    (void)draw_salt();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = raw_clone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        send(fds[1], 'C', draw_salt());
        _exit(0);
    }
    close(fds[1]);
    const salt parent = draw_salt();
    record r{};
    ASSERT_EQ(read(fds[0], &r, sizeof r), static_cast<ssize_t>(sizeof r));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(r.tag, 'C');
    EXPECT_NE(r.drawn, salt{});
    EXPECT_NE(r.drawn, parent);
}

TEST(PrngFork, RawCloneChildDrawsNewSalts) {
    std::thread(raw_clone_draws_new_salts).join();
    if (!kernel_wipes_on_fork()) GTEST_SKIP() << "the kernel has no MADV_WIPEONFORK";
    std::thread([] {
        SCOPED_TRACE("page not wiped: the pid alone");
        ASSERT_TRUE(keep_generator_page_on_fork());
        raw_clone_draws_new_salts();
    }).join();
}

// The fixed state a thread selects is deterministic across a raw clone too.
TEST(PrngFork, SelectedZeroStateRepeatsInARawClone) {
    scheme_prng_select_zero_state();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = raw_clone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        send(fds[1], 'C', draw_salt());
        _exit(0);
    }
    close(fds[1]);
    const salt parent = draw_salt();
    record r{};
    ASSERT_EQ(read(fds[0], &r, sizeof r), static_cast<ssize_t>(sizeof r));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(r.drawn, parent);
}

}  // namespace
}  // namespace ostrel

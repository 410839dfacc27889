// The signature calls as a library embedded in a larger program: many
// threads at once, fork, small thread stacks, and silence on the standard
// streams.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/api.h"
#include "api/stack_guard.h"
#include "api/stream.h"
#include "hash/thread_rng.h"

namespace {

using bytes = std::vector<unsigned char>;

struct signer_result {
    bytes pk;
    std::vector<std::string> salts;
    int failures = 0;
};

void sign_many(signer_result& r, int signatures) {
    r.pk.assign(CRYPTO_PUBLICKEYBYTES, 0);
    bytes sk(CRYPTO_SECRETKEYBYTES);
    if (crypto_sign_keypair(r.pk.data(), sk.data()) != 0) {
        r.failures++;
        return;
    }
    const unsigned char msg[] = "the same message on every thread";
    bytes sm(sizeof msg + CRYPTO_BYTES), out(sizeof msg + CRYPTO_BYTES);
    for (int i = 0; i < signatures; ++i) {
        unsigned long long smlen = 0, outlen = 0;
        if (crypto_sign(sm.data(), &smlen, msg, sizeof msg, sk.data()) != 0 ||
            crypto_sign_open(out.data(), &outlen, sm.data(), smlen, r.pk.data()) != 0 ||
            outlen != sizeof msg || std::memcmp(out.data(), msg, sizeof msg) != 0) {
            r.failures++;
        }
        r.salts.emplace_back(reinterpret_cast<const char*>(sm.data()), 40);
    }
}

// 16 threads, each a key pair and 50 signatures, all opened: every thread has
// a generator of its own, so no key and no salt repeats.
TEST(Threads, SixteenSignersAtOnce) {
    constexpr int threads = 16, signatures = 50;
    std::vector<signer_result> results(threads);
    std::vector<std::thread> pool;
    for (auto& r : results) pool.emplace_back(sign_many, std::ref(r), signatures);
    for (auto& t : pool) t.join();
    std::set<std::string> keys, salts;
    for (const auto& r : results) {
        EXPECT_EQ(r.failures, 0);
        keys.emplace(reinterpret_cast<const char*>(r.pk.data()), r.pk.size());
        salts.insert(r.salts.begin(), r.salts.end());
    }
    EXPECT_EQ(keys.size(), size_t{threads});
    EXPECT_EQ(salts.size(), size_t{threads * signatures});
}

// What a forked child draws, sent back to the parent: the salt of one
// signature and the public key of one key pair.
bytes draw_in_child_and_parent(bytes& parent) {
    const unsigned char msg[] = "fork";
    auto draw = [&] {
        bytes sm(sizeof msg + CRYPTO_BYTES), pk(CRYPTO_PUBLICKEYBYTES), sk(CRYPTO_SECRETKEYBYTES);
        unsigned long long smlen = 0;
        static bytes sk0 = [] {
            bytes pk0(CRYPTO_PUBLICKEYBYTES), s(CRYPTO_SECRETKEYBYTES);
            EXPECT_EQ(crypto_sign_keypair(pk0.data(), s.data()), 0);
            return s;
        }();
        EXPECT_EQ(crypto_sign(sm.data(), &smlen, msg, sizeof msg, sk0.data()), 0);
        EXPECT_EQ(crypto_sign_keypair(pk.data(), sk.data()), 0);
        bytes d(40 + pk.size());
        std::memcpy(d.data(), sm.data(), 40);
        std::memcpy(d.data() + 40, pk.data(), pk.size());
        return d;
    };
    (void)draw();  // the generator is in use before the fork
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const bytes d = draw();
        const ssize_t w = write(fds[1], d.data(), d.size());
        _exit(w == static_cast<ssize_t>(d.size()) ? 0 : 1);
    }
    close(fds[1]);
    parent = draw();
    bytes child(parent.size());
    size_t got = 0;
    while (got < child.size()) {
        const ssize_t r = read(fds[0], child.data() + got, child.size() - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, child.size());
    return child;
}

// Run in fresh threads, so that this test's choice of generator state stays
// its own.
TEST(Fork, ChildNeverContinuesTheParentsStream) {
    std::thread([] {
        bytes parent;
        const bytes child = draw_in_child_and_parent(parent);
        EXPECT_NE(bytes(child.begin(), child.begin() + 40),
                  bytes(parent.begin(), parent.begin() + 40))
            << "salt";
        EXPECT_NE(bytes(child.begin() + 40, child.end()), bytes(parent.begin() + 40, parent.end()))
            << "public key";
    }).join();
}

TEST(Fork, FixedStateStaysDeterministicByChoice) {
    std::thread([] {
        ostrel::scheme_prng_select_zero_state();
        bytes parent;
        const bytes child = draw_in_child_and_parent(parent);
        EXPECT_EQ(child, parent);
    }).join();
}

// Runs fn on a thread whose stack is `size` bytes of our own, painted first;
// returns how many bytes fn's thread touched (the stack grows down).
template <class F>
size_t run_on_small_stack(size_t size, F fn) {
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(mem, MAP_FAILED);
    std::memset(mem, 0xA5, size);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    EXPECT_EQ(pthread_attr_setstack(&attr, mem, size), 0);
    struct box {
        F* fn;
    } b{&fn};
    pthread_t t;
    EXPECT_EQ(pthread_create(
                  &t, &attr,
                  [](void* p) -> void* {
                      (*static_cast<box*>(p)->fn)();
                      return nullptr;
                  },
                  &b),
              0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    const auto* bytes_ = static_cast<const unsigned char*>(mem);
    size_t untouched = 0;
    while (untouched < size && bytes_[untouched] == 0xA5) ++untouched;
    munmap(mem, size);
    return size - untouched;
}

// All calls work on a thread with a 256 KiB stack; the measured needs are
// printed for the documentation and must stay within the documented figure.
TEST(Stack, EveryCallFitsA256KiBThreadStack) {
    constexpr size_t stack = 256 * 1024;
    static bytes pk(CRYPTO_PUBLICKEYBYTES), sk(CRYPTO_SECRETKEYBYTES);
    static bytes sm(10 + CRYPTO_BYTES), out(10 + CRYPTO_BYTES), sig(CRYPTO_BYTES);
    static const unsigned char msg[10] = {1, 2, 3};
    static unsigned long long smlen = 0, outlen = 0;
    static size_t siglen = 0;
    static int rc[5];
    const size_t keypair =
        run_on_small_stack(stack, [] { rc[0] = crypto_sign_keypair(pk.data(), sk.data()); });
    const size_t signing = run_on_small_stack(
        stack, [] { rc[1] = crypto_sign(sm.data(), &smlen, msg, sizeof msg, sk.data()); });
    const size_t opening = run_on_small_stack(
        stack, [] { rc[2] = crypto_sign_open(out.data(), &outlen, sm.data(), smlen, pk.data()); });
    const size_t detached = run_on_small_stack(stack, [] {
        rc[3] = crypto_sign_signature(sig.data(), &siglen, msg, sizeof msg, sk.data());
    });
    const size_t pubkey =
        run_on_small_stack(stack, [] { rc[4] = crypto_sign_pubkey(pk.data(), sk.data()); });
    for (int r : rc) EXPECT_EQ(r, 0);
    std::printf("stack bytes used: keypair %zu, sign %zu, open %zu, signature %zu, pubkey %zu\n",
                keypair, signing, opening, detached, pubkey);
    for (size_t used : {keypair, signing, opening, detached, pubkey}) {
        EXPECT_LE(used, size_t{OSTREL_STACK_BYTES});
    }
}

// Runs fn on a painted stack of `size` bytes of our own; returns how far
// below fn's caller's frame the stack was touched (what fn needs below its
// entry, which is what the library's entry check compares with).
template <class F>
size_t need_below_entry(size_t size, F fn) {
    auto* mem = static_cast<unsigned char*>(
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(mem, MAP_FAILED);
    std::memset(mem, 0xA5, size);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    EXPECT_EQ(pthread_attr_setstack(&attr, mem, size), 0);
    struct box {
        F* fn;
        uintptr_t entry;
    } b{&fn, 0};
    pthread_t t;
    EXPECT_EQ(pthread_create(
                  &t, &attr,
                  [](void* p) -> void* {
                      auto* bx = static_cast<box*>(p);
                      bx->entry = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
                      (*bx->fn)();
                      return nullptr;
                  },
                  &b),
              0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    size_t untouched = 0;
    while (untouched < size && mem[untouched] == 0xA5) ++untouched;
    munmap(mem, size);
    return b.entry - reinterpret_cast<uintptr_t>(mem + untouched);
}

struct stack_case {
    const char* name;
    size_t need;
    int (*call)(const bytes& sk);
};

// The compact form of the stack tests' key, made on the main thread with the
// raw one (a conversion on the small stack would itself be refused).
bytes stack_test_compact_sk;
bytes stack_test_public_key;

// Each call whose entry checks the stack, with a fresh output of a fixed
// pattern that a refused call must leave as it is.
const stack_case stack_cases[] = {
    {"crypto_sign_keypair", ostrel::STACK_NEED_KEYPAIR,
     [](const bytes&) {
         bytes pk(CRYPTO_PUBLICKEYBYTES, 0x5C), sk(CRYPTO_SECRETKEYBYTES, 0x5C);
         const int rc = crypto_sign_keypair(pk.data(), sk.data());
         if (rc != 0 && (pk != bytes(pk.size(), 0x5C) || sk != bytes(sk.size(), 0x5C))) return 2;
         return rc;
     }},
    {"crypto_sign_pubkey", ostrel::STACK_NEED_PUBKEY,
     [](const bytes& sk) {
         bytes pk(CRYPTO_PUBLICKEYBYTES, 0x5C);
         const int rc = crypto_sign_pubkey(pk.data(), sk.data());
         if (rc != 0 && pk != bytes(pk.size(), 0x5C)) return 2;
         return rc;
     }},
    {"crypto_sign", ostrel::STACK_NEED_SIGN,
     [](const bytes& sk) {
         const unsigned char msg[4] = {1, 2, 3, 4};
         bytes sm(sizeof msg + CRYPTO_BYTES, 0x5C);
         unsigned long long smlen = 77;
         const int rc = crypto_sign(sm.data(), &smlen, msg, sizeof msg, sk.data());
         if (rc != 0 && (sm != bytes(sm.size(), 0x5C) || smlen != 77)) return 2;
         return rc;
     }},
    {"crypto_sign_signature", ostrel::STACK_NEED_SIGN,
     [](const bytes& sk) {
         const unsigned char msg[4] = {1, 2, 3, 4};
         bytes sig(CRYPTO_BYTES, 0x5C);
         size_t siglen = 77;
         const int rc = crypto_sign_signature(sig.data(), &siglen, msg, sizeof msg, sk.data());
         if (rc != 0 && (sig != bytes(sig.size(), 0x5C) || siglen != 77)) return 2;
         return rc;
     }},
    {"sign_final", ostrel::STACK_NEED_SIGN,
     [](const bytes& sk) {
         ostrel::sign_stream s;
         ostrel::sign_init(s);
         bytes sig(CRYPTO_BYTES, 0x5C);
         const int rc = ostrel::sign_final(
             s, std::span<unsigned char, CRYPTO_BYTES>(sig.data(), CRYPTO_BYTES),
             std::span<const unsigned char, CRYPTO_SECRETKEYBYTES>(sk.data(), sk.size()));
         if (rc != 0 && sig != bytes(sig.size(), 0x5C)) return 2;
         return rc;
     }},
    {"ostrel_compact_keypair", ostrel::STACK_NEED_KEYPAIR,
     [](const bytes&) {
         bytes pk(OSTREL_COMPACT_PUBLICKEYBYTES, 0x5C), sk(OSTREL_COMPACT_SECRETKEYBYTES, 0x5C);
         const int rc = ostrel_compact_keypair(pk.data(), sk.data());
         if (rc != 0 && (pk != bytes(pk.size(), 0x5C) || sk != bytes(sk.size(), 0x5C))) return 2;
         return rc;
     }},
    {"ostrel_compact_pubkey", ostrel::STACK_NEED_PUBKEY,
     [](const bytes&) {
         bytes pk(OSTREL_COMPACT_PUBLICKEYBYTES, 0x5C);
         const int rc = ostrel_compact_pubkey(pk.data(), stack_test_compact_sk.data());
         if (rc != 0 && pk != bytes(pk.size(), 0x5C)) return 2;
         return rc;
     }},
    {"ostrel_compact_sign", ostrel::STACK_NEED_SIGN,
     [](const bytes&) {
         const unsigned char msg[4] = {1, 2, 3, 4};
         bytes sig(OSTREL_COMPACT_BYTES, 0x5C);
         size_t siglen = 77;
         const int rc = ostrel_compact_sign(sig.data(), &siglen, msg, sizeof msg,
                                            stack_test_compact_sk.data());
         if (rc != 0 && (sig != bytes(sig.size(), 0x5C) || siglen != 77)) return 2;
         return rc;
     }},
};

const bytes& stack_test_sk() {
    static const bytes sk = [] {
        bytes pk(CRYPTO_PUBLICKEYBYTES), s(CRYPTO_SECRETKEYBYTES);
        EXPECT_EQ(crypto_sign_keypair(pk.data(), s.data()), 0);
        stack_test_public_key = pk;
        stack_test_compact_sk.assign(OSTREL_COMPACT_SECRETKEYBYTES, 0);
        EXPECT_EQ(ostrel_sk_to_compact(stack_test_compact_sk.data(), s.data()), 0);
        return s;
    }();
    return sk;
}

const bytes& stack_test_pk() {
    (void)stack_test_sk();
    return stack_test_public_key;
}

// On a 128 KiB thread stack every such call returns -1 with errno ENOMEM and
// its outputs untouched, where it used to die with SIGSEGV.
TEST(Stack, TooSmallAStackIsRefusedNotACrash) {
    const bytes& sk = stack_test_sk();
    for (const stack_case& c : stack_cases) {
        int rc = 0, err = 0;
        (void)need_below_entry(128 * 1024, [&] {
            errno = 0;
            rc = c.call(sk);
            err = errno;
        });
        EXPECT_EQ(rc, -1) << c.name;
        EXPECT_EQ(err, ENOMEM) << c.name;
    }
}

// A caller on a stack of its own (a coroutine's, here a 512 KiB mapping
// entered with swapcontext) is outside its thread's stack bounds, whose
// size the check cannot know: the calls go ahead rather than refuse.
ucontext_t coroutine_return, coroutine_ctx;
int coroutine_rc[2];

void coroutine_body() {
    const bytes& sk = stack_test_sk();
    const unsigned char msg[4] = {1, 2, 3, 4};
    bytes sig(CRYPTO_BYTES);
    size_t siglen = 0;
    coroutine_rc[0] = crypto_sign_signature(sig.data(), &siglen, msg, sizeof msg, sk.data());
    coroutine_rc[1] =
        crypto_sign_verify(sig.data(), siglen, msg, sizeof msg, stack_test_pk().data());
    swapcontext(&coroutine_ctx, &coroutine_return);
}

TEST(Stack, ACallerOnItsOwnStackIsNotRefused) {
    (void)stack_test_sk();
    const size_t size = 512 * 1024;
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    coroutine_rc[0] = coroutine_rc[1] = 99;
    ASSERT_EQ(getcontext(&coroutine_ctx), 0);
    coroutine_ctx.uc_stack.ss_sp = mem;
    coroutine_ctx.uc_stack.ss_size = size;
    coroutine_ctx.uc_link = &coroutine_return;
    makecontext(&coroutine_ctx, coroutine_body, 0);
    ASSERT_EQ(swapcontext(&coroutine_return, &coroutine_ctx), 0);
    munmap(mem, size);
    EXPECT_EQ(coroutine_rc[0], 0);
    EXPECT_EQ(coroutine_rc[1], 0);
}

// The main thread's stack grows on demand up to its rlimit, which the check
// reads on every call: in a child whose limit is lowered to 128 KiB the main
// thread gets -1 and ENOMEM, and with the limit restored the same call
// succeeds.
TEST(Stack, MainThreadFollowsItsStackRlimit) {
    const bytes& sk = stack_test_sk();
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit old{};
        if (getrlimit(RLIMIT_STACK, &old) != 0) _exit(10);
        rlimit small = old;
        small.rlim_cur = 128 * 1024;
        if (setrlimit(RLIMIT_STACK, &small) != 0) _exit(11);
        for (const stack_case& c : stack_cases) {
            errno = 0;
            if (c.call(sk) != -1 || errno != ENOMEM) _exit(12);
        }
        if (setrlimit(RLIMIT_STACK, &old) != 0) _exit(13);
        for (const stack_case& c : stack_cases) {
            if (c.call(sk) != 0) _exit(14);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died, signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The check's figures cover what each call really uses below its entry, and
// a thread stack of the documented size (optimised builds; others: the
// check's figure plus what a thread keeps at its top) runs each call. A
// figure too low would let a call pass the check and still overflow.
TEST(Stack, EachCallFitsTheFigureItChecks) {
    const bytes& sk = stack_test_sk();
    for (const stack_case& c : stack_cases) {
#if !defined(OSTREL_STACK_INSTRUMENTED)
        const size_t size = OSTREL_STACK_BYTES;
#else
        const size_t size = c.need + 16 * 1024;
#endif
        int rc = -1;
        const size_t used = need_below_entry(size, [&] { rc = c.call(sk); });
        std::printf("%s: %zu bytes below its entry (checks for %zu)\n", c.name, used, c.need);
        EXPECT_EQ(rc, 0) << c.name;
        EXPECT_LE(used, c.need) << c.name;
    }
}

// Nothing reaches the caller's standard output or standard error.
TEST(Silence, NoCallWritesToStandardStreams) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bytes pk(CRYPTO_PUBLICKEYBYTES), sk(CRYPTO_SECRETKEYBYTES), sm(3 + CRYPTO_BYTES),
        out(3 + CRYPTO_BYTES);
    const unsigned char msg[3] = {7, 8, 9};
    unsigned long long smlen = 0, outlen = 0;
    size_t siglen = 0;
    bytes sig(CRYPTO_BYTES);
    int fails = 0;
    fails += crypto_sign_keypair(pk.data(), sk.data()) != 0;
    fails += crypto_sign(sm.data(), &smlen, msg, 3, sk.data()) != 0;
    fails += crypto_sign_open(out.data(), &outlen, sm.data(), smlen, pk.data()) != 0;
    fails += crypto_sign_signature(sig.data(), &siglen, msg, 3, sk.data()) != 0;
    fails += crypto_sign_verify(sig.data(), siglen, msg, 3, pk.data()) != 0;
    fails += crypto_sign_pubkey(pk.data(), sk.data()) != 0;
    sk[5] ^= 0xFF;  // and the failure paths
    fails += crypto_sign(sm.data(), &smlen, msg, 3, sk.data()) != -1;
    sm[0] ^= 1;
    fails += crypto_sign_open(out.data(), &outlen, sm.data(), smlen, pk.data()) != -1;
    const std::string o = testing::internal::GetCapturedStdout();
    const std::string e = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fails, 0);
    EXPECT_EQ(o, "");
    EXPECT_EQ(e, "");
}

}  // namespace

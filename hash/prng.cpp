// The scheme random source: a buffer of 512 bytes produced by eight ChaCha20
// blocks at a time and handed out in order to byte-string, 64-bit and 8-bit
// draws. Seeding (clock, OS, or the explicit all-zero start) is separate.
// The OS seed comes from getrandom where the C library has it, else from
// getentropy (the build defines OSTREL_OS_RANDOM_GETENTROPY then; BSDs and
// older C libraries declare it in <unistd.h>, macOS in <sys/random.h>).
#if !defined(OSTREL_OS_RANDOM_GETENTROPY) || defined(OSTREL_GETENTROPY_IN_SYS_RANDOM)
#include <sys/random.h>
#endif
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/cpu.h"
#include "hash/hash_internal.h"
#include "hash/thread_rng.h"
#include "poly/types.h"

namespace ostrel {

namespace {

thread_local bool scheme_prng_selected = false;

// Fills out[0 .. len) from the operating system; false if the source fails.
bool os_random_bytes(uint8_t* out, size_t len) {
#if defined(OSTREL_OS_RANDOM_GETENTROPY)
    // getentropy hands out at most 256 bytes a call and fills all or nothing.
    while (len > 0) {
        const size_t chunk = len < 256 ? len : 256;
        if (getentropy(out, chunk) != 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += chunk;
        len -= chunk;
    }
    return true;
#else
    while (len > 0) {
        const ssize_t r = getrandom(out, len, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        out += size_t(r);
        len -= size_t(r);
    }
    return true;
#endif
}

inline uint32_t rol32(uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

#define CHACHA_QROUND(a, b, c, d) \
    a += b;                       \
    d = rol32(d ^ a, 16);         \
    c += d;                       \
    b = rol32(b ^ c, 12);         \
    a += b;                       \
    d = rol32(d ^ a, 8);          \
    c += d;                       \
    b = rol32(b ^ c, 7);

using refill_fn = void (*)(prng_state&);
using blocks_fn = void (*)(prng_state&, uint8_t*);
using pair_fn = void (*)(prng_state&, uint8_t*, uint8_t*);

// The refill paths by dispatch level, each twice: as it leaves the stack
// (the vector paths wipe the area their rounds spilled to) and without that
// wipe (raw), for callers that refill many times and wipe once. Picked at
// each refill, so a forced level applies from the next one.
constexpr refill_fn refill_forms[CPU_ISA_COUNT] = {
    prng_refill_scalar,
#if defined(__x86_64__)
    prng_refill_avx2,
    prng_refill_avx512,
#else
    nullptr,
    nullptr,
#endif
};
constexpr blocks_fn raw_forms[CPU_ISA_COUNT] = {
    prng_blocks_scalar,
#if defined(__x86_64__)
    prng_blocks_avx2,
    prng_blocks_avx512,
#else
    nullptr,
    nullptr,
#endif
};

// Two raw refills in one pass, where a level has such a form (null: none).
constexpr pair_fn pair_forms[CPU_ISA_COUNT] = {
    nullptr,
#if defined(__x86_64__)
    nullptr,
    prng_blocks16_avx512,
#else
    nullptr,
    nullptr,
#endif
};

#if defined(__x86_64__)
// Sixteen state vectors do not fit in sixteen registers, so the AVX2 rounds
// spill state words to the stack, and unoptimised builds keep every local
// there on both vector paths. The wipes below overwrite the area such a
// routine's frame occupied. The size is well above the frames the compilers
// produce (under 1 KB optimised, about 9 KB unoptimised with the address
// sanitizer).
#ifdef __OPTIMIZE__
constexpr size_t SPILL_AREA_BYTES = 1024;
#else
constexpr size_t SPILL_AREA_BYTES = 16384;
#endif
#endif

}  // namespace

void prng_refill_scalar(prng_state& p) {
    // "expand 32-byte k"
    static constexpr uint32_t sigma[4] = {0x61707865, 0x3320646E, 0x79622D32, 0x6B206574};
    uint32_t in[16];
    uint32_t x[16];
    const uint64_t cc = load_le64(p.state.data() + 48);
    in[0] = sigma[0];
    in[1] = sigma[1];
    in[2] = sigma[2];
    in[3] = sigma[3];
    for (unsigned i = 0; i < 12; i++) in[4 + i] = load_le32(p.state.data() + 4 * i);
    const uint32_t k10 = in[14];
    const uint32_t k11 = in[15];
    for (unsigned u = 0; u < 8; u++) {
        const uint64_t ctr = cc + u;
        in[14] = k10 ^ uint32_t(ctr);
        in[15] = k11 ^ uint32_t(ctr >> 32);
        std::memcpy(x, in, sizeof x);
        for (unsigned r = 0; r < 10; r++) {
            CHACHA_QROUND(x[0], x[4], x[8], x[12])
            CHACHA_QROUND(x[1], x[5], x[9], x[13])
            CHACHA_QROUND(x[2], x[6], x[10], x[14])
            CHACHA_QROUND(x[3], x[7], x[11], x[15])
            CHACHA_QROUND(x[0], x[5], x[10], x[15])
            CHACHA_QROUND(x[1], x[6], x[11], x[12])
            CHACHA_QROUND(x[2], x[7], x[8], x[13])
            CHACHA_QROUND(x[3], x[4], x[9], x[14])
        }
        // Word v of block u goes to buffer word u + 8v: the blocks are
        // interleaved so that a vector path can store eight lanes at once.
        for (unsigned v = 0; v < 16; v++) store_le32(p.buf.data() + 4 * (u + 8 * v), x[v] + in[v]);
    }
    store_le64(p.state.data() + 48, cc + 8);
    p.pos = 0;
    wipe_obj(in);
    wipe_obj(x);
}

void prng_blocks_scalar(prng_state& p, uint8_t* out) {
    prng_refill_scalar(p);
    if (out != p.buf.data()) std::memcpy(out, p.buf.data(), PRNG_BUFFER_BYTES);
}

void falcon_inner_prng_refill(prng_state& p) {
    cpu_pick(refill_forms)(p);
}

void prng_refill_keep_spills(prng_state& p) {
    cpu_pick(raw_forms)(p, p.buf.data());
}

#if defined(__x86_64__)
// Called right after the routine from the same frame.
[[gnu::noinline]] void prng_wipe_after_refill() {
    uint8_t area[SPILL_AREA_BYTES];
    wipe(area, sizeof area);
}
#endif

// One level further from the routine than prng_wipe_after_refill (the
// caller's own frame, the call that dispatched to the routine, then the
// routine's), so a little more than its area. The portable path leaves
// nothing to wipe.
[[gnu::noinline]] void prng_wipe_spill_area() {
#if defined(__x86_64__)
    uint8_t area[SPILL_AREA_BYTES + 1024];
    wipe(area, sizeof area);
#endif
}

void falcon_inner_prng_init(prng_state& p, shake256_context& src) {
    uint8_t seed[56];
    falcon_inner_i_shake256_extract(src, seed, sizeof seed);
    std::memcpy(p.state.data(), seed, sizeof seed);
    falcon_inner_prng_refill(p);
    wipe_obj(seed);
}

void falcon_inner_prng_get_bytes(prng_state& p, uint8_t* dst, uint64_t len) {
    bool refilled = false;
    while (len > 0) {
        uint64_t n = PRNG_BUFFER_BYTES - p.pos;
        if (n > len) n = len;
        std::memcpy(dst, p.buf.data() + p.pos, size_t(n));
        dst += n;
        len -= n;
        p.pos += n;
        if (p.pos == PRNG_BUFFER_BYTES) {
            // Buffers this draw takes whole go straight to dst; the buffer
            // that is left holds the last refill, as if each had passed
            // through it. Where the level has a two-buffer pass, the
            // buffers go in pairs, the last pair ending in the buffer.
            const blocks_fn raw = cpu_pick(raw_forms);
            const pair_fn pair = cpu_pick(pair_forms);
            bool buf_filled = false;
            if (pair != nullptr) {
                for (; len >= 2 * PRNG_BUFFER_BYTES;
                     dst += 2 * PRNG_BUFFER_BYTES, len -= 2 * PRNG_BUFFER_BYTES) {
                    pair(p, dst, dst + PRNG_BUFFER_BYTES);
                }
                if (len >= PRNG_BUFFER_BYTES) {
                    pair(p, dst, p.buf.data());
                    dst += PRNG_BUFFER_BYTES;
                    len -= PRNG_BUFFER_BYTES;
                    buf_filled = true;
                }
            }
            for (; len >= PRNG_BUFFER_BYTES; dst += PRNG_BUFFER_BYTES, len -= PRNG_BUFFER_BYTES) {
                raw(p, dst);
            }
            if (!buf_filled) raw(p, p.buf.data());
            refilled = true;
        }
    }
    if (refilled) prng_wipe_spills();
}

int randombytes(prng_state& p, uint8_t* dst, uint64_t len) {
    falcon_inner_prng_get_bytes(p, dst, len);
    return -1;
}

namespace {

// Both seeding paths hash their input through SHAKE256 into the generator.
void seed_from(prng_state& p, const uint8_t* in, size_t len) {
    shake256_context ctx;
    falcon_inner_i_shake256_init(ctx);
    falcon_inner_i_shake256_inject(ctx, in, len);
    falcon_inner_i_shake256_flip(ctx);
    falcon_inner_prng_init(p, ctx);
    wipe_obj(ctx);
}

// The thread's own OS-seeded generator lives in a page of its own, mapped on
// first use, so that three independent lines keep a copied process from
// continuing the stream:
// - the page is marked MADV_WIPEONFORK where the kernel has it: a child
//   made by fork or by a raw clone system call (any copy of the address
//   space) sees it all zero, `seeded` included, and reseeds;
// - a fork handler bumps fork_generation in every child made through the C
//   library's fork, and a state seeded under another generation reseeds;
// - the process id that seeded it is compared on every entry.
// A process id alone can come back (a grandchild given its dead ancestor's
// id); the other two do not depend on it.
struct own_generator {
    prng_state state;
    uint64_t generation;  // fork_generation when seeded
    pid_t owner;          // the process that seeded it
    uint32_t seeded;      // SEEDED_MARK once seeded; 0 in a fresh or wiped page
};
constexpr uint32_t SEEDED_MARK = 0x5EED0001;

std::atomic<uint64_t> fork_generation{0};
pthread_once_t fork_handler_once = PTHREAD_ONCE_INIT;

void bump_fork_generation() {
    fork_generation.fetch_add(1, std::memory_order_relaxed);
}

void register_fork_handler() {
    // Without it (no resources left) the other two lines still hold.
    (void)pthread_atfork(nullptr, nullptr, bump_fork_generation);
}

// Plain thread-local data: no constructor or destructor, so the library
// needs no C++ runtime support and a C program links it with -lm alone. The
// wipe at thread end is a POSIX thread-specific destructor, registered the
// first time a thread uses either generator; it also unmaps the page.
thread_local own_generator* own = nullptr;
thread_local bool wipe_registered = false;

pthread_key_t wipe_key;
pthread_once_t wipe_key_once = PTHREAD_ONCE_INIT;

size_t own_page_bytes() {
    const long page = sysconf(_SC_PAGESIZE);
    const size_t unit = page > 0 ? static_cast<size_t>(page) : 4096;
    return (sizeof(own_generator) + unit - 1) / unit * unit;
}

void wipe_thread_generators(void*) {
    if (own != nullptr) {
        wipe_obj(*own);
        (void)munmap(own, own_page_bytes());
        own = nullptr;
    }
    wipe_obj(scheme_prng);
    // A later use in another thread-specific destructor registers again.
    wipe_registered = false;
}

void make_wipe_key() {
    // Without a key (no resources left) the states are simply not wiped at
    // thread end; everything else works.
    (void)pthread_key_create(&wipe_key, wipe_thread_generators);
}

void wipe_at_thread_end() {
    if (wipe_registered) return;
    wipe_registered = true;
    (void)pthread_once(&wipe_key_once, make_wipe_key);
    // Any non-null value makes the destructor run; the states themselves are
    // found through thread-local storage.
    (void)pthread_setspecific(wipe_key, &wipe_registered);
}

// This thread's page, mapped (zero-filled, so not seeded) on first use;
// nullptr when it cannot be mapped.
own_generator* own_page() {
    if (own != nullptr) return own;
    (void)pthread_once(&fork_handler_once, register_fork_handler);
    // errno is left as the caller had it: the signature calls set it only
    // when they refuse for lack of stack (api/stack_guard.h).
    const int saved_errno = errno;
    const size_t len = own_page_bytes();
    void* page = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        errno = saved_errno;
        return nullptr;
    }
    // Kernels without these refuse them; the other lines still hold.
#if defined(MADV_WIPEONFORK)
    (void)madvise(page, len, MADV_WIPEONFORK);
#endif
#if defined(MADV_DONTDUMP)
    (void)madvise(page, len, MADV_DONTDUMP);
#endif
    errno = saved_errno;
    own = static_cast<own_generator*>(page);
    wipe_at_thread_end();
    return own;
}

}  // namespace

thread_local prng_state scheme_prng{};

void seed_rng() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint8_t record[16];
    store_le64(record, uint64_t(ts.tv_sec));
    store_le64(record + 8, uint64_t(ts.tv_nsec));
    seed_from(scheme_prng, record, sizeof record);
    scheme_prng_selected = true;
    wipe_at_thread_end();
    wipe_obj(record);
}

void scheme_prng_select_zero_state() {
    wipe_obj(scheme_prng);
    scheme_prng_selected = true;
    wipe_at_thread_end();
}

bool scheme_prng_is_selected() {
    return scheme_prng_selected;
}

int prng_seed_from_os(prng_state& p) {
    uint8_t seed[64];
    const bool ok = os_random_bytes(seed, sizeof seed);
    if (ok) seed_from(p, seed, sizeof seed);
    wipe_obj(seed);
    return ok ? 0 : -1;
}

int scheme_prng_seed_from_os() {
    if (prng_seed_from_os(scheme_prng) != 0) return -1;
    scheme_prng_selected = true;
    wipe_at_thread_end();
    return 0;
}

prng_state* api_generator() {
    if (scheme_prng_selected) return &scheme_prng;
    own_generator* g = own_page();
    if (g == nullptr) return nullptr;
    // getpid() is one system call per signing or key-generation call; the
    // generation is one load.
    const uint64_t generation = fork_generation.load(std::memory_order_relaxed);
    const pid_t pid = getpid();
    if (g->seeded != SEEDED_MARK || g->generation != generation || g->owner != pid) {
        if (prng_seed_from_os(g->state) != 0) return nullptr;
        g->generation = generation;
        g->owner = pid;
        g->seeded = SEEDED_MARK;
    }
    return &g->state;
}

}  // namespace ostrel

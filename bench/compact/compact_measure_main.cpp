// Measurements behind the compact layout, on many threads:
//   compact_measure sizes KEYS SIGS_PER_KEY THREADS
//     the s1 field's length over KEYS x SIGS_PER_KEY signatures (a histogram
//     in bytes, mean, standard deviation, the largest, how many candidates
//     did not fit the field and were drawn again), and over the keys the
//     largest |f|, |g|, |F|, |G|;
//   compact_measure fg TRIALS THREADS
//     the largest |f|, |g| over TRIALS accepted annulus draws;
//   compact_measure malleability SIGS THREADS
//     for SIGS compact signatures of one key: every single-bit flip and 1,000
//     random changes of 2 to 16 bytes each, counting those that still verify;
//   compact_measure calls COUNT
//     COUNT raw and COUNT compact signatures and verifications with the
//     zero-state key, one thread: a fixed workload for callgrind
//     (--toggle-collect=ostrel_compact_verify and so on; divide by COUNT).
// Keys come from seeds (0, 1, 2, ...), so every run is reproducible.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/api.h"
#include "api/compact_api.h"
#include "hash/prng.h"
#include "hash/thread_rng.h"
#include "keygen/keygen.h"
#include "wire/compact.h"
#include "wire/wire.h"

namespace {

using namespace ostrel;

// Runs statistical and robustness experiments on compact keys and signatures, one per command-line
// mode. main picks the experiment; all but calls spread their work through run_threads, where the
// threads take indices from a shared atomic counter. Each index is turned into a seed by seed_of,
// so the figures depend on the indices and not on which thread handled them. Threads gather
// results in locals and then merge them under a mutex or into atomics, and the totals are printed
// after all threads have joined.
std::array<uint8_t, COMPACT_SEED_BYTES> seed_of(uint64_t k, uint8_t kind) {
    std::array<uint8_t, COMPACT_SEED_BYTES> s{};
    store_le64(s.data(), k);
    // The last byte keeps the uses of one index apart: 1 for the keys in sizes, 2 for their
    // signing randomness, 3 for fg and 4 for the malleability key. For example, seed_of(5, 1) is
    // 05, thirty zero bytes, then 01.
    s[31] = kind;
    return s;
}

// Calls one shared body from all threads at once, so whatever it captures by reference must be
// atomic, locked or read-only. The joins come before the return, which keeps the caller's locals
// alive for as long as a thread uses them.
template <class F>
void run_threads(unsigned threads, F&& body) {
    std::vector<std::thread> pool;
    // t is captured by value because the loop changes it while earlier threads may still be
    // starting.
    for (unsigned t = 0; t < threads; t++) pool.emplace_back([&, t] { body(t); });
    for (auto& th : pool) th.join();
}

int max_abs(const small_poly& p) {
    int m = 0;
    // Widening to int before abs keeps the lowest value of a narrower type representable, and the
    // braces reject a coefficient type that does not fit in int.
    for (auto v : p) m = std::max(m, std::abs(int{v}));
    return m;
}

// Signs per_key messages under each key and gathers the length of the encoded s1. Figures are held
// per key and merged only once the key has passed every check, so a key that fails part-way adds
// nothing to the totals.
int sizes(unsigned keys, unsigned per_key, unsigned threads) {
    std::mutex mu;
    std::map<size_t, uint64_t> hist;  // field bytes -> count
    uint64_t count = 0, redrawn_total = 0;
    double sum = 0, sum2 = 0, s1_sq = 0;
    int s1_max = 0, fg_max = 0, F_max = 0, G_max = 0;
    std::atomic<unsigned> next{0};
    run_threads(threads, [&](unsigned) {
        std::vector<uint8_t> pk(COMPACT_PUBLIC_KEY_BYTES), sk(COMPACT_SECRET_KEY_BYTES),
            raw(SECRET_KEY_BYTES), sig(COMPACT_SIGNATURE_BYTES);
        // The atomic increment hands each index to exactly one thread. With 3 keys and 2 threads,
        // the values 0, 1 and 2 are worked on, and 3 and 4 each end a thread.
        for (unsigned k; (k = next++) < keys;) {
            const auto seed = seed_of(k, 1);
            if (ostrel_compact_keypair_from_seed(pk.data(), sk.data(), seed.data()) != 0) continue;
            // The widths of this key's f, g, F and (recomputed) G.
            secret_key key;
            // Both calls act as checks: if either refuses the key, ok turns false and the signing
            // loop is skipped. The maxima are taken later from rk, not from this object.
            bool ok = ostrel_sk_to_raw(raw.data(), sk.data()) == 0 &&
                      compact_secret_key_load(key.f_small, key.g_small, key.F_small,
                                              std::span<const uint8_t, COMPACT_SECRET_KEY_BYTES>(
                                                  sk.data(), COMPACT_SECRET_KEY_BYTES));
            prng_state rng;
            // Each key gets its own generator, so its signatures stay the same whatever the number
            // of threads.
            compact_seed_generator(rng, seed_of(k, 2));
            std::map<size_t, uint64_t> h;
            unsigned redrawn = 0;
            double ls = 0, ls2 = 0, lsq = 0;
            int lmax = 0;
            for (unsigned i = 0; i < per_key && ok; i++) {
                point_hasher mh;
                point_hasher_init(mh);
                uint8_t msg[8];
                // The message is the signature's index as eight little-endian bytes, so all
                // messages under one key differ.
                store_le64(msg, i);
                point_hasher_update(mh, msg, sizeof msg);
                // redrawn is zeroed once per key and read after the last signature, so the total
                // relies on this call adding to it instead of overwriting it.
                if (compact_sign_hashed(
                        std::span<uint8_t, COMPACT_SIGNATURE_BYTES>(sig.data(), sig.size()), mh,
                        std::span<const uint8_t, COMPACT_SECRET_KEY_BYTES>(sk.data(), sk.size()),
                        rng, &redrawn) != 0) {
                    ok = false;
                    break;
                }
                int32_poly s1;
                if (!compact_s1_load(s1, std::span<const uint8_t, COMPACT_S1_BYTES>(
                                             sig.data() + 1 + SALT_BYTES, COMPACT_S1_BYTES))) {
                    ok = false;
                    break;
                }
                // Rounds the bits actually used up to whole bytes: 8 bits give 1 and 9 give 2.
                // This is the length the coefficients need, not the fixed size of the field.
                const size_t bytes = (compact_s1_bits(s1) + 7) / 8;
                h[bytes]++;
                ls += double(bytes);
                ls2 += double(bytes) * double(bytes);
                for (auto v : s1) {
                    lsq += double(v) * double(v);
                    lmax = std::max(lmax, std::abs(v));
                }
            }
            // G from the raw form's small fields is what basis_check
            // recomputed; F and G bounds from the raw key.
            secret_key rk;
            basis_slots slots;
            // The chain starts with ok, so after an earlier failure the raw key is neither loaded
            // nor checked.
            ok = ok &&
                 raw_secret_key_load(rk, std::span<const uint8_t, SECRET_KEY_BYTES>(
                                             raw.data(), SECRET_KEY_BYTES)) &&
                 basis_check(rk, slots);
            // Held to the end of the iteration, covering the shared totals as well as the failure
            // message. The slow signing work above runs without it.
            std::lock_guard<std::mutex> lock(mu);
            if (!ok) {
                std::fprintf(stderr, "key %u failed\n", k);
                continue;
            }
            for (auto& [b, c] : h) hist[b] += c;
            // Exact, because ok is still true only if the loop completed all per_key signatures.
            count += per_key;
            redrawn_total += redrawn;
            sum += ls;
            sum2 += ls2;
            s1_sq += lsq;
            s1_max = std::max(s1_max, lmax);
            fg_max = std::max({fg_max, max_abs(rk.f_small), max_abs(rk.g_small)});
            F_max = std::max(F_max, max_abs(rk.F_small));
            G_max = std::max(G_max, max_abs(rk.G_small));
        }
    });
    // The deviation printed below is the root of the mean square minus the squared mean. Lengths
    // 10 and 14 give sum 24 and sum2 296, so the mean is 12, the variance 148 - 144 = 4 and the
    // deviation 2.
    const double mean = sum / double(count);
    std::printf("signatures %llu over %u keys; field %zu bytes\n", (unsigned long long)count, keys,
                COMPACT_S1_BYTES);
    std::printf("s1 field bytes: mean %.2f, sd %.2f, min %zu, max %zu\n", mean,
                std::sqrt(sum2 / double(count) - mean * mean), hist.begin()->first,
                hist.rbegin()->first);
    // s1_sq sums over every coefficient of every signature, hence the division by N as well as by
    // count.
    std::printf("s1 rms %.1f, largest |x| %d\n", std::sqrt(s1_sq / double(count) / N), s1_max);
    // The candidates are the kept signatures plus the redrawn ones: 1000 kept and 5 redrawn print
    // as 5 of 1005.
    std::printf("redrawn (did not fit): %llu of %llu candidates\n",
                (unsigned long long)redrawn_total, (unsigned long long)(count + redrawn_total));
    std::printf("largest |f|,|g| %d, |F| %d, |G| %d\n", fg_max, F_max, G_max);
    std::printf("histogram (bytes count):\n");
    for (auto& [b, c] : hist) std::printf("  %zu %llu\n", b, (unsigned long long)c);
    return 0;
}

int fg(unsigned trials, unsigned threads) {
    std::atomic<unsigned> next{0};
    std::mutex mu;
    std::map<int, uint64_t> hist;  // max(|f|,|g|) of a draw -> count
    run_threads(threads, [&](unsigned) {
        std::map<int, uint64_t> h;
        for (unsigned k; (k = next++) < trials;) {
            // A new generator for each trial ties the draw to its index alone, so the histogram
            // does not change with the thread count.
            prng_state rng;
            compact_seed_generator(rng, seed_of(k, 3));
            secret_key key;
            (void)keygen_fg(rng, key);
            h[std::max(max_abs(key.f_small), max_abs(key.g_small))]++;
        }
        // Each thread merges once, after its last trial, so the lock is hardly contended.
        std::lock_guard<std::mutex> lock(mu);
        for (auto& [v, c] : h) hist[v] += c;
    });
    std::printf("accepted (f, g) draws %u; max(|f|,|g|) per draw:\n", trials);
    for (auto& [v, c] : hist) std::printf("  %d %llu\n", v, (unsigned long long)c);
    return 0;
}

// Alters genuine signatures of one key and counts the altered ones that still verify. The key
// buffers are shared by all threads but only read after this point, while each thread signs into
// its own buffer.
int malleability(unsigned sigs, unsigned threads) {
    std::vector<uint8_t> pk(COMPACT_PUBLIC_KEY_BYTES), sk(COMPACT_SECRET_KEY_BYTES);
    const auto seed = seed_of(0, 4);
    if (ostrel_compact_keypair_from_seed(pk.data(), sk.data(), seed.data()) != 0) return 1;
    std::atomic<unsigned> next{0};
    std::atomic<uint64_t> flips{0}, flips_ok{0}, changes{0}, changes_ok{0}, genuine_bad{0};
    run_threads(threads, [&](unsigned) {
        std::vector<uint8_t> sig(COMPACT_SIGNATURE_BYTES);
        for (unsigned k; (k = next++) < sigs;) {
            uint8_t msg[8];
            store_le64(msg, k);
            size_t len = 0;
            // The unaltered signature must verify first. If it does not, it is counted in
            // genuine_bad and its alterations are not tried, since their refusal would prove
            // nothing.
            if (ostrel_compact_sign(sig.data(), &len, msg, sizeof msg, sk.data()) != 0 ||
                ostrel_compact_verify(sig.data(), len, msg, sizeof msg, pk.data()) != 0) {
                genuine_bad++;
                continue;
            }
            // Captures sig by reference, so each call checks the bytes as they stand at that
            // moment.
            auto verifies = [&] {
                return ostrel_compact_verify(sig.data(), sig.size(), msg, sizeof msg, pk.data()) ==
                       0;
            };
            uint64_t ok = 0;
            for (size_t b = 0; b < 8 * sig.size(); b++) {
                // Bit b lies in byte b / 8 under mask 1 << (b % 8): b = 19 is byte 2, mask 8. The
                // same XOR afterwards restores the byte, so exactly one bit differs at each check.
                sig[b / 8] ^= uint8_t(1u << (b % 8));
                ok += verifies();
                sig[b / 8] ^= uint8_t(1u << (b % 8));
            }
            flips += 8 * sig.size();
            flips_ok += ok;
            // Seeded with the message index, so the random changes repeat from run to run.
            std::mt19937_64 gen(k);
            ok = 0;
            const std::vector<uint8_t> orig = sig;
            for (unsigned c = 0; c < 1000; c++) {
                // gen() % 15 is 0 to 14, which makes n 2 to 16.
                const unsigned n = 2 + unsigned(gen() % 15);
                for (unsigned j = 0; j < n; j++) {
                    const size_t at = gen() % sig.size();
                    // The XOR value is 1 to 255, never 0, so each step really changes its byte.
                    // Positions may repeat, so fewer than n bytes can end up different.
                    sig[at] = uint8_t(sig[at] ^ (1 + gen() % 255));
                }
                // Two steps on the same byte with the same value cancel out, which could rebuild
                // the genuine signature; the comparison keeps such a case from being counted as an
                // accepted change.
                ok += sig != orig && verifies();
                sig = orig;
            }
            changes += 1000;
            changes_ok += ok;
        }
    });
    std::printf("signatures %u (genuine ones refused: %llu)\n", sigs,
                (unsigned long long)genuine_bad.load());
    std::printf("single-bit flips %llu, still verifying %llu\n", (unsigned long long)flips.load(),
                (unsigned long long)flips_ok.load());
    std::printf("multi-byte changes %llu, still verifying %llu\n",
                (unsigned long long)changes.load(), (unsigned long long)changes_ok.load());
    // Success requires all three: no genuine signature refused, no flip accepted and no change
    // accepted.
    return genuine_bad == 0 && flips_ok == 0 && changes_ok == 0 ? 0 : 1;
}

// Each round makes one call of each of the four kinds on a message holding the round number, so a
// profile total divided by count is the cost per call. The key set-up happens once, outside the
// rounds.
int calls(unsigned count) {
    std::vector<uint8_t> pk(CRYPTO_PUBLICKEYBYTES), sk(CRYPTO_SECRETKEYBYTES),
        cpk(COMPACT_PUBLIC_KEY_BYTES), csk(COMPACT_SECRET_KEY_BYTES), sig(CRYPTO_BYTES),
        csig(COMPACT_SIGNATURE_BYTES);
    scheme_prng_select_zero_state();
    if (crypto_sign_keypair(pk.data(), sk.data()) != 0 ||
        ostrel_pk_to_compact(cpk.data(), pk.data()) != 0 ||
        ostrel_sk_to_compact(csk.data(), sk.data()) != 0) {
        return 1;
    }
    unsigned bad = 0;
    for (unsigned i = 0; i < count; i++) {
        uint8_t msg[8];
        store_le64(msg, i);
        size_t len = 0;
        // Each comparison adds 0 or 1, so a failure is counted and the remaining calls still run,
        // keeping the workload fixed.
        bad += crypto_sign_signature(sig.data(), &len, msg, sizeof msg, sk.data()) != 0;
        bad += ostrel_compact_sign(csig.data(), &len, msg, sizeof msg, csk.data()) != 0;
        bad += crypto_sign_verify(sig.data(), sig.size(), msg, sizeof msg, pk.data()) != 0;
        bad += ostrel_compact_verify(csig.data(), csig.size(), msg, sizeof msg, cpk.data()) != 0;
    }
    std::printf("%u rounds, %u failures\n", count, bad);
    return bad == 0 ? 0 : 1;
}

}  // namespace

// Exit status is 2 for an unknown mode and 1 when malleability or calls finds a failure; sizes and
// fg return 0.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // Absent arguments take the default d, so "sizes 10" means 10 keys, 1000 signatures each, on
    // 15 threads. Text that is not a number is read as 0.
    auto arg = [&](int i, unsigned d) {
        return argc > i ? unsigned(std::strtoul(argv[i], nullptr, 10)) : d;
    };
    if (mode == "sizes") return sizes(arg(2, 100), arg(3, 1000), arg(4, 15));
    if (mode == "fg") return fg(arg(2, 100000), arg(3, 15));
    if (mode == "malleability") return malleability(arg(2, 1000), arg(3, 15));
    if (mode == "calls") return calls(arg(2, 20));
    std::fprintf(stderr,
                 "usage: compact_measure sizes KEYS SIGS_PER_KEY THREADS | fg TRIALS THREADS | "
                 "malleability SIGS THREADS | calls COUNT\n");
    return 2;
}

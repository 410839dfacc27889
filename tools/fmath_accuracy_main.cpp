// ostrel_fmath_accuracy [COUNT [THREADS]]: the largest error, in ulps, of
// the library's flog, fsincos and fexp (poly/fmath.h) against MPFR at 256
// bits, over COUNT inputs per function drawn as the samplers draw them
// (default 10^8) plus every edge input (fmath_edge_inputs, 100,000 doubles
// on each side of each edge). The inputs come from a fixed SplitMix64
// sequence, so two runs try the same inputs. Exits 1 when an error reaches
// one ulp.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "poly/fmath.h"
#include "tools/fmath_reference.h"

namespace {

using ostrel::fmath_fn;

struct worst {
    double err = 0.0;
    double x = 0.0;
    uint64_t count = 0;
    uint64_t above_half = 0;  // results that are not the nearest double
    void add(double e, double at) {
        ++count;
        above_half += e > 0.5;
        if (e > err) {
            err = e;
            x = at;
        }
    }
    void merge(const worst& o) {
        count += o.count;
        above_half += o.above_half;
        if (o.err > err) {
            err = o.err;
            x = o.x;
        }
    }
};

constexpr int FNS = 4;
constexpr fmath_fn ALL[FNS] = {fmath_fn::log, fmath_fn::sin, fmath_fn::cos, fmath_fn::exp};
const char* const NAMES[FNS] = {"log", "sin", "cos", "exp"};

uint64_t splitmix(uint64_t& s) {
    uint64_t z = (s += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// One input of function f: both outputs of fsincos are measured for sin and
// cos inputs.
void measure(ostrel::fmath_reference& ref, int f, double x, worst* w) {
    switch (ALL[f]) {
        case fmath_fn::log:
            w[0].add(ref.ulp_error(fmath_fn::log, x, ostrel::flog(x)), x);
            break;
        case fmath_fn::sin:
        case fmath_fn::cos: {
            double s = 0.0;
            double c = 0.0;
            ostrel::fsincos(s, c, x);
            w[1].add(ref.ulp_error(fmath_fn::sin, x, s), x);
            w[2].add(ref.ulp_error(fmath_fn::cos, x, c), x);
            break;
        }
        case fmath_fn::exp:
            w[3].add(ref.ulp_error(fmath_fn::exp, x, ostrel::fexp(x)), x);
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000u;
    unsigned threads = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                : std::max(1u, std::thread::hardware_concurrency());
    if (threads == 0) threads = 1;

    std::vector<std::vector<worst>> partial(threads, std::vector<worst>(FNS));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            ostrel::fmath_reference ref;
            worst* w = partial[t].data();
            // The random inputs: thread t takes every threads-th index.
            for (int f : {0, 1, 3}) {
                uint64_t seed = 0x6f7374726c000000u + static_cast<uint64_t>(f);
                uint64_t s = seed;
                for (uint64_t i = 0; i < count; ++i) {
                    const uint64_t r = splitmix(s);
                    if (i % threads != t) continue;
                    measure(ref, f, ostrel::fmath_sample_input(ALL[f], r), w);
                }
                const std::vector<double> edges = ostrel::fmath_edge_inputs(ALL[f], 100000);
                for (size_t i = t; i < edges.size(); i += threads) measure(ref, f, edges[i], w);
            }
        });
    }
    for (auto& th : pool) th.join();

    worst total[FNS];
    for (const auto& p : partial)
        for (int f = 0; f < FNS; ++f) total[f].merge(p[f]);
    std::printf("%-4s %12s %12s %14s  %s\n", "fn", "inputs", "max ulps", "not nearest", "at x");
    bool ok = true;
    for (int f = 0; f < FNS; ++f) {
        std::printf("%-4s %12" PRIu64 " %12.6f %14" PRIu64 "  %a\n", NAMES[f], total[f].count,
                    total[f].err, total[f].above_half, total[f].x);
        ok = ok && total[f].err < 1.0;
    }
    return ok ? 0 : 1;
}

// Writing and reading the hex lines of one response record: the signed
// message of the longest record (3300 + 16425 bytes is the largest; 16458
// is the shortest) and the secret key.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "kat/kat.h"

namespace {

// Since 131 is odd, i * 131 + 7 modulo 256 takes all 256 byte values before it repeats: 7, 138, 13
// and so on. Every hex digit therefore occurs in the lines.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
}

template <void (*writer)(FILE*, const char*, const uint8_t*, uint64_t)>
void BM_write_line(benchmark::State& state) {
    const auto data = pattern(static_cast<size_t>(state.range(0)));
    FILE* sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        writer(sink, "sm = ", data.data(), data.size());
        // stdio buffers the output, so without the flush part of one line's cost would fall on a
        // later iteration or on fclose.
        std::fflush(sink);
    }
    std::fclose(sink);
    // Throughput counts the binary bytes, not the characters: 16458 bytes become 32916 hex digits
    // on the line.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_read_line(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    FILE* f = std::tmpfile();
    if (f == nullptr) {
        state.SkipWithError("cannot create a temporary file");
        return;
    }
    const auto data = pattern(n);
    ostrel::fprint_hex_line(f, "sk = ", data.data(), data.size());
    std::vector<uint8_t> dest(n);
    for (auto _ : state) {
        // Each read leaves the position past the line, so the file must be rewound to parse the
        // same line again.
        std::rewind(f);
        int ok = ostrel::ReadHex(f, dest.data(), static_cast<int32_t>(n), "sk = ");
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(dest.data());
    }
    // Compared after the loop to keep the check out of the timing; dest then holds what the last
    // iteration read.
    if (dest != data) state.SkipWithError("read-back differs from what was written");
    std::fclose(f);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_write_line<ostrel::fprint_hex_line>)
    ->Name("fprint_hex_line")
    ->Arg(16458)
    ->Arg(19725)
    ->Arg(32769);
BENCHMARK(BM_write_line<ostrel::fprintBstr>)->Name("fprintBstr")->Arg(16458)->Arg(32769);
BENCHMARK(BM_read_line)->Name("ReadHex")->Arg(16458)->Arg(19725)->Arg(32769);

}  // namespace

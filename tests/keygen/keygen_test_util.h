// Helpers shared by the key-generation tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "hash/prng.h"
#include "keygen/keygen.h"
#include "poly/fft.h"

namespace ostrel {

// Bytes of the generator stream handed out between two states, for draws made
// with randombytes only: each refill advances the block counter by 8 and
// serves 512 bytes, so the stream offset is 64 * counter + position.
inline uint64_t stream_offset(const prng_state& s) {
    uint64_t counter = 0;
    for (int i = 7; i >= 0; i--) counter = (counter << 8) | s.state[48 + i];
    return 64 * counter + s.pos;
}

inline uint64_t stream_bytes_between(const prng_state& before, const prng_state& after) {
    return stream_offset(after) - stream_offset(before);
}

template <class A>
bool same_bits(const A& a, const A& b) {
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// One annulus trial written out from its description, independently of the
// library's sampler: 2048 little-endian words to uniforms, slot j drawn from
// u[j] (radius), u[512 + j] (split angle), u[1024 + j] and u[1536 + j] (phases);
// inverse FFT, rounding to wrapped bytes, forward FFT. Leaves the rounded pair
// in FFT form in fh, gh and the bytes in fs, gs.
inline void annulus_candidate_by_hand(poly& fh, poly& gh, const uint8_t* rnd,
                                      small_poly* fs = nullptr, small_poly* gs = nullptr) {
    constexpr size_t hn = N / 2;
    auto uni = [rnd](size_t k) {
        uint64_t w = 0;
        for (int b = 7; b >= 0; b--) w = (w << 8) | rnd[8 * k + b];
        // Exact split: high and low 32-bit halves convert exactly, and their
        // correctly rounded sum is the nearest double to w.
        const double hi = static_cast<double>(w >> 32) * 4294967296.0;
        const double lo = static_cast<double>(w & 0xFFFFFFFFu);
        return (hi + lo) * 0x1p-64;
    };
    for (size_t j = 0; j < hn; j++) {
        double s = 11895.061886020223 * uni(j);
        s = s + 10171.066513979771;
        const double r = std::sqrt(s);
        const double al = 1.5707963267948966 * uni(hn + j);
        const double a = r * std::cos(al);
        const double b = r * std::sin(al);
        const double p1 = 6.283185307179586 * uni(2 * hn + j);
        const double p2 = 6.283185307179586 * uni(3 * hn + j);
        fh[j] = a * std::cos(p1);
        fh[j + hn] = a * std::sin(p1);
        gh[j] = b * std::cos(p2);
        gh[j + hn] = b * std::sin(p2);
    }
    invFFT(fh);
    invFFT(gh);
    for (size_t i = 0; i < N; i++) {
        const auto fb = static_cast<int8_t>(static_cast<uint8_t>(std::llrint(fh[i]) & 0xFF));
        const auto gb = static_cast<int8_t>(static_cast<uint8_t>(std::llrint(gh[i]) & 0xFF));
        if (fs) (*fs)[i] = fb;
        if (gs) (*gs)[i] = gb;
        fh[i] = fb;
        gh[i] = gb;
    }
    FFT(fh);
    FFT(gh);
}

}  // namespace ostrel

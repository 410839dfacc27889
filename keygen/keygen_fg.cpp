// Annulus sampling of the short secret pair (f, g).
//
// Each of the 512 complex slots gets a pair (f^_j, g^_j) whose joint squared
// modulus is uniform on an interval, split between f and g by a uniform angle,
// each with a uniform phase. The inverse FFT gives real coefficients, which are
// rounded to signed bytes; rounding moves every slot, so the rounded pair is
// transformed back and accepted only when every slot stays inside a wider
// window. Keys are serialised as raw doubles, so every floating operation here
// is written out one rounding at a time, in a fixed order.
#include <bit>
#include <cmath>
#include <cstring>

#include "hash/prng.h"
#include "keygen/keygen.h"
#include "poly/fft.h"
#include "poly/fmath.h"

namespace ostrel {

namespace {

constexpr size_t WORDS = ANNULUS_TRIAL_BYTES / 8;  // 2048 uniforms per trial
constexpr size_t HN = N / 2;                       // 512 slots

static_assert(WORDS == 4 * HN, "one trial uses four uniforms per slot");

// Rounds every coefficient to the nearest integer (ties to even), keeps its low
// eight bits as a two's-complement byte and replaces the double by that byte's
// value, so the bytes and the doubles always agree.
void round_to_bytes(small_poly& out, poly& p) {
    for (size_t i = 0; i < N; i++) {
        const long long x = std::llrint(p[i]);
        const auto b = static_cast<int8_t>(static_cast<uint8_t>(x & 0xFF));
        out[i] = b;
        p[i] = static_cast<double>(b);
    }
}

}  // namespace

double annulus_uniform(uint64_t w) {
    return static_cast<double>(w) * ANNULUS_WORD_SCALE;
}

bool annulus_window_ok(const poly& f_fft, const poly& g_fft) {
    for (size_t j = 0; j < HN; j++) {
        const double fr = f_fft[j], fi = f_fft[j + HN];
        const double gr = g_fft[j], gi = g_fft[j + HN];
        double v = fi * fi + fr * fr;
        v = v + gr * gr;
        v = v + gi * gi;
        if (v < ANNULUS_LOW || v > ANNULUS_HIGH) {
            return false;
        }
    }
    return true;
}

int keygen_fg(prng_state& rng, secret_key& sk) {
    alignas(8) uint8_t rnd[ANNULUS_TRIAL_BYTES];
    double u[WORDS];
    int trials = 1;

    for (;;) {
        randombytes(rng, rnd, sizeof rnd);

        for (size_t k = 0; k < WORDS; k++) {
            u[k] = annulus_uniform(load_le64(rnd + 8 * k));
        }

        poly& fh = sk.f_fft;
        poly& gh = sk.g_fft;
        for (size_t j = 0; j < HN; j++) {
            double s = ANNULUS_SLOPE * u[j];
            s = s + ANNULUS_OFFSET;
            const double r = std::sqrt(s);
            const double alpha = ANNULUS_QUARTER_TURN * u[HN + j];
            // Our own sine and cosine (within one ulp, like the samplers'),
            // so that keys do not depend on the platform's math library.
            double sa, ca, s1, c1, s2, c2;
            fsincos(sa, ca, alpha);
            const double a = r * ca;
            const double b = r * sa;
            const double phi1 = ANNULUS_FULL_TURN * u[2 * HN + j];
            fsincos(s1, c1, phi1);
            fh[j] = a * c1;
            fh[j + HN] = a * s1;
            const double phi2 = ANNULUS_FULL_TURN * u[3 * HN + j];
            fsincos(s2, c2, phi2);
            gh[j] = b * c2;
            gh[j + HN] = b * s2;
        }

        invFFT(fh);
        invFFT(gh);
        round_to_bytes(sk.f_small, fh);
        round_to_bytes(sk.g_small, gh);
        FFT(fh);
        FFT(gh);

        if (annulus_window_ok(fh, gh)) {
            break;
        }
        trials++;
    }

    wipe(rnd, sizeof rnd);
    wipe(u, sizeof u);
    return trials;
}

}  // namespace ostrel

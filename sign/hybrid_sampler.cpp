// Hybrid lattice sampler: a two-step nearest-plane walk over the Gram-Schmidt
// vectors (b~2 first, then b~1). Each step perturbs the projected target with
// continuous noise in the FFT domain and rounds it coefficient by coefficient
// with the discrete sampler.
#include "hash/prng.h"
#include "poly/fft.h"
#include "sign/sign.h"

namespace ostrel {

namespace {

// One nearest-plane step: z <- the integer vector drawn around
// <(t1, t2), (beta_a, beta_b)> - y * width, returned in FFT form. Both steps
// of the sampler are this one with their own fields.
void nearest_plane_step(prng_state& rng, poly& z, const poly& t1, const poly& t2,
                        const poly& beta_a, const poly& beta_b, const poly& y, const poly& width) {
    poly_mul2_sub_scaled(z, t1, beta_a, t2, beta_b, y, width);
    invFFT(z);
    sample_discrete_gauss(rng, z);
    FFT(z);
}

// The sampler for the target (c1, c2); c1 == nullptr stands for the zero
// polynomial, whose transform is all +0.0 (tested), so that the signing loop
// need not transform it every attempt.
void sample_target(prng_state& rng, const secret_key& sk, const poly* c1, const poly& c2,
                   poly& out1, poly& out2) {
    poly y1, y2, t1, t2, a;

    // Continuous noise, scaled slot by slot to each direction's width when
    // each step uses it.
    normaldist(rng, y1);
    normaldist(rng, y2);

    if (c1 != nullptr) {
        FFT_from(t1, *c1);
    } else {
        t1.fill(0.0);
    }
    FFT_from(t2, c2);

    // z2 around <t, beta2> - y2 sigma2 (the noise is subtracted).
    nearest_plane_step(rng, a, t1, t2, sk.beta2_F, sk.beta2_G, y2, sk.sigma2);

    // out = z2 * b2; the target moves by -z2 * b2.
    poly_mul_to_sub(out1, t1, a, sk.F_fft);
    poly_mul_to_sub(out2, t2, a, sk.G_fft);

    // z1 around <t - z2 b2, beta1> - y1 sigma1.
    nearest_plane_step(rng, a, t1, t2, sk.beta1_f, sk.beta1_g, y1, sk.sigma1);

    // out += z1 * b1
    poly_add_mul(out1, a, sk.f_fft);
    poly_add_mul(out2, a, sk.g_fft);
    invFFT(out1);
    invFFT(out2);

    wipe_obj(y1);
    wipe_obj(y2);
    wipe_obj(t1);
    wipe_obj(t2);
    wipe_obj(a);
}

}  // namespace

void sampler(prng_state& rng, const secret_key& sk, const poly& c1, const poly& c2, poly& out1,
             poly& out2) {
    sample_target(rng, sk, &c1, c2, out1, out2);
}

void sampler_zero_c1(prng_state& rng, const secret_key& sk, const poly& c2, poly& out1,
                     poly& out2) {
    sample_target(rng, sk, nullptr, c2, out1, out2);
}

}  // namespace ostrel

// Hybrid lattice sampler: a two-step nearest-plane walk over the Gram-Schmidt
// vectors (b~2 first, then b~1). Each step perturbs the projected target with
// continuous noise in the FFT domain and rounds it coefficient by coefficient
// with the discrete sampler.
#include "hash/hash.h"
#include "sign/sign.h"

namespace ostrel {

namespace {

// One nearest-plane step: z <- the integer vector drawn around
// <(t1, t2), (beta_a, beta_b)> - y, returned in FFT form in z; w is scratch.
// Both steps of the sampler are this one with their own fields.
void nearest_plane_step(prng_state& rng, poly& z, poly& w, const poly& t1, const poly& t2,
                        const poly& beta_a, const poly& beta_b, const poly& y) {
    set_poly(z, t1);
    set_poly(w, t2);
    pointwise_mul(z, beta_a);
    pointwise_mul(w, beta_b);
    poly_add(z, w);
    poly_sub(z, y);
    invFFT(z);
    sample_discrete_gauss(rng, z);
    FFT(z);
}

// The sampler for the target (c1, c2); c1 == nullptr stands for the zero
// polynomial, whose transform is all +0.0 (tested), so that the signing loop
// need not transform it every attempt.
void sample_target(prng_state& rng, const secret_key& sk, const poly* c1, const poly& c2,
                   poly& out1, poly& out2) {
    poly y1, y2, t1, t2, a, b;

    // Continuous noise, scaled slot by slot to each direction's width.
    normaldist(rng, y1);
    normaldist(rng, y2);
    pointwise_mul(y1, sk.sigma1);
    pointwise_mul(y2, sk.sigma2);

    if (c1 != nullptr) {
        set_poly(t1, *c1);
        FFT(t1);
    } else {
        t1.fill(0.0);
    }
    set_poly(t2, c2);
    FFT(t2);

    // z2 around <t, beta2> - y2 (the noise is subtracted).
    nearest_plane_step(rng, a, b, t1, t2, sk.beta2_F, sk.beta2_G, y2);

    // out = z2 * b2; the target moves by -z2 * b2.
    set_poly(out1, a);
    set_poly(out2, a);
    pointwise_mul(out1, sk.F_fft);
    pointwise_mul(out2, sk.G_fft);
    poly_sub(t1, out1);
    poly_sub(t2, out2);

    // z1 around <t - z2 b2, beta1> - y1.
    nearest_plane_step(rng, a, b, t1, t2, sk.beta1_f, sk.beta1_g, y1);

    // out += z1 * b1
    set_poly(b, a);
    pointwise_mul(b, sk.f_fft);
    pointwise_mul(a, sk.g_fft);
    poly_add(out1, b);
    poly_add(out2, a);
    invFFT(out1);
    invFFT(out2);

    wipe_obj(y1);
    wipe_obj(y2);
    wipe_obj(t1);
    wipe_obj(t2);
    wipe_obj(a);
    wipe_obj(b);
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

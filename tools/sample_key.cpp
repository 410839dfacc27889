// Loading the built-in sample key pair into a signing record and a public
// buffer.
#include "keygen/keygen.h"
#include "poly/fft.h"
#include "sign/sign.h"
#include "tools/tools.h"

namespace ostrel {

namespace {

// Exact int8 -> double conversion, then the forward transform.
void small_to_fft(poly& out, const small_poly& in) {
    for (unsigned i = 0; i < N; i++) {
        out[i] = static_cast<double>(in[i]);
    }
    FFT(out);
}

}  // namespace

void precomp(secret_key& sk) {
    sk.f_small = precomp_f;
    sk.g_small = precomp_g;
    sk.F_small = precomp_F;
    sk.G_small = precomp_G;
    small_to_fft(sk.f_fft, sk.f_small);
    small_to_fft(sk.g_fft, sk.g_small);
    small_to_fft(sk.F_fft, sk.F_small);
    small_to_fft(sk.G_fft, sk.G_small);
    precomp_all(sk);
}

void load_pk(public_key_buffer& pub) {
    for (unsigned i = 0; i < N; i++) {
        pub.h_modq[i] = precomp_hint[i];
        pub.h_fft[i] = static_cast<double>(precomp_hint[i]);
    }
    FFT(pub.h_fft);
}

}  // namespace ostrel

// The signing bounds on a record from precomp_all, as one verdict.
#include "sign/checks.h"
#include "sign/sign.h"

namespace ostrel {

// The verdict of keygen.h's SIGNING_BOUNDS (the reasoning is there) on a
// record filled by precomp_all.
bool precomp_is_sane(const secret_key& sk) {
    // One pass over each field (or pair of fields): the fields are 8 KiB
    // apart, so visiting many of them per slot would put every access stream
    // into the same cache sets.
    const precomp_bounds& lim = SIGNING_BOUNDS;
    bool ok = true;
    for (const poly* p : {&sk.f_fft, &sk.g_fft, &sk.F_fft, &sk.G_fft}) {
        ok &= all_within(*p, lim.basis_max);
    }
    for (const poly* p : {&sk.beta1_f, &sk.beta1_g, &sk.beta2_F, &sk.beta2_G}) {
        ok &= all_within(*p, lim.beta_max);
    }
    ok &= slot_norms_within(sk.gso_f, sk.gso_g, lim.norm_min, lim.norm_max);
    ok &= slot_norms_within(sk.gso_F, sk.gso_G, lim.norm_min, lim.norm_max);
    ok &= widths_within(sk.sigma1, lim.sigma_max);
    ok &= widths_within(sk.sigma2, lim.sigma_max);
    return ok;
}

}  // namespace ostrel

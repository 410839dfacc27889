// Secret-taint driver: runs the exact-integer primitives of key generation
// and the unpacking of a secret key on inputs marked secret, under valgrind's
// memcheck (see scripts/ci/taint.sh). Every branch or memory address that
// depends on a marked byte is reported by memcheck as a use of an
// uninitialised value; the code covered here must give no report at all.
//
//   ostrel_taint_driver check    all covered primitives; expect 0 reports
//   ostrel_taint_driver control  three functions that do leak (a branch, a
//                                table index and an early-exit comparison
//                                on secrets); expect a report from each
//   ostrel_taint_driver sign     one crypto_sign with a secret-marked key:
//                                shows where signing is not constant-time
//
// Only the values processed are marked: lengths, strides, shifts, loop
// counts, the primes and their constants are public and steer the control
// flow by design.
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "api/api.h"
#include "base/taint.h"
#include "cli/ostrel_files.h"
#include "keygen/keygen.h"
#include "keygen/solver.h"
#include "poly/modq.h"
#include "sign/sign.h"
#include "testutil/cpu_scope.h"

namespace {

using namespace ostrel;

// Public pseudo-random test data.
uint64_t rng_state = 0x0123456789ABCDEFull;
uint64_t next64() {
    uint64_t z = (rng_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
uint32_t word31() {
    return static_cast<uint32_t>(next64()) & 0x7FFFFFFF;
}
uint32_t below(uint32_t p) {
    return static_cast<uint32_t>(next64() % p);
}

template <class T>
void secret(T& x) {
    OSTREL_SECRET(&x, sizeof x);
}
template <class T>
void secret(std::vector<T>& v) {
    OSTREL_SECRET(v.data(), v.size() * sizeof(T));
}

// Results are declassified and folded into a checksum, printed at the end,
// so that no computation can be optimised away.
uint64_t sink = 0;
template <class T>
void keep(T x) {
    OSTREL_PUBLIC(&x, sizeof x);
    uint64_t v = 0;
    std::memcpy(&v, &x, sizeof x < 8 ? sizeof x : 8);
    sink = sink * 31 + v;
}
template <class T>
void keep(std::vector<T>& v) {
    OSTREL_PUBLIC(v.data(), v.size() * sizeof(T));
    for (const T& x : v) keep(x);
}

void modp_primitives() {
    for (size_t j : {size_t{0}, size_t{1}, size_t{200}, size_t{520}}) {
        const uint32_t p = PRIMES[j].p;
        const uint32_t pinv = modp_pinv31(p);
        const uint32_t R2 = modp_R2(p, pinv);
        const uint32_t one = modp_one(p);
        uint32_t a = below(p), b = below(p), c = word31();
        int32_t s = static_cast<int32_t>(below(p)) - static_cast<int32_t>(p / 2);
        secret(a);
        secret(b);
        secret(c);
        secret(s);
        keep(modp_from_signed(s, p));
        keep(modp_centered(a, p));
        keep(modp_sum(a, b, p));
        keep(modp_diff(a, b, p));
        keep(modp_montmul(c, b, p, pinv));
        keep(modp_quot(a, b, p, pinv, one));
        keep(modp_quot(R2, b, p, pinv, one));

        // Transforms of secret words with public tables (at every size, one
        // strided), and the field-norm fold.
        std::vector<uint32_t> gm(1024), igm(1024);
        modp_mkgm2(gm.data(), igm.data(), 10, PRIMES[j].g, p, pinv);
        for (unsigned logn : {1u, 4u, 10u}) {
            const size_t n = size_t{1} << logn;
            std::vector<uint32_t> v(2 * n);
            for (auto& w : v) w = below(p);
            secret(v);
            modp_NTT2_ext(v.data(), 1, gm.data(), logn, p, pinv);
            modp_iNTT2_ext(v.data(), 1, igm.data(), logn, p, pinv);
            modp_NTT2_ext(v.data(), 2, gm.data(), logn, p, pinv);
            modp_iNTT2_ext(v.data(), 2, igm.data(), logn, p, pinv);
            modp_ntt_fold(v.data(), logn, p, pinv, R2);
            keep(v);
        }
    }
}

void zint_primitives() {
    const uint32_t p = PRIMES[3].p;
    const uint32_t pinv = modp_pinv31(p);
    const uint32_t R2 = modp_R2(p, pinv);
    for (size_t len : {size_t{1}, size_t{3}, size_t{9}, size_t{40}}) {
        std::vector<uint32_t> a(len + 1), b(len + 1), m(len + 1);
        for (size_t i = 0; i < len + 1; ++i) {
            a[i] = word31();
            b[i] = word31();
            m[i] = word31();
        }
        m[0] |= 1;  // odd modulus
        uint32_t ctl = next64() & 1, x = word31();
        int32_t k = static_cast<int32_t>(next64());
        int64_t f1 = static_cast<int32_t>(next64()), f2 = static_cast<int32_t>(next64());
        int64_t f3 = static_cast<int32_t>(next64()), f4 = static_cast<int32_t>(next64());
        secret(a);
        secret(b);
        secret(m);
        secret(ctl);
        secret(x);
        secret(k);
        secret(f1);
        secret(f2);
        secret(f3);
        secret(f4);

        keep(zint_cond_sub(a.data(), b.data(), len, ctl));
        keep(zint_mul_word(a.data(), len, x));
        zint_add_mul_word(a.data(), b.data(), len, x);
        keep(zint_mod_prime_unsigned(a.data(), len, p, pinv, R2));
        keep(zint_mod_prime_signed(a.data(), len, p, pinv, R2, modp_pow31(len, p, pinv, R2)));
        zint_center(a.data(), m.data(), len);
        keep(zint_word_to_int(a[0]));
        for (uint32_t scl : {0u, 7u, 30u}) {
            zint_add_shifted_mul_word(a.data(), len + 1, b.data(), len, k, 0, scl);
            zint_add_shifted_mul_word(a.data(), len + 1, b.data(), len / 2 + 1, k, 1, scl);
            zint_sub_shifted(a.data(), len + 1, b.data(), len, 0, scl);
            zint_sub_shifted(a.data(), len + 1, b.data(), len / 2 + 1, 1, scl);
        }
        zint_cond_negate(a.data(), len, ctl);
        keep(zint_co_reduce_plain(a.data(), b.data(), len, f1, f2, f3, f4));
        // Operands of the modular combination are below the modulus.
        std::vector<uint32_t> ra(len), rb(len), mm(len);
        for (size_t i = 0; i < len; ++i) mm[i] = word31();
        mm[0] |= 1;
        mm[len - 1] |= 0x40000000;
        for (size_t i = 0; i < len; ++i) {
            ra[i] = i + 1 < len ? word31() : word31() >> 2;
            rb[i] = i + 1 < len ? word31() : word31() >> 2;
        }
        secret(ra);
        secret(rb);
        secret(mm);
        zint_mod_correct(ra.data(), len, mm.data(), ctl);
        zint_co_reduce_mod(ra.data(), rb.data(), mm.data(), len, modp_pinv31(mm[0]), f1 >> 2,
                           f2 >> 2, f3 >> 2, f4 >> 2);
        keep(a);
        keep(b);
        keep(ra);
        keep(rb);
    }

    // Binary extended GCD of two odd secret integers.
    for (size_t len : {size_t{1}, size_t{4}, size_t{20}}) {
        std::vector<uint32_t> x(len), y(len), u(len), v(len), tmp(4 * len);
        for (size_t i = 0; i < len; ++i) {
            x[i] = word31();
            y[i] = word31();
        }
        x[0] |= 1;
        y[0] |= 1;
        secret(x);
        secret(y);
        keep(zint_bezout(u.data(), v.data(), x.data(), y.data(), len, tmp.data()));
        keep(u);
        keep(v);
    }

    // CRT rebuild of secret residues, unsigned and centred.
    for (size_t xlen : {size_t{1}, size_t{2}, size_t{6}}) {
        for (size_t num : {size_t{1}, size_t{10}}) {
            std::vector<uint32_t> xx(xlen * num), tmp(xlen);
            for (size_t i = 0; i < num; ++i) {
                for (size_t j = 0; j < xlen; ++j) xx[i * xlen + j] = below(PRIMES[j].p);
            }
            secret(xx);
            zint_rebuild_CRT(xx.data(), xlen, xlen, num, num == 10, tmp.data());
            keep(xx);
        }
    }
}

void big_polynomials() {
    for (unsigned logn : {1u, 3u, 6u}) {
        const size_t n = size_t{1} << logn;
        const size_t flen = 3, Flen = 4;
        std::vector<uint32_t> f(n * flen), F(n * Flen), F2(n * Flen);
        std::vector<int32_t> k(n);
        for (auto& w : f) w = word31();
        for (auto& w : F) w = word31();
        for (auto& w : k) w = static_cast<int32_t>(next64()) >> 20;
        F2 = F;
        std::vector<double> d(n);
        secret(f);
        secret(F);
        secret(F2);
        secret(k);
        poly_big_to_fp(d.data(), f.data(), flen, flen, logn);
        poly_sub_scaled(F.data(), Flen, Flen, f.data(), flen, flen, k.data(), 1, 5, logn);
        std::vector<uint32_t> tmp(n * (flen + 4) + 8);
        poly_sub_scaled_ntt(F2.data(), Flen, Flen, f.data(), flen, flen, k.data(), 1, 5, logn,
                            tmp.data());
        keep(d);
        keep(F);
        keep(F2);
    }
}

void modq_primitives() {
    uint32_t a = below(Q), b = below(Q);
    int small = static_cast<int>(next64() % 256) - 128;
    secret(a);
    secret(b);
    secret(small);
    keep(mq_conv_small(small));
    keep(mq_add(a, b));
    keep(mq_sub(a, b));
    keep(mq_rshift1(a));
    keep(mq_montymul(a, b));
    keep(mq_montysqr(a));
    keep(mq_div_12289(a, b));

    std::vector<uint16_t> v(N);
    for (auto& w : v) w = static_cast<uint16_t>(below(Q));
    secret(v);
    mq_NTT(v.data(), 10);
    mq_iNTT(v.data(), 10);
    keep(v);

    modq_poly s, t;
    for (auto& w : s) w = static_cast<uint16_t>(below(Q));
    for (auto& w : t) w = static_cast<uint16_t>(below(Q));
    secret(s);
    secret(t);
    for (const cpu_isa level : cpu_levels_available()) {
        const cpu_scope scope(level);
        mq_ntt_slots(s);
        mq_ntt_slots(t);
        mq_mul_slots(s, t);
        mq_intt_slots(s);
    }
    OSTREL_PUBLIC(s.data(), sizeof s);
    keep(s[0]);
}

// A real key pair; the secret basis is then marked and unpacked the way
// signing unpacks it.
void key_unpacking() {
    static std::array<uint8_t, CRYPTO_PUBLICKEYBYTES> pk;
    static std::array<uint8_t, CRYPTO_SECRETKEYBYTES> sk;
    if (crypto_sign_keypair(pk.data(), sk.data()) != 0) return;

    static secret_key key;
    static basis_slots slots;
    OSTREL_SECRET(sk.data() + 1, sk.size() - 1);
    poly* fields[4] = {&key.f_fft, &key.g_fft, &key.F_fft, &key.G_fft};
    for (size_t k = 0; k < 4; ++k) {
        for (size_t i = 0; i < N; ++i) {
            const uint64_t bits = load_le64(sk.data() + 1 + 8 * (N * k + i));
            std::memcpy(&(*fields[k])[i], &bits, 8);
        }
    }
    for (bool simd : {false, true}) {
        const cpu_scope level(simd ? cpu_detected_level() : cpu_isa::scalar);
        bool ok = basis_check(key, slots);
        OSTREL_PUBLIC(&ok, sizeof ok);  // the verdict is public
        keep(ok);
        if (!ok) std::printf("basis check refused the genuine key\n");
        // The per-key data signing derives from the basis.
        precomp_GSO(key);
        precomp_sigma(key);
        precomp_beta_hat(key);
        bool sane = precomp_is_sane(key);
        OSTREL_PUBLIC(&sane, sizeof sane);
        keep(sane);
        // The one pass the signing call makes instead, on both of its forms.
        bool checked = precomp_checked(key, SIGNING_BOUNDS);
        OSTREL_PUBLIC(&checked, sizeof checked);
        keep(checked);
        if (checked != sane) std::printf("precomp_checked and precomp_is_sane disagree\n");
    }

    // Public-key computation from the secret (f, g) bytes.
    alignas(8) static std::array<uint8_t, 2 * N> tmp;
    static std::array<uint16_t, N> h;
    keep(falcon_inner_compute_public(h.data(), key.f_small.data(), key.g_small.data(), 10,
                                     tmp.data()));
    OSTREL_PUBLIC(h.data(), sizeof h);  // h is the public key
    keep(h[0]);
    wipe_obj(key);
}

// The armored form of a secret-marked compact secret key, encoded and decoded
// as the ostrel command writes and reads key files: no branch and no table
// index may depend on the key's bytes or on the base64 text made of them.
void armored_secret_key() {
    std::vector<unsigned char> key(OSTREL_COMPACT_SECRETKEYBYTES);
    for (auto& b : key) b = static_cast<unsigned char>(next64());
    secret(key);
    cli::wiped_bytes body;
    cli::armor_body(body, key);
    // As a reader gets it: the base64 characters are the key, the line feeds
    // (after every 64 characters and at the end) and the '=' padding follow
    // from the length alone and are public.
    OSTREL_PUBLIC(body.data(), body.size());
    const size_t chars = 4 * ((key.size() + 2) / 3);
    const size_t pad = (3 - key.size() % 3) % 3;
    for (size_t k = 0; k + pad < chars; k++) OSTREL_SECRET(body.data() + k + k / 64, 1);
    cli::wiped_bytes back;
    bool ok = cli::dearmor_body(
        back, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    OSTREL_PUBLIC(&ok, sizeof ok);  // the verdict is public
    keep(ok);
    if (ok && back.size() == key.size()) {
        unsigned char diff = 0;
        for (size_t i = 0; i < key.size(); i++) diff |= back.data()[i] ^ key[i];
        keep(diff);
    } else {
        std::printf("the armored key did not decode\n");
    }
}

// One whole signature from a secret-marked key. Not constant-time by design
// (rejection sampling, libm exp and fmod, the norm test): this mode shows
// where, and is not expected to be clean.
void whole_signature() {
    static std::array<uint8_t, CRYPTO_PUBLICKEYBYTES> pk;
    static std::array<uint8_t, CRYPTO_SECRETKEYBYTES> sk;
    static std::array<uint8_t, CRYPTO_BYTES + 4> sm;
    if (crypto_sign_keypair(pk.data(), sk.data()) != 0) return;
    OSTREL_SECRET(sk.data() + 1, sk.size() - 1);
    const uint8_t m[4] = {1, 2, 3, 4};
    unsigned long long smlen = 0;
    int r = crypto_sign(sm.data(), &smlen, m, sizeof m, sk.data());
    OSTREL_PUBLIC(&r, sizeof r);
    keep(r);
}

// Negative controls: each must be reported.
__attribute__((noinline)) int leak_by_branch(uint32_t s) {
    static volatile int taken = 0;
    if (s & 1) taken = taken + 1;
    return taken;
}
__attribute__((noinline)) uint32_t leak_by_index(uint32_t s) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) t[i] = i * 2654435761u;
        return t;
    }();
    return table[s & 255];
}

// The comparison pattern the key check once used: an early-exit memcmp.
__attribute__((noinline)) bool leak_by_compare(const std::array<uint16_t, 64>& a,
                                               const std::array<uint16_t, 64>& b) {
    return a == b;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "check";
    if (std::strcmp(mode, "control") == 0) {
        uint32_t s = word31();
        secret(s);
        keep(leak_by_branch(s));
        keep(leak_by_index(s));
        std::array<uint16_t, 64> a{}, b{};
        secret(a);
        secret(b);
        bool same = leak_by_compare(a, b);
        OSTREL_PUBLIC(&same, sizeof same);
        keep(same);
    } else if (std::strcmp(mode, "sign") == 0) {
        whole_signature();
    } else if (std::strcmp(mode, "check") == 0) {
        modp_primitives();
        zint_primitives();
        big_polynomials();
        modq_primitives();
        key_unpacking();
        armored_secret_key();
    } else {
        std::fprintf(stderr, "usage: %s check|control|sign\n", argv[0]);
        return 2;
    }
    std::printf("taint driver %s done (checksum %016llx)\n", mode,
                static_cast<unsigned long long>(sink));
    return 0;
}

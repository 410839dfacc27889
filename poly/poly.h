// Polynomial arithmetic and the types shared by the whole library.
//
// Everything here lives in namespace ostrel. Polynomials are fixed-size arrays
// of N = 1024 entries; the variable-degree routines used by the NTRU solver
// take logn and a span over the caller's storage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel {

inline constexpr unsigned N = 1024;
inline constexpr unsigned LOGN = 10;
inline constexpr uint32_t Q = 12289;
inline constexpr size_t SALT_BYTES = 40;

// Serialised sizes: one header byte plus raw little-endian doubles.
inline constexpr size_t PUBLIC_KEY_BYTES = 8193;   // header + h_fft
inline constexpr size_t SECRET_KEY_BYTES = 32769;  // header + f, g, F, G in FFT form
inline constexpr size_t SIGNATURE_BYTES = 16425;   // salt + separator + s1 + s2
static_assert(PUBLIC_KEY_BYTES == 1 + N * sizeof(double));
static_assert(SECRET_KEY_BYTES == 1 + 4 * N * sizeof(double));
static_assert(SIGNATURE_BYTES == SALT_BYTES + 1 + 2 * N * sizeof(double));
static_assert(N == 1u << LOGN && Q == 12 * 1024 + 1);

// Coefficient form: entry i is the coefficient of x^i. FFT form: real parts
// of the 512 slots in entries 0..511, imaginary parts in 512..1023.
using poly = std::array<double, N>;
using small_poly = std::array<int8_t, N>;
using modq_poly = std::array<uint16_t, N>;

// Overwrites n bytes at p with zeros in a way the optimiser cannot drop.
void wipe(void* p, size_t n);

template <class T>
inline void wipe_obj(T& obj) {
    wipe(&obj, sizeof obj);
}

// Little-endian words in byte strings (keys, generator output, hash lanes).
inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void store_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint64_t load_le64(const uint8_t* p) {
    return uint64_t(load_le32(p)) | (uint64_t(load_le32(p + 4)) << 32);
}
inline void store_le64(uint8_t* p, uint64_t v) {
    store_le32(p, uint32_t(v));
    store_le32(p + 4, uint32_t(v >> 32));
}

// ---- FFT and slot-wise operations (variable degree) ----

// Real polynomials modulo x^n + 1, n = 2^logn, 0 <= logn <= 10, held as n
// doubles. FFT form: slot k (k < n/2) is f(exp(i*pi*(2*rev(k)+1)/n)), real
// part in entry k, imaginary part in entry k + n/2. Every operation works in
// place on caller storage, never fails and never allocates. Any operand may
// be the same array as the destination (all work is slot by slot), except
// where noted; partially overlapping arrays are not supported. The order of
// floating-point operations is fixed, so results are reproducible bit for bit.

// cos/sin of pi*rev10(j)/1024 for j = 1..1023, entry j at [2j] (real) and
// [2j+1] (imaginary); entry 0 is unused and entry 1's real part is -0.0.
// A transform of size n reads only entries below n.
extern const std::array<double, 2048> fpr_gm_tab;
// Entry e is 2^(1-e) (exact in doubles); entry logn is the 2/n scale of the
// inverse transform.
constexpr std::array<double, 11> make_p2_table() {
    std::array<double, 11> t{};
    double v = 2.0;
    for (auto& x : t) {
        x = v;
        v = v / 2;
    }
    return t;
}
inline constexpr std::array<double, 11> fpr_p2_tab = make_p2_table();
static_assert(fpr_p2_tab[0] == 2.0 && fpr_p2_tab[10] == 0x1p-9);

// The operations below have an AVX path on x86-64, chosen at run time, whose
// results are identical bit for bit to the scalar path. This switch selects
// between them (to prove the identity and to measure it); it returns whether
// the vector path is now in use. Default: on when the processor has AVX.
bool poly_use_simd(bool enable);
// Whether the vector path is in use; poly_recenter follows it too.
bool poly_simd_in_use();

// f: coefficient form -> FFT form.
void falcon_inner_FFT(double* f, unsigned logn);
// f: FFT form -> coefficient form.
void falcon_inner_iFFT(double* f, unsigned logn);
// a <- a + b, a <- a - b over all n entries (either form).
void falcon_inner_poly_add(double* a, const double* b, unsigned logn);
void falcon_inner_poly_sub(double* a, const double* b, unsigned logn);
// a <- adj(a): negates the imaginary half.
void falcon_inner_poly_adj_fft(double* a, unsigned logn);
// a <- a*b, a <- a*adj(b), a <- a/b (FFT form). Division has no zero test: a
// zero slot of b gives infinities or NaNs in that slot.
void falcon_inner_poly_mul_fft(double* a, const double* b, unsigned logn);
void falcon_inner_poly_muladj_fft(double* a, const double* b, unsigned logn);
void falcon_inner_poly_div_fft(double* a, const double* b, unsigned logn);
// a <- a*adj(a); the imaginary half becomes +0.0.
void falcon_inner_poly_mulselfadj_fft(double* a, unsigned logn);
// d (n/2 reals) <- 1/(a*adj(a) + b*adj(b)). d may be the same array as a or b.
void falcon_inner_poly_invnorm2_fft(double* d, const double* a, const double* b, unsigned logn);
// d <- F*adj(f) + G*adj(g) (FFT form). d must be separate from the inputs.
void falcon_inner_poly_add_muladj_fft(double* d, const double* F, const double* G, const double* f,
                                      const double* g, unsigned logn);
// a <- a*b and a <- a/b with b self-adjoint, given as its n/2 real slot values.
void falcon_inner_poly_mul_autoadj_fft(double* a, const double* b, unsigned logn);
void falcon_inner_poly_div_autoadj_fft(double* a, const double* b, unsigned logn);

// ---- Fixed-degree helpers (degree N) ----

// The operations above at logn = LOGN on whole polys, first argument in place,
// second only read (it may be the same poly as the first).
void FFT(poly& p);
void invFFT(poly& p);
// dst <- FFT(src), dst <- invFFT(src), without a copy first (dst may be
// src): the same bits as set_poly followed by the in-place transform.
void FFT_from(poly& dst, const poly& src);
void invFFT_from(poly& dst, const poly& src);
void pointwise_mul(poly& p, const poly& q);
void poly_add(poly& p, const poly& q);
void poly_sub(poly& p, const poly& q);
void poly_div_FFT(poly& p, const poly& q);
void FFT_adj(poly& p);
void FFT_mul_adj(poly& p, const poly& q);
void FFT_mul_selfadj(poly& p);
// Fused slot-wise sequences of the signing sampler (FFT form), bit for bit
// the unfused ones. d <- a1*b1 + a2*b2 - y*w (set_poly, pointwise_mul three
// times, poly_add, poly_sub; y is left as it is); d may be the same poly as
// any input. d <- a*b, then t <- t - d (set_poly, pointwise_mul, poly_sub);
// d and t must be distinct from each other and from a and b. d <- d + a*b;
// d may be the same poly as a or b.
void poly_mul2_sub_scaled(poly& d, const poly& a1, const poly& b1, const poly& a2, const poly& b2,
                          const poly& y, const poly& w);
void poly_mul_to_sub(poly& d, poly& t, const poly& a, const poly& b);
void poly_add_mul(poly& d, const poly& a, const poly& b);
// dst <- src; dst and src may be the same poly.
void set_poly(poly& dst, const poly& src);

// Polynomials travel as the raw little-endian IEEE-754 bytes of each entry,
// so the bit patterns (signs of zeros included) survive unchanged; on a
// little-endian machine that is the array's own memory.
inline constexpr size_t POLY_BYTES = N * sizeof(double);
void poly_store_le(uint8_t* out, const poly& p);
void poly_load_le(poly& p, const uint8_t* in);
// Every entry x <- fmod(x, Q), then moved by Q when it lies beyond +-6144
// (strict comparisons). Integers land in [-6144, 6144], near-integers in
// (-6145, 6145); a zero remainder keeps the sign of the input.
void poly_recenter(poly& p);
// p <- poly_recenter(a - p) entry by entry, with a == nullptr for the zero
// polynomial (0.0 - p, so +0 becomes +0): the subtraction and the reduction
// in one pass.
void poly_recenter_diff(poly& p, const poly* a);

// ---- Arithmetic modulo Q and the public key ----

// Values modulo Q are kept in [0, Q) in uint16 storage with uint32
// intermediates. Montgomery form uses R = 2^16. Corrections by Q use a mask
// from the sign bit of the 32-bit difference, never a branch.
inline constexpr uint32_t MQ_R = 4091;     // 2^16 mod Q
inline constexpr uint32_t MQ_R2 = 10952;   // 2^32 mod Q
inline constexpr uint32_t MQ_Q0I = 12287;  // -1/Q mod 2^16

// GMb[i] = 7^rev10(i) * R mod Q, iGMb[i] = 8778^rev10(i) * R mod Q
// (7 is a primitive 2048th root of unity modulo Q, 8778 its inverse).
extern const std::array<uint16_t, 1024> GMb;
extern const std::array<uint16_t, 1024> iGMb;

// A signed value in (-Q, Q) (a small coefficient, a centred residue) to [0, Q).
inline uint32_t mq_conv_small(int x) {
    uint32_t y = static_cast<uint32_t>(x);
    y += Q & -(y >> 31);
    return y;
}

// (x + y) mod Q.
inline uint32_t mq_add(uint32_t x, uint32_t y) {
    uint32_t d = x + y - Q;
    d += Q & -(d >> 31);
    return d;
}

// (x - y) mod Q.
inline uint32_t mq_sub(uint32_t x, uint32_t y) {
    uint32_t d = x - y;
    d += Q & -(d >> 31);
    return d;
}

// x / 2 mod Q.
inline uint32_t mq_rshift1(uint32_t x) {
    x += Q & -(x & 1);
    return x >> 1;
}

// x * y / R mod Q (Montgomery product).
inline uint32_t mq_montymul(uint32_t x, uint32_t y) {
    uint32_t z = x * y;
    uint32_t w = ((z * MQ_Q0I) & 0xFFFF) * Q;
    z = (z + w) >> 16;
    z -= Q;
    z += Q & -(z >> 31);
    return z;
}

// x^2 / R mod Q.
inline uint32_t mq_montysqr(uint32_t x) {
    return mq_montymul(x, x);
}

// In-place NTT of the n = 2^logn values of a (plain values in [0, Q)); entry j
// becomes A(w^(2*rev(j)+1)) with w = 7^(1024/n). logn = 0 leaves a as it is.
void mq_NTT(uint16_t* a, unsigned logn);
// Exact inverse of mq_NTT, in place.
void mq_iNTT(uint16_t* a, unsigned logn);
// x / y mod Q for y != 0 (plain values); 0 when y = 0.
uint32_t mq_div_12289(uint32_t x, uint32_t y);

// ---- Exact products modulo Q (degree N) ----
//
// The transform below is mq_NTT at degree N with its entries in another
// fixed order (inside each group of 256, entry 256g + 16b + e of mq_NTT's
// order is at 256g + 16e + b). Products and zero tests are slot by slot, so
// the order does not matter to them; it lets the vector path keep whole
// vectors in every stage. Values are plain residues in [0, Q) on both sides.
// An AVX2 path, chosen at run time, gives the scalar path's values exactly;
// the switch selects between them and returns whether AVX2 is now in use.
bool mq_use_simd(bool enable);
void mq_ntt_slots(modq_poly& a);
// Exact inverse of mq_ntt_slots.
void mq_intt_slots(modq_poly& a);
// a <- a * b mod Q slot by slot (plain values); a and b may be the same poly.
void mq_mul_slots(modq_poly& a, const modq_poly& b);

// h <- g / f mod (Q, x^n + 1), coefficients in [0, Q). tmp is scratch of at
// least 2n bytes aligned for uint16_t. Returns 1 on success, 0 when f is not
// invertible (some NTT entry of f is zero), in which case h is meaningless.
// h must not overlap f, g or tmp.
[[nodiscard]] int falcon_inner_compute_public(uint16_t* h, const int8_t* f, const int8_t* g,
                                              unsigned logn, uint8_t* tmp);

}  // namespace ostrel

// Hash-to-point, the squared-norm test, the signing loop and verification.
#include <cstring>

#include "hash/hash.h"
#include "poly/poly.h"
#include "sign/sign.h"

namespace ostrel {

namespace {

constexpr size_t RATE = SHAKE128_RATE;
constexpr size_t RATE_LANES = RATE / 8;

void xor_block(keccak_state& st, const uint8_t* block) {
    for (size_t i = 0; i < RATE_LANES; ++i) st[i] ^= load_le64(block + 8 * i);
}

// Leaves st exactly as a one-shot SHAKE128 absorb of the concatenation
// m || salt would, without a buffer for the whole message: full blocks of m
// are absorbed where they lie, and only the tail (< 168 bytes) is copied next
// to the salt. The last block's permutation is left to the first squeeze.
void absorb_message_and_salt(keccak_state& st, const uint8_t* m, size_t mlen,
                             std::span<const uint8_t, SALT_BYTES> salt) {
    st.fill(0);
    while (mlen >= RATE) {
        xor_block(st, m);
        KeccakF1600_StatePermute(st);
        m += RATE;
        mlen -= RATE;
    }
    uint8_t tail[2 * RATE] = {};
    if (mlen != 0) std::memcpy(tail, m, mlen);
    std::memcpy(tail + mlen, salt.data(), SALT_BYTES);
    size_t len = mlen + SALT_BYTES;
    uint8_t* last = tail;
    if (len >= RATE) {
        xor_block(st, tail);
        KeccakF1600_StatePermute(st);
        last += RATE;
        len -= RATE;
    }
    last[len] ^= 0x1F;
    last[RATE - 1] |= 0x80;
    xor_block(st, last);
}

}  // namespace

void H(const uint8_t* m, size_t mlen, std::span<const uint8_t, SALT_BYTES> salt, poly& c) {
    keccak_state st;
    absorb_message_and_salt(st, m, mlen, salt);
    uint8_t block[RATE];
    size_t count = 0;
    while (count < N) {
        shake128_squeezeblocks(block, 1, st);
        // 84 little-endian 16-bit values per block; the rest of the last
        // block is dropped once 1024 values are in.
        for (size_t j = 0; j < RATE / 2 && count < N; ++j) {
            const uint32_t v = block[2 * j] | (uint32_t{block[2 * j + 1]} << 8);
            if (v <= HASH_VALUE_LIMIT) c[count++] = static_cast<double>(v % Q);
        }
    }
}

int check_norm(const poly& x, const poly& y) {
    double sum = 0.0;
    for (size_t i = 0; i < N; ++i) sum = sum + (x[i] * x[i] + y[i] * y[i]);
    return sum <= SQNORM_BOUND ? 1 : 0;  // a NaN sum compares false
}

void sign(const uint8_t* m, size_t mlen, const secret_key& sk, signature_record& sig) {
    poly c, c1, a1, a2;
    for (;;) {
        // Each attempt has its own salt, hence its own point.
        randombytes(sig.salt.data(), SALT_BYTES);
        H(m, mlen, sig.salt, c);
        c1.fill(0.0);
        sampler(sk, c1, c, a1, a2);
        // s1 = 0 - a1, s2 = c - a2, both centred modulo Q.
        set_poly(sig.s1, c1);
        poly_sub(sig.s1, a1);
        set_poly(sig.s2, c);
        poly_sub(sig.s2, a2);
        poly_recenter(sig.s1);
        poly_recenter(sig.s2);
        if (check_norm(sig.s1, sig.s2) == 1) break;
    }
    wipe_obj(a1);
    wipe_obj(a2);
}

int verify(const uint8_t* m, size_t mlen, const poly& h_fft, const signature_record& sig) {
    poly c, w;
    H(m, mlen, sig.salt, c);
    // s2 must be s1 * h + c, centred modulo Q.
    set_poly(w, sig.s1);
    FFT(w);
    pointwise_mul(w, h_fft);
    invFFT(w);
    poly_add(w, c);
    poly_recenter(w);
    return check_norm(sig.s1, w);
}

}  // namespace ostrel

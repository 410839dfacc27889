// crypto_sign_open against mutated and arbitrary signed messages and public
// keys.
//
// Property (soundness): whenever crypto_sign_open accepts, the public key and
// the signed message are the genuine ones up to noise below the rounding
// tolerance: same headers, salt, message and separator bytes, every s1 and s2
// coefficient finite and within 2^-20 of the genuine integer, and every
// coefficient of h (brought back from FFT form) within 2^-20 of the genuine
// integer. Anything else accepted is a forgery or a second valid encoding.
//
// Property (completeness): a structured mutation that leaves every byte
// field and h untouched and keeps every s1, s2 coefficient within 2^-21 of
// its genuine integer must still be accepted.
//
// First input byte: even -> structured mutation of the genuine pair (the
// rest is a list of operations, see fuzz_common.h); 1 mod 4 -> the rest is
// a signed message opened under the genuine public key; 3 mod 4 -> the rest
// is a public key (8193 bytes, zero-padded) followed by a signed message,
// checked for memory safety only.
#include <array>

#include "fuzz/fuzz_common.h"
#include "poly/fft.h"

namespace {

using namespace fuzz;

constexpr size_t MSG_LEN = 33;

struct genuine_pair {
    std::array<uint8_t, CRYPTO_PUBLICKEYBYTES> pk;
    std::array<uint8_t, CRYPTO_SECRETKEYBYTES> sk;
    std::array<uint8_t, MSG_LEN> msg;
    std::vector<uint8_t> sm;
    double s1[N], s2[N], h[N];  // the integers they stand for
};

void h_coefficients(double* out, const uint8_t* h_bytes) {
    ostrel::poly t;
    for (size_t i = 0; i < N; ++i) t[i] = load_double(h_bytes + 8 * i);
    ostrel::invFFT(t);
    for (size_t i = 0; i < N; ++i) out[i] = t[i];
}

const genuine_pair& genuine() {
    static genuine_pair* g = [] {
        static genuine_pair p;
        if (crypto_sign_keypair(p.pk.data(), p.sk.data()) != 0) fail("keypair");
        for (size_t i = 0; i < MSG_LEN; ++i) p.msg[i] = static_cast<uint8_t>(7 * i + 3);
        p.sm.resize(MSG_LEN + CRYPTO_BYTES);
        unsigned long long smlen = 0;
        if (crypto_sign(p.sm.data(), &smlen, p.msg.data(), MSG_LEN, p.sk.data()) != 0 ||
            smlen != p.sm.size()) {
            fail("sign");
        }
        const uint8_t* tail = p.sm.data() + p.sm.size() - 2 * POLY_BYTES;
        round_all(p.s1, tail);
        round_all(p.s2, tail + POLY_BYTES);
        h_coefficients(p.h, p.pk.data() + 1);
        for (size_t i = 0; i < N; ++i) p.h[i] = std::nearbyint(p.h[i]);
        return &p;
    }();
    return *g;
}

// Soundness check of an accepted (pk, sm).
void check_accepted(const uint8_t* pk, const uint8_t* sm, size_t smlen, const uint8_t* m_out,
                    unsigned long long mlen_out) {
    const genuine_pair& g = genuine();
    if (smlen != g.sm.size() || mlen_out != MSG_LEN) fail("accepted with another length");
    if (std::memcmp(m_out, g.msg.data(), MSG_LEN) != 0) fail("opened to another message");
    // Salt, message and separator: every byte before the polynomials.
    if (std::memcmp(sm, g.sm.data(), SALT + MSG_LEN + 1) != 0) fail("accepted changed bytes");
    if (pk[0] != g.pk[0]) fail("accepted another public-key header");
    const uint8_t* tail = sm + smlen - 2 * POLY_BYTES;
    for (size_t i = 0; i < N; ++i) {
        if (!near_integer(load_double(tail + 8 * i), g.s1[i])) fail("accepted another s1");
        if (!near_integer(load_double(tail + POLY_BYTES + 8 * i), g.s2[i])) {
            fail("accepted another s2");
        }
    }
    double h[N];
    h_coefficients(h, pk + 1);
    for (size_t i = 0; i < N; ++i) {
        if (!near_integer(h[i], g.h[i])) fail("accepted another public polynomial");
    }
}

int open_and_check(const uint8_t* pk, const uint8_t* sm, size_t smlen) {
    std::vector<uint8_t> m(smlen + 1, 0xA5);
    unsigned long long mlen = 0;
    int r = crypto_sign_open(m.data(), &mlen, sm, smlen, pk);
    if (r != 0 && r != -1) fail("open returned neither 0 nor -1");
    if (control_mode() == control::accept_all && r != 0) {
        r = 0;
        mlen = smlen >= CRYPTO_BYTES ? smlen - CRYPTO_BYTES : 0;
        if (mlen != 0) std::memcpy(m.data(), sm + SALT, mlen);
    }
    if (control_mode() == control::reject_all) r = -1;
    trace("open", r);
    if (r == 0) check_accepted(pk, sm, smlen, m.data(), mlen);
    return r;
}

void structured(const uint8_t* data, size_t size) {
    const genuine_pair& g = genuine();
    std::array<uint8_t, SALT> salt;
    std::memcpy(salt.data(), g.sm.data(), SALT);
    std::vector<uint8_t> msg(g.msg.begin(), g.msg.end());
    uint8_t sep = g.sm[SALT + MSG_LEN];
    std::vector<uint8_t> s1(g.sm.end() - 2 * POLY_BYTES, g.sm.end() - POLY_BYTES);
    std::vector<uint8_t> s2(g.sm.end() - POLY_BYTES, g.sm.end());
    std::array<uint8_t, CRYPTO_PUBLICKEYBYTES> pk = g.pk;

    for (size_t off = 0; off + OP_BYTES <= size; off += OP_BYTES) {
        const uint8_t* op = data + off;
        const uint16_t index = static_cast<uint16_t>(op[2] | (op[3] << 8));
        const uint64_t arg = load64(op + 4);
        switch (op[1] % 8) {
            case 0:
                apply_op({salt.data(), SALT, false}, op[0], index, arg);
                break;
            case 1:
                apply_op({msg.data(), msg.size(), false}, op[0], index, arg);
                break;
            case 2:
                apply_op({&sep, 1, false}, op[0], index, arg);
                break;
            case 3:
                apply_op({s1.data(), POLY_BYTES, true}, op[0], index, arg);
                break;
            case 4:
                apply_op({s2.data(), POLY_BYTES, true}, op[0], index, arg);
                break;
            case 5:
                apply_op({pk.data(), 1, false}, op[0], index, arg);
                break;
            case 6:
                apply_op({pk.data() + 1, POLY_BYTES, true}, op[0], index, arg);
                break;
            default: {
                // New message length: the genuine one moved by (int8)arg,
                // new bytes taken from the next byte of arg.
                const int len = static_cast<int>(MSG_LEN) + static_cast<int8_t>(arg);
                msg.resize(len < 0 ? 0 : static_cast<size_t>(len), static_cast<uint8_t>(arg >> 8));
                break;
            }
        }
    }

    std::vector<uint8_t> sm;
    sm.insert(sm.end(), salt.begin(), salt.end());
    sm.insert(sm.end(), msg.begin(), msg.end());
    sm.push_back(sep);
    sm.insert(sm.end(), s1.begin(), s1.end());
    sm.insert(sm.end(), s2.begin(), s2.end());
    const int r = open_and_check(pk.data(), sm.data(), sm.size());

    // Completeness: only sub-tolerance noise on s1 and s2.
    if (r != 0 && sm.size() == g.sm.size() &&
        std::memcmp(sm.data(), g.sm.data(), SALT + MSG_LEN + 1) == 0 && pk == g.pk) {
        bool noise_only = true;
        for (size_t i = 0; i < N; ++i) {
            noise_only &= std::isfinite(load_double(&s1[8 * i])) &&
                          std::fabs(load_double(&s1[8 * i]) - g.s1[i]) <= TOLERANCE / 2;
            noise_only &= std::isfinite(load_double(&s2[8 * i])) &&
                          std::fabs(load_double(&s2[8 * i]) - g.s2[i]) <= TOLERANCE / 2;
        }
        if (noise_only) fail("refused a signature that differs only by rounding noise");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        structured(data, 0);
        return 0;
    }
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode % 2 == 0) {
        structured(data, size);
    } else if (mode % 4 == 1) {
        // A copy, so that reads past the end are caught exactly.
        std::vector<uint8_t> sm(data, data + size);
        open_and_check(genuine().pk.data(), sm.data(), sm.size());
    } else {
        std::vector<uint8_t> pk(CRYPTO_PUBLICKEYBYTES, 0);
        const size_t pk_part = size < pk.size() ? size : pk.size();
        std::memcpy(pk.data(), data, pk_part);
        std::vector<uint8_t> sm(data + pk_part, data + size);
        std::vector<uint8_t> m(sm.size() + 1);
        unsigned long long mlen = 0;
        const int r = crypto_sign_open(m.data(), &mlen, sm.data(), sm.size(), pk.data());
        if (r != 0 && r != -1) fail("open returned neither 0 nor -1");
        if (r == 0 && mlen + CRYPTO_BYTES != sm.size()) fail("accepted with a wrong length");
    }
    return 0;
}

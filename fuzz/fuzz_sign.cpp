// crypto_sign with mutated and arbitrary secret keys.
//
// Properties: crypto_sign returns 0 or -1 (within libFuzzer's -timeout, so a
// damaged key can never make the sampler loop for long); on 0 the signed
// message has the right length, carries the message, and opens under the
// public key of the secret key's own (f, g) (computed here: f and g rounded
// to bytes, h = g/f modulo Q, h to FFT form). When the rounded (f, g) are
// the genuine ones it must also open under the genuine public key. The
// genuine key itself must always sign.
//
// First input byte: even -> structured mutation of the genuine key and
// message (operations as in fuzz_common.h; fields: 0 header byte, 1 f, 2 g,
// 3 F, 4 G, 5 any key byte, 6 a message byte, 7 the message length); odd ->
// the rest, zero-padded or cut to 32769 bytes, is the secret key.
#include <array>

#include "fuzz/fuzz_common.h"
#include "poly/fft.h"
#include "poly/modq.h"

namespace {

using namespace fuzz;

constexpr size_t MSG_LEN = 33;
using secret_bytes = std::array<uint8_t, CRYPTO_SECRETKEYBYTES>;
using public_bytes = std::array<uint8_t, CRYPTO_PUBLICKEYBYTES>;

const key_pair& genuine() {
    return process_key_pair();
}

// The public key of the secret key's rounded (f, g); false when there is
// none (f, g not bytes, or f not invertible modulo Q).
bool public_of(public_bytes& pk, const secret_bytes& sk, bool& fg_genuine) {
    std::array<int8_t, N> f, g, gf, gg;
    if (!field_to_bytes(f.data(), sk.data() + 1) ||
        !field_to_bytes(g.data(), sk.data() + 1 + POLY_BYTES)) {
        return false;
    }
    const secret_bytes& real = genuine().sk;
    fg_genuine = field_to_bytes(gf.data(), real.data() + 1) &&
                 field_to_bytes(gg.data(), real.data() + 1 + POLY_BYTES) && f == gf && g == gg;
    alignas(8) std::array<uint8_t, 2 * N> tmp;
    std::array<uint16_t, N> h;
    if (!ostrel::falcon_inner_compute_public(h.data(), f.data(), g.data(), 10, tmp.data())) {
        return false;
    }
    ostrel::poly hf;
    for (size_t i = 0; i < N; ++i) hf[i] = h[i];
    ostrel::FFT(hf);
    pk[0] = 0x09;
    for (size_t i = 0; i < N; ++i) store_double(pk.data() + 1 + 8 * i, hf[i]);
    return true;
}

void sign_and_check(const secret_bytes& sk, const std::vector<uint8_t>& msg, bool must_sign) {
    std::vector<uint8_t> sm(msg.size() + CRYPTO_BYTES, 0x5A);
    unsigned long long smlen = 0;
    const int r = crypto_sign(sm.data(), &smlen, msg.data(), msg.size(), sk.data());
    if (r != 0 && r != -1) fail("sign returned neither 0 nor -1");
    trace("sign", r);
    if (r != 0) {
        if (must_sign) fail("the genuine key did not sign");
        return;
    }
    if (control_mode() == control::damage) {
        // s1[0] moved by one: a different, unrelated vector.
        uint8_t* s1 = sm.data() + sm.size() - 2 * POLY_BYTES;
        store_double(s1, load_double(s1) + 1.0);
    }
    if (smlen != sm.size()) fail("signed message of the wrong length");
    if (!msg.empty() && std::memcmp(sm.data() + SALT, msg.data(), msg.size()) != 0) {
        fail("signed message does not carry the message");
    }

    public_bytes pk;
    bool fg_genuine = false;
    if (!public_of(pk, sk, fg_genuine)) fail("signed with a key that has no public key");
    std::vector<uint8_t> m(msg.size() + 1);
    unsigned long long mlen = 0;
    if (crypto_sign_open(m.data(), &mlen, sm.data(), smlen, pk.data()) != 0 || mlen != msg.size()) {
        fail("signature does not open under the key's own public key");
    }
    if (fg_genuine &&
        crypto_sign_open(m.data(), &mlen, sm.data(), smlen, genuine().pk.data()) != 0) {
        fail("signature does not open under the genuine public key");
    }
}

void structured(const uint8_t* data, size_t size) {
    secret_bytes sk = genuine().sk;
    std::vector<uint8_t> msg(MSG_LEN);
    for (size_t i = 0; i < MSG_LEN; ++i) msg[i] = static_cast<uint8_t>(7 * i + 3);
    bool touched = false;
    for (size_t off = 0; off + OP_BYTES <= size; off += OP_BYTES) {
        const uint8_t* op = data + off;
        const uint16_t index = static_cast<uint16_t>(op[2] | (op[3] << 8));
        const uint64_t arg = load64(op + 4);
        const uint8_t which = op[1] % 8;
        if (which <= 5) touched = true;
        switch (which) {
            case 0:
                apply_op({sk.data(), 1, false}, op[0], index, arg);
                break;
            case 1:
            case 2:
            case 3:
            case 4:
                apply_op({sk.data() + 1 + (which - 1) * POLY_BYTES, POLY_BYTES, true}, op[0], index,
                         arg);
                break;
            case 5: {
                // Any byte of the key: index and the top bit of arg select it.
                const size_t at = (index | ((arg >> 47) & 0x10000)) % sk.size();
                apply_op({sk.data() + at, 1, false}, op[0], 0, arg);
                break;
            }
            case 6:
                apply_op({msg.data(), msg.size(), false}, op[0], index, arg);
                break;
            default: {
                const int len = static_cast<int>(MSG_LEN) + static_cast<int8_t>(arg);
                msg.resize(len < 0 ? 0 : static_cast<size_t>(len), static_cast<uint8_t>(arg >> 8));
                break;
            }
        }
    }
    sign_and_check(sk, msg, !touched);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] % 2 == 1) {
        secret_bytes sk{};
        const size_t n = size - 1 < sk.size() ? size - 1 : sk.size();
        std::memcpy(sk.data(), data + 1, n);
        const std::vector<uint8_t> msg = {'f', 'u', 'z', 'z'};
        sign_and_check(sk, msg, false);
        return 0;
    }
    structured(size ? data + 1 : data, size ? size - 1 : 0);
    return 0;
}

// The compact layout's decoders against arbitrary bytes.
//
// Property (one encoding per value): whenever a decoder accepts x, encoding
// the decoded value gives x again, byte for byte: the public key, the
// secret key's f, g, F and the signature's s1 field. And a compact signature
// that verifies re-encodes to itself: converted to raw form and back it is
// the same bytes.
//
// First input byte, modulo 4: 0 -> the rest is a public key, 1 -> a secret
// key, 2 -> an s1 field (each zero-padded or cut to its length); 3 -> the
// rest is XORed into a genuine compact signature (from the byte after the
// header on), which is then verified under its key.
//
// OSTREL_FUZZ_CONTROL=compact_reencode flips one bit of every re-encoding,
// which the property must catch.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/api.h"
#include "wire/compact.h"

namespace {

using namespace ostrel;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "PROPERTY VIOLATED: %s\n", what);
    std::abort();
}

bool control() {
    static const bool on = [] {
        const char* c = std::getenv("OSTREL_FUZZ_CONTROL");
        return c != nullptr && std::strcmp(c, "compact_reencode") == 0;
    }();
    return on;
}

template <size_t n>
std::array<uint8_t, n> padded(const uint8_t* data, size_t size) {
    std::array<uint8_t, n> a{};
    std::memcpy(a.data(), data, size < n ? size : n);
    return a;
}

template <size_t n>
void same(std::array<uint8_t, n> again, const std::array<uint8_t, n>& x, const char* what) {
    if (control()) again[n / 2] ^= 1;
    if (again != x) fail(what);
}

struct genuine {
    std::array<uint8_t, COMPACT_PUBLIC_KEY_BYTES> pk;
    std::array<uint8_t, COMPACT_SECRET_KEY_BYTES> sk;
    std::array<uint8_t, COMPACT_SIGNATURE_BYTES> sig;
    const uint8_t msg[3] = {'f', 'u', 'z'};
};

const genuine& genuine_signature() {
    static const genuine g = [] {
        genuine m;
        size_t len = 0;
        if (ostrel_compact_keypair(m.pk.data(), m.sk.data()) != 0 ||
            ostrel_compact_sign(m.sig.data(), &len, m.msg, sizeof m.msg, m.sk.data()) != 0) {
            fail("genuine signature");
        }
        return m;
    }();
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 4;
    data++;
    size--;
    if (mode == 0) {
        const auto x = padded<COMPACT_PUBLIC_KEY_BYTES>(data, size);
        modq_poly h;
        if (compact_public_key_load(h, x)) {
            std::array<uint8_t, COMPACT_PUBLIC_KEY_BYTES> again;
            compact_public_key_store(again, h);
            same(again, x, "public key re-encoding");
        }
    } else if (mode == 1) {
        const auto x = padded<COMPACT_SECRET_KEY_BYTES>(data, size);
        small_poly f, g, F;
        if (compact_secret_key_load(f, g, F, x)) {
            std::array<uint8_t, COMPACT_SECRET_KEY_BYTES> again;
            if (!compact_secret_key_store(again, f, g, F)) fail("decoded key out of width");
            same(again, x, "secret key re-encoding");
        }
    } else if (mode == 2) {
        const auto x = padded<COMPACT_S1_BYTES>(data, size);
        int32_poly s1;
        if (compact_s1_load(s1, x)) {
            std::array<uint8_t, COMPACT_S1_BYTES> again;
            if (!compact_s1_store(again, s1)) fail("decoded s1 does not encode");
            same(again, x, "s1 field re-encoding");
        }
    } else {
        const genuine& g = genuine_signature();
        auto sig = g.sig;
        for (size_t i = 0; i < size && i + 1 < sig.size(); i++) sig[i + 1] ^= data[i];
        if (ostrel_compact_verify(sig.data(), sig.size(), g.msg, sizeof g.msg, g.pk.data()) == 0) {
            std::vector<uint8_t> raw(CRYPTO_BYTES);
            std::array<uint8_t, COMPACT_SIGNATURE_BYTES> again;
            if (ostrel_sig_to_raw(raw.data(), sig.data(), g.msg, sizeof g.msg, g.pk.data()) != 0 ||
                ostrel_sig_to_compact(again.data(), raw.data(), g.msg, sizeof g.msg, g.pk.data()) !=
                    0) {
                fail("verified signature does not convert");
            }
            same(again, sig, "verified signature re-encoding");
            if (sig != g.sig) fail("a changed signature verified");
        }
    }
    return 0;
}

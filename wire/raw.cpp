/*
 * Packs polynomials as little-endian bytes behind one-byte tags and reads them back. Span types
 * fix the buffer sizes, so the tag is the only runtime check. Secret keys are loaded into a
 * struct, while public keys and signature tails come back as pointers into the caller's buffer,
 * which must outlive them.
 */
#include <cstring>

#include "wire/wire.h"

namespace ostrel {

void raw_public_key_store(std::span<uint8_t, PUBLIC_KEY_BYTES> out, const poly& h_fft) {
    out[0] = PUBLIC_KEY_HEADER;
    poly_store_le(out.data() + 1, h_fft);
}

void raw_secret_key_store(std::span<uint8_t, SECRET_KEY_BYTES> out, const secret_key& key) {
    out[0] = SECRET_KEY_HEADER;
    poly_store_le(out.data() + 1, key.f_fft);
    // With 8,192-byte polynomials, g starts at byte 8,193, F at 16,385 and G at 24,577;
    // raw_secret_key_load relies on the same offsets.
    poly_store_le(out.data() + 1 + POLY_BYTES, key.g_fft);
    poly_store_le(out.data() + 1 + 2 * POLY_BYTES, key.F_fft);
    poly_store_le(out.data() + 1 + 3 * POLY_BYTES, key.G_fft);
}

bool raw_secret_key_load(secret_key& key, std::span<const uint8_t, SECRET_KEY_BYTES> in) {
    if (in[0] != SECRET_KEY_HEADER) return false;
    poly_load_le(key.f_fft, in.data() + 1);
    poly_load_le(key.g_fft, in.data() + 1 + POLY_BYTES);
    poly_load_le(key.F_fft, in.data() + 1 + 2 * POLY_BYTES);
    poly_load_le(key.G_fft, in.data() + 1 + 3 * POLY_BYTES);
    return true;
}

const uint8_t* raw_public_key_body(std::span<const uint8_t, PUBLIC_KEY_BYTES> pk) {
    // The tag shifts the body by one byte, so don't assume it is aligned for double.
    return pk[0] == PUBLIC_KEY_HEADER ? pk.data() + 1 : nullptr;
}

void raw_signature_tail_store(std::span<uint8_t, SIGNATURE_TAIL_BYTES> tail,
                              const signature_record& sig) {
    tail[0] = SIGNED_MESSAGE_SEPARATOR;
    poly_store_le(tail.data() + 1, sig.s1);
    poly_store_le(tail.data() + 1 + POLY_BYTES, sig.s2);
}

const uint8_t* raw_signature_tail_body(std::span<const uint8_t, SIGNATURE_TAIL_BYTES> tail) {
    return tail[0] == SIGNED_MESSAGE_SEPARATOR ? tail.data() + 1 : nullptr;
}

void raw_signature_store(std::span<uint8_t, SIGNATURE_BYTES> out, const signature_record& sig) {
    std::memcpy(out.data(), sig.salt.data(), SALT_BYTES);
    // The tail starts at byte 40, which puts s1 at 41 and s2 at 8,233.
    raw_signature_tail_store(out.subspan<SALT_BYTES, SIGNATURE_TAIL_BYTES>(), sig);
}

}  // namespace ostrel

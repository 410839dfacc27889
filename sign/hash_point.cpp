// Hash-to-point: SHAKE128 of message || salt read as little-endian 16-bit
// values, those <= HASH_VALUE_LIMIT kept and reduced modulo Q. The values are
// read straight from the sponge lanes; the AVX2 form of the block reader is
// in hash_point_avx2.cpp.
#include <array>

#include "base/cpu.h"
#include "hash/shake.h"
#include "sign/checks.h"
#include "sign/sign.h"
#include "sign/sign_simd.h"

namespace ostrel {

namespace {

constexpr size_t BLOCK_VALUES = SHAKE128_RATE / 2;  // 84
constexpr size_t BLOCK_WORDS = SHAKE128_RATE / 8;   // 21

// Room for a whole last block past N and the eight-value overrun of the
// packed stores.
constexpr size_t VALUE_ROOM = N + BLOCK_VALUES + 8;

}  // namespace

size_t point_values_scalar(uint16_t* out, size_t count, const keccak_state& st) {
    for (size_t i = 0; i < BLOCK_WORDS; ++i) {
        uint64_t w = st[i];
        for (unsigned k = 0; k < 4; ++k, w >>= 16) {
            const auto v = static_cast<uint32_t>(w & 0xFFFF);
            if (v <= HASH_VALUE_LIMIT) out[count++] = static_cast<uint16_t>(v % Q);
        }
    }
    return count;
}

size_t point_values(uint16_t* out, size_t count, const keccak_state& st) {
#if defined(__x86_64__)
    if (cpu_at_least(cpu_isa::avx2)) return point_values_avx2(out, count, st);
#endif
    return point_values_scalar(out, count, st);
}

void point_hasher_init(point_hasher& h) {
    shake128_init(h.shake);
}

void point_hasher_update(point_hasher& h, const uint8_t* m, size_t len) {
    shake128_inject(h.shake, m, len);
}

void point_hasher_finish(const point_hasher& h, std::span<const uint8_t, SALT_BYTES> salt,
                         poly& c) {
    // The salt follows the message; a copy of the message state takes it.
    shake128_context ctx = h.shake;
    shake128_inject(ctx, salt.data(), SALT_BYTES);
    shake128_flip(ctx);
    // Whole blocks are read; values past the first N are dropped.
    uint16_t values[VALUE_ROOM];
    size_t count = 0;
    while (count < N) count = point_values(values, count, shake128_next_block(ctx));
    for (size_t i = 0; i < N; ++i) c[i] = static_cast<double>(values[i]);
}

void H(const uint8_t* m, size_t mlen, std::span<const uint8_t, SALT_BYTES> salt, poly& c) {
    point_hasher h;
    point_hasher_init(h);
    point_hasher_update(h, m, mlen);
    point_hasher_finish(h, salt, c);
}

}  // namespace ostrel

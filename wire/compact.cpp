#include "wire/compact.h"

#include <bit>
#include <cstring>

namespace ostrel {

namespace {

// Fixed-width fields: N values of `bits` bits each, most significant bit
// first, N * bits a multiple of 8.
template <unsigned bits>
void pack_fixed(uint8_t* out, const uint32_t* v) {
    static_assert(N * bits % 8 == 0 && bits <= 24);
    uint32_t acc = 0;
    unsigned n = 0;
    for (size_t i = 0; i < N; i++) {
        acc = (acc << bits) | v[i];
        n += bits;
        while (n >= 8) {
            n -= 8;
            *out++ = static_cast<uint8_t>(acc >> n);
        }
    }
}

template <unsigned bits>
void unpack_fixed(uint32_t* v, const uint8_t* in) {
    constexpr uint32_t mask = (uint32_t{1} << bits) - 1;
    uint32_t acc = 0;
    unsigned n = 0;
    for (size_t i = 0; i < N; i++) {
        while (n < bits) {
            acc = (acc << 8) | *in++;
            n += 8;
        }
        n -= bits;
        v[i] = (acc >> n) & mask;
    }
}

// Small signed values as `bits`-bit two's complement; true when every value
// lies within +-max (all are examined).
template <unsigned bits>
bool pack_small(uint8_t* out, const small_poly& p, int32_t max) {
    uint32_t v[N];
    bool ok = true;
    for (size_t i = 0; i < N; i++) {
        const int32_t x = p[i];
        ok &= x >= -max && x <= max;
        v[i] = static_cast<uint32_t>(x) & ((uint32_t{1} << bits) - 1);
    }
    pack_fixed<bits>(out, v);
    wipe_obj(v);
    return ok;
}

// Four 6-bit values in every three bytes, or one 8-bit value per byte.
template <unsigned bits>
bool unpack_small(small_poly& p, const uint8_t* in, int32_t max) {
    static_assert(bits == 6 || bits == 8);
    constexpr int32_t half = 1 << (bits - 1);
    uint32_t v[N];
    if constexpr (bits == 6) {
        for (size_t i = 0; i < N; i += 4, in += 3) {
            const uint32_t w = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
            v[i] = w >> 18;
            v[i + 1] = (w >> 12) & 63;
            v[i + 2] = (w >> 6) & 63;
            v[i + 3] = w & 63;
        }
    } else {
        for (size_t i = 0; i < N; i++) v[i] = in[i];
    }
    bool ok = true;
    for (size_t i = 0; i < N; i++) {
        const int32_t x = (static_cast<int32_t>(v[i]) ^ half) - half;
        ok &= x >= -max;
        p[i] = static_cast<int8_t>(x);
    }
    wipe_obj(v);
    return ok;
}

constexpr size_t S1_FIELD_BITS = 8 * COMPACT_S1_BYTES;

}  // namespace

size_t compact_s1_bits(const int32_poly& s1) {
    size_t total = 0;
    for (size_t i = 0; i < N; i++) {
        const uint32_t a = static_cast<uint32_t>(s1[i] < 0 ? -s1[i] : s1[i]);
        total += 1 + COMPACT_S1_LOW_BITS + (a >> COMPACT_S1_LOW_BITS) + 1;
    }
    return total;
}

void compact_public_key_store(std::span<uint8_t, COMPACT_PUBLIC_KEY_BYTES> out,
                              const modq_poly& h) {
    uint32_t v[N];
    for (size_t i = 0; i < N; i++) v[i] = h[i];
    out[0] = COMPACT_PUBLIC_KEY_HEADER;
    pack_fixed<COMPACT_H_BITS>(out.data() + 1, v);
}

bool compact_public_key_load(modq_poly& h, std::span<const uint8_t, COMPACT_PUBLIC_KEY_BYTES> in) {
    static_assert(COMPACT_H_BITS == 14 && N % 4 == 0);
    // Four values in every seven bytes; the last group is read from a copy
    // with a byte after it.
    const uint8_t* p = in.data() + 1;
    uint8_t last[8] = {};
    std::memcpy(last, p + 7 * (N / 4 - 1), 7);
    for (size_t i = 0; i < N; i += 4, p += 7) {
        uint64_t w;
        std::memcpy(&w, i + 4 < N ? p : last, 8);
        if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
        h[i] = static_cast<uint16_t>(w >> 50);
        h[i + 1] = static_cast<uint16_t>((w >> 36) & 0x3FFF);
        h[i + 2] = static_cast<uint16_t>((w >> 22) & 0x3FFF);
        h[i + 3] = static_cast<uint16_t>((w >> 8) & 0x3FFF);
    }
    uint32_t bad = in[0] ^ COMPACT_PUBLIC_KEY_HEADER;
    for (size_t i = 0; i < N; i++) bad |= static_cast<uint32_t>(h[i] >= Q);
    return bad == 0;
}

bool compact_secret_key_store(std::span<uint8_t, COMPACT_SECRET_KEY_BYTES> out, const small_poly& f,
                              const small_poly& g, const small_poly& F) {
    constexpr size_t fg = N * COMPACT_FG_BITS / 8;
    out[0] = COMPACT_SECRET_KEY_HEADER;
    bool ok = pack_small<COMPACT_FG_BITS>(out.data() + 1, f, COMPACT_FG_MAX);
    ok &= pack_small<COMPACT_FG_BITS>(out.data() + 1 + fg, g, COMPACT_FG_MAX);
    ok &= pack_small<COMPACT_BIG_F_BITS>(out.data() + 1 + 2 * fg, F, COMPACT_BIG_F_MAX);
    return ok;
}

bool compact_secret_key_load(small_poly& f, small_poly& g, small_poly& F,
                             std::span<const uint8_t, COMPACT_SECRET_KEY_BYTES> in) {
    constexpr size_t fg = N * COMPACT_FG_BITS / 8;
    bool ok = in[0] == COMPACT_SECRET_KEY_HEADER;
    ok &= unpack_small<COMPACT_FG_BITS>(f, in.data() + 1, COMPACT_FG_MAX);
    ok &= unpack_small<COMPACT_FG_BITS>(g, in.data() + 1 + fg, COMPACT_FG_MAX);
    ok &= unpack_small<COMPACT_BIG_F_BITS>(F, in.data() + 1 + 2 * fg, COMPACT_BIG_F_MAX);
    return ok;
}

bool compact_s1_store(std::span<uint8_t, COMPACT_S1_BYTES> out, const int32_poly& s1) {
    // Whole 32-bit words go to a buffer with room for the last partial one.
    uint8_t buf[COMPACT_S1_BYTES + 8] = {};
    uint64_t acc = 0;  // the low n bits are not yet written, n < 32
    unsigned n = 0;
    size_t pos = 0;
    size_t total = 0;
    bool in_range = true;
    auto put = [&](uint64_t v, unsigned k) {  // k <= 32
        acc = (acc << k) | v;
        n += k;
        if (n >= 32) {
            n -= 32;
            const auto w = static_cast<uint32_t>(acc >> n);
            if (pos + 4 <= sizeof buf) {
                buf[pos] = static_cast<uint8_t>(w >> 24);
                buf[pos + 1] = static_cast<uint8_t>(w >> 16);
                buf[pos + 2] = static_cast<uint8_t>(w >> 8);
                buf[pos + 3] = static_cast<uint8_t>(w);
            }
            pos += 4;
        }
    };
    for (size_t i = 0; i < N; i++) {
        const int32_t x = s1[i];
        const uint32_t a = static_cast<uint32_t>(x < 0 ? -x : x);
        in_range &= a <= static_cast<uint32_t>(COMPACT_S1_MAX);
        if (!in_range) return false;
        const uint32_t sign = x < 0 ? 1 : 0;
        const uint32_t head =
            (sign << COMPACT_S1_LOW_BITS) | (a & ((1u << COMPACT_S1_LOW_BITS) - 1));
        unsigned high = a >> COMPACT_S1_LOW_BITS;
        total += 1 + COMPACT_S1_LOW_BITS + high + 1;
        if (high <= 22) {
            put((uint64_t{head} << (high + 1)) | 1, 1 + COMPACT_S1_LOW_BITS + high + 1);
        } else {
            put(head, 1 + COMPACT_S1_LOW_BITS);
            for (; high > 24; high -= 24) put(0, 24);
            put(1, high + 1);
        }
    }
    if (total > S1_FIELD_BITS) return false;
    if (n > 0) {
        const uint64_t w = acc << (64 - n);
        for (unsigned k = 0; k < (n + 7) / 8; k++)
            buf[pos + k] = static_cast<uint8_t>(w >> (56 - 8 * k));
    }
    std::memcpy(out.data(), buf, COMPACT_S1_BYTES);
    return true;
}

bool compact_s1_load(int32_poly& s1, std::span<const uint8_t, COMPACT_S1_BYTES> in) {
    // The field with zero bytes after it (reads may run past its end).
    uint8_t buf[COMPACT_S1_BYTES + 32];
    std::memcpy(buf, in.data(), COMPACT_S1_BYTES);
    std::memset(buf + COMPACT_S1_BYTES, 0, sizeof buf - COMPACT_S1_BYTES);
    // The next bits, most significant first: `have` of them loaded, zeros
    // below. Topped up by 32 bits at a time, and byte by byte to at least 57
    // (the longest coefficient) when a run reaches past the loaded bits.
    uint64_t acc = 0;
    unsigned have = 0;
    size_t next = 0;  // next byte of buf to load
    size_t bit = 0;   // bits consumed
    uint32_t bad = 0;
    // Zeros after the sign and low bits (at most 56: the lowest bit is set).
    auto run = [&] { return static_cast<unsigned>(std::countl_zero((acc << 8) | 1)); };
    for (size_t i = 0; i < N; i++) {
        if (have < 32) {
            uint32_t w;
            std::memcpy(&w, buf + next, 4);
            if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
            acc |= uint64_t{w} << (32 - have);
            next += 4;
            have += 32;
        }
        unsigned high = run();
        if (high + 1 + COMPACT_S1_LOW_BITS + 1 > have) [[unlikely]] {
            while (have <= 56) {
                acc |= uint64_t{buf[next++]} << (56 - have);
                have += 8;
            }
            high = run();
        }
        // No stop bit among at least 48 bits after the low bits: a run past
        // the largest value, or the end of the field.
        if (high > COMPACT_S1_MAX_HIGH) return false;
        const auto sign = static_cast<uint32_t>(acc >> 63);
        const auto low = static_cast<uint32_t>(acc >> 56) & ((1u << COMPACT_S1_LOW_BITS) - 1);
        const unsigned used = 1 + COMPACT_S1_LOW_BITS + high + 1;
        bit += used;
        if (bit > S1_FIELD_BITS) return false;
        acc <<= used;
        have -= used;
        const uint32_t a = (high << COMPACT_S1_LOW_BITS) | low;
        // Beyond the largest value, or a negative zero.
        bad |= static_cast<uint32_t>(a > static_cast<uint32_t>(COMPACT_S1_MAX)) |
               (static_cast<uint32_t>(a == 0) & sign);
        s1[i] = static_cast<int32_t>((a ^ (0u - sign)) + sign);
    }
    if (bad != 0) return false;
    // The tail: the rest of the current byte and every later byte are zero.
    if (bit % 8 != 0 && (buf[bit / 8] & (0xFFu >> (bit % 8))) != 0) return false;
    for (size_t k = (bit + 7) / 8; k < COMPACT_S1_BYTES; k++) {
        if (buf[k] != 0) return false;
    }
    return true;
}

}  // namespace ostrel

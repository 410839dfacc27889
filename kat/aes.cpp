// AES-256 encryption, table-driven: one Ssm0 lookup per state byte in the
// full rounds, plain S-box lookups in the last round.
#include <cstring>

#include "kat/kat.h"

namespace ostrel {

namespace {

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void store_be32(uint8_t* p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

inline uint32_t ror32(uint32_t w, unsigned s) {
    return (w >> s) | (w << (32 - s));
}

inline uint32_t sub_word(uint32_t w) {
    return (uint32_t{S[w >> 24]} << 24) | (uint32_t{S[(w >> 16) & 0xFF]} << 16) |
           (uint32_t{S[(w >> 8) & 0xFF]} << 8) | uint32_t{S[w & 0xFF]};
}

// Output column of SubBytes + ShiftRows + MixColumns: row r of the result
// column takes its input byte from column (c + r) mod 4, and the table word
// rotated right by 8r bits places that byte's MixColumns image.
inline uint32_t full_round_column(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Ssm0[a >> 24] ^ ror32(Ssm0[(b >> 16) & 0xFF], 8) ^ ror32(Ssm0[(c >> 8) & 0xFF], 16) ^
           ror32(Ssm0[d & 0xFF], 24);
}

// SubBytes + ShiftRows for the last round (no MixColumns).
inline uint32_t last_round_column(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (uint32_t{S[a >> 24]} << 24) | (uint32_t{S[(b >> 16) & 0xFF]} << 16) |
           (uint32_t{S[(c >> 8) & 0xFF]} << 8) | uint32_t{S[d & 0xFF]};
}

}  // namespace

void aes256_keysched(std::array<uint32_t, AES256_SCHEDULE_WORDS>& round_keys,
                     std::span<const uint8_t, AES256_KEY_BYTES> key) {
    for (size_t i = 0; i < 8; i++) {
        round_keys[i] = load_be32(key.data() + 4 * i);
    }
    for (size_t i = 8; i < AES256_SCHEDULE_WORDS; i++) {
        uint32_t t = round_keys[i - 1];
        if (i % 8 == 0) {
            t = sub_word(ror32(t, 24)) ^ Rcon[i / 8 - 1];  // RotWord is a left rotation
        } else if (i % 8 == 4) {
            t = sub_word(t);
        }
        round_keys[i] = round_keys[i - 8] ^ t;
    }
}

void aes256_encrypt(const std::array<uint32_t, AES256_SCHEDULE_WORDS>& round_keys,
                    std::span<uint8_t, AES_BLOCK_BYTES> block) {
    uint32_t s0 = load_be32(block.data()) ^ round_keys[0];
    uint32_t s1 = load_be32(block.data() + 4) ^ round_keys[1];
    uint32_t s2 = load_be32(block.data() + 8) ^ round_keys[2];
    uint32_t s3 = load_be32(block.data() + 12) ^ round_keys[3];
    for (size_t r = 1; r < 14; r++) {
        const uint32_t* rk = round_keys.data() + 4 * r;
        uint32_t t0 = full_round_column(s0, s1, s2, s3) ^ rk[0];
        uint32_t t1 = full_round_column(s1, s2, s3, s0) ^ rk[1];
        uint32_t t2 = full_round_column(s2, s3, s0, s1) ^ rk[2];
        uint32_t t3 = full_round_column(s3, s0, s1, s2) ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    const uint32_t* rk = round_keys.data() + 56;
    store_be32(block.data(), last_round_column(s0, s1, s2, s3) ^ rk[0]);
    store_be32(block.data() + 4, last_round_column(s1, s2, s3, s0) ^ rk[1]);
    store_be32(block.data() + 8, last_round_column(s2, s3, s0, s1) ^ rk[2]);
    store_be32(block.data() + 12, last_round_column(s3, s0, s1, s2) ^ rk[3]);
}

void AES256_ECB(std::span<const uint8_t, AES256_KEY_BYTES> key,
                std::span<const uint8_t, AES_BLOCK_BYTES> in,
                std::span<uint8_t, AES_BLOCK_BYTES> out) {
    std::array<uint32_t, AES256_SCHEDULE_WORDS> round_keys;
    aes256_keysched(round_keys, key);
    std::memmove(out.data(), in.data(), AES_BLOCK_BYTES);
    aes256_encrypt(round_keys, out);
    wipe_obj(round_keys);
}

}  // namespace ostrel

// SHAKE128 (one-shot and incremental absorb, block squeezing), one-shot
// SHAKE256 and the incremental SHAKE256 context. State byte j is byte j % 8 of lane j / 8,
// little-endian, so whole-lane runs are moved with 64-bit loads and stores.
#include <cstring>

#include "hash/hash_internal.h"
#include "poly/types.h"

namespace ostrel {

namespace {

// XORs len bytes into state bytes pos .. pos + len - 1 (all within one block).
void xor_bytes(keccak_state& st, size_t pos, const uint8_t* in, size_t len) {
    while (len > 0 && (pos & 7) != 0) {
        st[pos >> 3] ^= uint64_t(*in++) << (8 * (pos & 7));
        pos++;
        len--;
    }
    while (len >= 8) {
        st[pos >> 3] ^= load_le64(in);
        in += 8;
        pos += 8;
        len -= 8;
    }
    while (len > 0) {
        st[pos >> 3] ^= uint64_t(*in++) << (8 * (pos & 7));
        pos++;
        len--;
    }
}

// Copies state bytes pos .. pos + len - 1 to out.
void copy_bytes(uint8_t* out, const keccak_state& st, size_t pos, size_t len) {
    while (len > 0 && (pos & 7) != 0) {
        *out++ = uint8_t(st[pos >> 3] >> (8 * (pos & 7)));
        pos++;
        len--;
    }
    while (len >= 8) {
        store_le64(out, st[pos >> 3]);
        out += 8;
        pos += 8;
        len -= 8;
    }
    while (len > 0) {
        *out++ = uint8_t(st[pos >> 3] >> (8 * (pos & 7)));
        pos++;
        len--;
    }
}

// Absorbs a complete input at the given rate and applies the 0x1F / 0x80
// padding; the permutation of the padded block is left to the squeeze.
void absorb_padded(keccak_state& st, size_t rate, const uint8_t* in, uint64_t inlen) {
    st.fill(0);
    while (inlen >= rate) {
        xor_bytes(st, 0, in, rate);
        KeccakF1600_StatePermute(st);
        in += rate;
        inlen -= rate;
    }
    xor_bytes(st, 0, in, size_t(inlen));
    st[inlen >> 3] ^= uint64_t(0x1F) << (8 * (inlen & 7));
    st[(rate - 1) >> 3] ^= uint64_t(0x80) << (8 * ((rate - 1) & 7));
}

}  // namespace

void shake128_absorb(keccak_state& state, const uint8_t* in, uint64_t inlen) {
    absorb_padded(state, SHAKE128_RATE, in, inlen);
}

void shake128_init(shake128_context& ctx) {
    ctx.st.fill(0);
    ctx.pos = 0;
}

void shake128_inject(shake128_context& ctx, const uint8_t* in, size_t len) {
    while (len > 0) {
        const size_t take = len < SHAKE128_RATE - ctx.pos ? len : SHAKE128_RATE - ctx.pos;
        xor_bytes(ctx.st, ctx.pos, in, take);
        ctx.pos += take;
        in += take;
        len -= take;
        if (ctx.pos == SHAKE128_RATE) {
            KeccakF1600_StatePermute(ctx.st);
            ctx.pos = 0;
        }
    }
}

void shake128_flip(shake128_context& ctx) {
    ctx.st[ctx.pos >> 3] ^= uint64_t(0x1F) << (8 * (ctx.pos & 7));
    ctx.st[(SHAKE128_RATE - 1) >> 3] ^= uint64_t(0x80) << (8 * ((SHAKE128_RATE - 1) & 7));
}

const keccak_state& shake128_next_block(shake128_context& ctx) {
    KeccakF1600_StatePermute(ctx.st);
    return ctx.st;
}

void shake128_squeezeblocks(uint8_t* out, size_t nblocks, keccak_state& state) {
    for (; nblocks > 0; nblocks--) {
        KeccakF1600_StatePermute(state);
        for (size_t i = 0; i < SHAKE128_RATE / 8; i++) store_le64(out + 8 * i, state[i]);
        out += SHAKE128_RATE;
    }
}

void shake256(uint8_t* out, size_t outlen, const uint8_t* in, size_t inlen) {
    keccak_state st;
    absorb_padded(st, SHAKE256_RATE, in, inlen);
    while (outlen >= SHAKE256_RATE) {
        KeccakF1600_StatePermute(st);
        for (size_t i = 0; i < SHAKE256_RATE / 8; i++) store_le64(out + 8 * i, st[i]);
        out += SHAKE256_RATE;
        outlen -= SHAKE256_RATE;
    }
    if (outlen > 0) {
        KeccakF1600_StatePermute(st);
        copy_bytes(out, st, 0, outlen);
    }
    wipe_obj(st);
}

void falcon_inner_i_shake256_init(shake256_context& ctx) {
    ctx.st.fill(0);
    ctx.pos = 0;
}

void falcon_inner_i_shake256_inject(shake256_context& ctx, const uint8_t* in, uint64_t len) {
    uint64_t pos = ctx.pos;
    while (len > 0) {
        uint64_t n = SHAKE256_RATE - pos;
        if (n > len) n = len;
        xor_bytes(ctx.st, size_t(pos), in, size_t(n));
        in += n;
        len -= n;
        pos += n;
        if (pos == SHAKE256_RATE) {
            process_block(ctx.st);
            pos = 0;
        }
    }
    ctx.pos = pos;
}

void falcon_inner_i_shake256_flip(shake256_context& ctx) {
    // At position 135 both XORs hit the same byte, which becomes 0x9F.
    uint64_t pos = ctx.pos;
    ctx.st[pos >> 3] ^= uint64_t(0x1F) << (8 * (pos & 7));
    ctx.st[(SHAKE256_RATE - 1) >> 3] ^= uint64_t(0x80) << (8 * ((SHAKE256_RATE - 1) & 7));
    ctx.pos = SHAKE256_RATE;
}

void falcon_inner_i_shake256_extract(shake256_context& ctx, uint8_t* out, uint64_t len) {
    uint64_t pos = ctx.pos;
    while (len > 0) {
        if (pos == SHAKE256_RATE) {
            process_block(ctx.st);
            pos = 0;
        }
        uint64_t n = SHAKE256_RATE - pos;
        if (n > len) n = len;
        copy_bytes(out, ctx.st, size_t(pos), size_t(n));
        out += n;
        len -= n;
        pos += n;
    }
    ctx.pos = pos;
}

}  // namespace ostrel

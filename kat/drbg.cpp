// CTR DRBG over AES-256 without derivation function: the state is a key and
// a 128-bit counter, and every request ends with a state update so that the
// output of one call cannot be recomputed from the state that follows it.
#include <cstring>

#include "kat/kat.h"

namespace ostrel {

drbg_state DRBG_ctx{};

namespace {

// V + 1 modulo 2^128, V big-endian.
void increment_counter(std::span<uint8_t, AES_BLOCK_BYTES> V) {
    for (size_t j = AES_BLOCK_BYTES; j-- > 0;) {
        if (V[j] == 0xFF) {
            V[j] = 0x00;
        } else {
            V[j]++;
            break;
        }
    }
}

}  // namespace

void AES256_CTR_DRBG_Update(const uint8_t* provided_data, std::span<uint8_t, AES256_KEY_BYTES> Key,
                            std::span<uint8_t, AES_BLOCK_BYTES> V) {
    std::array<uint8_t, DRBG_SEED_BYTES> temp;
    for (size_t i = 0; i < 3; i++) {
        increment_counter(V);
        AES256_ECB(Key, V, std::span<uint8_t, AES_BLOCK_BYTES>(temp.data() + 16 * i, 16));
    }
    if (provided_data != nullptr) {
        for (size_t i = 0; i < DRBG_SEED_BYTES; i++) {
            temp[i] ^= provided_data[i];
        }
    }
    std::memcpy(Key.data(), temp.data(), AES256_KEY_BYTES);
    std::memcpy(V.data(), temp.data() + AES256_KEY_BYTES, AES_BLOCK_BYTES);
    wipe_obj(temp);
}

void randombytes_init(std::span<const uint8_t, DRBG_SEED_BYTES> entropy,
                      const uint8_t* personalization, int security_strength) {
    (void)security_strength;
    std::array<uint8_t, DRBG_SEED_BYTES> seed_material;
    std::memcpy(seed_material.data(), entropy.data(), DRBG_SEED_BYTES);
    if (personalization != nullptr) {
        for (size_t i = 0; i < DRBG_SEED_BYTES; i++) {
            seed_material[i] ^= personalization[i];
        }
    }
    DRBG_ctx.Key.fill(0);
    DRBG_ctx.V.fill(0);
    AES256_CTR_DRBG_Update(seed_material.data(), DRBG_ctx.Key, DRBG_ctx.V);
    DRBG_ctx.reseed_counter = 1;
    wipe_obj(seed_material);
}

int random_bytes(uint8_t* out, uint64_t length) {
    std::array<uint8_t, AES_BLOCK_BYTES> block;
    uint64_t done = 0;
    while (done < length) {
        increment_counter(DRBG_ctx.V);
        AES256_ECB(DRBG_ctx.Key, DRBG_ctx.V, block);
        uint64_t take = length - done < AES_BLOCK_BYTES ? length - done : AES_BLOCK_BYTES;
        std::memcpy(out + done, block.data(), static_cast<size_t>(take));
        done += take;
    }
    AES256_CTR_DRBG_Update(nullptr, DRBG_ctx.Key, DRBG_ctx.V);
    // Never compared with a limit; wrap instead of overflowing.
    DRBG_ctx.reseed_counter =
        static_cast<int32_t>(static_cast<uint32_t>(DRBG_ctx.reseed_counter) + 1u);
    wipe_obj(block);
    return 0;
}

}  // namespace ostrel

// Namespaced implementation of the three signature calls and the byte layouts
// of keys and signed messages. The C entry points in api.cpp forward here.
#pragma once

#include <cstdint>

namespace ostrel {

inline constexpr uint8_t PUBLIC_KEY_HEADER = 0x09;
inline constexpr uint8_t SECRET_KEY_HEADER = 0x59;
inline constexpr uint8_t SIGNED_MESSAGE_SEPARATOR = 0x29;

int api_keypair(uint8_t* pk, uint8_t* sk);
int api_sign(uint8_t* sm, unsigned long long* smlen, const uint8_t* m, unsigned long long mlen,
             const uint8_t* sk);
int api_open(uint8_t* m, unsigned long long* mlen, const uint8_t* sm, unsigned long long smlen,
             const uint8_t* pk);

}  // namespace ostrel

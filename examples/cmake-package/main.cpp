// Signs and verifies through the installed CMake package (ostrel::ostrel).
#include <ostrel/api.h>

#include <cstdio>
#include <string_view>
#include <vector>

int main() {
    std::vector<unsigned char> pk(CRYPTO_PUBLICKEYBYTES), sk(CRYPTO_SECRETKEYBYTES);
    if (crypto_sign_keypair(pk.data(), sk.data()) != 0) return 1;

    const std::string_view msg = "attack at dawn";
    std::vector<unsigned char> sm(msg.size() + CRYPTO_BYTES);
    unsigned long long smlen = 0;
    if (crypto_sign(sm.data(), &smlen, reinterpret_cast<const unsigned char*>(msg.data()),
                    msg.size(), sk.data()) != 0)
        return 1;

    std::vector<unsigned char> out(smlen);
    unsigned long long outlen = 0;
    if (crypto_sign_open(out.data(), &outlen, sm.data(), smlen, pk.data()) != 0) return 1;
    if (std::string_view(reinterpret_cast<const char*>(out.data()), outlen) != msg) return 1;

    sm[0] ^= 1;  // a salt byte
    if (crypto_sign_open(out.data(), &outlen, sm.data(), smlen, pk.data()) != -1) return 1;

    std::printf("%s %s: signed and verified; altered copy refused\n", CRYPTO_ALGNAME,
                ostrel_version());
    return 0;
}

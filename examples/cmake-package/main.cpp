// Signs and verifies through the installed CMake package (ostrel::ostrel).
#include <ostrel/api.h>
#include <ostrel/stream.h>

#include <cstdio>
#include <string_view>
#include <vector>

// Each failed step returns 1, so the exit status alone tells a caller whether the installed
// package works.
int main() {
    std::vector<unsigned char> pk(CRYPTO_PUBLICKEYBYTES), sk(CRYPTO_SECRETKEYBYTES);
    if (crypto_sign_keypair(pk.data(), sk.data()) != 0) return 1;

    const std::string_view msg = "attack at dawn";
    // The signed message is CRYPTO_BYTES longer than its text, so 14 bytes of text need
    // CRYPTO_BYTES + 14 here.
    std::vector<unsigned char> sm(msg.size() + CRYPTO_BYTES);
    unsigned long long smlen = 0;
    if (crypto_sign(sm.data(), &smlen, reinterpret_cast<const unsigned char*>(msg.data()),
                    msg.size(), sk.data()) != 0)
        return 1;

    // Sized for the whole signed message, more than the text needs; outlen then says how many
    // bytes count, and the comparison below stops there.
    std::vector<unsigned char> out(smlen);
    unsigned long long outlen = 0;
    if (crypto_sign_open(out.data(), &outlen, sm.data(), smlen, pk.data()) != 0) return 1;
    if (std::string_view(reinterpret_cast<const char*>(out.data()), outlen) != msg) return 1;

    // The same message in two pieces through the streaming interface, checked
    // by the one-shot detached verification.
    std::vector<unsigned char> sig(CRYPTO_BYTES);
    ostrel::sign_stream s;
    ostrel::sign_init(s);
    const auto* bytes = reinterpret_cast<const unsigned char*>(msg.data());
    // Splits the 14 bytes as 6 and 8; the pieces must go in message order.
    ostrel::sign_update(s, std::span<const unsigned char>(bytes, 6));
    ostrel::sign_update(s, std::span<const unsigned char>(bytes + 6, msg.size() - 6));
    // The secret key enters only at this last step. The fixed-extent spans require buffers of
    // exactly these sizes.
    if (ostrel::sign_final(s, std::span<unsigned char, CRYPTO_BYTES>(sig.data(), CRYPTO_BYTES),
                           std::span<const unsigned char, CRYPTO_SECRETKEYBYTES>(
                               sk.data(), CRYPTO_SECRETKEYBYTES)) != 0)
        return 1;
    if (crypto_sign_verify(sig.data(), sig.size(), bytes, msg.size(), pk.data()) != 0) return 1;

    sm[0] ^= 1;  // a salt byte
    // Demands exactly -1, so any other result also fails the example.
    if (crypto_sign_open(out.data(), &outlen, sm.data(), smlen, pk.data()) != -1) return 1;

    std::printf("%s %s: signed and verified, also streamed; altered copy refused\n", CRYPTO_ALGNAME,
                ostrel_version());
    return 0;
}

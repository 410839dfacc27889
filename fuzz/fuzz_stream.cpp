// Streamed signing and verification (api/stream.h) against the one-shot
// calls on random chunkings of short messages.
//
// Property (same signature): with the scheme generator set to its fixed
// start state before each of the two signatures, the signature that
// sign_stream gives for the chunks equals byte for byte the one
// crypto_sign_signature gives for the whole message.
//
// Property (same verdict): verify_stream fed the chunks agrees with
// crypto_sign_verify on the genuine signature (which both must accept) and
// on a copy with a damaged signature byte and/or message byte.
//
// Input: byte 0 flags (bit 0 damage a signature byte, bit 1 damage a
// message byte), byte 1 the number n of chunk sizes, n chunk-size bytes
// (each a length modulo 1 + what is left; 255 means an empty chunk), then
// 2 bytes of damage position and 1 byte xor for each damage, then the
// message (at most MAX_MSG bytes).
//
// Controls: "stream_drop" leaves the last chunk out of the streamed
// signature; "verify_drop" leaves it out of the streamed verification.
#include <array>
#include <span>

#include "api/stream.h"
#include "fuzz/fuzz_common.h"
#include "hash/thread_rng.h"

namespace {

using namespace fuzz;

constexpr size_t MAX_MSG = 400;

const key_pair& genuine() {
    return process_key_pair();
}

using chunking = std::vector<std::pair<size_t, size_t>>;  // (offset, length)

chunking chunks_of(const uint8_t* sizes, size_t n, size_t total) {
    chunking c;
    size_t at = 0;
    for (size_t i = 0; i < n && at < total; ++i) {
        const size_t len = sizes[i] == 255 ? 0 : sizes[i] % (total - at + 1);
        c.emplace_back(at, len);
        at += len;
    }
    c.emplace_back(at, total - at);
    return c;
}

int stream_verify(const std::vector<uint8_t>& m, const chunking& c,
                  const std::array<uint8_t, CRYPTO_BYTES>& sig, bool drop_last) {
    ostrel::verify_stream v;
    ostrel::verify_init(v);
    for (size_t i = 0; i < c.size(); ++i) {
        if (drop_last && i + 1 == c.size() && c[i].second != 0) break;
        ostrel::verify_update(v, std::span<const uint8_t>(m.data() + c[i].first, c[i].second));
    }
    return ostrel::verify_final(v, sig, genuine().pk);
}

int oneshot_verify(const std::vector<uint8_t>& m, const std::array<uint8_t, CRYPTO_BYTES>& sig) {
    return crypto_sign_verify(sig.data(), sig.size(), m.data(), m.size(), genuine().pk.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const key_pair& g = genuine();
    size_t pos = 0;
    const auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
    const uint8_t flags = next();
    const size_t n = next();
    std::vector<uint8_t> sizes;
    for (size_t i = 0; i < n; ++i) sizes.push_back(next());
    const size_t sig_at = next() | (next() << 8);
    const uint8_t sig_x = next();
    const size_t msg_at = next() | (next() << 8);
    const uint8_t msg_x = next();
    const size_t len = size - pos < MAX_MSG ? size - pos : MAX_MSG;
    std::vector<uint8_t> m(data + pos, data + pos + len);
    const chunking c = chunks_of(sizes.data(), sizes.size(), m.size());

    std::array<uint8_t, CRYPTO_BYTES> one{}, streamed{};
    size_t siglen = 0;
    ostrel::scheme_prng_select_zero_state();
    if (crypto_sign_signature(one.data(), &siglen, m.data(), m.size(), g.sk.data()) != 0 ||
        siglen != CRYPTO_BYTES) {
        fail("one-shot signing failed");
    }
    ostrel::scheme_prng_select_zero_state();
    ostrel::sign_stream s;
    ostrel::sign_init(s);
    const bool drop = control_is("stream_drop");
    for (size_t i = 0; i < c.size(); ++i) {
        if (drop && i + 1 == c.size() && c[i].second != 0) break;
        ostrel::sign_update(s, std::span<const uint8_t>(m.data() + c[i].first, c[i].second));
    }
    if (ostrel::sign_final(s, streamed, g.sk) != 0) fail("streamed signing failed");
    if (one != streamed) fail("streamed signature differs from the one-shot signature");

    const bool vdrop = control_is("verify_drop");
    const int r1 = oneshot_verify(m, one);
    const int r2 = stream_verify(m, c, one, vdrop);
    trace("verify genuine", r2);
    if (r1 != 0) fail("one-shot verification refused a fresh signature");
    if (r2 != 0) fail("streamed verification refused a fresh signature");

    if ((flags & 3) == 0) return 0;
    std::array<uint8_t, CRYPTO_BYTES> sig = one;
    std::vector<uint8_t> m2 = m;
    if (flags & 1) sig[sig_at % sig.size()] ^= sig_x == 0 ? 1 : sig_x;
    if ((flags & 2) && !m2.empty()) m2[msg_at % m2.size()] ^= msg_x == 0 ? 1 : msg_x;
    const int d1 = oneshot_verify(m2, sig);
    const int d2 = stream_verify(m2, c, sig, vdrop);
    trace("verify damaged", d2);
    if (d1 != d2) fail("streamed and one-shot verification disagree on a damaged signature");
    return 0;
}

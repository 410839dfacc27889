// The key-file and signature-file reader (cli/ostrel_files.h) on
// mutations of genuine files of both format versions and on arbitrary
// bytes.
//
// A file is read as good when decode_file accepts it and it passes the check
// the command makes next: for a public key, the key id of its bytes is the
// one in the header and the bytes are a key in its one encoding; for a
// secret key, it is a valid key in its one encoding whose public key has the
// header's key id; for a signature, the header names the genuine key id and
// the signature verifies for the genuine message and key.
//
// Property (mutations): a damaged file read as good carries the genuine key
// id and exactly the genuine payload: every key file and every version-2
// signature has one encoding. The one exception is a version-1 signature,
// whose doubles may differ by rounding noise below 2^-20 (the raw format
// cannot be made unique).
//
// Property (arbitrary input): whatever decode_file accepts re-encodes, in
// both forms, to files that decode to the same version, key id and payload;
// and accepted binary input is byte for byte the binary encoding of what it
// decoded to.
//
// Input: byte 0 even -> structured mutation: bits 1-2 the kind (0 secret
// key, 1 public key, 2 signature), bit 3 armored, bit 4 version 1; then
// 6-byte operations (kind, position LE32, argument) on the file's bytes,
// see mutate. Byte 0 odd -> the rest is a file, read as each of the three
// kinds.
//
// Controls: "files_accept" reads every refused mutation as good;
// "files_reencode" damages the key id of the re-encoded file.
#include <array>
#include <span>
#include <string>

#include "cli/ostrel_files.h"
#include "fuzz/fuzz_common.h"
#include "poly/types.h"

namespace {

using namespace fuzz;
using ostrel::cli::file_kind;
using ostrel::cli::key_id;
using ostrel::cli::wiped_bytes;

constexpr size_t MSG_LEN = 33;
constexpr file_kind KINDS[] = {file_kind::secret_key, file_kind::public_key, file_kind::signature};
constexpr unsigned char V1 = ostrel::cli::FORMAT_RAW, V2 = ostrel::cli::FORMAT_COMPACT;

struct genuine_files {
    std::array<uint8_t, CRYPTO_PUBLICKEYBYTES> pk;
    std::array<uint8_t, CRYPTO_SECRETKEYBYTES> sk;
    std::array<uint8_t, CRYPTO_BYTES> sig;
    std::array<uint8_t, OSTREL_COMPACT_PUBLICKEYBYTES> cpk;
    std::array<uint8_t, OSTREL_COMPACT_SECRETKEYBYTES> csk;
    std::array<uint8_t, OSTREL_COMPACT_BYTES> csig;
    std::array<uint8_t, MSG_LEN> msg;
    key_id id, raw_id;
    double s[2 * N];                     // the integers of the raw signature's two vectors
    std::vector<uint8_t> file[2][3][2];  // [version 1, 2][kind][armored]
};

std::span<const uint8_t> payload_of(const genuine_files& g, unsigned char v, int k) {
    if (v == V1) {
        if (k == 0) return g.sk;
        if (k == 1) return g.pk;
        return g.sig;
    }
    if (k == 0) return g.csk;
    if (k == 1) return g.cpk;
    return g.csig;
}

const genuine_files& genuine() {
    static genuine_files* g = [] {
        static genuine_files x;
        if (ostrel_compact_keypair(x.cpk.data(), x.csk.data()) != 0 ||
            ostrel_sk_to_raw(x.sk.data(), x.csk.data()) != 0 ||
            ostrel_pk_to_raw(x.pk.data(), x.cpk.data()) != 0) {
            fail("keypair");
        }
        for (size_t i = 0; i < MSG_LEN; ++i) x.msg[i] = static_cast<uint8_t>(5 * i + 1);
        size_t siglen = 0;
        if (crypto_sign_signature(x.sig.data(), &siglen, x.msg.data(), MSG_LEN, x.sk.data()) != 0 ||
            siglen != CRYPTO_BYTES ||
            ostrel_compact_sign(x.csig.data(), &siglen, x.msg.data(), MSG_LEN, x.csk.data()) != 0) {
            fail("sign");
        }
        x.id = ostrel::cli::key_id_of(x.cpk);
        x.raw_id = ostrel::cli::raw_key_id_of(x.pk);
        for (size_t i = 0; i < 2 * N; ++i) {
            x.s[i] = std::nearbyint(load_double(x.sig.data() + SALT + 1 + 8 * i));
        }
        for (const unsigned char v : {V1, V2}) {
            for (int k = 0; k < 3; ++k) {
                for (int a = 0; a < 2; ++a) {
                    wiped_bytes out;
                    ostrel::cli::encode_file(out, KINDS[k], v, v == V1 ? x.raw_id : x.id,
                                             payload_of(x, v, k), a == 1);
                    x.file[v - 1][k][a].assign(out.data(), out.data() + out.size());
                }
            }
        }
        return &x;
    }();
    return *g;
}

// Whether the command would go on with this decoded file.
bool passes_check(int k, unsigned char v, const key_id& id, std::span<const uint8_t> payload) {
    const genuine_files& g = genuine();
    std::array<uint8_t, CRYPTO_PUBLICKEYBYTES> pk;
    std::array<uint8_t, OSTREL_COMPACT_PUBLICKEYBYTES> cpk;
    std::array<uint8_t, CRYPTO_SECRETKEYBYTES> sk;
    std::array<uint8_t, OSTREL_COMPACT_SECRETKEYBYTES> csk;
    if (k == 1 && v == V1) {
        return ostrel::cli::raw_key_id_of(payload.first<CRYPTO_PUBLICKEYBYTES>()) == id &&
               ostrel_pk_to_compact(cpk.data(), payload.data()) == 0 &&
               ostrel_pk_to_raw(pk.data(), cpk.data()) == 0 &&
               std::equal(pk.begin(), pk.end(), payload.begin());
    }
    if (k == 1) {
        return ostrel::cli::key_id_of(payload.first<OSTREL_COMPACT_PUBLICKEYBYTES>()) == id &&
               ostrel_pk_to_raw(pk.data(), payload.data()) == 0;
    }
    if (k == 0 && v == V1) {
        return crypto_sign_pubkey(pk.data(), payload.data()) == 0 &&
               ostrel::cli::raw_key_id_of(pk) == id &&
               ostrel_sk_to_compact(csk.data(), payload.data()) == 0 &&
               ostrel_sk_to_raw(sk.data(), csk.data()) == 0 &&
               std::equal(sk.begin(), sk.end(), payload.begin());
    }
    if (k == 0) {
        return ostrel_sk_to_raw(sk.data(), payload.data()) == 0 &&
               ostrel_compact_pubkey(cpk.data(), payload.data()) == 0 &&
               ostrel::cli::key_id_of(cpk) == id;
    }
    if (v == V1) {
        return id == g.raw_id && crypto_sign_verify(payload.data(), CRYPTO_BYTES, g.msg.data(),
                                                    MSG_LEN, g.pk.data()) == 0;
    }
    return id == g.id && ostrel_compact_verify(payload.data(), payload.size(), g.msg.data(),
                                               MSG_LEN, g.cpk.data()) == 0;
}

void check_read_as_good(int k, unsigned char v, const key_id& id,
                        std::span<const uint8_t> payload) {
    const genuine_files& g = genuine();
    if (id != (v == V1 ? g.raw_id : g.id)) fail("a damaged file was read with another key id");
    const std::span<const uint8_t> want = payload_of(g, v, k);
    if (payload.size() == want.size() && std::equal(payload.begin(), payload.end(), want.begin())) {
        return;
    }
    if (k == 1) fail("a damaged public key file was read as good");
    if (k == 0) fail("a damaged secret key file was read as good");
    if (v == V2) fail("a damaged compact signature file was read as good");
    if (!std::equal(payload.begin(), payload.begin() + SALT + 1, want.begin())) {
        fail("a signature file with damaged salt or header was read as good");
    }
    for (size_t i = 0; i < 2 * N; ++i) {
        if (!near_integer(load_double(payload.data() + SALT + 1 + 8 * i), g.s[i])) {
            fail("a signature file with a damaged vector was read as good");
        }
    }
}

// Operations: 0 xor a byte with arg (0 means 1), 1 set a byte, 2 insert
// arg before the byte, 3 delete the byte, 4 cut the file at the position,
// 5 swap the byte with the next one.
void mutate(std::vector<uint8_t>& f, const uint8_t* op) {
    const uint32_t p = static_cast<uint32_t>(op[1] | (op[2] << 8) | (op[3] << 16)) |
                       (static_cast<uint32_t>(op[4]) << 24);
    const uint8_t arg = op[5];
    if (f.empty()) {
        if (op[0] % 6 == 2) f.push_back(arg);
        return;
    }
    const size_t at = p % f.size();
    switch (op[0] % 6) {
        case 0:
            f[at] ^= arg == 0 ? 1 : arg;
            break;
        case 1:
            f[at] = arg;
            break;
        case 2:
            f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), arg);
            break;
        case 3:
            f.erase(f.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 4:
            f.resize(at);
            break;
        default:
            if (at + 1 < f.size()) std::swap(f[at], f[at + 1]);
            break;
    }
}

void structured(uint8_t mode, const uint8_t* data, size_t size) {
    const genuine_files& g = genuine();
    const int k = ((mode >> 1) & 3) % 3;
    const int armored = (mode >> 3) & 1;
    const unsigned char version = (mode >> 4) & 1 ? V1 : V2;
    std::vector<uint8_t> f = g.file[version - 1][k][armored];
    for (size_t off = 0; off + 6 <= size; off += 6) mutate(f, data + off);
    key_id id{};
    unsigned char v = 0;
    wiped_bytes payload;
    const std::string why = ostrel::cli::decode_file(f, KINDS[k], v, id, payload);
    bool good = why.empty() && passes_check(k, v, id, payload.span());
    trace("read", good ? 0 : -1);
    if (!good && control_is("files_accept")) {
        good = true;
        if (!why.empty()) {
            v = version;
            id = v == V1 ? g.raw_id : g.id;
        }
    }
    if (good) check_read_as_good(k, v, id, payload.span());
}

void arbitrary(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    static constexpr char BEGIN[] = "-----BEGIN OSTREL ";
    const bool armored_text =
        size >= sizeof BEGIN - 1 && std::memcmp(data, BEGIN, sizeof BEGIN - 1) == 0;
    for (int k = 0; k < 3; ++k) {
        key_id id{};
        unsigned char v = 0;
        wiped_bytes payload;
        if (!ostrel::cli::decode_file(file, KINDS[k], v, id, payload).empty()) continue;
        trace("decoded as kind", k);
        key_id enc_id = id;
        if (control_is("files_reencode")) enc_id[0] ^= 1;
        for (int a = 0; a < 2; ++a) {
            wiped_bytes out;
            ostrel::cli::encode_file(out, KINDS[k], v, enc_id, payload.span(), a == 1);
            if (a == 0 && !armored_text &&
                !std::equal(file.begin(), file.end(), out.data(), out.data() + out.size())) {
                fail("accepted binary input is not the encoding of what it decoded to");
            }
            key_id id2{};
            unsigned char v2 = 0;
            wiped_bytes payload2;
            if (!ostrel::cli::decode_file(out.span(), KINDS[k], v2, id2, payload2).empty()) {
                fail("a re-encoded file is refused");
            }
            if (v2 != v || id2 != id || payload2.size() != payload.size() ||
                !std::equal(payload2.data(), payload2.data() + payload2.size(), payload.data())) {
                fail("a re-encoded file decodes to other data");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t mode = size == 0 ? 0 : data[0];
    if (size != 0) {
        ++data;
        --size;
    }
    if (mode % 2 == 0) {
        structured(mode, data, size);
    } else {
        arbitrary(data, size);
    }
    return 0;
}

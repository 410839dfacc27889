// ostrel_compact_vectors RSP: writes the compact vectors of a KAT response
// file to standard output: the KAT key pair in compact form, the key pair of
// the seed 00 01 .. 1f, and every record's signature of msg in compact form.
// Each conversion is checked on the way (raw -> compact -> raw gives the
// KAT bytes back; every compact signature verifies); exit status 1 on any
// failure. tests/wire/compact_vectors.txt is its output on the KAT files,
// compared by a test and, under emulation, on other architectures.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "api/api.h"

namespace {

using bytes = std::vector<unsigned char>;

// Reads the response file line by line, keeping the latest count and msg, and converts the first
// pk and sk and then each sm as it comes. Everything written is collected in one string and
// printed only after the last check, so a failed run leaves standard output empty. Within a
// record, count, msg, pk and sk have to come before the sm that uses them.
std::string hex(const bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Returns false for an odd length or a character that is not a hex digit; out may then be partly
// filled. An empty string succeeds and gives no bytes.
bool unhex(const std::string& s, bytes& out) {
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (s.size() % 2 != 0) return false;
    out.assign(s.size() / 2, 0);
    for (size_t i = 0; i < out.size(); i++) {
        const int hi = nibble(s[2 * i]), lo = nibble(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

// The key must start the line and be followed by " = ", so "smlen = 33" does not match "sm". An
// empty result means either another key or an empty value.
std::string value_of(const std::string& line, const std::string& key) {
    return line.rfind(key + " = ", 0) == 0 ? line.substr(key.size() + 3) : std::string();
}

// Returns the exit status, so that main can report and leave in one statement.
int fail(const char* what, const std::string& count) {
    std::fprintf(stderr, "ostrel_compact_vectors: %s (record %s)\n", what, count.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ostrel_compact_vectors PQCsignKAT_32769.rsp\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) return fail("cannot read the response file", "-");
    std::string out =
        "# Compact vectors derived from the KAT records (PQCsignKAT_32769.rsp):\n"
        "# the KAT key pair in compact form, the key pair of the seed 00 01 .. 1f,\n"
        "# and every record's signature of msg in compact form. Written by\n"
        "# ostrel_compact_vectors; compared by tests/wire/compact_vectors_test.cpp.\n";
    bytes cpk(OSTREL_COMPACT_PUBLICKEYBYTES), csk(OSTREL_COMPACT_SECRETKEYBYTES);
    // Only the first pk and sk are converted. Later records are checked against that same key, so
    // a signature made with another one ends the run.
    bool have_pk = false, have_sk = false;
    int records = 0;
    std::string count = "-", msg_hex;
    for (std::string line; std::getline(in, line);) {
        // std::getline leaves the carriage return of a CRLF file in place, and unhex would refuse
        // it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (auto v = value_of(line, "count"); !v.empty()) count = v;
        if (auto v = value_of(line, "msg"); !v.empty()) msg_hex = v;
        if (auto v = value_of(line, "pk"); !v.empty() && !have_pk) {
            bytes raw, back(CRYPTO_PUBLICKEYBYTES);
            if (!unhex(v, raw) || raw.size() != CRYPTO_PUBLICKEYBYTES) return fail("bad pk", count);
            // back starts as zeros and is filled from the compact form alone, so equality shows
            // that the compact key kept every byte.
            if (ostrel_pk_to_compact(cpk.data(), raw.data()) != 0 ||
                ostrel_pk_to_raw(back.data(), cpk.data()) != 0 || back != raw)
                return fail("the public key does not round-trip", count);
            have_pk = true;
        }
        if (auto v = value_of(line, "sk"); !v.empty() && !have_sk) {
            bytes raw, back(CRYPTO_SECRETKEYBYTES);
            if (!unhex(v, raw) || raw.size() != CRYPTO_SECRETKEYBYTES) return fail("bad sk", count);
            if (ostrel_sk_to_compact(csk.data(), raw.data()) != 0 ||
                ostrel_sk_to_raw(back.data(), csk.data()) != 0 || back != raw)
                return fail("the secret key does not round-trip", count);
            have_sk = true;
            // The seed is its own index in each byte: 00, 01, 02 and so on.
            bytes seed(OSTREL_SEEDBYTES);
            for (size_t i = 0; i < seed.size(); i++) seed[i] = static_cast<unsigned char>(i);
            bytes spk(OSTREL_COMPACT_PUBLICKEYBYTES), ssk(OSTREL_COMPACT_SECRETKEYBYTES);
            if (ostrel_compact_keypair_from_seed(spk.data(), ssk.data(), seed.data()) != 0)
                return fail("key generation from the seed failed", count);
            // Writes cpk as well, so the pk line has to come before the sk line.
            out += "\npk = " + hex(cpk) + "\nsk = " + hex(csk) + "\n";
            out += "\nseed = " + hex(seed) + "\nseed_pk = " + hex(spk) + "\nseed_sk = " + hex(ssk) +
                   "\n";
        }
        if (auto v = value_of(line, "sm"); !v.empty()) {
            bytes sm, msg;
            // The length check also keeps the iterators below inside sm, which is laid out as 40
            // bytes, the message, then the rest.
            if (!have_pk || !unhex(v, sm) || !unhex(msg_hex, msg) ||
                sm.size() != msg.size() + CRYPTO_BYTES)
                return fail("bad sm", count);
            // The detached signature: the signed message without the message.
            bytes raw(sm.begin(), sm.begin() + 40);
            // With a 33-byte message this appends sm from byte 73 on, leaving CRYPTO_BYTES bytes
            // in raw.
            raw.insert(raw.end(), sm.begin() + 40 + static_cast<long>(msg.size()), sm.end());
            bytes sig(OSTREL_COMPACT_BYTES);
            if (ostrel_sig_to_compact(sig.data(), raw.data(), msg.data(), msg.size(), cpk.data()) !=
                0)
                return fail("the signature does not convert", count);
            // Verified with the compact key, so the converted key and the converted signature are
            // tested together.
            if (ostrel_compact_verify(sig.data(), sig.size(), msg.data(), msg.size(), cpk.data()) !=
                0)
                return fail("the compact signature does not verify", count);
            out += "\ncount = " + count + "\nmlen = " + std::to_string(msg.size()) +
                   "\nmsg = " + msg_hex + "\nsig = " + hex(sig) + "\n";
            records++;
        }
    }
    // A response file cut short at a line end would pass every check above; the count catches it.
    if (records != 100) return fail("not 100 records", count);
    // Output is buffered, so a full disk may show only at the flush; both results decide the exit
    // status.
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0
               ? 0
               : 1;
}

// Runs the table of compact encodings (compact_invalid.txt): each case's
// bytes are built from its edit and must be accepted or refused as listed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "compact_test_util.h"
#include "wire/compact.h"

namespace {

using compact_test::bytes;
using compact_test::from_bits;
using compact_test::to_bits;

// Drives the compact decoders, the verifier and the signer from a text table. read_table splits
// each line into a table_case, and the test picks a path by its target: a field case is built from
// its edit tokens alone, while sig, pk and sk cases apply one edit to a copy of the shared
// zero-state fixture. Each path sets accepted, which is compared with the listed result at the end
// of the pass.
struct table_case {
    std::string id, target, flags, result, edit, comment;
};

// A malformed line is reported as a test failure and skipped, so the remaining cases still run. A
// file that cannot be opened just gives an empty vector.
std::vector<table_case> read_table() {
    std::vector<table_case> cases;
    std::ifstream in(COMPACT_INVALID_TABLE);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        size_t at = 0;
        for (size_t bar; (bar = line.find(" | ", at)) != std::string::npos; at = bar + 3) {
            f.push_back(line.substr(at, bar - at));
        }
        // The text after the last bar is the sixth field; a comment that itself held " | " would
        // give a seventh and be refused.
        f.push_back(line.substr(at));
        if (f.size() != 6) {
            ADD_FAILURE() << "malformed line: " << line;
            continue;
        }
        cases.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
    }
    return cases;
}

// A field from "K*BITS" / "BITS" tokens, padded with zero bits.
bytes field_from(const std::string& tokens) {
    // "3*01 1" repeats 01 three times and then adds 1, giving 0101011; from_bits drops bits beyond
    // the field size.
    std::istringstream ss(tokens);
    std::string bits;
    for (std::string tok; ss >> tok;) {
        const size_t star = tok.find('*');
        const size_t k = star == std::string::npos ? 1 : std::stoul(tok.substr(0, star));
        const std::string b = star == std::string::npos ? tok : tok.substr(star + 1);
        for (size_t i = 0; i < k; i++) bits += b;
    }
    return from_bits(bits, ostrel::COMPACT_S1_BYTES);
}

// b is taken by value, so the shared fixture stays as it was; the edit "-" returns it unchanged.
bytes edited(bytes b, const std::string& edit) {
    std::istringstream ss(edit);
    std::string op;
    ss >> op;
    if (op == "flip") {
        size_t bit;
        ss >> bit;
        // Bit 0 is the top bit of byte 0: bit 10 lands in byte 1 with mask 0x80 >> 2 = 0x20.
        b.at(bit / 8) ^= static_cast<unsigned char>(0x80 >> (bit % 8));
    } else if (op == "bits") {
        size_t at;
        std::string s;
        ss >> at >> s;
        std::string all = to_bits(b);
        all.replace(at, s.size(), s);
        b = from_bits(all, b.size());
    } else if (op == "truncate") {
        size_t n;
        ss >> n;
        b.resize(b.size() - n);
    } else if (op == "append") {
        std::string h;
        ss >> h;
        const bytes more = compact_test::unhex(h);
        b.insert(b.end(), more.begin(), more.end());
    } else if (op != "-") {
        ADD_FAILURE() << "unknown edit " << edit;
    }
    return b;
}

TEST(CompactInvalidTable, EveryCaseAsListed) {
    const auto& fx = compact_test::zero_state();
    ASSERT_TRUE(fx.ok);
    const auto cases = read_table();
    // An unreadable table would otherwise pass with no case run.
    ASSERT_GE(cases.size(), 30u);
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + c.id + " (" + c.flags + "): " + c.comment);
        // Another word would count as invalid in the final comparison and hide a typo.
        ASSERT_TRUE(c.result == "valid" || c.result == "invalid");
        bool accepted = false;
        if (c.target == "field") {
            const bytes f = field_from(c.edit);
            ostrel::int32_poly s1;
            accepted = ostrel::compact_s1_load(
                s1, std::span<const uint8_t, ostrel::COMPACT_S1_BYTES>(f.data(), f.size()));
            if (accepted) {  // and it encodes back to itself
                bytes again(f.size());
                ASSERT_TRUE(ostrel::compact_s1_store(
                    std::span<uint8_t, ostrel::COMPACT_S1_BYTES>(again.data(), again.size()), s1));
                EXPECT_EQ(again, f);
            }
        } else if (c.target == "sig") {
            const bytes s = edited(fx.sig, c.edit);
            accepted = ostrel_compact_verify(s.data(), s.size(), fx.msg.data(), fx.msg.size(),
                                             fx.cpk.data()) == 0;
        } else if (c.target == "pk") {
            const bytes k = edited(fx.cpk, c.edit);
            bytes raw(CRYPTO_PUBLICKEYBYTES);
            // The key functions get no length, so an edit that resizes the key must stop here,
            // before they read it.
            ASSERT_EQ(k.size(), fx.cpk.size());
            accepted = ostrel_pk_to_raw(raw.data(), k.data()) == 0;
            // A refused key verifies nothing.
            if (!accepted) {
                EXPECT_NE(ostrel_compact_verify(fx.sig.data(), fx.sig.size(), fx.msg.data(),
                                                fx.msg.size(), k.data()),
                          0);
            }
        } else if (c.target == "sk") {
            const bytes k = edited(fx.csk, c.edit);
            bytes raw(CRYPTO_SECRETKEYBYTES), sig(OSTREL_COMPACT_BYTES);
            ASSERT_EQ(k.size(), fx.csk.size());
            accepted = ostrel_sk_to_raw(raw.data(), k.data()) == 0;
            size_t len = 0;
            // Signing must refuse exactly the keys that the conversion refuses.
            EXPECT_EQ(
                ostrel_compact_sign(sig.data(), &len, fx.msg.data(), fx.msg.size(), k.data()) == 0,
                accepted);
        } else {
            // accepted is still false here, so without this failure a misspelt target listed as
            // invalid would pass.
            ADD_FAILURE() << "unknown target " << c.target;
        }
        EXPECT_EQ(accepted, c.result == "valid");
    }
}

}  // namespace

// Prepared keys: signing gives the stateless calls' bytes and makes the same
// draws (the KAT file's signed messages included), preparation refuses
// exactly the keys signing refuses, the prepared verifier accepts exactly
// what the raw one accepts, and objects that hold no key are refused.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/api.h"
#include "api/prepared.h"
#include "api/prepared_api.h"
#include "api/stream.h"
#include "api_test_util.h"
#include "hash/prng.h"
#include "hash/thread_rng.h"
#include "testutil/cpu_scope.h"
#include "testutil/test_files.h"

namespace {

using api_test::bytes;
using api_test::key_pair;

// Caller memory for a prepared object, aligned as the header asks.
struct object {
    // The block count is n rounded up to whole alignment units, plus one unit. With an alignment
    // of 64, n = 100 would give (100 + 127) / 64 = 3 units, 192 bytes, which holds the 164 bytes
    // filled below.
    explicit object(size_t n, unsigned char fill = 0xA5) : size(n) {
        // aligned_alloc wants a multiple of the alignment; 64 bytes spare.
        const size_t whole = (n + 2 * OSTREL_PREPARED_ALIGN - 1) / OSTREL_PREPARED_ALIGN;
        mem = static_cast<unsigned char*>(
            std::aligned_alloc(OSTREL_PREPARED_ALIGN, whole * OSTREL_PREPARED_ALIGN));
        // The fill covers the spare bytes as well as the object. Tests that place an object at mem
        // + 8 write into that spare part.
        std::memset(mem, fill, n + 64);
    }
    ~object() { std::free(mem); }
    // The destructor frees mem, so a copied object would free it twice.
    object(const object&) = delete;
    object& operator=(const object&) = delete;
    // Looks at the first `size` bytes only; the spare bytes behind them keep their fill and would
    // otherwise spoil a test for all zero.
    bool all(unsigned char v) const {
        for (size_t i = 0; i < size; i++) {
            if (mem[i] != v) return false;
        }
        return true;
    }
    // The size asked for, without the rounding and the spare bytes.
    size_t size;
    unsigned char* mem;
};

struct secret_object : object {
    secret_object() : object(OSTREL_PREPARED_SECRETKEYBYTES) {}
};
struct public_object : object {
    public_object() : object(OSTREL_PREPARED_PUBLICKEYBYTES) {}
};

const key_pair& keys() {
    // The reference is to the key pair that api_test hands out, so tests copy it before damaging
    // it. The size check makes a failed key generation show up here and not as an odd failure
    // later.
    const key_pair& kp = api_test::test_keys();
    EXPECT_EQ(kp.pk.size(), size_t{CRYPTO_PUBLICKEYBYTES}) << "key generation failed";
    return kp;
}

bytes message(size_t len, unsigned seed) {
    // The same length and seed give the same bytes on each run, because the standard fixes the
    // output of mt19937. The low eight bits of each draw are kept.
    bytes m(len);
    std::mt19937 r(seed);
    for (auto& b : m) b = static_cast<unsigned char>(r());
    return m;
}

bool same_state(const ostrel::prng_state& a, const ostrel::prng_state& b) {
    // The whole buffer is compared along with the read position, so two equal states hand out the
    // same bytes from here on. Equal positions over different buffers would not show that.
    return a.buf == b.buf && a.pos == b.pos && a.state == b.state;
}

// One signing call from a given generator state: its result, output and the
// state it leaves.
struct signing {
    int rc;
    bytes out;
    ostrel::prng_state after;
};

// Overwrites the shared scheme_prng and leaves it where the call left it. Calling this twice with
// one `start` is how a stateless call and its prepared twin get the same draws; a caller that
// needs a known state afterwards has to set it again.
signing run_from(const ostrel::prng_state& start, const std::function<int(bytes&)>& call) {
    ostrel::scheme_prng = start;
    signing s;
    // The output starts empty, so the call has to size it itself.
    s.rc = call(s.out);
    s.after = ostrel::scheme_prng;
    return s;
}

// Each way of signing (signed message, detached, in place, stream, C++ class,
// a byte copy of the object): the stateless call and its prepared twin.
struct form {
    const char* what;
    // Both functions return the library's result, or a code of their own that no correct run
    // gives: -2 when the call succeeds but reports a wrong length, -3 when preparing the key
    // fails. The tests compare results, so either code shows as a mismatch.
    std::function<int(bytes&, const bytes& m, const bytes& sk)> stateless;
    // With the key's prepared object (the C++ forms prepare their own from sk).
    std::function<int(bytes&, const bytes& m, const bytes& sk, const void* prepared)> prepared;
};

template <class T>
std::span<T, CRYPTO_BYTES> sig_span(std::vector<T>& v) {
    // The fixed-extent span takes the length on trust: v must hold at least CRYPTO_BYTES elements,
    // so outputs are sized before this is called.
    return std::span<T, CRYPTO_BYTES>(v.data(), CRYPTO_BYTES);
}

// Streams in chunks of 100 bytes, so the hash blocks are straddled.
template <class K>
int streamed(bytes& out, const bytes& m, const K& key) {
    ostrel::sign_stream s;
    ostrel::sign_init(s);
    // A message of 168 bytes goes in as 100 and 68, one of 3300 as 33 full chunks. An empty
    // message makes no update call, so the stream is finalised straight after its init. The min
    // keeps the last subspan inside the message.
    for (size_t at = 0; at < m.size(); at += 100) {
        ostrel::sign_update(
            s, std::span<const unsigned char>(m).subspan(at, std::min<size_t>(100, m.size() - at)));
    }
    // The key type picks the sign_final overload: a raw key span gives the stateless form, a
    // prepared_secret_key the prepared one.
    out.assign(CRYPTO_BYTES, 0);
    return ostrel::sign_final(s, sig_span(out), key);
}

const std::vector<form>& forms() {
    // The order matters: the refusal test takes forms()[0] and relies on that form using the
    // prepared object it is passed, which the stream and C++ class forms do not.
    static const std::vector<form> f = {
        {"signed message",
         [](bytes& out, const bytes& m, const bytes& sk) {
             out.assign(m.size() + CRYPTO_BYTES, 0);
             unsigned long long n = 0;
             const int rc = crypto_sign(out.data(), &n, m.data(), m.size(), sk.data());
             return rc == 0 && n != out.size() ? -2 : rc;
         },
         [](bytes& out, const bytes& m, const bytes&, const void* p) {
             out.assign(m.size() + CRYPTO_BYTES, 0);
             unsigned long long n = 0;
             const int rc = ostrel_sign_prepared(out.data(), &n, m.data(), m.size(), p);
             return rc == 0 && n != out.size() ? -2 : rc;
         }},
        {"detached",
         [](bytes& out, const bytes& m, const bytes& sk) {
             out.assign(CRYPTO_BYTES, 0);
             size_t n = 0;
             const int rc = crypto_sign_signature(out.data(), &n, m.data(), m.size(), sk.data());
             return rc == 0 && n != CRYPTO_BYTES ? -2 : rc;
         },
         [](bytes& out, const bytes& m, const bytes&, const void* p) {
             out.assign(CRYPTO_BYTES, 0);
             size_t n = 0;
             const int rc = ostrel_signature_prepared(out.data(), &n, m.data(), m.size(), p);
             return rc == 0 && n != CRYPTO_BYTES ? -2 : rc;
         }},
        {"signed in place over the message",
         [](bytes& out, const bytes& m, const bytes& sk) {
             // Message and output start at the same address, so the call has to cope with writing
             // over its own input. The resize comes after the copy to make room for the signature,
             // and the length passed is still that of the message.
             out = m;
             out.resize(m.size() + CRYPTO_BYTES);
             unsigned long long n = 0;
             return crypto_sign(out.data(), &n, out.data(), m.size(), sk.data());
         },
         [](bytes& out, const bytes& m, const bytes&, const void* p) {
             out = m;
             out.resize(m.size() + CRYPTO_BYTES);
             unsigned long long n = 0;
             return ostrel_sign_prepared(out.data(), &n, out.data(), m.size(), p);
         }},
        {"stream",
         [](bytes& out, const bytes& m, const bytes& sk) {
             return streamed(out, m,
                             std::span<const unsigned char, CRYPTO_SECRETKEYBYTES>(
                                 sk.data(), CRYPTO_SECRETKEYBYTES));
         },
         [](bytes& out, const bytes& m, const bytes& sk, const void*) {
             // This form ignores the prepared object it is given and prepares a key of its own
             // from sk, since sign_final takes the C++ class and not raw memory.
             auto key = std::make_unique<ostrel::prepared_secret_key>();
             if (key->prepare(std::span<const unsigned char, CRYPTO_SECRETKEYBYTES>(
                     sk.data(), CRYPTO_SECRETKEYBYTES)) != 0) {
                 return -3;
             }
             return streamed(out, m, *key);
         }},
        {"C++ class",
         [](bytes& out, const bytes& m, const bytes& sk) {
             out.assign(CRYPTO_BYTES, 0);
             size_t n = 0;
             return crypto_sign_signature(out.data(), &n, m.data(), m.size(), sk.data());
         },
         [](bytes& out, const bytes& m, const bytes& sk, const void*) {
             auto key = std::make_unique<ostrel::prepared_secret_key>();
             if (key->prepare(std::span<const unsigned char, CRYPTO_SECRETKEYBYTES>(
                     sk.data(), CRYPTO_SECRETKEYBYTES)) != 0) {
                 return -3;
             }
             out.assign(CRYPTO_BYTES, 0);
             return key->sign(sig_span(out), m);
         }},
        {"byte copy of the prepared object",
         [](bytes& out, const bytes& m, const bytes& sk) {
             out.assign(CRYPTO_BYTES, 0);
             size_t n = 0;
             return crypto_sign_signature(out.data(), &n, m.data(), m.size(), sk.data());
         },
         [](bytes& out, const bytes& m, const bytes&, const void* p) {
             // The copy has the same alignment but another address, and it is used in place of the
             // original. This holds the library to prepared keys that can be moved with a plain
             // memcpy.
             object copy(OSTREL_PREPARED_SECRETKEYBYTES);
             std::memcpy(copy.mem, p, OSTREL_PREPARED_SECRETKEYBYTES);
             out.assign(CRYPTO_BYTES, 0);
             size_t n = 0;
             return ostrel_signature_prepared(out.data(), &n, m.data(), m.size(), copy.mem);
         }},
    };
    return f;
}

// Every form, at every dispatch level, for several keys and message
// lengths: the prepared call writes the stateless call's bytes and leaves
// the generator where the stateless call leaves it; signing does not change
// the prepared object.
TEST(PreparedSigning, SameBytesAndDrawsAsTheStatelessCalls) {
    std::vector<bytes> sks = {keys().sk};
    // Fixing the generator first makes the two extra keys the same on each run. The state is not
    // reset between them, so the second key comes from later draws than the first.
    ostrel::scheme_prng_select_zero_state();
    for (int k = 0; k < 2; k++) {
        key_pair kp;
        ASSERT_EQ(crypto_sign_keypair(kp.pk.data(), kp.sk.data()), 0);
        sks.push_back(kp.sk);
    }
    for (ostrel::cpu_isa level : ostrel::cpu_levels_available()) {
        ostrel::cpu_scope scope(level);
        SCOPED_TRACE(ostrel::cpu_isa_name(level));
        for (size_t k = 0; k < sks.size(); k++) {
            // The key is prepared again at each dispatch level, so the preparation code of that
            // level is tested and not just its signing code.
            secret_object p;
            ASSERT_EQ(ostrel_prepare_secret_key(p.mem, sks[k].data()), 0);
            // Taken before any signing. The comparison after the loops covers 24 prepared
            // signings, four lengths times six forms, and would show a call that writes into the
            // shared object.
            const bytes before(p.mem, p.mem + p.size);
            for (size_t len : {size_t{0}, size_t{1}, size_t{168}, size_t{3300}}) {
                const bytes m = message(len, static_cast<unsigned>(k * 31 + len));
                for (const form& f : forms()) {
                    SCOPED_TRACE(std::string(f.what) + ", key " + std::to_string(k) + ", length " +
                                 std::to_string(len));
                    // A fresh start state per case: the salt and noise differ.
                    ostrel::scheme_prng_select_zero_state();
                    // Key 2 with length 3300 skips 3302 draws, key 0 with length 0 none. The count
                    // does not depend on the form, so the six forms of one key and length start
                    // from the same state.
                    for (size_t i = 0; i < k + len; i++) ostrel::get8(ostrel::scheme_prng);
                    const ostrel::prng_state start = ostrel::scheme_prng;
                    const signing a =
                        run_from(start, [&](bytes& o) { return f.stateless(o, m, sks[k]); });
                    const signing b =
                        run_from(start, [&](bytes& o) { return f.prepared(o, m, sks[k], p.mem); });
                    ASSERT_EQ(a.rc, 0);
                    ASSERT_EQ(b.rc, 0);
                    EXPECT_TRUE(a.out == b.out);
                    EXPECT_TRUE(same_state(a.after, b.after));
                    // Guards the check above it: if signing drew nothing, both end states would
                    // equal the start and their equality would prove nothing.
                    EXPECT_FALSE(same_state(start, b.after));
                }
            }
            EXPECT_TRUE(bytes(p.mem, p.mem + p.size) == before);
        }
    }
}

// ---- The KAT file's signatures ----

std::string sha256_hex(const std::string& data) {
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < len; i++) {
        // High half first, so the byte 0xA7 becomes "a7", the lower-case form the digest file is
        // compared in.
        hex += "0123456789abcdef"[md[i] >> 4];
        hex += "0123456789abcdef"[md[i] & 15];
    }
    return hex;
}

bytes from_hex(const std::string& hex) {
    // Two digits make one byte, so "0aff" gives 0x0A, 0xFF and an empty string gives no bytes. A
    // pair that holds no number makes stoul throw, which fails the test.
    bytes out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); i++) {
        out[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return out;
}

struct kat_record {
    bytes msg, pk, sk, sm;
};

// The response file of a real run of the KAT program, after checking it
// against the committed digest.
std::vector<kat_record> kat_records() {
    test_files::temp_dir dir("ostrel_prepared_kat");
    EXPECT_FALSE(dir.path.empty());
    // The program runs in the temporary directory because the response file is read from there.
    // The cd happens in the shell that system starts, so the test's own working directory stays as
    // it was. KAT_PROGRAM has to be a string literal for the pieces to join.
    const std::string cmd = "cd '" + dir.path.string() + "' && '" KAT_PROGRAM "' > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const std::string rsp = test_files::read_file(dir.path / "PQCsignKAT_32769.rsp");
    std::map<std::string, std::string> digests;
    std::ifstream in(KAT_DIGESTS);
    // Each entry is a digest followed by a file name, separated by white space; the map is keyed
    // by the name.
    for (std::string d, name; in >> d >> name;) digests[name] = d;
    EXPECT_EQ(sha256_hex(rsp), digests["PQCsignKAT_32769.rsp"]);

    std::vector<kat_record> out;
    std::istringstream lines(rsp);
    // One record is reused for the whole file: a label overwrites its field and the others keep
    // their values until their own line comes.
    kat_record r;
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find(" = ");
        // Blank lines and headings have no " = " and are passed over; labels other than the four
        // below are split but not stored.
        if (eq == std::string::npos) continue;
        const std::string label = line.substr(0, eq), value = line.substr(eq + 3);
        if (label == "msg") r.msg = from_hex(value);
        if (label == "pk") r.pk = from_hex(value);
        if (label == "sk") r.sk = from_hex(value);
        if (label == "sm") {
            r.sm = from_hex(value);
            // The sm line closes a record, so msg, pk and sk have to come before it in the file.
            out.push_back(r);
        }
    }
    return out;
}

// The KAT run signs its messages in order with one key from one generator
// stream; the prepared key, made once, writes the same signed messages.
TEST(PreparedSigning, WritesTheKatSignedMessages) {
    const std::vector<kat_record> kat = kat_records();
    // Has to stop the test on failure, since kat[0] is read below.
    ASSERT_EQ(kat.size(), 100u);
    for (ostrel::cpu_isa level : ostrel::cpu_levels_available()) {
        ostrel::cpu_scope scope(level);
        SCOPED_TRACE(ostrel::cpu_isa_name(level));
        // Key generation and the signings below must use one unbroken run of draws, as the KAT run
        // did. Preparing the key sits between them, so this also requires that preparation draws
        // nothing: a single extra draw there would shift the signatures that follow.
        ostrel::scheme_prng_select_zero_state();
        key_pair kp;
        ASSERT_EQ(crypto_sign_keypair(kp.pk.data(), kp.sk.data()), 0);
        // With another key no signature could match, so the test stops here and does not report a
        // hundred differences.
        ASSERT_TRUE(kp.pk == kat[0].pk && kp.sk == kat[0].sk);
        secret_object p;
        ASSERT_EQ(ostrel_prepare_secret_key(p.mem, kp.sk.data()), 0);
        int differing = 0;
        for (const kat_record& r : kat) {
            bytes sm(r.msg.size() + CRYPTO_BYTES);
            unsigned long long smlen = 0;
            ASSERT_EQ(ostrel_sign_prepared(sm.data(), &smlen, r.msg.data(), r.msg.size(), p.mem),
                      0);
            // Counts and goes on, so a failure tells whether one message differs or all of them
            // from some cause they share. The comparison includes the length.
            differing += sm != r.sm;
        }
        EXPECT_EQ(differing, 0);
    }
}

// ---- Refusals ----

// Preparation refuses a damaged key exactly when crypto_sign does, and then
// leaves the object all zero; a key it accepts signs as crypto_sign does.
TEST(PreparedSigning, RefusesExactlyTheKeysSigningRefuses) {
    const bytes& good = keys().sk;
    std::mt19937_64 rng(5);
    // The fields start at byte 1, so the doubles in a key are not aligned and have to be written
    // with memcpy.
    auto put = [](bytes& b, size_t off, double d) { std::memcpy(&b[off], &d, 8); };
    std::vector<std::pair<std::string, bytes>> cases;
    auto add = [&](const std::string& what, const std::function<void(bytes&)>& damage) {
        bytes sk = good;
        // The damage is applied at once to a fresh copy, so the cases do not build on each other
        // and the lambdas may refer to locals of the loop that adds them.
        damage(sk);
        cases.emplace_back(what, sk);
    };
    add("genuine", [](bytes&) {});
    // Byte 0 is the header and four fields of 1024 doubles, 8192 bytes each, follow in the order
    // f, g, F, G. Entry 700 of G, used below, therefore starts at 1 + 3 * 8192 + 8 * 700 = 30177.
    add("header", [](bytes& b) { b[0] = 0x5A; });
    add("zero basis", [](bytes& b) { std::fill(b.begin() + 1, b.end(), 0); });
    add("NaN in f", [&](bytes& b) { put(b, 1 + 8 * 3, std::nan("")); });
    add("Inf in G", [&](bytes& b) { put(b, 1 + 3 * 8192 + 8 * 700, INFINITY); });
    add("f scaled up", [&](bytes& b) {
        // Multiplying by 64 changes only the exponents, so no rounding occurs and f becomes the
        // transform of 64 times the polynomial. Its values are still finite and still come from
        // integers, so the key has to be refused on other grounds.
        for (size_t i = 0; i < 1024; i++) {
            double d;
            std::memcpy(&d, &b[1 + 8 * i], 8);
            put(b, 1 + 8 * i, d * 64);
        }
    });
    // Random bit flips in one slot: some are rounding noise (signed), most
    // are refused by the basis check or the precomputation's bounds.
    for (int t = 0; t < 300; t++) {
        add("flips " + std::to_string(t), [&](bytes& b) {
            // Picks a field and one of its first 512 entries; the flips below land in that entry
            // or in its partner 512 entries on. Field 2, entry 10, second half: 1 + 16384 + 80 +
            // 4096 = 20561.
            const size_t re = 1 + 8192 * (rng() % 4) + 8 * (rng() % 512);
            // One to three flips. Two of them may hit the same bit and cancel, which leaves the
            // genuine key, so a flip case is not expected to be refused by itself.
            for (int k = 0, n = 1 + int(rng() % 3); k < n; k++) {
                b[re + 8 * 512 * (rng() & 1) + rng() % 8] ^=
                    static_cast<unsigned char>(1u << (rng() % 8));
            }
        });
    }
    const bytes m = message(20, 3);
    int refused = 0, accepted = 0;
    for (const auto& c : cases) {
        const bytes& sk = c.second;
        SCOPED_TRACE(c.first);
        // Resetting before each key gives the stateless and the prepared call the same start, and
        // makes a case independent of how much the ones before it drew.
        ostrel::scheme_prng_select_zero_state();
        const ostrel::prng_state start = ostrel::scheme_prng;
        const form& f = forms()[0];
        const signing a = run_from(start, [&](bytes& o) { return f.stateless(o, m, sk); });
        secret_object p;
        const int prepared = ostrel_prepare_secret_key(p.mem, sk.data());
        // A refusal by preparation must match one by crypto_sign, and the object, filled with 0xA5
        // beforehand, must have been cleared and not merely left alone.
        if (prepared != 0) {
            refused++;
            EXPECT_EQ(a.rc, -1);
            EXPECT_TRUE(p.all(0));
            continue;
        }
        const signing b = run_from(start, [&](bytes& o) { return f.prepared(o, m, sk, p.mem); });
        // The two results are compared with each other and not with 0: a key that passes
        // preparation but fails in signing is fine as long as both ways fail alike, with the same
        // output and the same draws.
        EXPECT_EQ(b.rc, a.rc);
        EXPECT_TRUE(a.out == b.out);
        EXPECT_TRUE(same_state(a.after, b.after));
        accepted += b.rc == 0;
    }
    // Of the 306 cases only "genuine" is sure to be accepted. The two bounds keep the loop from
    // passing without meaning, either because the damage had no effect or because all keys were
    // refused.
    EXPECT_GT(refused, 150);
    EXPECT_GE(accepted, 1);
}

// Memory that holds no prepared key of the right kind is refused by every
// call, which then writes nothing.
TEST(PreparedKeys, ObjectsWithoutAKeyAreRefused) {
    secret_object sk_obj;
    public_object pk_obj;
    ASSERT_EQ(ostrel_prepare_secret_key(sk_obj.mem, keys().sk.data()), 0);
    ASSERT_EQ(ostrel_prepare_public_key(pk_obj.mem, keys().pk.data()), 0);
    // Shows that a prepared object is not all zero, so the later all(0) after the wipe says
    // something.
    EXPECT_FALSE(sk_obj.all(0));

    const bytes m = message(10, 1);
    bytes sm(m.size() + CRYPTO_BYTES);
    unsigned long long smlen = 0;
    ASSERT_EQ(crypto_sign(sm.data(), &smlen, m.data(), m.size(), keys().sk.data()), 0);
    const bytes sig = [&] {
        // A signed message is the 40-byte salt, the message, then the rest of the signature. With
        // ten message bytes that rest starts at byte 50; joining the two outer parts gives the
        // detached signature.
        bytes s(sm.begin(), sm.begin() + 40);
        s.insert(s.end(), sm.begin() + 40 + m.size(), sm.end());
        return s;
    }();
    unsigned long long opened = 0;
    // The refusals below mean something only if the same signed message opens with the genuine
    // object. The output goes to a temporary that lives until the call is over, since only the
    // result matters here.
    ASSERT_EQ(
        ostrel_open_prepared(bytes(sm.size()).data(), &opened, sm.data(), sm.size(), pk_obj.mem),
        0);

    secret_object zero;
    std::memset(zero.mem, 0, zero.size);
    // A genuine object one word off its alignment.
    secret_object shifted;
    // The eight extra bytes fall into the spare part of the allocation. The contents are those of
    // a working key, so a refusal can only be due to the address.
    std::memcpy(shifted.mem + 8, sk_obj.mem, OSTREL_PREPARED_SECRETKEYBYTES);
    public_object pk_shifted;
    std::memcpy(pk_shifted.mem + 8, pk_obj.mem, OSTREL_PREPARED_PUBLICKEYBYTES);
    const object fill(OSTREL_PREPARED_SECRETKEYBYTES);
    secret_object wiped;
    ASSERT_EQ(ostrel_prepare_secret_key(wiped.mem, keys().sk.data()), 0);
    ostrel_wipe_prepared_secret_key(wiped.mem);
    EXPECT_TRUE(wiped.all(0));

    struct row {
        const char* what;
        const void* obj;
    };
    // The public object is a valid prepared key of the wrong kind, so the signing calls have to
    // tell the kinds apart. The output pattern 0x33 and the lengths of 999 make a write before the
    // refusal visible.
    for (const row& r : {row{"all zero", zero.mem}, row{"fill bytes", fill.mem},
                         row{"misaligned", shifted.mem + 8}, row{"wiped", wiped.mem},
                         row{"null", nullptr}, row{"public object", pk_obj.mem}}) {
        SCOPED_TRACE(r.what);
        bytes out(m.size() + CRYPTO_BYTES, 0x33);
        unsigned long long n = 999;
        size_t siglen = 999;
        EXPECT_EQ(ostrel_sign_prepared(out.data(), &n, m.data(), m.size(), r.obj), -1);
        EXPECT_EQ(ostrel_signature_prepared(out.data(), &siglen, m.data(), m.size(), r.obj), -1);
        EXPECT_EQ(n, 999u);
        EXPECT_EQ(siglen, 999u);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](unsigned char c) { return c == 0x33; }));
    }
    // The same for the public side, with the secret object now as the one of the wrong kind.
    for (const row& r : {row{"all zero", zero.mem}, row{"misaligned", pk_shifted.mem + 8},
                         row{"null", nullptr}, row{"secret object", sk_obj.mem}}) {
        SCOPED_TRACE(r.what);
        bytes out(sm.size(), 0x33);
        unsigned long long n = 999;
        EXPECT_EQ(ostrel_open_prepared(out.data(), &n, sm.data(), sm.size(), r.obj), -1);
        EXPECT_EQ(ostrel_verify_prepared(sig.data(), sig.size(), m.data(), m.size(), r.obj), -1);
        EXPECT_EQ(n, 999u);
        EXPECT_EQ(out[0], 0x33);
    }
    // Preparing into misaligned memory writes nothing.
    object raw(OSTREL_PREPARED_SECRETKEYBYTES + 8);
    // A misaligned target is left alone, unlike a refused key, for which preparation clears the
    // object. The check after it covers the eight bytes before the target too, so both calls have
    // to turn back before their first write.
    EXPECT_EQ(ostrel_prepare_secret_key(raw.mem + 8, keys().sk.data()), -1);
    EXPECT_EQ(ostrel_prepare_public_key(raw.mem + 8, keys().pk.data()), -1);
    EXPECT_TRUE(raw.all(0xA5));
}

// The C++ class wipes its key when it goes out of scope.
TEST(PreparedKeys, ClassWipesTheKeyWhenDestroyed) {
    // The class is built in memory the test owns, because its bytes must still be readable once
    // the destructor has run. That memory is freed later by `object`, which runs no second
    // destructor.
    object mem(sizeof(ostrel::prepared_secret_key));
    auto* key = ::new (mem.mem) ostrel::prepared_secret_key;
    ASSERT_EQ(key->prepare(std::span<const unsigned char, CRYPTO_SECRETKEYBYTES>(
                  keys().sk.data(), CRYPTO_SECRETKEYBYTES)),
              0);
    EXPECT_FALSE(mem.all(0));
    key->~prepared_secret_key();
    // Asks for zero in all sizeof bytes of the class, so a member or padding left with a nonzero
    // value would fail here.
    EXPECT_TRUE(mem.all(0));
}

// ---- Verification ----

double get_double(const bytes& b, size_t off) {
    double d;
    // The offsets used with these two helpers are often odd, as a header or separator byte comes
    // before the doubles; memcpy reads them without an aligned access.
    std::memcpy(&d, &b[off], 8);
    return d;
}
void put_double(bytes& b, size_t off, double d) {
    std::memcpy(&b[off], &d, 8);
}

// Changes to a genuine signed message and to the public key: the prepared
// verifier (signed message, detached, stream) gives the raw verifier's
// verdict on each, and the known verdicts where the change decides it.
TEST(PreparedVerification, AcceptsExactlyWhatRawVerificationAccepts) {
    const bytes m = message(33, 8);
    bytes good(m.size() + CRYPTO_BYTES);
    unsigned long long smlen = 0;
    ASSERT_EQ(crypto_sign(good.data(), &smlen, m.data(), m.size(), keys().sk.data()), 0);
    // Salt of 40 bytes, message, one separator byte, then two polynomials of 8192 bytes. With the
    // 33-byte message the separator is at 73, s1 at 74 and s2 at 8266.
    const size_t s1 = 41 + m.size(), s2 = s1 + 8192;
    std::mt19937_64 rng(11);
    struct change {
        std::string what;
        std::function<void(bytes& sm, bytes& pk)> apply;
        // With 1 the raw verifier's verdict is the reference, and the test asks only that the
        // prepared forms agree with it.
        int known;  // 0 opens, -1 refused, 1 not decided here
    };
    std::vector<change> cases = {
        {"unchanged", [](bytes&, bytes&) {}, 0},
        {"separator", [&](bytes& sm, bytes&) { sm[40 + m.size()] ^= 1; }, -1},
        {"salt", [](bytes& sm, bytes&) { sm[7] ^= 0x10; }, -1},
        {"message", [](bytes& sm, bytes&) { sm[45] ^= 4; }, -1},
        {"s1 +1", [&](bytes& sm, bytes&) { put_double(sm, s1 + 80, get_double(sm, s1 + 80) + 1); },
         -1},
        {"s2 NaN", [&](bytes& sm, bytes&) { put_double(sm, s2 + 24, std::nan("")); }, -1},
        {"pk header", [](bytes&, bytes& pk) { pk[0] = 0x0A; }, -1},
        {"h NaN", [](bytes&, bytes& pk) { put_double(pk, 1 + 8 * 5, std::nan("")); }, -1},
        {"h scaled",
         [](bytes&, bytes& pk) { put_double(pk, 1 + 8 * 9, get_double(pk, 1 + 8 * 9) * 3); }, -1},
        {"s1, s2 and h one ulp off",
         [&](bytes& sm, bytes& pk) {
             // nextafter moves a double to its neighbour, the smallest change it can have. The
             // first, a middle and the last entry are changed in all three polynomials at once.
             for (size_t i : {size_t{0}, size_t{500}, size_t{1023}}) {
                 put_double(sm, s1 + 8 * i, std::nextafter(get_double(sm, s1 + 8 * i), INFINITY));
                 put_double(sm, s2 + 8 * i, std::nextafter(get_double(sm, s2 + 8 * i), -INFINITY));
                 put_double(pk, 1 + 8 * i, std::nextafter(get_double(pk, 1 + 8 * i), INFINITY));
             }
         },
         1},
    };
    // Random low and high bit flips in h and in the signature polynomials.
    for (int t = 0; t < 60; t++) {
        // Even cases change the public key, odd ones the signature, where 2048 entries span s1 and
        // s2 together.
        const bool in_pk = t % 2 == 0;
        const size_t off = in_pk ? 1 + 8 * (rng() % 1024) : s1 + 8 * (rng() % 2048);
        // Each third case hits byte 7, which on a little-endian machine holds the sign and the
        // upper exponent bits; the others hit the three lowest mantissa bytes. So t = 3 is a large
        // change to the signature and t = 4 a tiny one to the key.
        const size_t byte = off + (t % 3 == 0 ? 7 : rng() % 3);
        const unsigned char mask = static_cast<unsigned char>(1u << (rng() % 8));
        // The lambda runs after this loop pass has ended, so it captures the offset, mask and
        // choice of buffer by value.
        cases.push_back({"flip " + std::to_string(t),
                         [=](bytes& sm, bytes& pk) { (in_pk ? pk : sm)[byte] ^= mask; }, 1});
    }
    int opened = 0;
    for (const change& c : cases) {
        SCOPED_TRACE(c.what);
        bytes sm = good, pk = keys().pk;
        c.apply(sm, pk);
        bytes out(sm.size());
        unsigned long long n = 0;
        const int raw = crypto_sign_open(out.data(), &n, sm.data(), sm.size(), pk.data());
        if (c.known != 1) {
            EXPECT_EQ(raw, c.known);
        }
        opened += raw == 0;

        public_object p;
        const int prepared = ostrel_prepare_public_key(p.mem, pk.data());
        // There is no early exit here. The cleared object goes on to the calls below, which have
        // to refuse it and so give the same -1 as the raw verifier.
        if (prepared != 0) {
            EXPECT_EQ(raw, -1);
            EXPECT_TRUE(p.all(0));
        }
        bytes out2(sm.size(), 0x33);
        unsigned long long n2 = 0;
        EXPECT_EQ(ostrel_open_prepared(out2.data(), &n2, sm.data(), sm.size(), p.mem), raw);
        if (raw == 0) {
            EXPECT_EQ(n2, m.size());
            EXPECT_TRUE(std::equal(m.begin(), m.end(), out2.begin()));
        }
        // The detached form of the same bytes: salt, then separator and s1, s2.
        bytes sig(sm.begin(), sm.begin() + 40);
        sig.insert(sig.end(), sm.begin() + 40 + m.size(), sm.end());
        // Taken from the changed signed message and not from m, so that a change to the message
        // reaches the detached and streaming forms too.
        const bytes msg(sm.begin() + 40, sm.begin() + 40 + m.size());
        EXPECT_EQ(crypto_sign_verify(sig.data(), sig.size(), msg.data(), msg.size(), pk.data()),
                  raw);
        EXPECT_EQ(ostrel_verify_prepared(sig.data(), sig.size(), msg.data(), msg.size(), p.mem),
                  raw);
        ostrel::prepared_public_key key;
        if (key.prepare(std::span<const unsigned char, CRYPTO_PUBLICKEYBYTES>(
                pk.data(), CRYPTO_PUBLICKEYBYTES)) == 0) {
            EXPECT_EQ(key.verify(sig_span(sig), msg), raw);
            ostrel::verify_stream v;
            ostrel::verify_init(v);
            // Splits the 33 bytes into 5 and 28, so the stream is fed in more than one piece.
            ostrel::verify_update(v, std::span<const unsigned char>(msg).first(5));
            ostrel::verify_update(v, std::span<const unsigned char>(msg).subspan(5));
            EXPECT_EQ(ostrel::verify_final(
                          v, std::span<const unsigned char, CRYPTO_BYTES>(sig_span(sig)), key),
                      raw);
        } else {
            // The class refuses a public key only where the raw verifier refuses the whole input.
            EXPECT_EQ(raw, -1);
        }
    }
    // Both verdicts occur among the random changes too.
    EXPECT_GT(opened, 5);
    // There are ten listed changes and sixty flips, 70 cases, so between 6 and 49 of them must
    // open. Outside that range the comparison would have seen almost only one verdict.
    EXPECT_LT(opened, static_cast<int>(cases.size()) - 20);
}

// ---- Threads and stack ----

// One prepared key serves several threads at once; every signature opens.
TEST(PreparedKeys, SharedByThreads) {
    secret_object sk_obj;
    public_object pk_obj;
    ASSERT_EQ(ostrel_prepare_secret_key(sk_obj.mem, keys().sk.data()), 0);
    ASSERT_EQ(ostrel_prepare_public_key(pk_obj.mem, keys().pk.data()), 0);
    std::vector<std::thread> threads;
    // One counter per thread: each thread writes only its own element, so no lock is needed, and
    // the counts are read after the joins.
    std::vector<int> failures(4, 0);
    for (size_t t = 0; t < failures.size(); t++) {
        // t is captured by value because the loop goes on changing it while the thread runs; the
        // objects and counters are captured by reference and outlive the joins.
        threads.emplace_back([&, t] {
            for (unsigned i = 0; i < 5; i++) {
                const bytes m = message(50 + i, static_cast<unsigned>(t * 10 + i));
                bytes sm(m.size() + CRYPTO_BYTES), out(sm.size());
                unsigned long long n = 0, mlen = 0;
                failures[t] +=
                    ostrel_sign_prepared(sm.data(), &n, m.data(), m.size(), sk_obj.mem) != 0;
                failures[t] +=
                    ostrel_open_prepared(out.data(), &mlen, sm.data(), n, pk_obj.mem) != 0;
                // The raw verifier opens the same message again, so a fault shared by the two
                // prepared calls would not go unseen.
                failures[t] +=
                    crypto_sign_open(out.data(), &mlen, sm.data(), n, keys().pk.data()) != 0;
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

// Runs fn on a painted thread stack of `size` bytes; how far below the
// thread's entry frame the stack was touched (what fn needs below its entry,
// which the library's check compares with).
template <class F>
size_t need_below_entry(size_t size, F fn) {
    // mmap gives page-aligned memory, which suits a caller-supplied thread stack. Painting it
    // before the thread starts is what lets the scan afterwards find the bytes that were used.
    auto* mem = static_cast<unsigned char*>(
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(mem, MAP_FAILED);
    std::memset(mem, 0xA5, size);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    EXPECT_EQ(pthread_attr_setstack(&attr, mem, size), 0);
    // Carries the function in and the entry address out; it lives on this frame, which stays in
    // place until the join.
    struct box {
        F* fn;
        uintptr_t entry;
    } b{&fn, 0};
    pthread_t t;
    const int created = pthread_create(
        &t, &attr,
        [](void* p) -> void* {
            auto* bx = static_cast<box*>(p);
            // Recorded in the thread's start function before fn runs. What the thread library
            // keeps above this frame is therefore left out of the result.
            bx->entry = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
            (*bx->fn)();
            return nullptr;
        },
        &b);
    EXPECT_EQ(created, 0);
    // The join has to come before the scan and the unmapping, as the thread still runs on this
    // memory until then.
    if (created == 0) pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    if (created != 0) {
        munmap(mem, size);
        return 0;
    }
    // The stack grows down, so the scan goes up from the low end to the first changed byte. If
    // that is at offset 20000 and the entry frame at 64000, the result is 44000. Bytes that were
    // reserved but not written, or written as 0xA5, do not count as used.
    size_t untouched = 0;
    while (untouched < size && mem[untouched] == 0xA5) ++untouched;
    munmap(mem, size);
    return b.entry - reinterpret_cast<uintptr_t>(mem + untouched);
}

// The prepared signing calls, each with outputs of a fixed pattern that a
// refused call must leave as it is (2 when it does not).
struct signing_call {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture and build all they need
    // themselves. Their large buffers are vectors on the heap and add little to the stack being
    // measured.
    int (*call)(const void* prepared);
};
const signing_call signing_calls[] = {
    {"ostrel_sign_prepared",
     [](const void* p) {
         const unsigned char msg[4] = {1, 2, 3, 4};
         bytes sm(sizeof msg + CRYPTO_BYTES, 0x5C);
         unsigned long long smlen = 77;
         const int rc = ostrel_sign_prepared(sm.data(), &smlen, msg, sizeof msg, p);
         // A failed call that left both the buffer and the length alone passes its own code
         // through; one that changed either gives 2, which fails the test's comparison with -1.
         return rc != 0 && (sm != bytes(sm.size(), 0x5C) || smlen != 77) ? 2 : rc;
     }},
    {"ostrel_signature_prepared",
     [](const void* p) {
         const unsigned char msg[4] = {1, 2, 3, 4};
         bytes sig(CRYPTO_BYTES, 0x5C);
         size_t siglen = 77;
         const int rc = ostrel_signature_prepared(sig.data(), &siglen, msg, sizeof msg, p);
         return rc != 0 && (sig != bytes(sig.size(), 0x5C) || siglen != 77) ? 2 : rc;
     }},
    {"sign_final (prepared)",
     [](const void* p) {
         // The class's own object, prepared (a small part of the need) from
         // the key p was prepared from.
         (void)p;
         // Preparation runs inside the measured call, so its stack use counts too, and on the
         // small stack it must still succeed: a failure there returns 3 and not the expected -1.
         auto key = std::make_unique<ostrel::prepared_secret_key>();
         if (key->prepare(std::span<const unsigned char, CRYPTO_SECRETKEYBYTES>(
                 keys().sk.data(), CRYPTO_SECRETKEYBYTES)) != 0) {
             return 3;
         }
         ostrel::sign_stream s;
         ostrel::sign_init(s);
         bytes sig(CRYPTO_BYTES, 0x5C);
         // No update call is made, so this signs the empty message.
         const int rc = ostrel::sign_final(s, sig_span(sig), *key);
         return rc != 0 && sig != bytes(sig.size(), 0x5C) ? 2 : rc;
     }},
};

// The signing calls' check covers what they use below their entry, and a
// thread stack of that figure (plus what a thread keeps at its top) runs
// them; on a 64 KiB stack they return -1 with errno ENOMEM and write nothing.
// In optimised builds the prepared calls need far less than the stateless
// ones and stay within the documented figures.
TEST(PreparedKeys, StackNeeds) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer refuses threads on stacks of our own";
#endif
    // Static objects can be used by the lambdas further down that capture nothing, and they take
    // no room on any of the stacks measured.
    static secret_object sk_obj;
    static public_object pk_obj;
    ASSERT_EQ(ostrel_prepare_secret_key(sk_obj.mem, keys().sk.data()), 0);
    for (const signing_call& c : signing_calls) {
        int rc = -1;
        // The added 16 KiB is room for what the thread keeps above its entry frame, which the
        // library's figure does not include.
        const size_t used = need_below_entry(ostrel::STACK_NEED_SIGN_PREPARED + 16 * 1024,
                                             [&] { rc = c.call(sk_obj.mem); });
        std::printf("%s: %zu bytes below its entry (checks for %zu)\n", c.name, used,
                    ostrel::STACK_NEED_SIGN_PREPARED);
        EXPECT_EQ(rc, 0) << c.name;
        EXPECT_LE(used, ostrel::STACK_NEED_SIGN_PREPARED) << c.name;
        // Starts as 0, which is not the expected result, so a thread that did not run cannot pass
        // for a refusal.
        int small_rc = 0, err = 0;
        (void)need_below_entry(64 * 1024, [&] {
            // errno belongs to the thread, so it is cleared and read inside it; the test's own
            // thread would not see the value.
            errno = 0;
            small_rc = c.call(sk_obj.mem);
            err = errno;
        });
        EXPECT_EQ(small_rc, -1) << c.name;
        EXPECT_EQ(err, ENOMEM) << c.name;
    }
    static const bytes m = message(10, 2);
    static bytes sm(m.size() + CRYPTO_BYTES), out(sm.size());
    static unsigned long long smlen = 0, mlen = 0;
    static int rc[4];
    constexpr size_t stack = 512 * 1024;
    const size_t prepare = need_below_entry(
        stack, [] { rc[0] = ostrel_prepare_secret_key(sk_obj.mem, keys().sk.data()); });
    const size_t prepare_pk = need_below_entry(
        stack, [] { rc[1] = ostrel_prepare_public_key(pk_obj.mem, keys().pk.data()); });
    // Runs on the test's normal stack and is not measured. It must come before the next
    // measurement, which opens the signed message and length it writes.
    rc[2] = ostrel_sign_prepared(sm.data(), &smlen, m.data(), m.size(), sk_obj.mem);
    const size_t open = need_below_entry(stack, [] {
        rc[3] = ostrel_open_prepared(out.data(), &mlen, sm.data(), smlen, pk_obj.mem);
    });
    const size_t stateless = need_below_entry(stack, [] {
        // Joined with |= so that a failure of the prepared signing above is not lost; the two
        // signings share one result slot. It reuses the sm buffer, which the open measurement has
        // finished with.
        rc[2] |= crypto_sign(sm.data(), &smlen, m.data(), m.size(), keys().sk.data());
    });
    for (int r : rc) EXPECT_EQ(r, 0);
    std::printf(
        "below entry: prepare secret %zu, prepare public %zu, open prepared %zu "
        "(crypto_sign %zu)\n",
        prepare, prepare_pk, open, stateless);
#if !defined(OSTREL_STACK_INSTRUMENTED)
    // These bounds hold for ordinary builds only, since instrumentation makes stack frames larger.
    // The second one asks that the prepared figure be more than 100 KiB below what crypto_sign was
    // measured to use.
    for (size_t used : {prepare, prepare_pk, open}) EXPECT_LE(used, size_t{28 * 1024});
    EXPECT_LT(ostrel::STACK_NEED_SIGN_PREPARED + 100 * 1024, stateless);
#endif
}

}  // namespace

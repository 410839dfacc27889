// ostrel keygen, pubkey, sign, verify and convert as a user runs them: each
// command is a child process in a scratch directory, with its standard
// input, a file-size limit and its resource use under the test's control.
// The key id and the armor are checked against OpenSSL's SHAKE256 and
// base64, the key and signature bytes against the library's own calls. The
// command writes format version 2 (the compact forms) and reads version 1
// (the raw forms), which the tests make with the library's raw calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/api.h"
#include "testutil/test_files.h"

namespace fs = std::filesystem;

namespace {

// Offsets used all through the tests follow from this: the magic is bytes 0 to 7, the version is
// byte 8, the key id is bytes 9 to 16 and the payload starts at byte 17. That is why the tests
// slice with substr(9, 8) and substr(HEADER).
constexpr size_t HEADER = 17;  // magic, version, key id
// Version 2, written by default.
constexpr size_t SK_FILE = HEADER + OSTREL_COMPACT_SECRETKEYBYTES;
constexpr size_t PK_FILE = HEADER + OSTREL_COMPACT_PUBLICKEYBYTES;
// The messages expected in VerifyNamesWhatIsWrong spell this size out as 1377 bytes, so a change
// of the compact signature length has to be made there too. The same goes for SK_FILE, which
// appears as 2578 in DamagedKeyFilesAreNamed.
constexpr size_t SIG_FILE = HEADER + OSTREL_COMPACT_BYTES;
// Version 1.
constexpr size_t RAW_SK_FILE = HEADER + CRYPTO_SECRETKEYBYTES;
constexpr size_t RAW_PK_FILE = HEADER + CRYPTO_PUBLICKEYBYTES;

using test_files::read_file;

// Replaces the whole file. The stream is flushed and closed by its destructor on return, so a
// child process started afterwards reads the complete contents. Binary mode and the length kept by
// std::string let data hold zero bytes and line feeds unchanged.
void write_file(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

// Expected messages are built from the platform's own text for an errno value, so the comparisons
// do not depend on how one C library words it. The copy into a std::string matters because
// strerror may reuse its buffer on the next call.
std::string err_text(int e) {
    return std::strerror(e);
}

// The first 8 bytes of SHAKE256 over bytes, in hex.
std::string shake_id(const std::string& bytes) {
    // Eight bytes become the 16 hex digits of a shown key id.
    std::array<unsigned char, 8> id{};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EXPECT_EQ(EVP_DigestInit_ex(ctx, EVP_shake256(), nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(ctx, bytes.data(), bytes.size()), 1);
    // SHAKE256 has no fixed output length, so the XOF form of the final call is needed: it takes
    // the length from the caller, here 8.
    EXPECT_EQ(EVP_DigestFinalXOF(ctx, id.data(), id.size()), 1);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    // Two hex digits and the terminating zero that snprintf writes.
    char b[3];
    for (unsigned char c : id) {
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    return hex;
}

// The key id as the files define it: over a domain tag and the compact
// public key; and the version-1 key id, over the raw public key.
std::string shake_key_id(const std::string& compact_pk) {
    return shake_id("ostrel key id v2" + compact_pk);
}
// No domain tag here, unlike shake_key_id, and the input is the raw form. One key therefore has
// two different ids, and a test must pick the one that belongs to the file version it looks at.
std::string raw_key_id(const std::string& raw_pk) {
    return shake_id(raw_pk);
}

// Used to compare the binary id inside a file with the hex id that a command prints; id_bytes
// below is its inverse.
std::string hex_of(const std::string& bytes) {
    std::string hex;
    char b[3];
    // The loop variable is unsigned on purpose. A plain char holding 0xa2 may be negative, would
    // be widened to ffffffa2 when passed to snprintf, and would then be cut to "ff" by the 3-byte
    // buffer.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    return hex;
}

// The body lines of an armored file decoded with OpenSSL; "" if the lines
// are not all 64 characters but the last, or do not decode.
std::string openssl_dearmor(const std::string& text, const std::string& label) {
    const std::string begin = "-----BEGIN OSTREL " + label + "-----\n";
    const std::string end = "-----END OSTREL " + label + "-----\n";
    // Searching with rfind from position 0 tests for a prefix without scanning the text. The two
    // markers cannot overlap, since each has its one line feed at its very end, so the subtraction
    // of both lengths below does not wrap around.
    if (text.rfind(begin, 0) != 0 || !text.ends_with(end)) return "";
    std::string body = text.substr(begin.size(), text.size() - begin.size() - end.size());
    std::string joined;
    std::istringstream lines(body);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    for (size_t i = 0; i < all.size(); i++) {
        // A line before the last must have exactly 64 characters; the last may be shorter but not
        // longer. Lines of 64, 64 and 8 pass, while 64, 60 and 8 return "" at the second line.
        if (all[i].size() != 64 && (i + 1 != all.size() || all[i].size() > 64)) return "";
        joined += all[i];
    }
    // Room for three bytes out of each group of four characters, padding included, which is what
    // EVP_DecodeBlock writes.
    std::string out(joined.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(joined.data()),
                                  static_cast<int>(joined.size()));
    // EVP_DecodeBlock reports a character outside the alphabet or a length that is not a multiple
    // of 4 as a negative number. The callers then compare "" with real contents and fail.
    if (n < 0) return "";
    size_t pad = 0;
    if (joined.ends_with("==")) {
        pad = 2;
    } else if (joined.ends_with("=")) {
        pad = 1;
    }
    // EVP_DecodeBlock counts the padding as decoded zero bytes, so they are cut off here. A secret
    // key file of 2578 bytes is 3440 characters ending in "==": the call returns 2580, and 2580 -
    // 2 gives the true length.
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// What one run of the command left behind. The defaults describe a run that could not be started
// or waited for: ostrel() returns them as they are, and the status of -1 then fails a test's check
// for a real exit status.
struct result {
    int status = -1;
    int signal = 0;  // the signal that ended the process, if one did
    std::string out, err;
    // The peak resident memory as wait4 reports it, which Linux gives in KiB.
    long max_rss_kb = 0;
};

// How ostrel() sets up the child. The defaults mean no input, no limit and output captured in a
// file, and the helpers below change one or two fields so that a test can write its options inside
// the call.
struct run_options {
    std::string in;             // standard input (otherwise /dev/null)
    size_t in_zeros = 0;        // or this many zero bytes through a pipe
    // A negative value leaves the child's limit alone, and fsize_signal then has no effect either,
    // since both are applied in the same branch of ostrel().
    long fsize_limit = -1;      // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    bool fsize_signal = false;  // or SIGXFSZ left at its default, as `ulimit -f` does
    // Output sent to a file named here is not read back, so result::out stays empty. The tests use
    // it for /dev/full, where a write fails with ENOSPC.
    const char* out_path = "";  // standard output to this file instead
};

run_options with_input(std::string in) {
    run_options o;
    o.in = std::move(in);
    return o;
}
// For input too long to keep in a file or a string: ostrel() feeds it from one small buffer.
run_options piped_zeros(size_t n) {
    run_options o;
    o.in_zeros = n;
    return o;
}
run_options stdout_to(const char* path) {
    run_options o;
    o.out_path = path;
    return o;
}

// Takes both values so that a table of cases can pass its columns straight through. A row that
// needs neither gives -1 and "", which are the defaults.
run_options limits(long fsize_limit, const char* out_path) {
    run_options o;
    o.fsize_limit = fsize_limit;
    o.out_path = out_path;
    return o;
}

// Gives each test its own scratch directory and a way to run the command in it. The captured
// streams are kept beside the directory, as dir + ".in", ".out" and ".err", not inside it, so the
// tests can count or list the entries of dir and see just what they and the command created.
class OstrelSigning : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the six X characters, so it needs a modifiable
        // string and not a literal. dir is set after it has succeeded.
        std::string tmpl = (fs::temp_directory_path() / "ostrel_sign_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // The overloads with an error_code do not throw when a file is absent, as the stream files
        // are in a test that ran no command.
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::remove(dir.string() + ".in", ec);
        fs::remove(dir.string() + ".out", ec);
        fs::remove(dir.string() + ".err", ec);
    }

    // Runs ostrel with args in dir.
    result ostrel(const std::vector<std::string>& args, const run_options& o = {}) const {
        // Runs one command to its end: the input is prepared, the child is forked and redirects
        // its streams, the parent feeds the pipe if there is one, then waits and collects the
        // output files. It blocks until the child has ended, so a test can look at the directory
        // straight after the call.
        const std::string in_path = dir.string() + ".in";
        const std::string out_path = *o.out_path ? o.out_path : dir.string() + ".out";
        const std::string err_path = dir.string() + ".err";
        // Written on every run, also with an empty string: the child then gets an empty file and
        // meets end of input at its first read, and nothing remains from the run before.
        write_file(in_path, o.in);
        int pipe_fds[2] = {-1, -1};
        if (o.in_zeros > 0 && pipe(pipe_fds) != 0) return {};
        std::vector<char*> argv;
        // The child changes into dir before execv, so a relative path here would be looked up from
        // the scratch directory.
        std::string exe = OSTREL_EXE;
        argv.push_back(exe.data());
        // execv takes pointers to modifiable characters, hence the copies. The pointers are taken
        // once the vector is complete and stay valid because it is not changed again. The null
        // pointer pushed last is how execv finds the end.
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            // The codes 126 and 127 mark a child that failed before the command ran, and differ
            // from the statuses 0 to 3 expected of the command. _exit is used so that the child
            // does not run the exit handlers or flush the buffered output it inherited from the
            // test process.
            if (chdir(dir.c_str()) != 0) _exit(126);
            int in = o.in_zeros > 0 ? pipe_fds[0] : open(in_path.c_str(), O_RDONLY);
            // Without this the child would itself hold a write end of the pipe, and would never
            // see the end of its own input.
            if (o.in_zeros > 0) close(pipe_fds[1]);
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            // Set in the child, so the test process keeps its own limit, and after the
            // redirection, so the limit also covers the output files.
            if (o.fsize_limit >= 0) {
                // An ignored signal stays ignored across execv. A write past the limit then fails
                // with EFBIG instead of raising a signal whose default action ends the process.
                // With fsize_signal the command starts with that default action and has to deal
                // with it itself.
                std::signal(SIGXFSZ, o.fsize_signal ? SIG_DFL : SIG_IGN);
                const rlimit lim{static_cast<rlim_t>(o.fsize_limit),
                                 static_cast<rlim_t>(o.fsize_limit)};
                setrlimit(RLIMIT_FSIZE, &lim);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        // From here on this is the parent. If fork failed, r still has the status -1.
        result r;
        if (pid < 0) return r;
        if (o.in_zeros > 0) {
            // A child that stops reading early must not end this process.
            std::signal(SIGPIPE, SIG_IGN);
            // With the parent's copy of the read end closed, the child holds the last one. Once
            // the child is gone a write fails with EPIPE and the loop stops, rather than filling
            // the pipe and waiting forever.
            close(pipe_fds[0]);
            const std::vector<char> zeros(1 << 16, 0);
            for (size_t left = o.in_zeros; left > 0;) {
                const size_t n = left < zeros.size() ? left : zeros.size();
                // A pipe may take fewer bytes than offered, so the count that was really written
                // is subtracted. If no write is cut short, 1000 zeros take one write and 24 MiB
                // take 384 writes of 65536.
                const ssize_t w = write(pipe_fds[1], zeros.data(), n);
                if (w <= 0) break;
                left -= static_cast<size_t>(w);
            }
            // This has to come before the wait. The child reads until end of input, which it sees
            // only when the write end is closed, so the other order would leave both processes
            // waiting for each other.
            close(pipe_fds[1]);
        }
        int ws = 0;
        rusage ru{};
        // wait4 gives the resource use of this one child. getrusage for children would give the
        // largest peak of all the children so far, and a small run after a big one could not be
        // measured.
        if (wait4(pid, &ws, 0, &ru) != pid) return r;
        // A child ended by a signal has no exit status, so status is -1 and signal holds the
        // number; after a normal exit signal is 0.
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        r.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
        r.max_rss_kb = ru.ru_maxrss;
        // Skipped for a file chosen by the test: /dev/full, when read, gives zero bytes without
        // end.
        if (!*o.out_path) r.out = read_file(out_path);
        r.err = read_file(err_path);
        return r;
    }

    // A fresh key pair in dir (name.key, name.pub); returns the key id.
    std::string keygen(const std::string& name, bool armor = false) const {
        std::vector<std::string> args = {"keygen", "-s", name + ".key"};
        // The option covers both files of the pair, as PubkeyRecreatesThePublicKeyInEitherForm
        // relies on when it decodes a.pub.
        if (armor) args.push_back("--armor");
        const result r = ostrel(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.size(), std::string("key id 0123456789abcdef\n").size()) << r.out;
        // "key id " is 7 characters, followed by the 16 hex digits and a line feed; the digits
        // alone are returned, ready to be put into an expected message.
        return r.out.substr(7, 16);
    }

    std::string file(const std::string& name) const { return read_file(dir / name); }
    // The names in dir, sorted.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        // A directory iterator gives entries in no particular order. Sorting lets two listings be
        // compared with ==, which is how the tests detect files left behind.
        std::sort(names.begin(), names.end());
        return names;
    }
    void put(const std::string& name, const std::string& data) const {
        write_file(dir / name, data);
    }
    // A copy of a file with one byte changed.
    void damage(const std::string& from, const std::string& to, size_t at,
                unsigned char x = 0x01) const {
        std::string d = file(from);
        // An ASSERT leaves this helper but not the calling test, so with an offset past the end
        // the damaged file is not written and the test goes on to fail there too.
        ASSERT_LT(at, d.size());
        // XOR with a nonzero x is certain to change the byte, whatever it was, where storing a
        // fixed value might hit the same one. It also lets a test foresee the result: version 2
        // with x = 0x01 becomes 3.
        d[at] = static_cast<char>(d[at] ^ x);
        put(to, d);
    }

    fs::path dir;
};

// Checks that help and version succeed, and that a malformed command line is refused with status
// 2, a message on standard error and nothing on standard output. The refused lines name files that
// do not exist, so a status of 2 rather than 3 shows that the arguments are judged before a file
// is opened.
TEST_F(OstrelSigning, HelpVersionAndRefusedCommandLines) {
    const result top = ostrel({"--help"});
    EXPECT_EQ(top.status, 0);
    for (const char* line : {"  keygen [-s SECRET] [-p PUBLIC] [--force] [--armor]\n",
                             "  pubkey -s SECRET [-p PUBLIC|-] [--force] [--armor]\n",
                             "  sign -s SECRET [-x SIGFILE|-] [--force] [--armor] [FILE|-]\n",
                             "  verify -p PUBLIC [-x SIGFILE|-] [--jobs N] FILE...\n",
                             "  convert [--to 1|2] [--force] [--armor] IN OUT\n"}) {
        EXPECT_NE(top.out.find(line), std::string::npos) << line;
    }
    for (const char* sub : {"keygen", "pubkey", "sign", "verify", "convert"}) {
        const result help = ostrel({sub, "--help"});
        EXPECT_EQ(help.status, 0) << sub;
        // A result of 0 from this search means that the help text starts with the string.
        EXPECT_EQ(help.out.rfind(std::string("Usage: ostrel ") + sub + " ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("Exit status: 0 "), std::string::npos) << sub;
        if (std::string(sub) == "verify") {
            // A raw signature is never presented as unique.
            EXPECT_NE(help.out.find("a raw signature is not unique"), std::string::npos);
        }
        const result version = ostrel({sub, "--version"});
        EXPECT_EQ(version.status, 0) << sub;
        EXPECT_EQ(version.out, "ostrel 0.1.0 (Ostrel-1024)\n") << sub;
    }

    // The table holds the start of each message, because more text may follow the first line.
    // Paths are compared as well as options: the rows with equal names check that an output cannot
    // replace the key or the message being read.
    const struct {
        std::vector<std::string> args;
        const char* err_starts;
    } refused[] = {
        {{"keygen", "--bogus"}, "ostrel keygen: unknown option '--bogus'\n"},
        {{"keygen", "extra"}, "ostrel keygen: unexpected argument 'extra'\n"},
        {{"keygen", "-s"}, "ostrel keygen: -s needs an argument\n"},
        {{"keygen", "-s", "-", "-p", "-"},
         "ostrel keygen: the secret and the public key need different files\n"},
        {{"keygen", "-s", "a", "-p", "a"},
         "ostrel keygen: the secret and the public key need different files\n"},
        {{"pubkey"}, "ostrel pubkey: no secret key given (-s SECRET)\n"},
        {{"pubkey", "-s", "k", "x"}, "ostrel pubkey: unexpected argument 'x'\n"},
        {{"pubkey", "-s", "k", "-p", "k", "--force"},
         "ostrel pubkey: the public key would replace the secret key\n"},
        {{"sign", "-s", "k", "--force", "-x", "f", "f"},
         "ostrel sign: the signature would replace 'f'\n"},
        {{"sign", "-s", "k", "-x", "k", "f"}, "ostrel sign: the signature would replace 'k'\n"},
        {{"sign", "f"}, "ostrel sign: no secret key given (-s SECRET)\n"},
        {{"sign", "-s", "k", "a", "b"}, "ostrel sign: unexpected argument 'b'\n"},
        {{"sign", "-s", "-"}, "ostrel sign: standard input cannot be read twice\n"},
        {{"sign", "-s", "k", "--jobs", "2", "f"}, "ostrel sign: unknown option '--jobs'\n"},
        {{"verify", "f"}, "ostrel verify: no public key given (-p PUBLIC)\n"},
        {{"verify", "-p", "k"}, "ostrel verify: no file given\n"},
        {{"verify", "-p", "k", "-x", "s", "a", "b"},
         "ostrel verify: -x SIGFILE is for a single FILE\n"},
        {{"verify", "-p", "k", "-"},
         "ostrel verify: FILE '-' needs its signature file (-x SIGFILE)\n"},
        {{"verify", "-p", "-", "-x", "s", "-"},
         "ostrel verify: standard input cannot be read twice\n"},
        {{"verify", "-p", "k", "-x", "-", "-"},
         "ostrel verify: standard input cannot be read twice\n"},
        {{"verify", "-p", "k", "--jobs", "0", "f"},
         "ostrel verify: --jobs takes a number from 1 to 1024, not '0'\n"},
        {{"verify", "-p", "k", "-j", "2x", "f"},
         "ostrel verify: --jobs takes a number from 1 to 1024, not '2x'\n"},
        {{"verify", "-p", "k", "-j", "1025", "f"},
         "ostrel verify: --jobs takes a number from 1 to 1024, not '1025'\n"},
        {{"verify", "-p", "k", "-j", "-3", "f"},
         "ostrel verify: --jobs takes a number from 1 to 1024, not '-3'\n"},
    };
    for (const auto& c : refused) {
        const result r = ostrel(c.args);
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind(c.err_starts, 0), 0u) << shown << ": " << r.err;
    }
    // The captured streams lie outside dir, so an empty directory means that the command itself
    // wrote nothing.
    EXPECT_TRUE(fs::is_empty(dir)) << "a refused command line wrote a file";
}

// The layout of both key files, the key id, the file modes and the default
// names.
TEST_F(OstrelSigning, KeygenWritesVersionedKeyFilesWithTheKeyId) {
    // Without options the pair goes to ostrel.key and ostrel.pub in the current directory, which
    // ostrel() makes the scratch directory.
    const result r = ostrel({"keygen"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string sk = file("ostrel.key"), pk = file("ostrel.pub");
    ASSERT_EQ(sk.size(), SK_FILE);
    ASSERT_EQ(pk.size(), PK_FILE);
    // Nine bytes are compared: the 8 letters of the magic and the version byte.
    EXPECT_EQ(sk.substr(0, 9), std::string("OSTRELSK\x02"));
    EXPECT_EQ(pk.substr(0, 9), std::string("OSTRELPK\x02"));
    // The id is computed independently from the public key's payload, then expected in three
    // places: the printed line, the header of the secret key file and the header of the public key
    // file.
    const std::string id = shake_key_id(pk.substr(HEADER));
    EXPECT_EQ(r.out, "key id " + id + "\n");
    EXPECT_EQ(hex_of(sk.substr(9, 8)), id);
    EXPECT_EQ(hex_of(pk.substr(9, 8)), id);
    // The first payload byte is a header byte of the library's own encoding, different for secret
    // and public keys. DamagedKeyFilesAreNamed shows that a secret key with this byte changed is
    // refused.
    EXPECT_EQ(static_cast<unsigned char>(sk[HEADER]), 0x5a);
    EXPECT_EQ(static_cast<unsigned char>(pk[HEADER]), 0x0a);
    // The two halves belong together.
    std::string derived(OSTREL_COMPACT_PUBLICKEYBYTES, '\0');
    ASSERT_EQ(ostrel_compact_pubkey(reinterpret_cast<unsigned char*>(derived.data()),
                                    reinterpret_cast<const unsigned char*>(sk.data() + HEADER)),
              0);
    // Comparing inside EXPECT_TRUE reports a mismatch as plain false. EXPECT_EQ would print two
    // long binary strings, and where secret keys are compared it would print those.
    EXPECT_TRUE(derived == pk.substr(HEADER));

    // The mask drops the bits outside the ordinary permissions. Equality, rather than a test for
    // the owner bits, means that any access for group or others fails the check.
    EXPECT_EQ(fs::status(dir / "ostrel.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Default public-key names, and a second key pair differs from the first.
    const struct {
        std::vector<std::string> args;
        const char *secret, *pub;
    } names[] = {
        {{"keygen", "-s", "alice.key"}, "alice.key", "alice.pub"},
        {{"keygen", "-s", "bob"}, "bob", "bob.pub"},
        {{"keygen", "--secret", "c.key", "--public", "c.public"}, "c.key", "c.public"},
    };
    // The rows show how the public name is derived when -p is not given: a final ".key" becomes
    // ".pub", and another name has ".pub" added, so alice.key gives alice.pub and bob gives
    // bob.pub.
    for (const auto& n : names) {
        const result k = ostrel(n.args);
        EXPECT_EQ(k.status, 0) << n.secret << ": " << k.err;
        EXPECT_EQ(file(n.secret).size(), SK_FILE) << n.secret;
        EXPECT_EQ(file(n.pub).size(), PK_FILE) << n.pub;
        // Compares the printed key ids, so a generator that repeated the first key would be caught
        // here.
        EXPECT_NE(k.out, r.out);
    }

    // To standard output: no key id line there, just the key.
    const result to_stdout = ostrel({"keygen", "-s", "d.key", "-p", "-"});
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    // The exact length shows that standard output carries the public key file alone; a key id line
    // would make it longer.
    ASSERT_EQ(to_stdout.out.size(), PK_FILE);
    EXPECT_EQ(to_stdout.out.substr(9, 8), file("d.key").substr(9, 8));
}

// An overwrite needs --force, and a refusal must leave the old files as they were and create
// neither half of a new pair. The rows cover an existing secret key, an existing public key named
// with -p, and one whose name was derived from -s.
TEST_F(OstrelSigning, KeygenRefusesToOverwriteUnlessForced) {
    keygen("k");
    const std::string sk = file("k.key"), pk = file("k.pub");
    // Either file existing is enough to refuse, and nothing is touched.
    put("only.pub", "mine");
    const struct {
        std::vector<std::string> args;
        const char* existing;
    } cases[] = {
        {{"keygen", "-s", "k.key"}, "k.key"},
        {{"keygen", "-s", "new.key", "-p", "k.pub"}, "k.pub"},
        {{"keygen", "-s", "only.key"}, "only.pub"},
    };
    for (const auto& c : cases) {
        const result r = ostrel(c.args);
        EXPECT_EQ(r.status, 3) << c.existing;
        EXPECT_EQ(r.err, std::string("ostrel keygen: cannot create ") + c.existing + ": " +
                             err_text(EEXIST) + " (--force overwrites it)\n");
    }
    EXPECT_TRUE(file("k.key") == sk);
    EXPECT_TRUE(file("k.pub") == pk);
    EXPECT_EQ(file("only.pub"), "mine");
    // In this row the secret key's name is free and just the public one clashes, so a command that
    // creates the secret file first has to remove it again.
    EXPECT_FALSE(fs::exists(dir / "new.key")) << "the refused run left a secret key behind";
    EXPECT_FALSE(fs::exists(dir / "only.key"));

    // --force replaces both; the secret key is 0600 even where the old file
    // was readable by all.
    fs::permissions(dir / "k.key",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    const result forced = ostrel({"keygen", "-s", "k.key", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_FALSE(file("k.key") == sk);
    EXPECT_FALSE(file("k.pub") == pk);
    // Equal ids in the two headers show that both files come from the same run and not one from
    // before and one from after.
    EXPECT_EQ(file("k.pub").substr(9, 8), file("k.key").substr(9, 8));
    EXPECT_EQ(fs::status(dir / "k.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) entries++;
    // The three are k.key, k.pub and only.pub.
    EXPECT_EQ(entries, 3u) << "a temporary file was left behind";
}

// Every way the output can fail leaves no partial key behind.
TEST_F(OstrelSigning, KeygenCannotWrite) {
    // A regular file used as a directory in one of the paths, which makes the creation fail with
    // ENOTDIR.
    put("plain", "x");
    // The limits are chosen around the file sizes. A binary secret key has 2578 bytes and does not
    // fit in 2000. It would fit in 3000, but its armor has 3440 base64 characters before line
    // feeds and markers, so that row fails because of the armored size.
    const struct {
        std::vector<std::string> args;
        long fsize_limit;
        const char* out_path;
        std::string err;
    } cases[] = {
        {{"keygen", "-s", "nodir/a.key"},
         -1,
         "",
         "ostrel keygen: cannot create nodir/a.key: " + err_text(ENOENT) + "\n"},
        {{"keygen", "-s", "plain/a.key"},
         -1,
         "",
         "ostrel keygen: cannot create plain/a.key: " + err_text(ENOTDIR) + "\n"},
        {{"keygen", "-s", "a.key", "-p", "nodir/a.pub"},
         -1,
         "",
         "ostrel keygen: cannot create nodir/a.pub: " + err_text(ENOENT) + "\n"},
        // Room for the public key but not the secret key.
        {{"keygen", "-s", "a.key"},
         2000,
         "",
         "ostrel keygen: cannot write a.key: " + err_text(EFBIG) + "\n"},
        {{"keygen", "-s", "a.key", "--force"},
         2000,
         "",
         "ostrel keygen: cannot write a.key: " + err_text(EFBIG) + "\n"},
        {{"keygen", "-s", "a.key", "--armor"},
         3000,
         "",
         "ostrel keygen: cannot write a.key: " + err_text(EFBIG) + "\n"},
        {{"keygen", "-s", "a.key", "-p", "-"},
         -1,
         "/dev/full",
         "ostrel keygen: cannot write standard output: " + err_text(ENOSPC) + "\n"},
    };
    for (const auto& c : cases) {
        const result r = ostrel(c.args, limits(c.fsize_limit, c.out_path));
        EXPECT_EQ(r.status, 3) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) entries++;
    // The one entry is "plain". In the rows where the public key fails, the secret key must
    // therefore have been removed as well.
    EXPECT_EQ(entries, 1u) << "a failed keygen left a file behind";
}

// The public key can be rebuilt from the secret key file alone, byte for byte as keygen wrote it.
// Without -p it goes to standard output, and with -p the overwrite rule of keygen applies.
TEST_F(OstrelSigning, PubkeyRecreatesThePublicKeyInEitherForm) {
    keygen("k");
    const result bin = ostrel({"pubkey", "-s", "k.key"});
    EXPECT_EQ(bin.status, 0) << bin.err;
    EXPECT_TRUE(bin.out == file("k.pub"));
    const result from_stdin =
        ostrel({"pubkey", "-s", "-", "-p", "copy.pub"}, with_input(file("k.key")));
    EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
    EXPECT_EQ(from_stdin.out, "");
    EXPECT_TRUE(file("copy.pub") == file("k.pub"));
    const result again = ostrel({"pubkey", "-s", "k.key", "-p", "copy.pub"});
    EXPECT_EQ(again.status, 3);
    EXPECT_EQ(again.err, "ostrel pubkey: cannot create copy.pub: " + err_text(EEXIST) +
                             " (--force overwrites it)\n");

    // The armored form is the binary file in base64, read back by OpenSSL;
    // and an armored secret key gives the same public key.
    const result armored = ostrel({"pubkey", "-s", "k.key", "--armor"});
    EXPECT_EQ(armored.status, 0) << armored.err;
    // openssl_dearmor returns "" for a wrong label, wrong line lengths or bad base64, so this one
    // comparison checks the layout as well as the contents.
    EXPECT_TRUE(openssl_dearmor(armored.out, "PUBLIC KEY") == file("k.pub"));
    keygen("a", true);
    EXPECT_TRUE(openssl_dearmor(file("a.key"), "SECRET KEY").size() == SK_FILE);
    const result from_armored = ostrel({"pubkey", "-s", "a.key"});
    EXPECT_EQ(from_armored.status, 0) << from_armored.err;
    // The key that is read is armored, yet the output is binary: the form of the output depends on
    // --armor and not on the form of the input.
    EXPECT_TRUE(from_armored.out == openssl_dearmor(file("a.pub"), "PUBLIC KEY"));

    const result full = ostrel({"pubkey", "-s", "k.key"}, stdout_to("/dev/full"));
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err, "ostrel pubkey: cannot write standard output: " + err_text(ENOSPC) + "\n");
}

// Signing and verifying through every combination of forms and sources.
TEST_F(OstrelSigning, SignThenVerify) {
    // The first key's id goes into the expected messages. The second pair is armored and its id is
    // not kept, so its row in the table leaves the expected output blank.
    const std::string id = keygen("k");
    keygen("ka", true);
    std::string message = "a message\n";
    // 7 has no common factor with 256, so 256 steps in a row give 256 different bytes. The message
    // of 5010 bytes thus holds every byte value, zero and line feed included, and a command that
    // treated it as text would fail.
    for (int i = 0; i < 5000; i++) message += static_cast<char>(i * 7);
    put("m", message);
    put("empty", "");
    const std::string good_m = "m: good signature by key " + id + "\n";

    // Each row signs and then verifies. An input that starts with "@" stands for the contents of
    // the named file, an empty verify list sends the signature to the library's own check instead,
    // and an empty verify_out is not compared. The signature names differ from row to row, because
    // signing refuses to overwrite and all the rows share one directory.
    const struct {
        const char* what;
        std::vector<std::string> sign;
        std::string sign_in;
        std::vector<std::string> verify;
        std::string verify_in, verify_out;
    } cases[] = {
        {"default names",
         {"sign", "-s", "k.key", "m"},
         "",
         {"verify", "-p", "k.pub", "m"},
         "",
         good_m},
        {"armored signature",
         {"sign", "-s", "k.key", "--armor", "-x", "m.asc", "m"},
         "",
         {"verify", "-p", "k.pub", "-x", "m.asc", "m"},
         "",
         good_m},
        {"armored keys",
         {"sign", "-s", "ka.key", "-x", "a.sig", "m"},
         "",
         {"verify", "-p", "ka.pub", "-x", "a.sig", "m"},
         "",
         ""},
        {"message from standard input",
         {"sign", "-s", "k.key", "-x", "in.sig"},
         message,
         {"verify", "-p", "k.pub", "-x", "in.sig", "m"},
         "",
         good_m},
        {"signature to standard output", {"sign", "-s", "k.key", "-x", "-", "m"}, "", {}, "", ""},
        {"secret key from standard input",
         {"sign", "-s", "-", "-x", "s.sig", "m"},
         "@k.key",
         {"verify", "-p", "k.pub", "-x", "-", "m"},
         "@s.sig",
         good_m},
        {"public key from standard input",
         {"sign", "-s", "k.key", "-x", "p.sig", "m"},
         "",
         {"verify", "-p", "-", "-x", "p.sig", "m"},
         "@k.pub",
         good_m},
        {"verified from standard input",
         {"sign", "-s", "k.key", "-x", "v.sig", "m"},
         "",
         {"verify", "-p", "k.pub", "-x", "v.sig", "-"},
         "@m",
         "standard input: good signature by key " + id + "\n"},
        {"empty file",
         {"sign", "-s", "k.key", "empty"},
         "",
         {"verify", "-p", "k.pub", "empty"},
         "",
         "empty: good signature by key " + id + "\n"},
    };
    for (const auto& c : cases) {
        const auto input = [&](const std::string& in) {
            return in.starts_with("@") ? file(in.substr(1)) : in;
        };
        // The input is resolved just before each run and not when the table is built: "@s.sig"
        // names a file that this row's signing has yet to create.
        const result s = ostrel(c.sign, with_input(input(c.sign_in)));
        ASSERT_EQ(s.status, 0) << c.what << ": " << s.err;
        EXPECT_EQ(s.err, "") << c.what;
        if (c.verify.empty()) {
            // The signature itself, checked by the library.
            ASSERT_EQ(s.out.size(), SIG_FILE) << c.what;
            // The header holds the signature magic, version 2 and the key id copied from the
            // public key file. The payload after it is checked against the library directly, so
            // that an error shared by sign and verify cannot hide.
            EXPECT_EQ(s.out.substr(0, 17), "OSTRELSG\x02" + file("k.pub").substr(9, 8));
            EXPECT_EQ(ostrel_compact_verify(
                          reinterpret_cast<const unsigned char*>(s.out.data() + HEADER),
                          OSTREL_COMPACT_BYTES,
                          reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                          reinterpret_cast<const unsigned char*>(file("k.pub").data() + HEADER)),
                      0)
                << c.what;
            continue;
        }
        EXPECT_EQ(s.out, "") << c.what;
        const result v = ostrel(c.verify, with_input(input(c.verify_in)));
        EXPECT_EQ(v.status, 0) << c.what << ": " << v.err;
        EXPECT_EQ(v.err, "") << c.what;
        if (!c.verify_out.empty()) {
            EXPECT_EQ(v.out, c.verify_out) << c.what;
        }
    }
    EXPECT_EQ(file("m.sig").size(), SIG_FILE);
    EXPECT_TRUE(openssl_dearmor(file("m.asc"), "SIGNATURE").size() == SIG_FILE);
    // The armored keys give a binary signature unless asked otherwise.
    EXPECT_EQ(file("a.sig").rfind("OSTRELSG\x02", 0), 0u);

    // An existing signature is kept unless --force.
    const std::string before = file("m.sig");
    const result again = ostrel({"sign", "-s", "k.key", "m"});
    EXPECT_EQ(again.status, 3);
    EXPECT_EQ(again.err, "ostrel sign: cannot create m.sig: " + err_text(EEXIST) +
                             " (--force overwrites it)\n");
    EXPECT_TRUE(file("m.sig") == before);
    const result forced = ostrel({"sign", "-s", "k.key", "--force", "m"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_FALSE(file("m.sig") == before) << "a new salt gives a new signature";
    // Verifying without -x looks for m.sig, so this checks that the file --force replaced is
    // complete and valid.
    EXPECT_EQ(ostrel({"verify", "-p", "k.pub", "m"}).status, 0);
}

// What verify says about everything that can be wrong with one file, its
// signature or the key.
TEST_F(OstrelSigning, VerifyNamesWhatIsWrong) {
    // Both ids are needed for the row with the wrong key, whose message names the signer's key and
    // the key that was given.
    const std::string id = keygen("k");
    const std::string other = keygen("other");
    put("m", "the message");
    ASSERT_EQ(ostrel({"sign", "-s", "k.key", "m"}).status, 0);
    ASSERT_EQ(ostrel({"sign", "-s", "k.key", "--armor", "-x", "m.asc", "m"}).status, 0);
    // The same length and one bit changed, so nothing but the signature check can tell the two
    // apart.
    put("changed", "the messagE");
    put("changed.sig", file("m.sig"));
    put("copy", "the message");
    put("copy.sig", file("m.sig"));
    damage("m.sig", "salt.sig", HEADER + 3);  // a salt byte
    // A bit of the encoded s1: another value, or no valid encoding.
    damage("m.sig", "s1.sig", HEADER + 1 + 40 + 100, 0x10);
    damage("m.sig", "magic.sig", 0);
    // Byte 8 is the version, and 2 XOR 1 is 3, the number the expected message names.
    damage("m.sig", "version.sig", 8, 0x01);
    // Byte 12 lies within the key id, at bytes 9 to 16, so the signature now names an unknown
    // signer although its payload is intact.
    damage("m.sig", "id.sig", 12);
    put("short.sig", file("m.sig").substr(0, SIG_FILE - 1));
    put("long.sig", file("m.sig") + "x");
    put("key.sig", file("k.key"));
    put("empty.sig", "");
    // The BEGIN line takes 33 characters with its line feed, so offset 40 falls on the second
    // line, the line named in the expected message.
    std::string asc = file("m.asc");
    asc[40] = '*';
    put("bad64.asc", asc);
    std::string label = file("m.asc");
    // find stops at the BEGIN line, so the END line keeps its SIGNATURE label and the two markers
    // disagree.
    label.replace(label.find("SIGNATURE"), 9, "PUBLIC KEY");
    put("label.asc", label);
    // Ten characters less leaves an END line that stops after "SIGNA". The 1377 bytes make 1836
    // base64 characters on 29 lines, so with the BEGIN line first the damaged line is number 31.
    put("endline.asc", file("m.asc").substr(0, file("m.asc").size() - 10));
    // 500 characters are the BEGIN line, seven full lines and part of an eighth, so the text stops
    // before an END line.
    put("noend.asc", file("m.asc").substr(0, 500));
    put("trailer.asc", file("m.asc") + "more\n");
    fs::create_directory(dir / "adir");

    const std::string ok = "ostrel verify: ";
    // Status 1 means that the contents were read and found wrong, status 3 that a file could not
    // be opened or read. An empty err asks for some reason on a single line, for cases whose exact
    // wording is not fixed here. The /dev/zero row checks that reading stops at a maximum length,
    // since that input has no end.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-p", "k.pub", "changed"},
         1,
         "changed: BAD signature: the file and changed.sig do not match"},
        {{"-p", "k.pub", "-x", "salt.sig", "m"},
         1,
         "m: BAD signature: the file and salt.sig do not match"},
        {{"-p", "k.pub", "-x", "s1.sig", "m"},
         1,
         "m: BAD signature: the file and s1.sig do not match"},
        {{"-p", "other.pub", "m"},
         1,
         "m: signed by key " + id + ", not by the key in other.pub (" + other + ")"},
        {{"-p", "k.pub", "-x", "id.sig", "m"}, 1, ""},  // a signer no key has
        {{"-p", "k.pub", "-x", "magic.sig", "m"},
         1,
         "magic.sig: not an ostrel signature file (bad magic)"},
        {{"-p", "k.pub", "-x", "version.sig", "m"},
         1,
         "version.sig: format version 3 is not supported (this ostrel reads versions 1 and 2)"},
        {{"-p", "k.pub", "-x", "short.sig", "m"},
         1,
         "short.sig: wrong length: 1376 bytes, a version-2 signature file has 1377"},
        {{"-p", "k.pub", "-x", "long.sig", "m"},
         1,
         "long.sig: wrong length: 1378 bytes, a version-2 signature file has 1377"},
        {{"-p", "k.pub", "-x", "key.sig", "m"},
         1,
         "key.sig: is a secret key file, not a signature file"},
        {{"-p", "k.pub", "-x", "empty.sig", "m"},
         1,
         "empty.sig: empty file, not an ostrel signature file"},
        {{"-p", "k.pub", "-x", "bad64.asc", "m"},
         1,
         "bad64.asc: damaged armor: not base64 on line 2"},
        {{"-p", "k.pub", "-x", "label.asc", "m"}, 1, ""},
        {{"-p", "k.pub", "-x", "endline.asc", "m"},
         1,
         "endline.asc: damaged armor: line 31 is not '-----END OSTREL SIGNATURE-----'"},
        {{"-p", "k.pub", "-x", "noend.asc", "m"},
         1,
         "noend.asc: damaged armor: no line '-----END OSTREL SIGNATURE-----'"},
        {{"-p", "k.pub", "-x", "trailer.asc", "m"},
         1,
         "trailer.asc: damaged armor: text after the END line"},
        {{"-p", "k.pub", "missing"}, 3, "cannot open missing.sig: " + err_text(ENOENT)},
        {{"-p", "k.pub", "-x", "m.sig", "missing"}, 3, "cannot open missing: " + err_text(ENOENT)},
        {{"-p", "k.pub", "-x", "m.sig", "adir"}, 3, "cannot read adir: " + err_text(EISDIR)},
        {{"-p", "k.pub", "-x", "/dev/zero", "m"},
         1,
         "/dev/zero: too long for a signature file (more than 65536 bytes)"},
        // The key files themselves.
        {{"-p", "k.key", "m"}, 1, "k.key: is a secret key file, not a public key file"},
        {{"-p", "m.sig", "m"}, 1, "m.sig: is a signature file, not a public key file"},
        {{"-p", "nokey.pub", "m"}, 3, "cannot open nokey.pub: " + err_text(ENOENT)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"verify"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const result r = ostrel(args);
        // The last two arguments are enough to tell the rows apart in a failure message.
        const std::string shown = args[args.size() - 2] + " " + args.back();
        EXPECT_EQ(r.status, c.status) << shown << ": " << r.err;
        EXPECT_EQ(r.out, "") << shown;
        if (c.err.empty()) {
            EXPECT_EQ(r.err.rfind(ok, 0), 0u) << shown << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        } else {
            EXPECT_EQ(r.err, ok + c.err + "\n") << shown;
        }
    }
    // The unchanged copy still verifies: the failures above are the
    // damage, not the files.
    const result fine = ostrel({"verify", "-p", "k.pub", "copy", "m"});
    EXPECT_EQ(fine.status, 0) << fine.err;
    // The results come in the order of the command line, copy before m, and each file finds its
    // signature by adding ".sig" to its name.
    EXPECT_EQ(fine.out,
              "copy: good signature by key " + id + "\nm: good signature by key " + id + "\n");
}

// An armored file has exactly one form: every other text of the same bytes
// is refused, with its reason, for a signature and a secret key alike.
TEST_F(OstrelSigning, ArmoredFilesHaveExactlyOneForm) {
    keygen("k", true);
    put("m", "the message");
    ASSERT_EQ(ostrel({"sign", "-s", "k.key", "--armor", "-x", "m.asc", "m"}).status, 0);
    // The position of a character in this string is its 6-bit value, which is what the change of
    // the pad bits below works with.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Splits without keeping the line feeds; join puts the chosen line end after every line.
    // Joining with "\n" gives back a text that ended in a line feed, so a variant differs from the
    // original by its own edit and nothing else.
    const auto lines_of = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    };
    const auto join = [](const std::vector<std::string>& lines, const std::string& eol) {
        std::string t;
        for (const std::string& l : lines) t += l + eol;
        return t;
    };
    // The base64 body rewrapped at width w.
    const auto rewrap = [&](const std::string& text, size_t w) {
        const std::vector<std::string> l = lines_of(text);
        std::string body;
        // Skips the BEGIN line at the front and the END line at the back. The bound is written i +
        // 1 < size because size - 1 would wrap around for an empty list.
        for (size_t i = 1; i + 1 < l.size(); i++) body += l[i];
        std::string t = l.front() + "\n";
        for (size_t i = 0; i < body.size(); i += w) t += body.substr(i, w) + "\n";
        return t + l.back() + "\n";
    };
    for (const char* original : {"m.asc", "k.key"}) {
        const std::string text = file(original);
        const std::vector<std::string> lines = lines_of(text);
        // The edits below change entries up to lines[4], so at least five lines must exist.
        ASSERT_GT(lines.size(), 4u);
        const size_t last = lines.size() - 2;  // the last base64 line
        const std::string& tail = lines[last];
        // The signature file's length is 0 modulo 3, the secret key's 1:
        // it ends in "==", and the character before carries four unused
        // bits.
        const size_t pad = tail.size() - tail.find_last_not_of('=') - 1;
        // The signature ends without padding and the secret key with "==". The padding edits below
        // depend on this: they assume either none or exactly two '=' characters.
        ASSERT_EQ(pad, file(original).size() % 3 == 0 ? 0u : 2u) << original;
        // Each starts as a full copy of the lines and receives a single edit, so that the reason
        // the command gives can come from that edit alone.
        std::vector<std::string> no_pad = lines, pad_bits = lines, blank_inside = lines,
                                 space = lines, inner_pad = lines;
        if (pad > 0) {
            no_pad[last].pop_back();
            const size_t before_pad = tail.size() - pad - 1;
            const size_t v = alphabet.find(tail[before_pad]);
            // Before "==" a character carries 2 bits of data above 4 unused bits that must be
            // zero. The data bits are kept and the lowest unused bit is set: 'g' is 32 and becomes
            // 33, which is 'h'. A lenient decoder would read the same byte from both.
            pad_bits[last][before_pad] = alphabet[(v & ~size_t{15}) | 1];
        }
        blank_inside.insert(blank_inside.begin() + 3, "");
        space[2] += " ";
        inner_pad[2][10] = '=';
        std::vector<std::string> one_crlf = lines;
        one_crlf[4] += "\r";
        const std::string n = std::to_string(lines.size() - 1);
        struct variant {
            const char* what;
            std::string text;
            std::string err;
        };
        std::vector<variant> cases = {
            {"CR LF", join(lines, "\r\n"),
             "line 1 ends in CR LF (the armor has LF line ends only)"},
            {"one CR LF", join(one_crlf, "\n"),
             "line 5 ends in CR LF (the armor has LF line ends only)"},
            {"lines of 76", rewrap(text, 76), "line 2 has 76 characters, more than 64"},
            {"lines of 60", rewrap(text, 60),
             "line 2 has 60 characters, every line but the last 64"},
            {"an empty line", join(blank_inside, "\n"), "line 4 is empty"},
            {"a space", join(space, "\n"), "not base64 on line 3"},
            {"'=' inside", join(inner_pad, "\n"), "not base64 on line 3"},
            {"trailing garbage", text + "x", "text after the END line"},
            {"a blank line after END", text + "\n", "text after the END line"},
            {"no final line feed", text.substr(0, text.size() - 1),
             "no line feed after the END line"},
        };
        if (pad > 0) {
            cases.push_back({"missing padding", join(no_pad, "\n"),
                             "the base64 text is not padded with '=' to a multiple of 4 "
                             "characters"});
            cases.push_back(
                {"nonzero pad bits", join(pad_bits, "\n"), "nonzero bits in the padding"});
        }
        // If rewrapping at the proper width did not return the original, the cases with 76 and 60
        // characters could be refused for some other reason than their width.
        ASSERT_EQ(rewrap(text, 64), text);  // the rewrapping itself is faithful
        for (const auto& c : cases) {
            put("variant", c.text);
            const bool is_sig = std::string(original) == "m.asc";
            // A signature is tried as the signature of m, a secret key as the input of pubkey.
            // Both go through the same armor errors, with the command's name as the only
            // difference in the message.
            const result r = is_sig ? ostrel({"verify", "-p", "k.pub", "-x", "variant", "m"})
                                    : ostrel({"pubkey", "-s", "variant"});
            EXPECT_EQ(r.status, 1) << original << ", " << c.what;
            EXPECT_EQ(r.out, "") << original << ", " << c.what;
            EXPECT_EQ(r.err, std::string("ostrel ") + (is_sig ? "verify" : "pubkey") +
                                 ": variant: damaged armor: " + c.err + "\n")
                << original << ", " << c.what;
        }
        put("variant", text);
        EXPECT_EQ(ostrel({"pubkey", "-s", "k.key"}).status, 0);
        // The unchanged text is accepted as a signature. In the round for the secret key the same
        // call must give 1, since a secret key file is no signature.
        EXPECT_EQ(ostrel({"verify", "-p", "k.pub", "-x", "variant", "m"}).status,
                  std::string(original) == "m.asc" ? 0 : 1);
    }
}

// The 8 bytes of a key id shown in hex.
std::string id_bytes(const std::string& hex) {
    std::string b;
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Two digits at a time become one byte, "0a" giving the byte 10. The input must have an
        // even number of digits, as the 16 digits of a key id do.
        b += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return b;
}

std::string as_string(const unsigned char* p, size_t n) {
    // The explicit length is needed because keys and signatures may contain zero bytes, at which
    // the constructor without one would stop.
    return std::string(reinterpret_cast<const char*>(p), n);
}

// A version-1 file as ostrel 0.1.0 wrote it: magic, 1, the version-1 key id
// (over the raw public key), the raw bytes.
std::string version_1_file(const char* magic, const std::string& raw_pk,
                           const std::string& payload) {
    // The id comes from the raw public key whatever the payload is: for a secret key or a
    // signature the caller passes the matching public key separately. This also lets a test write
    // a header that is consistent with a changed key.
    return std::string(magic) + '\x01' + id_bytes(raw_key_id(raw_pk)) + payload;
}

// A raw key pair and a raw signature of message from the library.
struct raw_material {
    // Raw bytes without a file header. compact_pk is the same key as pk in the other encoding,
    // kept because the version-2 id is computed over it.
    std::string pk, sk, sig, compact_pk;
};
raw_material make_raw(const std::string& message) {
    raw_material r;
    // The buffers have the library's fixed sizes, and the signature must fill its buffer
    // completely, which the check of siglen confirms.
    unsigned char pk[CRYPTO_PUBLICKEYBYTES], sk[CRYPTO_SECRETKEYBYTES], sig[CRYPTO_BYTES],
        cpk[OSTREL_COMPACT_PUBLICKEYBYTES];
    size_t siglen = 0;
    EXPECT_EQ(crypto_sign_keypair(pk, sk), 0);
    EXPECT_EQ(
        crypto_sign_signature(sig, &siglen, reinterpret_cast<const unsigned char*>(message.data()),
                              message.size(), sk),
        0);
    EXPECT_EQ(siglen, size_t{CRYPTO_BYTES});
    EXPECT_EQ(ostrel_pk_to_compact(cpk, pk), 0);
    r.pk = as_string(pk, sizeof pk);
    r.sk = as_string(sk, sizeof sk);
    r.sig = as_string(sig, sizeof sig);
    r.compact_pk = as_string(cpk, sizeof cpk);
    return r;
}

// Version-1 files are read by every command, shown with the key id of
// version 2 (the same for both versions of a key), converted both ways
// byte for byte, and signed into version-2 signatures.
TEST_F(OstrelSigning, VersionOneFilesAreReadShownAndConverted) {
    put("m", "an old message");
    // The library signs the same text that was put into m, without a line feed, so that m.sig is a
    // valid signature of that file.
    const raw_material raw = make_raw("an old message");
    put("old.key", version_1_file("OSTRELSK", raw.pk, raw.sk));
    put("old.pub", version_1_file("OSTRELPK", raw.pk, raw.pk));
    put("m.sig", version_1_file("OSTRELSG", raw.pk, raw.sig));
    ASSERT_EQ(file("old.key").size(), RAW_SK_FILE);
    ASSERT_EQ(file("old.pub").size(), RAW_PK_FILE);
    const std::string id = shake_key_id(raw.compact_pk);
    // If the two ids were equal, the checks below could not tell which one a command had shown.
    ASSERT_NE(id, raw_key_id(raw.pk));

    const result v = ostrel({"verify", "-p", "old.pub", "m"});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, "m: good signature by key " + id + "\n");

    // Both conversions, both ways: the same key, the same id, the same bytes.
    const struct {
        const char *from, *to, *back;
        size_t size;
    } conversions[] = {{"old.key", "new.key", "again.key", SK_FILE},
                       {"old.pub", "new.pub", "again.pub", PK_FILE}};
    for (const auto& c : conversions) {
        // Without --to the target is version 2. The second conversion goes back to version 1 from
        // the converted file, and being equal to the original shows that nothing was lost on the
        // way.
        const result to2 = ostrel({"convert", c.from, c.to});
        ASSERT_EQ(to2.status, 0) << to2.err;
        EXPECT_EQ(to2.out, "");
        EXPECT_EQ(file(c.to).size(), c.size);
        EXPECT_EQ(file(c.to)[8], '\x02');
        EXPECT_EQ(hex_of(file(c.to).substr(9, 8)), id);
        const result to1 = ostrel({"convert", "--to", "1", c.to, c.back});
        ASSERT_EQ(to1.status, 0) << to1.err;
        EXPECT_TRUE(file(c.back) == file(c.from)) << c.back;
    }
    // The command's conversion and the library's own must agree on the bytes, beyond merely
    // undoing each other.
    EXPECT_EQ(file("new.pub").substr(HEADER), raw.compact_pk);
    EXPECT_EQ(fs::status(dir / "new.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const result pub = ostrel({"pubkey", "-s", "old.key"});
    EXPECT_EQ(pub.status, 0) << pub.err;
    EXPECT_TRUE(pub.out == file("new.pub"));
    // An armored version-1 file, and standard input and output.
    EXPECT_EQ(ostrel({"convert", "--to", "1", "--armor", "new.pub", "old.asc"}).status, 0);
    // The input here is armored and version 1, the output binary and version 2: the command
    // recognizes the form and the version from the contents, as standard input has no name to go
    // by.
    const result piped = ostrel({"convert", "-", "-"}, with_input(file("old.asc")));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == file("new.pub"));

    // The old signature against the new public key; a new signature from
    // the old secret key against either.
    EXPECT_EQ(ostrel({"verify", "-p", "new.pub", "m"}).out,
              "m: good signature by key " + id + "\n");
    ASSERT_EQ(ostrel({"sign", "-s", "old.key", "-x", "new.sig", "m"}).status, 0);
    EXPECT_EQ(file("new.sig").size(), SIG_FILE);
    for (const char* p : {"old.pub", "new.pub"}) {
        const result r = ostrel({"verify", "-p", p, "-x", "new.sig", "m"});
        EXPECT_EQ(r.status, 0) << p << ": " << r.err;
        EXPECT_EQ(r.out, "m: good signature by key " + id + "\n") << p;
    }
    // A version-1 signature names its signer by the version-1 id.
    const std::string other = keygen("other");
    const result wrong = ostrel({"verify", "-p", "other.pub", "m"});
    EXPECT_EQ(wrong.status, 1);
    // other.pub holds a compact key, but the message compares version-1 ids, which are computed
    // over raw bytes. The key is therefore expanded with the library first. The lambda keeps the
    // buffer local and is called at once.
    const std::string other_raw_pk = [&] {
        unsigned char rpk[CRYPTO_PUBLICKEYBYTES];
        EXPECT_EQ(ostrel_pk_to_raw(rpk, reinterpret_cast<const unsigned char*>(
                                            file("other.pub").data() + HEADER)),
                  0);
        return as_string(rpk, sizeof rpk);
    }();
    EXPECT_EQ(wrong.err, "ostrel verify: m: signed by key " + raw_key_id(raw.pk) +
                             ", not by the key in other.pub (" + raw_key_id(other_raw_pk) +
                             ", both as version-1 key ids)\n");

    const struct {
        std::vector<std::string> args;
        const char* err;
    } refused[] = {
        {{"convert", "m.sig", "x"}, "ostrel convert: m.sig: is a signature file, not a key file\n"},
        {{"convert", "m", "x"}, "ostrel convert: m: not an ostrel key file\n"},
        {{"convert", "old.key", "new.key"},
         "ostrel convert: cannot create new.key: File exists (--force overwrites it)\n"},
        {{"convert", "--to", "3", "old.key", "x"},
         "ostrel convert: --to takes 1 or 2, not '3'\nTry 'ostrel convert --help'.\n"},
        {{"convert", "old.key"},
         "ostrel convert: needs IN and OUT\nTry 'ostrel convert --help'.\n"},
        {{"convert", "old.key", "old.key"},
         "ostrel convert: OUT would replace IN\nTry 'ostrel convert --help'.\n"},
    };
    for (const auto& c : refused) {
        const result r = ostrel(c.args);
        // The rows mix bad command lines with files that are refused, which end with different
        // statuses, so the check is for failure and the message tells them apart.
        EXPECT_NE(r.status, 0) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(dir / "x"));
    }
}

// The key-id borrowing: an attacker flips a low bit of the victim's raw
// public key (the library's verification once accepted the victim's
// signature under most such keys), computes the changed key's key id and
// writes it into the victim's signature header. verify once printed "good
// signature by key <the attacker's id>"; now the changed key is refused as
// not in its one encoding. In version 2 there is no such key: every changed
// bit gives another key (or none), under which the signature fails.
TEST_F(OstrelSigning, AKeyIdCannotBeBorrowed) {
    // Must equal the text passed to make_raw and to the library's verification below, whose length
    // is given there as 15.
    put("m", "pay 10 to alice");
    const raw_material victim = make_raw("pay 10 to alice");
    size_t library_accepts = 0, tried = 0;
    // A raw public key is one header byte followed by 8 bytes for each number, so number c starts
    // at offset 1 + 8c. The choice covers both ends, the last being number 1023 at offset 8185,
    // and some between. With three bits each this makes 18 changed keys.
    for (size_t coefficient : {0, 1, 7, 100, 513, 1023}) {
        for (int bit : {0, 1, 5}) {
            std::string pk = victim.pk;
            pk[1 + 8 * coefficient] = static_cast<char>(pk[1 + 8 * coefficient] ^ (1 << bit));
            // Counted for the printed summary alone; the test does not fail on either outcome.
            // What is checked is the answer of the command below.
            library_accepts +=
                crypto_sign_verify(reinterpret_cast<const unsigned char*>(victim.sig.data()),
                                   victim.sig.size(),
                                   reinterpret_cast<const unsigned char*>("pay 10 to alice"), 15,
                                   reinterpret_cast<const unsigned char*>(pk.data())) == 0;
            tried++;
            // The id in both headers is computed from the changed key, so the headers agree with
            // each other and with the key bytes. The refusal must then come from the key bytes
            // themselves.
            put("evil.pub", version_1_file("OSTRELPK", pk, pk));
            put("evil.sig", version_1_file("OSTRELSG", pk, victim.sig));
            const result r = ostrel({"verify", "-p", "evil.pub", "-x", "evil.sig", "m"});
            EXPECT_EQ(r.status, 1) << coefficient << ", bit " << bit << ": " << r.out;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err,
                      "ostrel verify: evil.pub: damaged public key: its bytes are not the one "
                      "encoding of a key (a key's numbers are exact transforms of integers)\n");
        }
    }
    std::printf(
        "changed raw public keys: %zu, accepted by the library's verification: %zu, "
        "by ostrel verify: 0\n",
        tried, library_accepts);

    // Version 2: every bit of the first 64 bytes of h, the key id
    // recomputed by the attacker and written into both files.
    keygen("k");
    ASSERT_EQ(ostrel({"sign", "-s", "k.key", "m"}).status, 0);
    const std::string pub = file("k.pub"), sig = file("m.sig");
    size_t good = 0;
    // Starts after the file header and the key's own header byte. 64 bytes with 8 bits each make
    // 512 runs of the command.
    for (size_t byte = HEADER + 1; byte < HEADER + 65; byte++) {
        for (int bit = 0; bit < 8; bit++) {
            std::string evil = pub;
            evil[byte] = static_cast<char>(evil[byte] ^ (1 << bit));
            // Computed before the header is rewritten. The hash covers the payload from byte 17
            // on, so replacing bytes 9 to 16 afterwards does not change it.
            const std::string id = id_bytes(shake_key_id(evil.substr(HEADER)));
            put("evil.pub", evil.replace(9, 8, id));
            // replace works in place, so the signature is copied first and sig stays intact for
            // the next round. The evil string may be changed directly because it is made anew each
            // time.
            put("evil.sig", std::string(sig).replace(9, 8, id));
            const result r = ostrel({"verify", "-p", "evil.pub", "-x", "evil.sig", "m"});
            // A changed key may be refused as invalid or may fail the signature check, so the
            // reason is left open. Counted are the two things that must not happen: a status of 0,
            // and output on standard output.
            good += r.status == 0 || !r.out.empty();
        }
    }
    EXPECT_EQ(good, 0u) << "a changed compact public key accepted the signature";
}

// Damaged and wrong key files, for every command that reads one.
TEST_F(OstrelSigning, DamagedKeyFilesAreNamed) {
    const std::string id = keygen("k");
    keygen("ka", true);
    put("m", "text");
    ASSERT_EQ(ostrel({"sign", "-s", "k.key", "m"}).status, 0);
    damage("k.key", "magic.key", 3);
    // 2 XOR 0xff is 253, the version named in the expected message.
    damage("k.key", "version.key", 8, 0xff);
    damage("k.key", "id.key", 9);
    damage("k.key", "bytes.key", HEADER + 2000, 0x40);  // F's coefficients, not its header
    damage("k.key", "header.key", HEADER);              // the library's header byte
    put("short.key", file("k.key").substr(0, 1000));
    damage("k.pub", "bytes.pub", HEADER + 100);
    damage("k.pub", "id.pub", 16);
    std::string asc = file("ka.key");
    // find reaches the label of the BEGIN line and rfind that of the END line. Base64 has no
    // spaces, so the key's data cannot match. With both labels changed the armor is consistent,
    // and only the contents contradict it.
    asc.replace(asc.find("SECRET KEY"), 10, "PUBLIC KEY");
    asc.replace(asc.rfind("SECRET KEY"), 10, "PUBLIC KEY");
    put("label.key", asc);
    put("unknown.key", "-----BEGIN OSTREL SOMETHING-----\n-----END OSTREL SOMETHING-----\n");
    std::string bad_id = file("k.key");
    // Repeats the change that damage made to id.key, to work out the id the command should read
    // there. The lowest bit of the first id byte flips, so just the second hex digit changes: an
    // id starting with "a4" is reported as starting with "a5".
    bad_id[9] = static_cast<char>(bad_id[9] ^ 1);
    char shown_id[3];
    std::snprintf(shown_id, sizeof shown_id, "%02x", static_cast<unsigned char>(bad_id[9]));
    const std::string said = shown_id + id.substr(2);

    const struct {
        const char* name;
        std::string err;  // "" for: some one-line reason
    } secret[] = {
        {"k.pub", "k.pub: is a public key file, not a secret key file"},
        {"m.sig", "m.sig: is a signature file, not a secret key file"},
        {"m", "m: not an ostrel secret key file (bad magic)"},
        {"magic.key", "magic.key: not an ostrel secret key file (bad magic)"},
        {"version.key",
         "version.key: format version 253 is not supported (this ostrel reads versions 1 and 2)"},
        {"id.key",
         "id.key: damaged secret key: the file says key id " + said + ", its public key has " + id},
        {"bytes.key", ""},
        {"header.key", "header.key: damaged secret key (not a valid key)"},
        {"short.key", "short.key: wrong length: 1000 bytes, a version-2 secret key file has 2578"},
        {"label.key", "label.key: damaged armor: labelled PUBLIC KEY but holding a secret key"},
        {"unknown.key", "unknown.key: unknown armor label 'SOMETHING'"},
    };
    for (const auto& c : secret) {
        for (const char* cmd : {"sign", "pubkey"}) {
            // Both commands read the secret key in the same way and must give the same reason.
            // Signing names its output so that the check after the loop can look for it.
            const std::vector<std::string> args =
                std::string(cmd) == "sign"
                    ? std::vector<std::string>{"sign", "-s", c.name, "-x", "out.sig", "m"}
                    : std::vector<std::string>{"pubkey", "-s", c.name};
            const result r = ostrel(args);
            EXPECT_EQ(r.status, 1) << cmd << " " << c.name << ": " << r.err;
            EXPECT_EQ(r.out, "") << cmd << " " << c.name;
            const std::string prefix = std::string("ostrel ") + cmd + ": ";
            // A changed coefficient may make the key undecodable or give another key, so the text
            // after "damaged secret key" is not fixed.
            if (c.err.empty()) {
                EXPECT_EQ(r.err.rfind(prefix + c.name + ": damaged secret key", 0), 0u)
                    << cmd << ": " << r.err;
            } else {
                EXPECT_EQ(r.err, prefix + c.err + "\n") << cmd;
            }
        }
        EXPECT_FALSE(fs::exists(dir / "out.sig")) << c.name;
    }
    // m has a valid m.sig, so a status of 1 here is due to the key file. For bytes.pub the
    // expected message shows the id found in the header and the one computed from the changed
    // bytes, which the table works out with shake_key_id.
    const struct {
        const char* name;
        std::string err;
    } pub[] = {
        {"bytes.pub", "bytes.pub: damaged public key: the file says key id " + id +
                          ", its key bytes give " + shake_key_id(file("bytes.pub").substr(HEADER))},
        {"id.pub", ""},
        {"ka.key", "ka.key: is a secret key file, not a public key file"},
    };
    for (const auto& c : pub) {
        const result r = ostrel({"verify", "-p", c.name, "m"});
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        if (c.err.empty()) {
            EXPECT_EQ(
                r.err.rfind(std::string("ostrel verify: ") + c.name + ": damaged public key", 0),
                0u)
                << r.err;
        } else {
            EXPECT_EQ(r.err, "ostrel verify: " + c.err + "\n");
        }
    }
}

// An input that cannot be read or an output that cannot be written ends with status 3, and leaves
// neither a new signature nor a changed old one. The limit of 1000 bytes is below the 1377 of a
// signature file, so the write of the signature itself fails.
TEST_F(OstrelSigning, SignCannotReadOrWrite) {
    keygen("k");
    put("m", std::string(100000, 'm'));
    put("plain", "");
    fs::create_directory(dir / "adir");
    const struct {
        std::vector<std::string> args;
        long fsize_limit;
        const char* out_path;
        std::string err;
    } cases[] = {
        {{"sign", "-s", "missing.key", "m"},
         -1,
         "",
         "cannot open missing.key: " + err_text(ENOENT)},
        {{"sign", "-s", "k.key", "missing"}, -1, "", "cannot open missing: " + err_text(ENOENT)},
        {{"sign", "-s", "k.key", "-x", "a.sig", "adir"},
         -1,
         "",
         "cannot read adir: " + err_text(EISDIR)},
        {{"sign", "-s", "adir", "m"}, -1, "", "cannot read adir: " + err_text(EISDIR)},
        {{"sign", "-s", "k.key", "-x", "nodir/m.sig", "m"},
         -1,
         "",
         "cannot create nodir/m.sig: " + err_text(ENOENT)},
        {{"sign", "-s", "k.key", "-x", "plain/m.sig", "m"},
         -1,
         "",
         "cannot create plain/m.sig: " + err_text(ENOTDIR)},
        {{"sign", "-s", "k.key", "-x", "m.sig", "m"},
         1000,
         "",
         "cannot write m.sig: " + err_text(EFBIG)},
        {{"sign", "-s", "k.key", "--force", "-x", "plain", "m"},
         1000,
         "",
         "cannot write plain: " + err_text(EFBIG)},
        {{"sign", "-s", "k.key", "-x", "-", "m"},
         -1,
         "/dev/full",
         "cannot write standard output: " + err_text(ENOSPC)},
    };
    for (const auto& c : cases) {
        const result r = ostrel(c.args, limits(c.fsize_limit, c.out_path));
        EXPECT_EQ(r.status, 3) << c.err;
        EXPECT_EQ(r.err, "ostrel sign: " + c.err + "\n");
    }
    EXPECT_FALSE(fs::exists(dir / "m.sig")) << "a failed signing left its signature file";
    EXPECT_FALSE(fs::exists(dir / "a.sig"));
    // With --force the old contents must survive a failed write, so the target may be replaced
    // only once the new signature is complete.
    EXPECT_EQ(file("plain"), "") << "the file --force would replace was changed";
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) entries++;
    // The five are k.key, k.pub, m, plain and adir.
    EXPECT_EQ(entries, 5u) << "a temporary file was left behind";
}

// Writes cut short by `ulimit -f` (SIGXFSZ at its default action, as a
// shell leaves it) leave neither a partial file nor a temporary, a rerun
// works, and with --force the old files survive intact.
TEST_F(OstrelSigning, WritesCutShortByTheFileSizeLimitLeaveNothing) {
    keygen("k");
    put("m", "message");
    ASSERT_EQ(ostrel({"sign", "-s", "k.key", "-x", "old.sig", "m"}).status, 0);
    // Contents as well as names are recorded, because the rows with --force could damage an old
    // file without changing the listing.
    const std::string old_sk = file("k.key"), old_pk = file("k.pub"), old_sig = file("old.sig");
    const std::vector<std::string> before = listing();
    // Each output here is longer than 1000 bytes: 1377 for a signature, 2578 for a secret key, and
    // more for the armored ones.
    run_options limited = limits(1000, "");
    limited.fsize_signal = true;
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"keygen", "-s", "a.key"}, "ostrel keygen: cannot write a.key: "},
        {{"keygen", "-s", "b.key", "--armor"}, "ostrel keygen: cannot write b.key: "},
        {{"keygen", "-s", "k.key", "--force"}, "ostrel keygen: cannot write k.key: "},
        {{"sign", "-s", "k.key", "m"}, "ostrel sign: cannot write m.sig: "},
        {{"sign", "-s", "k.key", "--force", "-x", "old.sig", "m"},
         "ostrel sign: cannot write old.sig: "},
        {{"sign", "-s", "k.key", "--armor", "-x", "m.asc", "m"},
         "ostrel sign: cannot write m.asc: "},
    };
    for (const auto& c : cases) {
        const result r = ostrel(c.args, limited);
        // The default action of SIGXFSZ would end the process before it could clean up. Signal 0
        // together with status 3 shows that the command handled it and reported an ordinary write
        // error.
        EXPECT_EQ(r.signal, 0) << c.err << " ended by a signal";
        EXPECT_EQ(r.status, 3) << c.err;
        EXPECT_EQ(r.err, c.err + err_text(EFBIG) + "\n");
        EXPECT_EQ(listing(), before) << c.err << ": a partial file or a temporary was left";
    }
    EXPECT_TRUE(file("k.key") == old_sk);
    EXPECT_TRUE(file("k.pub") == old_pk);
    EXPECT_TRUE(file("old.sig") == old_sig);
    // The same commands without the limit.
    for (const auto& c : cases) {
        // The order counts: the third row replaces the key pair k, and the signing rows after it
        // use the new key. That is why old.sig, signed again by the fifth row, is checked against
        // the new k.pub below.
        const result r = ostrel(c.args);
        EXPECT_EQ(r.status, 0) << c.err << r.err;
    }
    EXPECT_EQ(file("a.key").size(), SK_FILE);
    EXPECT_EQ(file("b.key").rfind("-----BEGIN OSTREL SECRET KEY-----\n", 0), 0u);
    EXPECT_EQ(ostrel({"verify", "-p", "k.pub", "-x", "old.sig", "m"}).status, 0);
    EXPECT_EQ(ostrel({"verify", "-p", "k.pub", "-x", "m.asc", "m"}).status, 0);
}

// A signal that ends the command while it writes removes what it created:
// the temporary of a signature (the command is stopped while it reads the
// message), and the secret half of a key pair whose public half goes to a
// closed pipe (SIGPIPE).
TEST_F(OstrelSigning, SignalsLeaveNoTemporaryAndNoHalfKeyPair) {
    keygen("k");
    const std::vector<std::string> before = listing();
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            dup2(in[0], 0);
            // The child must not keep a write end, or its input could not end when the parent
            // closes its own.
            close(in[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(OSTREL_EXE, OSTREL_EXE, "sign", "-s", "k.key", "-x", "m.sig", "-",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        close(in[0]);
        // The pipe stays open after these 17 bytes, so the command goes on waiting for more of the
        // message and is certain to be stopped in the middle of its work.
        ASSERT_EQ(write(in[1], "part of a message", 17), 17);
        // The temporary exists once the command reads the message.
        bool seen = false;
        // At most 500 rounds of 10 milliseconds, so a missing temporary costs about 5 seconds and
        // not an endless wait. Looking for the file is what tells the test that the command is far
        // enough along to be sent the signal.
        for (int i = 0; i < 500 && !seen; i++) {
            for (const std::string& n : listing()) seen |= n.rfind(".m.sig.tmp-", 0) == 0;
            if (!seen) usleep(10000);
        }
        // An EXPECT and not an ASSERT, so that the child is still ended and waited for when no
        // temporary appeared.
        EXPECT_TRUE(seen) << "no temporary beside m.sig";
        kill(pid, sig);
        int ws = 0;
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
        // Closed after the wait on purpose. Closing it earlier would end the message, and the
        // command might finish its signature instead of being ended by the signal.
        close(in[1]);
        // The process has to be seen as ended by the signal itself, not by an exit status, so a
        // shell that runs the command can react to the interruption.
        EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig) << strsignal(sig);
        EXPECT_EQ(listing(), before) << strsignal(sig) << " left a file";
    }

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        // ostrel() ignores SIGPIPE in this process when it feeds a pipe, and an ignored signal
        // stays ignored in a forked child and across execl. Restoring the default makes the result
        // independent of which tests ran before.
        std::signal(SIGPIPE, SIG_DFL);
        execl(OSTREL_EXE, OSTREL_EXE, "keygen", "-s", "half.key", "-p", "-",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // With both ends closed here and the read end closed in the child, the pipe has no reader, and
    // a write to it raises SIGPIPE.
    close(out[0]);
    close(out[1]);
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGPIPE);
    EXPECT_EQ(listing(), before) << "a secret key without its public key was left";
}

// Many files on several threads, one changed and one without its signature:
// the results in command-line order, whatever the number of threads.
TEST_F(OstrelSigning, VerifyManyFilesOnSeveralThreads) {
    const std::string id = keygen("k");
    std::vector<std::string> files;
    std::string expected_out;
    for (int i = 0; i < 12; i++) {
        std::string name = "f";
        name += std::to_string(i);
        // The sizes run from 0 to 11000 bytes and each file has its own letter, so results that
        // were mixed up between threads would show as bad signatures.
        put(name, std::string(static_cast<size_t>(1000 * i), static_cast<char>('a' + i)));
        ASSERT_EQ(ostrel({"sign", "-s", "k.key", name}).status, 0);
        files.push_back(name);
        if (i != 4 && i != 9) expected_out += name + ": good signature by key " + id + "\n";
    }
    // Changed after signing, so f4.sig is a well-formed signature that no longer matches.
    put("f4", file("f4") + "!");
    fs::remove(dir / "f9.sig");
    const std::string expected_err =
        "ostrel verify: f4: BAD signature: the file and f4.sig do not match\n"
        "ostrel verify: cannot open f9.sig: " +
        err_text(ENOENT) + "\n";
    // One thread, fewer threads than files and more threads than the 12 files must all give the
    // same text in the same order.
    for (const char* jobs : {"1", "3", "16"}) {
        std::vector<std::string> args = {"verify", "-p", "k.pub", "--jobs", jobs};
        args.insert(args.end(), files.begin(), files.end());
        const result r = ostrel(args);
        // f4 alone would give 1 and the missing f9.sig gives 3; with both, the status for the file
        // that could not be read wins.
        EXPECT_EQ(r.status, 3) << jobs;
        EXPECT_EQ(r.out, expected_out) << jobs;
        EXPECT_EQ(r.err, expected_err) << jobs;
    }
    // Without the missing file only the bad signature counts.
    files.erase(files.begin() + 9);
    std::vector<std::string> args = {"verify", "-p", "k.pub", "-j", "4"};
    args.insert(args.end(), files.begin(), files.end());
    const result r = ostrel(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ostrel verify: f4: BAD signature: the file and f4.sig do not match\n");
    // Removing the tenth entry before did not move the earlier ones, so index 4 is still f4 and
    // the ten files left are good.
    files.erase(files.begin() + 4);
    args = {"verify", "-p", "k.pub", "-j", "4"};
    args.insert(args.end(), files.begin(), files.end());
    EXPECT_EQ(ostrel(args).status, 0);
}

// A long message through a pipe: signing and verifying read it in a fixed
// buffer, so their peak memory does not grow with its length.
TEST_F(OstrelSigning, LongMessagesInConstantMemory) {
    keygen("k");
    constexpr size_t LONG = size_t{24} << 20;
    // The baseline: what the program and its libraries need in any case, so that the comparison
    // below measures the effect of the message length alone.
    const result small = ostrel({"sign", "-s", "k.key", "-x", "small.sig"}, piped_zeros(1000));
    ASSERT_EQ(small.status, 0) << small.err;
    const result big = ostrel({"sign", "-s", "k.key", "-x", "big.sig"}, piped_zeros(LONG));
    ASSERT_EQ(big.status, 0) << big.err;
    // The allowance of 8 MiB absorbs the variation between runs but is a third of the 24 MiB
    // message, so a command that kept the whole message in memory would exceed it.
    EXPECT_LT(big.max_rss_kb - small.max_rss_kb, 8 * 1024)
        << "signing " << (LONG >> 20) << " MiB took " << big.max_rss_kb << " KiB, 1000 bytes "
        << small.max_rss_kb << " KiB";
    const result v = ostrel({"verify", "-p", "k.pub", "-x", "big.sig", "-"}, piped_zeros(LONG));
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_LT(v.max_rss_kb - small.max_rss_kb, 8 * 1024);
    // One byte short is another message.
    const result shorter =
        ostrel({"verify", "-p", "k.pub", "-x", "big.sig", "-"}, piped_zeros(LONG - 1));
    // The shortened message holds nothing but zeros like the signed one, so the length is all that
    // can make the signature fail.
    EXPECT_EQ(shorter.status, 1);
    EXPECT_EQ(ostrel({"verify", "-p", "k.pub", "-x", "small.sig", "-"}, piped_zeros(1000)).status,
              0);
}

}  // namespace

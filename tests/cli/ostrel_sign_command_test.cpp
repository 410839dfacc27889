// ostrel keygen, pubkey, sign and verify as a user runs them: each command
// is a child process in a scratch directory, with its standard input, a
// file-size limit and its resource use under the test's control. The key id
// and the armor are checked against OpenSSL's SHAKE256 and base64, the key
// and signature bytes against the library's own calls.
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

constexpr size_t HEADER = 17;  // magic, version, key id
constexpr size_t SK_FILE = HEADER + CRYPTO_SECRETKEYBYTES;
constexpr size_t PK_FILE = HEADER + CRYPTO_PUBLICKEYBYTES;
constexpr size_t SIG_FILE = HEADER + CRYPTO_BYTES;

using test_files::read_file;

void write_file(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

std::string err_text(int e) {
    return std::strerror(e);
}

// The key id as the files define it: the first 8 bytes of SHAKE256 over the
// library's public-key bytes, in hex.
std::string shake_key_id(const std::string& pk_bytes) {
    std::array<unsigned char, 8> id{};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EXPECT_EQ(EVP_DigestInit_ex(ctx, EVP_shake256(), nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(ctx, pk_bytes.data(), pk_bytes.size()), 1);
    EXPECT_EQ(EVP_DigestFinalXOF(ctx, id.data(), id.size()), 1);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    char b[3];
    for (unsigned char c : id) {
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    return hex;
}

std::string hex_of(const std::string& bytes) {
    std::string hex;
    char b[3];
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
    if (text.rfind(begin, 0) != 0 || !text.ends_with(end)) return "";
    std::string body = text.substr(begin.size(), text.size() - begin.size() - end.size());
    std::string joined;
    std::istringstream lines(body);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    for (size_t i = 0; i < all.size(); i++) {
        if (all[i].size() != 64 && (i + 1 != all.size() || all[i].size() > 64)) return "";
        joined += all[i];
    }
    std::string out(joined.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(joined.data()),
                                  static_cast<int>(joined.size()));
    if (n < 0) return "";
    size_t pad = 0;
    if (joined.ends_with("==")) {
        pad = 2;
    } else if (joined.ends_with("=")) {
        pad = 1;
    }
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

struct result {
    int status = -1;
    std::string out, err;
    long max_rss_kb = 0;
};

struct run_options {
    std::string in;             // standard input (otherwise /dev/null)
    size_t in_zeros = 0;        // or this many zero bytes through a pipe
    long fsize_limit = -1;      // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    const char* out_path = "";  // standard output to this file instead
};

run_options with_input(std::string in) {
    run_options o;
    o.in = std::move(in);
    return o;
}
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

run_options limits(long fsize_limit, const char* out_path) {
    run_options o;
    o.fsize_limit = fsize_limit;
    o.out_path = out_path;
    return o;
}

class OstrelSigning : public testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "ostrel_sign_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::remove(dir.string() + ".in", ec);
        fs::remove(dir.string() + ".out", ec);
        fs::remove(dir.string() + ".err", ec);
    }

    // Runs ostrel with args in dir.
    result ostrel(const std::vector<std::string>& args, const run_options& o = {}) const {
        const std::string in_path = dir.string() + ".in";
        const std::string out_path = *o.out_path ? o.out_path : dir.string() + ".out";
        const std::string err_path = dir.string() + ".err";
        write_file(in_path, o.in);
        int pipe_fds[2] = {-1, -1};
        if (o.in_zeros > 0 && pipe(pipe_fds) != 0) return {};
        std::vector<char*> argv;
        std::string exe = OSTREL_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            int in = o.in_zeros > 0 ? pipe_fds[0] : open(in_path.c_str(), O_RDONLY);
            if (o.in_zeros > 0) close(pipe_fds[1]);
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (o.fsize_limit >= 0) {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit lim{static_cast<rlim_t>(o.fsize_limit),
                                 static_cast<rlim_t>(o.fsize_limit)};
                setrlimit(RLIMIT_FSIZE, &lim);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        result r;
        if (pid < 0) return r;
        if (o.in_zeros > 0) {
            // A child that stops reading early must not end this process.
            std::signal(SIGPIPE, SIG_IGN);
            close(pipe_fds[0]);
            const std::vector<char> zeros(1 << 16, 0);
            for (size_t left = o.in_zeros; left > 0;) {
                const size_t n = left < zeros.size() ? left : zeros.size();
                const ssize_t w = write(pipe_fds[1], zeros.data(), n);
                if (w <= 0) break;
                left -= static_cast<size_t>(w);
            }
            close(pipe_fds[1]);
        }
        int ws = 0;
        rusage ru{};
        if (wait4(pid, &ws, 0, &ru) != pid) return r;
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        r.max_rss_kb = ru.ru_maxrss;
        if (!*o.out_path) r.out = read_file(out_path);
        r.err = read_file(err_path);
        return r;
    }

    // A fresh key pair in dir (name.key, name.pub); returns the key id.
    std::string keygen(const std::string& name, bool armor = false) const {
        std::vector<std::string> args = {"keygen", "-s", name + ".key"};
        if (armor) args.push_back("--armor");
        const result r = ostrel(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.size(), std::string("key id 0123456789abcdef\n").size()) << r.out;
        return r.out.substr(7, 16);
    }

    std::string file(const std::string& name) const { return read_file(dir / name); }
    void put(const std::string& name, const std::string& data) const {
        write_file(dir / name, data);
    }
    // A copy of a file with one byte changed.
    void damage(const std::string& from, const std::string& to, size_t at,
                unsigned char x = 0x01) const {
        std::string d = file(from);
        ASSERT_LT(at, d.size());
        d[at] = static_cast<char>(d[at] ^ x);
        put(to, d);
    }

    fs::path dir;
};

TEST_F(OstrelSigning, HelpVersionAndRefusedCommandLines) {
    const result top = ostrel({"--help"});
    EXPECT_EQ(top.status, 0);
    for (const char* line : {"  keygen [-s SECRET] [-p PUBLIC] [--force] [--armor]\n",
                             "  pubkey -s SECRET [-p PUBLIC|-] [--force] [--armor]\n",
                             "  sign -s SECRET [-x SIGFILE|-] [--force] [--armor] [FILE|-]\n",
                             "  verify -p PUBLIC [-x SIGFILE|-] [--jobs N] FILE...\n"}) {
        EXPECT_NE(top.out.find(line), std::string::npos) << line;
    }
    for (const char* sub : {"keygen", "pubkey", "sign", "verify"}) {
        const result help = ostrel({sub, "--help"});
        EXPECT_EQ(help.status, 0) << sub;
        EXPECT_EQ(help.out.rfind(std::string("Usage: ostrel ") + sub + " ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("Exit status: 0 "), std::string::npos) << sub;
        const result version = ostrel({sub, "--version"});
        EXPECT_EQ(version.status, 0) << sub;
        EXPECT_EQ(version.out, "ostrel 0.1.0 (Ostrel-1024)\n") << sub;
    }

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
    EXPECT_TRUE(fs::is_empty(dir)) << "a refused command line wrote a file";
}

// The layout of both key files, the key id, the file modes and the default
// names.
TEST_F(OstrelSigning, KeygenWritesVersionedKeyFilesWithTheKeyId) {
    const result r = ostrel({"keygen"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string sk = file("ostrel.key"), pk = file("ostrel.pub");
    ASSERT_EQ(sk.size(), SK_FILE);
    ASSERT_EQ(pk.size(), PK_FILE);
    EXPECT_EQ(sk.substr(0, 9), std::string("OSTRELSK\x01"));
    EXPECT_EQ(pk.substr(0, 9), std::string("OSTRELPK\x01"));
    const std::string id = shake_key_id(pk.substr(HEADER));
    EXPECT_EQ(r.out, "key id " + id + "\n");
    EXPECT_EQ(hex_of(sk.substr(9, 8)), id);
    EXPECT_EQ(hex_of(pk.substr(9, 8)), id);
    EXPECT_EQ(static_cast<unsigned char>(sk[HEADER]), 0x59);
    EXPECT_EQ(static_cast<unsigned char>(pk[HEADER]), 0x09);
    // The two halves belong together.
    std::string derived(CRYPTO_PUBLICKEYBYTES, '\0');
    ASSERT_EQ(crypto_sign_pubkey(reinterpret_cast<unsigned char*>(derived.data()),
                                 reinterpret_cast<const unsigned char*>(sk.data() + HEADER)),
              0);
    EXPECT_TRUE(derived == pk.substr(HEADER));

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
    for (const auto& n : names) {
        const result k = ostrel(n.args);
        EXPECT_EQ(k.status, 0) << n.secret << ": " << k.err;
        EXPECT_EQ(file(n.secret).size(), SK_FILE) << n.secret;
        EXPECT_EQ(file(n.pub).size(), PK_FILE) << n.pub;
        EXPECT_NE(k.out, r.out);
    }

    // To standard output: no key id line there, just the key.
    const result to_stdout = ostrel({"keygen", "-s", "d.key", "-p", "-"});
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    ASSERT_EQ(to_stdout.out.size(), PK_FILE);
    EXPECT_EQ(to_stdout.out.substr(9, 8), file("d.key").substr(9, 8));
}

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
    EXPECT_EQ(file("k.pub").substr(9, 8), file("k.key").substr(9, 8));
    EXPECT_EQ(fs::status(dir / "k.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) entries++;
    EXPECT_EQ(entries, 3u) << "a temporary file was left behind";
}

// Every way the output can fail leaves no partial key behind.
TEST_F(OstrelSigning, KeygenCannotWrite) {
    put("plain", "x");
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
         10000,
         "",
         "ostrel keygen: cannot write a.key: " + err_text(EFBIG) + "\n"},
        {{"keygen", "-s", "a.key", "--force"},
         10000,
         "",
         "ostrel keygen: cannot write a.key: " + err_text(EFBIG) + "\n"},
        {{"keygen", "-s", "a.key", "--armor"},
         20000,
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
    EXPECT_EQ(entries, 1u) << "a failed keygen left a file behind";
}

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
    EXPECT_TRUE(openssl_dearmor(armored.out, "PUBLIC KEY") == file("k.pub"));
    keygen("a", true);
    EXPECT_TRUE(openssl_dearmor(file("a.key"), "SECRET KEY").size() == SK_FILE);
    const result from_armored = ostrel({"pubkey", "-s", "a.key"});
    EXPECT_EQ(from_armored.status, 0) << from_armored.err;
    EXPECT_TRUE(from_armored.out == openssl_dearmor(file("a.pub"), "PUBLIC KEY"));

    const result full = ostrel({"pubkey", "-s", "k.key"}, stdout_to("/dev/full"));
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err, "ostrel pubkey: cannot write standard output: " + err_text(ENOSPC) + "\n");
}

// Signing and verifying through every combination of forms and sources.
TEST_F(OstrelSigning, SignThenVerify) {
    const std::string id = keygen("k");
    keygen("ka", true);
    std::string message = "a message\n";
    for (int i = 0; i < 5000; i++) message += static_cast<char>(i * 7);
    put("m", message);
    put("empty", "");
    const std::string good_m = "m: good signature by key " + id + "\n";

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
        const result s = ostrel(c.sign, with_input(input(c.sign_in)));
        ASSERT_EQ(s.status, 0) << c.what << ": " << s.err;
        EXPECT_EQ(s.err, "") << c.what;
        if (c.verify.empty()) {
            // The signature itself, checked by the library.
            ASSERT_EQ(s.out.size(), SIG_FILE) << c.what;
            EXPECT_EQ(s.out.substr(0, 17), "OSTRELSG\x01" + file("k.pub").substr(9, 8));
            EXPECT_EQ(
                crypto_sign_verify(
                    reinterpret_cast<const unsigned char*>(s.out.data() + HEADER), CRYPTO_BYTES,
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
    EXPECT_EQ(file("a.sig").rfind("OSTRELSG\x01", 0), 0u);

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
    EXPECT_EQ(ostrel({"verify", "-p", "k.pub", "m"}).status, 0);
}

// What verify says about everything that can be wrong with one file, its
// signature or the key.
TEST_F(OstrelSigning, VerifyNamesWhatIsWrong) {
    const std::string id = keygen("k");
    const std::string other = keygen("other");
    put("m", "the message");
    ASSERT_EQ(ostrel({"sign", "-s", "k.key", "m"}).status, 0);
    ASSERT_EQ(ostrel({"sign", "-s", "k.key", "--armor", "-x", "m.asc", "m"}).status, 0);
    put("changed", "the messagE");
    put("changed.sig", file("m.sig"));
    put("copy", "the message");
    put("copy.sig", file("m.sig"));
    damage("m.sig", "salt.sig", HEADER + 3);  // a salt byte
    // The top exponent bit of an s2 coefficient: never rounding noise, whatever
    // the coefficient (a low mantissa bit of a zero coefficient would be).
    damage("m.sig", "s2.sig", SIG_FILE - 1 - 8 * 12, 0x40);
    damage("m.sig", "magic.sig", 0);
    damage("m.sig", "version.sig", 8, 0x03);
    damage("m.sig", "id.sig", 12);
    put("short.sig", file("m.sig").substr(0, SIG_FILE - 1));
    put("long.sig", file("m.sig") + "x");
    put("key.sig", file("k.key"));
    put("empty.sig", "");
    std::string asc = file("m.asc");
    asc[40] = '*';
    put("bad64.asc", asc);
    std::string label = file("m.asc");
    label.replace(label.find("SIGNATURE"), 9, "PUBLIC KEY");
    put("label.asc", label);
    put("endline.asc", file("m.asc").substr(0, file("m.asc").size() - 10));
    put("noend.asc", file("m.asc").substr(0, 500));
    put("trailer.asc", file("m.asc") + "more\n");
    fs::create_directory(dir / "adir");

    const std::string ok = "ostrel verify: ";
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
        {{"-p", "k.pub", "-x", "s2.sig", "m"},
         1,
         "m: BAD signature: the file and s2.sig do not match"},
        {{"-p", "other.pub", "m"},
         1,
         "m: signed by key " + id + ", not by the key in other.pub (" + other + ")"},
        {{"-p", "k.pub", "-x", "id.sig", "m"}, 1, ""},  // a signer no key has
        {{"-p", "k.pub", "-x", "magic.sig", "m"},
         1,
         "magic.sig: not an ostrel signature file (bad magic)"},
        {{"-p", "k.pub", "-x", "version.sig", "m"},
         1,
         "version.sig: format version 2 is not supported (this ostrel reads version 1)"},
        {{"-p", "k.pub", "-x", "short.sig", "m"},
         1,
         "short.sig: wrong length: 16441 bytes, a signature file has 16442"},
        {{"-p", "k.pub", "-x", "long.sig", "m"},
         1,
         "long.sig: wrong length: 16443 bytes, a signature file has 16442"},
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
         "endline.asc: damaged armor: line 345 is not '-----END OSTREL SIGNATURE-----'"},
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
    EXPECT_EQ(fine.out,
              "copy: good signature by key " + id + "\nm: good signature by key " + id + "\n");
}

// Damaged and wrong key files, for every command that reads one.
TEST_F(OstrelSigning, DamagedKeyFilesAreNamed) {
    const std::string id = keygen("k");
    keygen("ka", true);
    put("m", "text");
    ASSERT_EQ(ostrel({"sign", "-s", "k.key", "m"}).status, 0);
    damage("k.key", "magic.key", 3);
    damage("k.key", "version.key", 8, 0xff);
    damage("k.key", "id.key", 9);
    damage("k.key", "bytes.key", HEADER + 2000, 0x40);  // f's coefficients, not its header
    damage("k.key", "header.key", HEADER);              // the library's header byte
    put("short.key", file("k.key").substr(0, 1000));
    damage("k.pub", "bytes.pub", HEADER + 100);
    damage("k.pub", "id.pub", 16);
    std::string asc = file("ka.key");
    asc.replace(asc.find("SECRET KEY"), 10, "PUBLIC KEY");
    asc.replace(asc.rfind("SECRET KEY"), 10, "PUBLIC KEY");
    put("label.key", asc);
    put("unknown.key", "-----BEGIN OSTREL SOMETHING-----\n-----END OSTREL SOMETHING-----\n");
    std::string bad_id = file("k.key");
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
         "version.key: format version 254 is not supported (this ostrel reads version 1)"},
        {"id.key",
         "id.key: damaged secret key: the file says key id " + said + ", its public key has " + id},
        {"bytes.key", ""},
        {"header.key", "header.key: damaged secret key (not a valid key)"},
        {"short.key", "short.key: wrong length: 1000 bytes, a secret key file has 32786"},
        {"label.key", "label.key: damaged armor: labelled PUBLIC KEY but holding a secret key"},
        {"unknown.key", "unknown.key: unknown armor label 'SOMETHING'"},
    };
    for (const auto& c : secret) {
        for (const char* cmd : {"sign", "pubkey"}) {
            const std::vector<std::string> args =
                std::string(cmd) == "sign"
                    ? std::vector<std::string>{"sign", "-s", c.name, "-x", "out.sig", "m"}
                    : std::vector<std::string>{"pubkey", "-s", c.name};
            const result r = ostrel(args);
            EXPECT_EQ(r.status, 1) << cmd << " " << c.name << ": " << r.err;
            EXPECT_EQ(r.out, "") << cmd << " " << c.name;
            const std::string prefix = std::string("ostrel ") + cmd + ": ";
            if (c.err.empty()) {
                EXPECT_EQ(r.err.rfind(prefix + c.name + ": damaged secret key", 0), 0u)
                    << cmd << ": " << r.err;
            } else {
                EXPECT_EQ(r.err, prefix + c.err + "\n") << cmd;
            }
        }
        EXPECT_FALSE(fs::exists(dir / "out.sig")) << c.name;
    }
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
         8192,
         "",
         "cannot write m.sig: " + err_text(EFBIG)},
        {{"sign", "-s", "k.key", "--force", "-x", "plain", "m"},
         8192,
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
    EXPECT_EQ(file("plain"), "") << "the file --force would replace was changed";
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) entries++;
    EXPECT_EQ(entries, 5u) << "a temporary file was left behind";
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
        put(name, std::string(static_cast<size_t>(1000 * i), static_cast<char>('a' + i)));
        ASSERT_EQ(ostrel({"sign", "-s", "k.key", name}).status, 0);
        files.push_back(name);
        if (i != 4 && i != 9) expected_out += name + ": good signature by key " + id + "\n";
    }
    put("f4", file("f4") + "!");
    fs::remove(dir / "f9.sig");
    const std::string expected_err =
        "ostrel verify: f4: BAD signature: the file and f4.sig do not match\n"
        "ostrel verify: cannot open f9.sig: " +
        err_text(ENOENT) + "\n";
    for (const char* jobs : {"1", "3", "16"}) {
        std::vector<std::string> args = {"verify", "-p", "k.pub", "--jobs", jobs};
        args.insert(args.end(), files.begin(), files.end());
        const result r = ostrel(args);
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
    const result small = ostrel({"sign", "-s", "k.key", "-x", "small.sig"}, piped_zeros(1000));
    ASSERT_EQ(small.status, 0) << small.err;
    const result big = ostrel({"sign", "-s", "k.key", "-x", "big.sig"}, piped_zeros(LONG));
    ASSERT_EQ(big.status, 0) << big.err;
    EXPECT_LT(big.max_rss_kb - small.max_rss_kb, 8 * 1024)
        << "signing " << (LONG >> 20) << " MiB took " << big.max_rss_kb << " KiB, 1000 bytes "
        << small.max_rss_kb << " KiB";
    const result v = ostrel({"verify", "-p", "k.pub", "-x", "big.sig", "-"}, piped_zeros(LONG));
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_LT(v.max_rss_kb - small.max_rss_kb, 8 * 1024);
    // One byte short is another message.
    const result shorter =
        ostrel({"verify", "-p", "k.pub", "-x", "big.sig", "-"}, piped_zeros(LONG - 1));
    EXPECT_EQ(shorter.status, 1);
    EXPECT_EQ(ostrel({"verify", "-p", "k.pub", "-x", "small.sig", "-"}, piped_zeros(1000)).status,
              0);
}

}  // namespace

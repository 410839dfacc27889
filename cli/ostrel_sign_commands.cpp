// The subcommands over key files and detached signatures: keygen, pubkey,
// sign and verify. Messages and signatures are streamed through a fixed
// buffer, so any length is signed and checked in constant memory. Every
// buffer that holds a secret key, in any form, is wiped after use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "api/api.h"
#include "api/stream.h"
#include "cli/ostrel_cli_common.h"
#include "cli/ostrel_files.h"

namespace ostrel {

namespace {

using cli::file_kind;
using cli::key_id;
using cli::wiped_bytes;

// sign allocates one buffer of this size and verify one per worker, so memory grows with --jobs
// and not with the length of the messages: 1024 workers take 256 MiB of buffers.
constexpr size_t STREAM_CHUNK = 256 * 1024;     // bytes read at a time from a message
// The longest file a key can make is an armored version-1 secret key: 17 + 32769 = 32786 bytes
// become 43716 base64 characters on 684 lines, 44400 with their line feeds, and 44466 with the
// BEGIN and END lines. A larger format would need this limit raised with it, since read_small_file
// refuses a longer file before its content is looked at.
constexpr size_t SMALL_FILE_LIMIT = 64 * 1024;  // above the largest armored key file
// The upper bound parse_jobs enforces. The usage error in verify_command spells the number out as
// text, so the two have to change together.
constexpr unsigned MAX_JOBS = 1024;

// The result of a step: a status and, unless it is CLI_OK, the message
// line without the "ostrel COMMAND: " prefix.
struct outcome {
    // The default makes `return {}` mean success throughout the file, with an empty message that
    // nobody prints.
    int status = CLI_OK;
    std::string message;
    bool ok() const { return status == CLI_OK; }
};

// The status becomes the exit status of the command when report returns it, so it must not be
// CLI_OK: ok() would then take the failure for a success and drop the message.
outcome fail(int status, std::string message) {
    return {status, std::move(message)};
}

bool is_std(const char* name) {
    return std::strcmp(name, "-") == 0;
}

// For messages only. Files are opened by the original name, where "-" still has its special
// meaning.
std::string shown_input(const char* name) {
    return is_std(name) ? "standard input" : name;
}

// The error number comes in as an argument because errno may be overwritten by the allocations
// that build the message; callers pass errno directly in the call, before any other library call
// can change it.
outcome os_error(const char* what, const std::string& shown, int err) {
    return fail(CLI_IO, std::string("cannot ") + what + " " + shown + ": " + std::strerror(err));
}

// ---- reading ----

// An input file or standard input, closed at the end of its scope.
class input_file {
  public:
    // Meant to be called once per object: a second call would overwrite fd_ without closing the
    // first descriptor. shown_ is set before anything can fail, so the error message already has
    // the name.
    outcome open(const char* name) {
        shown_ = shown_input(name);
        if (is_std(name)) {
            // owned_ stays false here, so the destructor leaves standard input open; the
            // descriptor belongs to the process and not to this object.
            fd_ = STDIN_FILENO;
            return {};
        }
        fd_ = ::open(name, O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return os_error("open", shown_, errno);
        // Set only after the open succeeded, so the destructor does not close the -1 of a failed
        // open.
        owned_ = true;
        return {};
    }
    input_file() = default;
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
    ~input_file() {
        if (owned_) ::close(fd_);
    }
    // Up to buf.size() bytes; n = 0 at the end of the file.
    outcome read(std::span<unsigned char> buf, size_t& n) {
        // The loop restarts a read that a signal interrupted before any data arrived. A short read
        // is passed on as it is, which callers handle by reading until n is 0. buf must not be
        // empty, or the 0 bytes returned would look like the end of the file.
        for (;;) {
            const ssize_t r = ::read(fd_, buf.data(), buf.size());
            if (r >= 0) {
                n = static_cast<size_t>(r);
                return {};
            }
            if (errno != EINTR) return os_error("read", shown_, errno);
        }
    }
    const std::string& shown() const { return shown_; }

  private:
    int fd_ = -1;
    bool owned_ = false;
    std::string shown_;
};

// The whole of a key or signature file, at most SMALL_FILE_LIMIT bytes.
outcome read_small_file(const char* name, file_kind k, wiped_bytes& out) {
    // The kind k only serves the message about a file that is too long; the content is checked
    // later by decode_loaded. Bytes are appended to out, and whatever it already holds counts
    // towards the limit, so callers pass an empty buffer.
    input_file in;
    if (outcome o = in.open(name); !o.ok()) return o;
    unsigned char buf[4096];
    for (;;) {
        size_t n = 0;
        outcome o = in.read(buf, n);
        // The end of the file and a read error leave by the same path: o is a success in the first
        // case and carries the message in the second. The stack buffer may hold part of a secret
        // key, and unlike wiped_bytes it has no destructor to clear it, so each return after a
        // read wipes it.
        if (!o.ok() || n == 0) {
            cli::wipe(buf, sizeof buf);
            return o;
        }
        // Checked before appending, so out never grows past the limit even when the input is an
        // endless pipe. A file of exactly 65536 bytes still passes here; one byte more is refused.
        if (out.size() + n > SMALL_FILE_LIMIT) {
            cli::wipe(buf, sizeof buf);
            return fail(CLI_INVALID, in.shown() + ": too long for a " + cli::kind_name(k) +
                                         " file (more than " + std::to_string(SMALL_FILE_LIMIT) +
                                         " bytes)");
        }
        out.append(buf, n);
    }
}

// Checks the bytes of file `name` as a file of kind k, into version, id
// and payload.
outcome decode_loaded(const char* name, const wiped_bytes& file, file_kind k,
                      unsigned char& version, key_id& id, wiped_bytes& payload) {
    // decode_file reports success as an empty string. Any reason it gives concerns the content, so
    // it maps to CLI_INVALID, while trouble with opening or reading the file is CLI_IO from
    // input_file.
    const std::string why = cli::decode_file(file.span(), k, version, id, payload);
    if (!why.empty()) return fail(CLI_INVALID, shown_input(name) + ": " + why);
    return {};
}

// Reads and checks a file of kind k into version, id and payload.
outcome load_file(const char* name, file_kind k, unsigned char& version, key_id& id,
                  wiped_bytes& payload) {
    // Holds the file as read, possibly armored, and is wiped on return; the caller keeps just the
    // decoded payload.
    wiped_bytes file;
    if (outcome o = read_small_file(name, k, file); !o.ok()) return o;
    return decode_loaded(name, file, k, version, id, payload);
}

// Equal bytes, in time independent of where they differ.
bool same_bytes(const unsigned char* a, const unsigned char* b, size_t n) {
    // Differences are collected with OR over all n bytes, with no early exit, so a difference at
    // byte 0 takes as long as one at the last byte. The buffers compared here are secret keys.
    unsigned char d = 0;
    for (size_t i = 0; i < n; i++) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

// A public key in both forms, with its key id and its version-1 key id.
struct public_key {
    // The compact form is the one the others derive from: complete_public_key computes raw, id and
    // raw_id out of it. After a successful load all four fields agree, so later code may use
    // whichever the file version calls for.
    std::array<unsigned char, OSTREL_COMPACT_PUBLICKEYBYTES> compact{};
    std::array<unsigned char, CRYPTO_PUBLICKEYBYTES> raw{};
    key_id id{}, raw_id{};
};

// Fills in raw and the ids from compact; false if compact is not a key.
bool complete_public_key(public_key& pub) {
    // The conversion comes first because raw_key_id_of hashes the raw bytes it writes. It
    // overwrites whatever pub.raw held, so a caller that wants to compare with bytes read from a
    // file has to keep its own copy.
    if (ostrel_pk_to_raw(pub.raw.data(), pub.compact.data()) != 0) return false;
    pub.id = cli::key_id_of(pub.compact);
    pub.raw_id = cli::raw_key_id_of(pub.raw);
    return true;
}

// said is the id stored in the file and has the one computed from its key; swapping them would
// turn the message round. The wording differs by kind because the id of a secret key is not taken
// from the secret bytes but from the public key derived from them.
outcome id_mismatch(const char* name, file_kind k, const key_id& said, const key_id& has) {
    return fail(CLI_INVALID, shown_input(name) + ": damaged " + cli::kind_name(k) +
                                 ": the file says key id " + cli::key_id_hex(said) +
                                 (k == file_kind::secret_key ? ", its public key has "
                                                             : ", its key bytes give ") +
                                 cli::key_id_hex(has));
}

// For bytes the library's conversions reject, in contrast to not_canonical, where the key converts
// but its bytes are not the ones the conversion back would write.
outcome not_a_key(const char* name, file_kind k) {
    return fail(CLI_INVALID,
                shown_input(name) + ": damaged " + cli::kind_name(k) + " (not a valid key)");
}

outcome not_canonical(const char* name, file_kind k) {
    return fail(CLI_INVALID, shown_input(name) + ": damaged " + cli::kind_name(k) +
                                 ": its bytes are not the one encoding of a key (a key's "
                                 "numbers are exact transforms of integers)");
}

// A secret key of either version, in compact form, with its public key.
// The file's key id must be its public key's (by the definition of the
// file's version), and a raw key must be in its one encoding.
outcome secret_key_from(const char* name, const wiped_bytes& file,
                        std::span<unsigned char, OSTREL_COMPACT_SECRETKEYBYTES> csk,
                        public_key& pub) {
    constexpr file_kind k = file_kind::secret_key;
    // Filled in by decode_loaded from the file; its value then selects which definition of the key
    // id and which length of payload apply below.
    unsigned char version = 0;
    key_id said{};
    wiped_bytes payload;
    if (outcome o = decode_loaded(name, file, k, version, said, payload); !o.ok()) return o;
    // Has to be a wiped_bytes, since in both branches it receives the full secret key in raw form.
    wiped_bytes raw(CRYPTO_SECRETKEYBYTES);
    if (version == cli::FORMAT_RAW) {
        // A version-1 file is checked in its own terms first: the public key is computed from the
        // raw secret key and its version-1 id compared with the one stored. A wrong id therefore
        // gets its own message before any conversion is tried.
        if (crypto_sign_pubkey(pub.raw.data(), payload.data()) != 0) return not_a_key(name, k);
        pub.raw_id = cli::raw_key_id_of(pub.raw);
        if (pub.raw_id != said) return id_mismatch(name, k, said, pub.raw_id);
        if (ostrel_sk_to_compact(csk.data(), payload.data()) != 0) return not_a_key(name, k);
        // The round trip enforces the one encoding: raw to compact, back to raw, and the result
        // must equal the file bit for bit. If a low-order bit of one number were flipped and the
        // conversion to compact still accepted it, the way back would give the original bit and
        // the comparison would fail.
        if (ostrel_sk_to_raw(raw.data(), csk.data()) != 0 ||
            !same_bytes(raw.data(), payload.data(), CRYPTO_SECRETKEYBYTES)) {
            return not_canonical(name, k);
        }
        // From here the key is treated like a version-2 one: the compact public key comes from
        // csk, and complete_public_key replaces the raw form and both ids with those derived from
        // it. The caller thus gets the same pub whichever version it loaded.
        if (ostrel_compact_pubkey(pub.compact.data(), csk.data()) != 0 ||
            !complete_public_key(pub)) {
            return not_a_key(name, k);
        }
        return {};
    }
    // The payload must be as long as csk, which rests on decode_file having matched the length to
    // the version and kind.
    std::memcpy(csk.data(), payload.data(), csk.size());
    // Loading the raw form recomputes G and checks the basis.
    if (ostrel_sk_to_raw(raw.data(), csk.data()) != 0 ||
        ostrel_compact_pubkey(pub.compact.data(), csk.data()) != 0 || !complete_public_key(pub)) {
        return not_a_key(name, k);
    }
    // Compared last, unlike in public_key_from, because the id of a secret-key file can be
    // computed only once its public key has been derived from it.
    if (pub.id != said) return id_mismatch(name, k, said, pub.id);
    return {};
}

outcome load_secret_key(const char* name,
                        std::span<unsigned char, OSTREL_COMPACT_SECRETKEYBYTES> csk,
                        public_key& pub) {
    // Wiped on return, on the failure paths too; csk is the caller's to wipe.
    wiped_bytes file;
    if (outcome o = read_small_file(name, file_kind::secret_key, file); !o.ok()) return o;
    return secret_key_from(name, file, csk, pub);
}

// A public key of either version whose bytes give the key id the file
// names; a raw key must be in its one encoding.
outcome public_key_from(const char* name, const wiped_bytes& file, public_key& pub) {
    constexpr file_kind k = file_kind::public_key;
    unsigned char version = 0;
    key_id said{};
    wiped_bytes payload;
    if (outcome o = decode_loaded(name, file, k, version, said, payload); !o.ok()) return o;
    if (version == cli::FORMAT_RAW) {
        std::memcpy(pub.raw.data(), payload.data(), pub.raw.size());
        // Computed over the bytes exactly as the file has them, before pub.raw is replaced, since
        // that is what the version-1 id is defined on.
        const key_id raw_id = cli::raw_key_id_of(pub.raw);
        if (raw_id != said) return id_mismatch(name, k, said, raw_id);
        // The copy is needed because complete_public_key writes its own result into pub.raw.
        // Comparing pub.raw with given afterwards shows whether the file held the one encoding;
        // without the copy the new bytes would be compared with themselves.
        const std::array<unsigned char, CRYPTO_PUBLICKEYBYTES> given = pub.raw;
        if (ostrel_pk_to_compact(pub.compact.data(), given.data()) != 0 ||
            !complete_public_key(pub) || pub.raw != given) {
            return not_canonical(name, k);
        }
        return {};
    }
    std::memcpy(pub.compact.data(), payload.data(), pub.compact.size());
    // The id needs the compact bytes alone, so it is checked before the costlier conversion.
    // Changed bytes are then reported as an id mismatch, and not_a_key is left for bytes that
    // match their id but do not convert.
    const key_id id = cli::key_id_of(pub.compact);
    if (id != said) return id_mismatch(name, k, said, id);
    if (!complete_public_key(pub)) return not_a_key(name, k);
    return {};
}

outcome load_public_key(const char* name, public_key& pub) {
    wiped_bytes file;
    if (outcome o = read_small_file(name, file_kind::public_key, file); !o.ok()) return o;
    return public_key_from(name, file, pub);
}

// ---- writing ----

using cli::output_file;

// Bridges the two conventions: the cli functions return an empty string or a message, the commands
// work with an outcome. Failures of output files all become CLI_IO this way.
outcome io(std::string message) {
    if (message.empty()) return {};
    return fail(CLI_IO, std::move(message));
}

// Encodes and writes one file of kind k.
outcome write_file(output_file& out, file_kind k, unsigned char version, const key_id& id,
                   std::span<const unsigned char> payload, bool armor) {
    // Holds the encoded file, which for a secret key is as sensitive as the key, so it is wiped
    // when the function returns, whether the write succeeded or not.
    wiped_bytes bytes;
    cli::encode_file(bytes, k, version, id, payload, armor);
    return io(out.write(bytes.span()));
}

// A secret-key file of the given version.
outcome write_secret_key(output_file& out, unsigned char version,
                         std::span<const unsigned char, OSTREL_COMPACT_SECRETKEYBYTES> csk,
                         const public_key& pub, bool armor) {
    // The id stored must belong to the version written: pub.id with the compact form, pub.raw_id
    // with the raw one. Mixed up, the file would be refused by secret_key_from as damaged.
    if (version == cli::FORMAT_COMPACT) {
        return write_file(out, file_kind::secret_key, version, pub.id, csk, armor);
    }
    // The raw form is computed only when version 1 is asked for, and wiped on return.
    wiped_bytes raw(CRYPTO_SECRETKEYBYTES);
    if (ostrel_sk_to_raw(raw.data(), csk.data()) != 0) {
        return fail(CLI_INTERNAL, "the secret key cannot be converted");
    }
    return write_file(out, file_kind::secret_key, version, pub.raw_id, raw.span(), armor);
}

outcome write_public_key(output_file& out, unsigned char version, const public_key& pub,
                         bool armor) {
    // Needs no conversion for either version, since complete_public_key has already filled in both
    // forms and both ids.
    if (version == cli::FORMAT_COMPACT) {
        return write_file(out, file_kind::public_key, version, pub.id, pub.compact, armor);
    }
    return write_file(out, file_kind::public_key, version, pub.raw_id, pub.raw, armor);
}

// Puts finished outputs in place, all or none.
outcome publish(std::initializer_list<output_file*> files) {
    // The elements of an initializer list are contiguous and live until the end of the caller's
    // full expression, so viewing them through a span is enough for the length of this call.
    return io(cli::publish(std::span<output_file* const>(files.begin(), files.size())));
}

// ---- command lines ----

struct option {
    // Both names have to be given: the parser passes each to strcmp, which does not accept a null
    // pointer. Exactly one of value and flag is set, and the parser looks at value first.
    const char* short_name;
    const char* long_name;
    const char** value;  // set for an option with an argument
    bool* flag;          // set for an option without
};

// Options anywhere among the operands; "--" ends them. Returns -1 to go on,
// otherwise the exit status (help or version printed, or a usage error).
int parse_command_line(const char* command, const char* help, int argc, char** argv,
                       std::span<const option> options, std::vector<const char*>& operands) {
    bool options_end = false;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // A lone "-" is an operand, being the name of standard input or output, which is why the
        // second character is tested. An empty argument is an operand as well. After "--" even
        // "-x" is taken as a file name.
        if (!options_end && a[0] == '-' && a[1] != '\0') {
            if (std::strcmp(a, "--") == 0) {
                options_end = true;
                continue;
            }
            // Help and version are acted on as soon as they are met, so an earlier unknown option
            // still wins, while anything after them is not looked at.
            if (is_help(a)) return print_help(help);
            if (is_version(a)) return print_version();
            const option* o = nullptr;
            for (const option& c : options) {
                if (std::strcmp(a, c.short_name) == 0 || std::strcmp(a, c.long_name) == 0) o = &c;
            }
            if (o == nullptr) return usage_error(command, "unknown option '%s'", a);
            if (o->value != nullptr) {
                // The next argument is taken whatever it looks like, so `-s -` names standard
                // input and `-s -f` names a file called "-f". Values have to be separate words:
                // `--secret=FILE` matches no name and is reported as unknown. A repeated option
                // overwrites the earlier value.
                if (i + 1 == argc) return usage_error(command, "%s needs an argument", a);
                *o->value = argv[++i];
            } else {
                *o->flag = true;
            }
            continue;
        }
        // Operands are pointers into argv, which lives as long as the process, so nothing is
        // copied.
        operands.push_back(a);
    }
    return -1;
}

// Prints nothing on success and returns the status either way, so a command can end with `return
// report(...)` whatever the outcome.
int report(const char* command, const outcome& o) {
    if (!o.ok()) std::fprintf(stderr, "ostrel %s: %s\n", command, o.message.c_str());
    return o.status;
}

// keygen and pubkey take the same options: the two key files, --force and
// --armor, and no operands. Fields hold their defaults on entry.
struct key_file_options {
    const char* secret;
    const char* public_name;
    bool force = false;
    bool armor = false;
};

int parse_key_file_options(const char* command, const char* help, int argc, char** argv,
                           key_file_options& k) {
    // The table points at the fields of k, so a field keeps the default its caller set unless the
    // option appears on the command line.
    const option options[] = {{"-s", "--secret", &k.secret, nullptr},
                              {"-p", "--public", &k.public_name, nullptr},
                              {"-f", "--force", nullptr, &k.force},
                              {"-a", "--armor", nullptr, &k.armor}};
    std::vector<const char*> operands;
    if (int s = parse_command_line(command, help, argc, argv, options, operands); s >= 0) return s;
    if (!operands.empty()) return usage_error(command, "unexpected argument '%s'", operands[0]);
    return -1;
}

// ---- keygen ----

const char* const KEYGEN_HELP =
    "Usage: ostrel keygen [-s SECRET] [-p PUBLIC] [--force] [--armor]\n"
    "Makes a key pair and writes the secret key to SECRET (default\n"
    "ostrel.key; created with mode 0600) and the public key to PUBLIC\n"
    "(default: SECRET with its .key suffix replaced by .pub, or with .pub\n"
    "added). Either may be '-' for standard output. Prints the key id.\n"
    "\n"
    "  -s, --secret SECRET  the secret-key file\n"
    "  -p, --public PUBLIC  the public-key file\n"
    "  -f, --force          replace existing files (otherwise refused)\n"
    "  -a, --armor          base64 text files instead of binary ones\n"
    "\n"
    "Exit status: 0 written; 3 a file cannot be created or written (nothing\n"
    "is left behind); 4 key generation failed; 2 bad command line.\n";

// "ostrel.key" gives "ostrel.pub" and "id" gives "id.pub". The size test keeps a file called just
// ".key" from becoming ".pub"; it gives ".key.pub".
std::string public_name_for(const std::string& secret) {
    if (secret.size() > 4 && secret.ends_with(".key")) {
        return secret.substr(0, secret.size() - 4) + ".pub";
    }
    return secret + ".pub";
}

}  // namespace

int keygen_command(int argc, char** argv) {
    // A null public name means that none was given, which lets the default follow from the secret
    // name once that is known.
    key_file_options k{"ostrel.key", nullptr};
    if (int s = parse_key_file_options("keygen", KEYGEN_HELP, argc, argv, k); s >= 0) return s;
    const char* secret = k.secret;
    const char* public_name = k.public_name;
    const bool force = k.force, armor = k.armor;
    // Kept in a variable of its own because public_name may point into it until the function
    // returns.
    const std::string derived = public_name_for(secret);
    if (public_name == nullptr) public_name = is_std(secret) ? "ostrel.pub" : derived.c_str();
    // Also catches "-" given for both, which would run the two files together on standard output.
    if (std::strcmp(secret, public_name) == 0) {
        return usage_error("keygen", "%s", "the secret and the public key need different files");
    }

    output_file sk_out, pk_out;
    // Both outputs are opened before the key is made, so an existing file or a directory that
    // cannot be written is reported without generating a key for nothing. On the early returns
    // below the destructors remove the temporaries.
    if (outcome o = io(sk_out.open(secret, 0600, force)); !o.ok()) return report("keygen", o);
    if (outcome o = io(pk_out.open(public_name, 0644, force)); !o.ok()) {
        return report("keygen", o);
    }

    wiped_bytes csk(OSTREL_COMPACT_SECRETKEYBYTES);
    public_key pub;
    // The library fills in the compact forms only; complete_public_key adds the raw form and the
    // ids that the writers need.
    if (ostrel_compact_keypair(pub.compact.data(), csk.data()) != 0 || !complete_public_key(pub)) {
        return report("keygen", fail(CLI_INTERNAL, "key generation failed"));
    }
    const key_id id = pub.id;
    // Both files complete and closed before either is put in place.
    outcome o = write_secret_key(sk_out, cli::FORMAT_VERSION,
                                 csk.span().first<OSTREL_COMPACT_SECRETKEYBYTES>(), pub, armor);
    // The secret key has been encoded and written by now, so it is wiped before the remaining
    // steps, whether or not the write succeeded.
    csk.clear();
    if (o.ok()) o = write_public_key(pk_out, cli::FORMAT_VERSION, pub, armor);
    if (o.ok()) o = io(sk_out.finish());
    if (o.ok()) o = io(pk_out.finish());
    if (o.ok()) o = publish({&sk_out, &pk_out});
    if (!o.ok()) return report("keygen", o);
    // With a key file on standard output the key id line would end up inside the data, so it is
    // left out.
    if (sk_out.is_stdout() || pk_out.is_stdout()) return CLI_OK;
    std::printf("key id %s\n", cli::key_id_hex(id).c_str());
    // printf may only fill the buffer, so a failed write, for instance on a full disk, can first
    // show at this flush.
    if (std::fflush(stdout) != 0) {
        return report("keygen", os_error("write", "standard output", errno));
    }
    return CLI_OK;
}

namespace {

const char* const PUBKEY_HELP =
    "Usage: ostrel pubkey -s SECRET [-p PUBLIC|-] [--force] [--armor]\n"
    "Writes the public-key file of the secret-key file SECRET to PUBLIC\n"
    "(default '-', standard output). SECRET may be '-' for standard input.\n"
    "\n"
    "  -s, --secret SECRET  the secret-key file\n"
    "  -p, --public PUBLIC  the public-key file to write\n"
    "  -f, --force          replace an existing PUBLIC (otherwise refused)\n"
    "  -a, --armor          a base64 text file instead of a binary one\n"
    "\n"
    "Exit status: 0 written; 1 SECRET is not a valid secret-key file; 3 a\n"
    "file cannot be opened, read or written; 2 bad command line.\n";

}  // namespace

int pubkey_command(int argc, char** argv) {
    // A null secret marks the option as missing, since it has no default here; the public key goes
    // to standard output unless -p is given.
    key_file_options k{nullptr, "-"};
    if (int s = parse_key_file_options("pubkey", PUBKEY_HELP, argc, argv, k); s >= 0) return s;
    const char* secret = k.secret;
    const char* public_name = k.public_name;
    const bool force = k.force, armor = k.armor;
    if (secret == nullptr) return usage_error("pubkey", "%s", "no secret key given (-s SECRET)");
    // Two dashes are allowed, because they mean different streams: the secret key is read from
    // standard input and the public key written to standard output.
    if (!is_std(secret) && std::strcmp(secret, public_name) == 0) {
        return usage_error("pubkey", "%s", "the public key would replace the secret key");
    }

    wiped_bytes csk(OSTREL_COMPACT_SECRETKEYBYTES);
    public_key pub;
    outcome o = load_secret_key(secret, csk.span().first<OSTREL_COMPACT_SECRETKEYBYTES>(), pub);
    // pub is all that is needed from here on, so the secret key is wiped before any output is
    // opened.
    csk.clear();
    if (!o.ok()) return report("pubkey", o);
    output_file out;
    o = io(out.open(public_name, 0644, force));
    if (o.ok()) o = write_public_key(out, cli::FORMAT_VERSION, pub, armor);
    if (o.ok()) o = io(out.finish());
    if (o.ok()) o = publish({&out});
    return report("pubkey", o);
}

namespace {

// Printed as it stands for the help option. The defaults and exit statuses it lists are set in
// sign_command, so a change there has to be repeated here.
const char* const SIGN_HELP =
    "Usage: ostrel sign -s SECRET [-x SIGFILE|-] [--force] [--armor] [FILE|-]\n"
    "Writes a detached signature of FILE (default '-', standard input) to\n"
    "SIGFILE (default FILE.sig; standard output when FILE is '-'). The\n"
    "file is read once, in constant memory, whatever its size. The\n"
    "signature file names the signer's key id. It is of format version 2:\n"
    "exactly one byte string is a valid signature for a given salt, so any\n"
    "change to it is refused.\n"
    "\n"
    "  -s, --secret SECRET     the secret-key file ('-': standard input)\n"
    "  -x, --signature SIGFILE the signature file to write\n"
    "  -f, --force             replace an existing SIGFILE (otherwise refused)\n"
    "  -a, --armor             a base64 text file instead of a binary one\n"
    "\n"
    "Exit status: 0 written; 1 SECRET is not a valid secret-key file; 3 a\n"
    "file cannot be opened, read or written; 4 signing failed; 2 bad\n"
    "command line.\n";

}  // namespace

int sign_command(int argc, char** argv) {
    const char* secret = nullptr;
    const char* sig_name = nullptr;
    bool force = false, armor = false;
    const option options[] = {{"-s", "--secret", &secret, nullptr},
                              {"-x", "--signature", &sig_name, nullptr},
                              {"-f", "--force", nullptr, &force},
                              {"-a", "--armor", nullptr, &armor}};
    std::vector<const char*> operands;
    if (int s = parse_command_line("sign", SIGN_HELP, argc, argv, options, operands); s >= 0) {
        return s;
    }
    if (operands.size() > 1) return usage_error("sign", "unexpected argument '%s'", operands[1]);
    if (secret == nullptr) return usage_error("sign", "%s", "no secret key given (-s SECRET)");
    const char* file = operands.empty() ? "-" : operands[0];
    if (is_std(file) && is_std(secret)) {
        return usage_error("sign", "%s", "standard input cannot be read twice");
    }
    // Must outlive sig_name, which may point into it. For FILE "-" it would be "-.sig", but then
    // the signature goes to standard output and this string is not used.
    const std::string default_sig = std::string(file) + ".sig";
    if (sig_name == nullptr) sig_name = is_std(file) ? "-" : default_sig.c_str();
    // With --force either case would destroy an input: the message being signed or the signer's
    // own key. For "-" the test is skipped, since reading standard input and writing standard
    // output do not touch the same file.
    if (!is_std(sig_name) &&
        (std::strcmp(sig_name, file) == 0 || std::strcmp(sig_name, secret) == 0)) {
        return usage_error("sign", "the signature would replace '%s'", sig_name);
    }

    wiped_bytes csk(OSTREL_COMPACT_SECRETKEYBYTES);
    public_key pub;
    // A view into the storage of csk, so it must not be used after csk.clear() below.
    const auto sk_span = csk.span().first<OSTREL_COMPACT_SECRETKEYBYTES>();
    if (outcome o = load_secret_key(secret, sk_span, pub); !o.ok()) return report("sign", o);
    input_file in;
    if (outcome o = in.open(file); !o.ok()) return report("sign", o);
    output_file out;
    // Opened before the message is read, so an existing SIGFILE is refused at once and not after a
    // long input has been hashed.
    if (outcome o = io(out.open(sig_name, 0644, force)); !o.ok()) return report("sign", o);

    sign_stream s;
    sign_init(s);
    std::vector<unsigned char> buf(STREAM_CHUNK);
    for (;;) {
        size_t n = 0;
        if (outcome o = in.read(buf, n); !o.ok()) return report("sign", o);
        // An empty message leaves on the first pass without any sign_update, and is signed like
        // any other.
        if (n == 0) break;
        sign_update(s, std::span<const unsigned char>(buf.data(), n));
    }
    std::vector<unsigned char> sig(OSTREL_COMPACT_BYTES);
    const int signed_ok =
        compact_sign_final(s, std::span<unsigned char, OSTREL_COMPACT_BYTES>(sig), sk_span);
    // Wiped before the result is looked at, so both outcomes are covered. The early returns above
    // rely on the destructor for the same.
    csk.clear();
    if (signed_ok != 0) return report("sign", fail(CLI_INTERNAL, "signing failed"));
    outcome o = write_file(out, file_kind::signature, cli::FORMAT_VERSION, pub.id, sig, armor);
    if (o.ok()) o = io(out.finish());
    if (o.ok()) o = publish({&out});
    return report("sign", o);
}

namespace {

const char* const VERIFY_HELP =
    "Usage: ostrel verify -p PUBLIC [-x SIGFILE|-] [--jobs N] FILE...\n"
    "Checks the detached signature of each FILE ('-': standard input)\n"
    "against the public key in PUBLIC. The signature of FILE is read from\n"
    "FILE.sig, or from SIGFILE when one FILE is given (and must be, for\n"
    "FILE '-'). Prints 'FILE: good signature by key ID' on standard output\n"
    "for each valid signature and a one-line reason on standard error for\n"
    "each other file. Signature files of format version 1 (raw doubles)\n"
    "are still checked, but a raw signature is not unique: changes to the\n"
    "low-order bits of its numbers (roughly 40% of all single-bit changes)\n"
    "still verify, so never identify a version-1 signature by its bytes;\n"
    "a version-2 signature has exactly one valid encoding.\n"
    "\n"
    "  -p, --public PUBLIC     the public-key file ('-': standard input)\n"
    "  -x, --signature SIGFILE the signature file of the single FILE\n"
    "  -j, --jobs N            check N files at a time (default 1)\n"
    "\n"
    "Exit status: 0 every signature is valid; 1 some signature is not valid\n"
    "(changed file, other signer's key, damaged signature or key file); 3\n"
    "some file cannot be opened or read (takes precedence over 1); 2 bad\n"
    "command line.\n";

// One per FILE. A single worker fills in result and good; afterwards the job is only read, by
// whichever worker prints it.
struct verify_job {
    const char* file;
    std::string sig_name;
    outcome result;
    std::string good;  // the standard output line of a valid signature
};

void verify_one(verify_job& job, const public_key& pub, const std::string& pk_shown,
                std::vector<unsigned char>& buf) {
    wiped_bytes sig;
    unsigned char version = 0;
    key_id sig_id{};
    // The signature file comes before the message, so a missing or damaged signature is reported
    // without reading a message that may be large.
    job.result = load_file(job.sig_name.c_str(), file_kind::signature, version, sig_id, sig);
    if (!job.result.ok()) return;
    const std::string file_shown = shown_input(job.file);
    // A version-1 signature names its signer by the version-1 key id.
    const bool raw = version == cli::FORMAT_RAW;
    // The ids of the two versions are computed over different bytes, so the stored id has to be
    // compared with the one of its own version. Loading the public key filled in both, whatever
    // the version of the key file, so either kind of signature can be checked against either kind
    // of key file.
    const key_id& pk_id = raw ? pub.raw_id : pub.id;
    // A matching id proves nothing by itself, as it is just read from the file; the decision falls
    // in the final check below. The comparison saves reading the message and gives a clearer
    // reason when the wrong key was named.
    if (sig_id != pk_id) {
        job.result = fail(CLI_INVALID, file_shown + ": signed by key " + cli::key_id_hex(sig_id) +
                                           ", not by the key in " + pk_shown + " (" +
                                           cli::key_id_hex(pk_id) +
                                           (raw ? ", both as version-1 key ids)" : ")"));
        return;
    }
    input_file in;
    if (job.result = in.open(job.file); !job.result.ok()) return;
    verify_stream s;
    verify_init(s);
    for (;;) {
        size_t n = 0;
        if (job.result = in.read(buf, n); !job.result.ok()) return;
        if (n == 0) break;
        verify_update(s, std::span<const unsigned char>(buf.data(), n));
    }
    // The version picks the check and the form of the public key that goes with it. first<N>()
    // requires a payload of at least N bytes, which rests on decode_file accepting only the length
    // that belongs to the version.
    const int bad =
        raw ? verify_final(s, sig.span().first<CRYPTO_BYTES>(), pub.raw)
            : compact_verify_final(s, sig.span().first<OSTREL_COMPACT_BYTES>(), pub.compact);
    if (bad != 0) {
        job.result = fail(CLI_INVALID, file_shown + ": BAD signature: the file and " +
                                           shown_input(job.sig_name.c_str()) + " do not match");
        return;
    }
    // Shows the version-2 id even for a version-1 signature, so one key appears under one id in
    // the output. job.result is still the success of the last read, which is what marks the job as
    // valid.
    job.good = file_shown + ": good signature by key " + cli::key_id_hex(pub.id) + "\n";
}

bool parse_jobs(const char* text, unsigned& jobs) {
    char* end = nullptr;
    // strtoul sets errno on overflow but does not reset it on success, so an old value would look
    // like an error.
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    // end == text catches an empty argument or one without digits, and *end catches trailing text
    // such as "4x". The minus sign needs its own test because strtoul accepts it and wraps the
    // value round to an unsigned one. On failure jobs is left as it was.
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v < 1 || v > MAX_JOBS) {
        return false;
    }
    jobs = static_cast<unsigned>(v);
    return true;
}

}  // namespace

int verify_command(int argc, char** argv) {
    const char* public_name = nullptr;
    const char* sig_name = nullptr;
    const char* jobs_text = "1";
    const option options[] = {{"-p", "--public", &public_name, nullptr},
                              {"-x", "--signature", &sig_name, nullptr},
                              {"-j", "--jobs", &jobs_text, nullptr}};
    std::vector<const char*> files;
    if (int s = parse_command_line("verify", VERIFY_HELP, argc, argv, options, files); s >= 0) {
        return s;
    }
    if (public_name == nullptr)
        return usage_error("verify", "%s", "no public key given (-p PUBLIC)");
    if (files.empty()) return usage_error("verify", "%s", "no file given");
    unsigned jobs = 1;
    if (!parse_jobs(jobs_text, jobs)) {
        return usage_error("verify", "--jobs takes a number from 1 to 1024, not '%s'", jobs_text);
    }
    if (sig_name != nullptr && files.size() > 1) {
        return usage_error("verify", "%s", "-x SIGFILE is for a single FILE");
    }
    // Standard input can serve one reader only: the public key, the signature or a single FILE.
    // `verify -p - -x a.sig -` counts two and is refused, since the second reader would find the
    // stream already used up.
    size_t std_readers = is_std(public_name) ? 1 : 0;
    for (const char* f : files) std_readers += is_std(f) ? 1 : 0;
    if (sig_name != nullptr && is_std(sig_name)) std_readers++;
    if (std_readers > 1) return usage_error("verify", "%s", "standard input cannot be read twice");
    if (sig_name == nullptr && is_std(files[0])) {
        return usage_error("verify", "%s", "FILE '-' needs its signature file (-x SIGFILE)");
    }

    public_key pub;
    if (outcome o = load_public_key(public_name, pub); !o.ok()) return report("verify", o);
    const std::string pk_shown = shown_input(public_name);

    // Sized once before any thread starts and not resized later, so workers can hold references to
    // its elements.
    std::vector<verify_job> all(files.size());
    for (size_t i = 0; i < files.size(); i++) {
        all[i].file = files[i];
        // Without -x, "a.txt" is checked against "a.txt.sig".
        all[i].sig_name = sig_name != nullptr ? sig_name : std::string(files[i]) + ".sig";
    }
    // Results are printed in the order of the command line, each as soon
    // as it and all before it are known.
    std::vector<char> done(all.size(), 0);
    // The number of results printed so far, which is also the index of the next one due. It, done
    // and status are shared by the workers and touched only under print_lock while they run.
    size_t printed = 0;
    int status = CLI_OK;
    std::mutex print_lock;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        // One buffer per worker, reused for each of its files; sharing one between workers would
        // mix their messages.
        std::vector<unsigned char> buf(STREAM_CHUNK);
        // fetch_add hands each index to one worker. Every worker takes one index past the end
        // before it stops, so next ends up larger than the number of files, which does no harm.
        for (size_t i; (i = next.fetch_add(1)) < all.size();) {
            verify_one(all[i], pub, pk_shown, buf);
            const std::lock_guard<std::mutex> hold(print_lock);
            // Setting the mark under the lock also publishes the result: a worker that later sees
            // done[i] under the same lock sees everything verify_one wrote to the job.
            done[i] = 1;
            // Prints the run of finished jobs that starts at the next one due. If file 1 finishes
            // before file 0, its worker prints nothing; the worker of file 0 then prints both.
            for (; printed < all.size() && done[printed]; printed++) {
                const verify_job& j = all[printed];
                if (j.result.ok()) {
                    std::fputs(j.good.c_str(), stdout);
                } else {
                    // Standard output is usually buffered and standard error is not, so the good
                    // lines before this one are flushed first to keep the order when both go to
                    // the same place.
                    std::fflush(stdout);
                    std::fprintf(stderr, "ostrel verify: %s\n", j.result.message.c_str());
                    // The largest status wins, which makes a file that could not be read (3)
                    // outrank an invalid signature (1) in whatever order they occur.
                    status = std::max(status, j.result.status);
                }
            }
        }
    };
    // No more threads than files: --jobs 8 with 3 files gives 3.
    const unsigned threads = std::min<size_t>(jobs, all.size());
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread does the work of one itself. With the default of
    // one job no thread is started at all.
    for (unsigned t = 1; t < threads; t++) pool.emplace_back(work);
    work();
    // The workers hold references to the local variables of this function, so all of them must
    // have ended before status is read and the function returns.
    for (std::thread& t : pool) t.join();
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "ostrel verify: cannot write standard output: %s\n",
                     std::strerror(errno));
        status = std::max(status, CLI_IO);
    }
    return status;
}

namespace {

const char* const CONVERT_HELP =
    "Usage: ostrel convert [--to 1|2] [--force] [--armor] IN OUT\n"
    "Writes the key file IN (a secret or a public key, format version 1 or\n"
    "2, binary or armored) to OUT in format version 2 (the default: the\n"
    "compact form) or 1 (the library's raw bytes, as ostrel 0.1.0 wrote).\n"
    "The key and its key id stay the same; converting back gives the same\n"
    "bytes. A secret key is written with mode 0600. Either name may be '-'\n"
    "for standard input or output. Signature files are not converted: a\n"
    "version-1 signature stays valid as it is.\n"
    "\n"
    "  -t, --to VERSION  the format version to write, 1 or 2\n"
    "  -f, --force       replace an existing OUT (otherwise refused)\n"
    "  -a, --armor       a base64 text file instead of a binary one\n"
    "\n"
    "Exit status: 0 written; 1 IN is not a valid key file; 3 a file cannot\n"
    "be opened, read or written; 2 bad command line.\n";

}  // namespace

int convert_command(int argc, char** argv) {
    const char* to = "2";
    bool force = false, armor = false;
    const option options[] = {{"-t", "--to", &to, nullptr},
                              {"-f", "--force", nullptr, &force},
                              {"-a", "--armor", nullptr, &armor}};
    std::vector<const char*> operands;
    if (int s = parse_command_line("convert", CONVERT_HELP, argc, argv, options, operands);
        s >= 0) {
        return s;
    }
    // The exact comparison makes the test of the first character further down enough to tell the
    // versions apart.
    if (std::strcmp(to, "1") != 0 && std::strcmp(to, "2") != 0) {
        return usage_error("convert", "--to takes 1 or 2, not '%s'", to);
    }
    if (operands.size() < 2) return usage_error("convert", "%s", "needs IN and OUT");
    if (operands.size() > 2) return usage_error("convert", "unexpected argument '%s'", operands[2]);
    const char* in_name = operands[0];
    const char* out_name = operands[1];
    // Two dashes are allowed here, as they name standard input and standard output.
    if (!is_std(in_name) && std::strcmp(in_name, out_name) == 0) {
        return usage_error("convert", "%s", "OUT would replace IN");
    }
    const unsigned char version = to[0] == '1' ? cli::FORMAT_RAW : cli::FORMAT_COMPACT;

    // The kind of IN decides which loader checks it.
    wiped_bytes file;
    // The kind is not known yet; the one passed here merely appears in the message if the file is
    // too long. The buffer is treated as secret in any case.
    if (outcome o = read_small_file(in_name, file_kind::secret_key, file); !o.ok()) {
        return report("convert", o);
    }
    file_kind k = file_kind::secret_key;
    // Only the magic decides at this point, and the loader below does the full check. Signatures
    // have a magic of their own and are turned away with their own message.
    if (!cli::file_kind_of(file.span(), k) || k == file_kind::signature) {
        return report(
            "convert",
            fail(CLI_INVALID, shown_input(in_name) + (k == file_kind::signature
                                                          ? ": is a signature file, not a key file"
                                                          : ": not an ostrel key file")));
    }
    wiped_bytes csk(OSTREL_COMPACT_SECRETKEYBYTES);
    public_key pub;
    const auto sk_span = csk.span().first<OSTREL_COMPACT_SECRETKEYBYTES>();
    // Both loaders leave pub with the two forms and the two ids, so either version can be written
    // from either version read. For a public key csk stays all zero and is not used.
    outcome o = k == file_kind::secret_key ? secret_key_from(in_name, file, sk_span, pub)
                                           : public_key_from(in_name, file, pub);
    // The file may be a secret key, so it is wiped before its outcome is looked at and before the
    // output is opened.
    file.clear();
    if (!o.ok()) return report("convert", o);
    output_file out;
    // The output is created only after IN has proved valid, so a damaged key leaves no trace of
    // OUT. The mode follows the kind found in the file, not its name.
    o = io(out.open(out_name, k == file_kind::secret_key ? 0600 : 0644, force));
    if (o.ok()) {
        o = k == file_kind::secret_key ? write_secret_key(out, version, sk_span, pub, armor)
                                       : write_public_key(out, version, pub, armor);
    }
    // Ends the use of sk_span, which points into csk. What follows concerns only the file already
    // written.
    csk.clear();
    if (o.ok()) o = io(out.finish());
    if (o.ok()) o = publish({&out});
    return report("convert", o);
}

}  // namespace ostrel

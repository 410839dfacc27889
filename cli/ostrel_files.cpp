// Key and signature files: header, key id, binary and armored forms.
#include "cli/ostrel_files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/taint.h"
#include "hash/shake.h"

namespace ostrel::cli {

namespace {

// Converts key and signature files to and from their stored form, and stages output files under
// temporary names. A file is a magic, a version byte, a key id and a payload whose length follows
// from kind and version; encode_file and decode_file handle it, with or without a base64 armor of
// which one form is accepted. For output, each file goes through open, write and finish, and
// publish then moves them all to their names. The global cleanup slots record what is on disk, so
// that publish, the destructor and the signal handler can undo it.
struct kind_info {
    file_kind kind;
    const char* magic;
    const char* label;
    const char* name;
    size_t raw_payload;      // version 1
    size_t compact_payload;  // version 2
};

// Each magic needs at least MAGIC_BYTES characters, since exactly that many are copied and
// compared.
constexpr kind_info KINDS[] = {
    {file_kind::secret_key, "OSTRELSK", "SECRET KEY", "secret key", CRYPTO_SECRETKEYBYTES,
     OSTREL_COMPACT_SECRETKEYBYTES},
    {file_kind::public_key, "OSTRELPK", "PUBLIC KEY", "public key", CRYPTO_PUBLICKEYBYTES,
     OSTREL_COMPACT_PUBLICKEYBYTES},
    {file_kind::signature, "OSTRELSG", "SIGNATURE", "signature", CRYPTO_BYTES,
     OSTREL_COMPACT_BYTES},
};

// Every version other than FORMAT_RAW gets the compact length, so the version has to be checked
// beforehand, as decode_file does.
size_t payload_of(const kind_info& i, unsigned char version) {
    return version == FORMAT_RAW ? i.raw_payload : i.compact_payload;
}

// The result refers into KINDS itself, which lets decode_file compare kinds by address.
const kind_info& info(file_kind k) {
    for (const kind_info& i : KINDS) {
        if (i.kind == k) return i;
    }
    return KINDS[0];  // not reached: every kind is in the table
}

// Must stay a multiple of 4: armor_body adds 4 to its column and tests for equality with this.
constexpr size_t ARMOR_LINE = 64;  // base64 characters per line
constexpr std::string_view BEGIN = "-----BEGIN OSTREL ";
constexpr std::string_view END = "-----END OSTREL ";
constexpr std::string_view DASHES = "-----";

// Base64 of secret bytes without table lookups or branches on the data:
// the character ranges are selected with masks.

// All ones when lo <= x <= hi, zero otherwise (x, lo, hi below 2^31).
inline uint32_t in_range(uint32_t x, uint32_t lo, uint32_t hi) {
    // Outside the range one of the differences wraps and sets bit 31, so the result is 1 - 1 = 0;
    // inside, both stay below 2^31 and 0 - 1 gives all ones. For 26 to 63, x = 30 gives 4 | 33 and
    // a full mask, while x = 5 wraps in 5 - 26 and gives zero.
    return (((x - lo) | (hi - x)) >> 31) - 1;
}

// The character of a 6-bit value: A-Z, a-z, 0-9, '+', '/'.
inline unsigned char b64_char(uint32_t v) {
    // The corrections add up, which is why the ranges overlap. v = 52 gives 117, then 123, then
    // 48, the character '0'; v = 63 gives 128, 134, 59, 44 and at last 47, the character '/'.
    uint32_t c = v + 'A';
    c += in_range(v, 26, 63) & 6;   // 'a' - 26
    c -= in_range(v, 52, 63) & 75;  // '0' - 52
    c -= in_range(v, 62, 63) & 15;  // '+' - 62
    c += in_range(v, 63, 63) & 3;   // '/' - 63
    return static_cast<unsigned char>(c);
}

// The value of a base64 character; bad gets all ones if it is none.
inline uint32_t b64_value(uint32_t c, uint32_t& bad) {
    // At most one mask is set, so the OR below picks one value: 'b' gives 98 - 97 + 26 = 27. For
    // any other character the value is 0 and bad is filled. bad is only ever added to, so one test
    // after many calls covers a whole text.
    const uint32_t upper = in_range(c, 'A', 'Z'), lower = in_range(c, 'a', 'z'),
                   digit = in_range(c, '0', '9'), plus = in_range(c, '+', '+'),
                   slash = in_range(c, '/', '/');
    bad |= ~(upper | lower | digit | plus | slash);
    return ((upper & (c - 'A')) | (lower & (c - 'a' + 26)) | (digit & (c - '0' + 52)) |
            (plus & 62) | (slash & 63)) &
           63;
}

void append_text(wiped_bytes& out, std::string_view s) {
    out.append(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Both marker lines carry the same label; dearmor derives the END line it expects from the label
// in the BEGIN line.
void armor(wiped_bytes& out, const char* label, std::span<const unsigned char> bin) {
    append_text(out, BEGIN);
    append_text(out, label);
    append_text(out, "-----\n");
    armor_body(out, bin);
    append_text(out, END);
    append_text(out, label);
    append_text(out, "-----\n");
}

// The body length (characters and line feeds) of c base64 characters.
constexpr size_t body_length(size_t c) {
    // One line feed for each started line: 64 characters take 65 bytes, 68 take 70.
    return c + (c + ARMOR_LINE - 1) / ARMOR_LINE;
}

}  // namespace

// Packs three bytes into the low 24 bits of v and writes them as four characters. One byte left
// over gives two characters and "==", two give three and "=". Empty input writes nothing.
void armor_body(wiped_bytes& out, std::span<const unsigned char> bin) {
    size_t column = 0;
    for (size_t i = 0; i < bin.size(); i += 3) {
        const size_t n = bin.size() - i < 3 ? bin.size() - i : 3;  // public: the length
        uint32_t v = static_cast<uint32_t>(bin[i]) << 16;
        if (n > 1) v |= static_cast<uint32_t>(bin[i + 1]) << 8;
        if (n > 2) v |= bin[i + 2];
        unsigned char q[4] = {b64_char(v >> 18), b64_char((v >> 12) & 63),
                              n > 1 ? b64_char((v >> 6) & 63) : static_cast<unsigned char>('='),
                              n > 2 ? b64_char(v & 63) : static_cast<unsigned char>('=')};
        out.append(q, 4);
        // v and q hold a piece of the input, which may be a secret key, so neither is left on the
        // stack.
        wipe(&v, sizeof v);
        wipe(q, sizeof q);
        column += 4;
        if (column == ARMOR_LINE) {
            out.push_back('\n');
            column = 0;
        }
    }
    // A body that fills its last line has had its line feed already; another would make an empty
    // line, which dearmor_body refuses.
    if (column != 0) out.push_back('\n');
}

// Strict inverse of armor_body. Faults in the characters are gathered in bad and judged once at
// the end, so bin may already hold bytes when the result is false and the caller has to drop them.
bool dearmor_body(wiped_bytes& bin, std::string_view body) {
    // Full lines take 65 bytes, so this is the size divided by 65, rounded up: 70 bytes give 134 /
    // 65 = 2 lines and 68 characters.
    const size_t lines = (body.size() + ARMOR_LINE) / (ARMOR_LINE + 1);
    const size_t chars = body.size() - lines;
    // The way back through body_length catches sizes that fit no layout: 66 bytes give 2 lines and
    // 64 characters, but those would take 65. An empty body must stop here, as chars - 1 below
    // would wrap.
    if (body.empty() || chars % 4 != 0 || body_length(chars) != body.size()) return false;
    size_t pad = 0;
    const auto char_at = [&](size_t k) {  // the k-th base64 character
        // Skips one line feed for each full line before k: character 64 is body[65].
        return static_cast<unsigned char>(body[k + k / ARMOR_LINE]);
    };
    // The padding is counted with masks rather than compared, since the
    // characters before it are the key's: the count itself follows from the
    // kind of file (fixed payload lengths) and is public.
    {
        const uint32_t one = in_range(char_at(chars - 1), '=', '=');
        // The second '=' counts only in front of a final one, so pad is 0, 1 or 2. A '=' anywhere
        // else is read as data and b64_value marks it bad.
        const uint32_t two = one & in_range(char_at(chars - 2), '=', '=');
        pad = (one & 1) + (two & 1);
        OSTREL_PUBLIC(&pad, sizeof pad);
    }
    uint32_t bad = 0;
    for (size_t l = 0; l < lines; l++) {
        const size_t end = l + 1 == lines ? body.size() - 1 : (l + 1) * (ARMOR_LINE + 1) - 1;
        bad |= ~in_range(static_cast<unsigned char>(body[end]), '\n', '\n');
    }
    for (size_t k = 0; k < chars; k += 4) {
        const bool last = k + 4 == chars;
        const size_t real = last ? 4 - pad : 4;
        uint32_t v = 0;
        for (size_t j = 0; j < 4; j++) {
            v <<= 6;
            // Padding places still shift v but add nothing, so the real characters keep their
            // positions and the bytes are cut out as usual.
            if (j < real) v |= b64_value(char_at(k + j), bad);
        }
        unsigned char out[3] = {static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
        // The bits of the last character beyond the bytes must be zero.
        if (last && pad > 0) {
            // One '=' leaves 8 bits of v unused, two leave 16. Without this test "QQ==" and "QR=="
            // would both decode to the byte 'A', and a file would have several armored forms.
            const uint32_t extra = v & ((1u << (8 * pad)) - 1);
            bad |= 0u - ((extra + 0xffffff) >> 24);  // all ones unless extra is 0
        }
        bin.append(out, 3 - (last ? pad : 0));
        wipe(&v, sizeof v);
        wipe(out, sizeof out);
    }
    bool ok = bad == 0;
    OSTREL_PUBLIC(&ok, sizeof ok);  // the verdict is public
    wipe(&bad, sizeof bad);
    return ok;
}

namespace {

// Why a refused armored file is refused: a line-by-line reading that
// names the first departure from the one form. It runs only on a file that
// is refused anyway, so it may take its time from the text.
std::string diagnose(std::string_view text, const std::string& end_line) {
    size_t pos = text.find('\n');
    if (pos == std::string_view::npos) return "damaged armor: no line feed after the BEGIN line";
    // Position 0 cannot hold this line feed, because dearmor gets here only after finding a BEGIN
    // line.
    if (text[pos - 1] == '\r') {
        return "damaged armor: line 1 ends in CR LF (the armor has LF line ends only)";
    }
    pos++;
    size_t line_no = 1, chars = 0, last_len = 0;
    // The first length problem is held back until the scan is over, so that a missing END line,
    // text after it or a character outside base64 is reported first.
    std::string length_problem;
    bool ended = false;
    std::string_view last;
    while (pos < text.size()) {
        line_no++;
        size_t end = text.find('\n', pos);
        const bool terminated = end != std::string_view::npos;
        if (!terminated) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = terminated ? end + 1 : end;
        if (line.ends_with('\r')) {
            return "damaged armor: line " + std::to_string(line_no) +
                   " ends in CR LF (the armor has LF line ends only)";
        }
        if (line == std::string_view(end_line).substr(0, end_line.size() - 1)) {
            if (!terminated) return "damaged armor: no line feed after the END line";
            ended = true;
            break;
        }
        if (line.starts_with(DASHES)) {
            return "damaged armor: line " + std::to_string(line_no) + " is not '" +
                   end_line.substr(0, end_line.size() - 1) + "'";
        }
        // Splits the line at its first '=': the part before must be base64, the part after may
        // hold nothing but '=' and at most two of them.
        const size_t padding = line.find('=');
        const std::string_view data = line.substr(0, padding);
        const std::string_view rest =
            padding == std::string_view::npos ? std::string_view() : line.substr(padding);
        uint32_t bad = 0;
        for (const char c : data) b64_value(static_cast<unsigned char>(c), bad);
        if (bad != 0 || rest.find_first_not_of('=') != std::string_view::npos || rest.size() > 2) {
            return "damaged armor: not base64 on line " + std::to_string(line_no);
        }
        if (line.empty()) {
            if (length_problem.empty()) {
                length_problem = "damaged armor: line " + std::to_string(line_no) + " is empty";
            }
        } else if (last_len != 0 && last_len != ARMOR_LINE && length_problem.empty()) {
            // Another line has followed, so the previous one was not the last and had to be full;
            // hence line_no - 1.
            length_problem = "damaged armor: line " + std::to_string(line_no - 1) + " has " +
                             std::to_string(last_len) + " characters, every line but the last " +
                             std::to_string(ARMOR_LINE);
        }
        if (line.size() > ARMOR_LINE && length_problem.empty()) {
            length_problem = "damaged armor: line " + std::to_string(line_no) + " has " +
                             std::to_string(line.size()) + " characters, more than " +
                             std::to_string(ARMOR_LINE);
        }
        last_len = line.size();
        last = line;
        chars += line.size();
    }
    if (!ended) return "damaged armor: no line '" + end_line.substr(0, end_line.size() - 1) + "'";
    // pos was moved past the END line before the loop ended, so whatever remains is extra text.
    if (pos < text.size()) return "damaged armor: text after the END line";
    if (!length_problem.empty()) return length_problem;
    if (chars == 0) return "damaged armor: no base64 text";
    if (chars % 4 != 0) {
        return "damaged armor: the base64 text is not padded with '=' to a multiple of 4 "
               "characters";
    }
    if (last.ends_with('=')) return "damaged armor: nonzero bits in the padding";
    return "damaged armor: not in the one armored form this ostrel writes";
}

// Armored text to the binary form; "" or the reason. Exactly the form
// armor() writes is accepted.
std::string dearmor(std::string_view text, wiped_bytes& bin, const kind_info*& labelled) {
    const size_t first_end = text.find('\n');
    std::string_view line = text.substr(0, first_end);
    // The CR is dropped only to get at the label. The exact comparison further down still fails,
    // and diagnose then names the CR LF.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The size test keeps the closing dashes from overlapping BEGIN, so the label length below
    // cannot wrap.
    if (line.size() < BEGIN.size() + DASHES.size() || !line.ends_with(DASHES)) {
        return "damaged armor: line 1 is not a BEGIN line";
    }
    const std::string_view label =
        line.substr(BEGIN.size(), line.size() - BEGIN.size() - DASHES.size());
    labelled = nullptr;
    for (const kind_info& i : KINDS) {
        if (label == i.label) labelled = &i;
    }
    if (labelled == nullptr) {
        return "unknown armor label '" + std::string(label) + "'";
    }
    const std::string end_line = std::string(END) + labelled->label + std::string(DASHES) + "\n";
    const size_t begin_size = BEGIN.size() + label.size() + DASHES.size() + 1;
    // The BEGIN line, the body and the END line must fill the text exactly. The size test stands
    // before the subtraction that gives the body length, which would otherwise wrap.
    if (first_end == begin_size - 1 && text.size() >= begin_size + end_line.size() &&
        text.ends_with(end_line) &&
        dearmor_body(bin, text.substr(begin_size, text.size() - begin_size - end_line.size()))) {
        return "";
    }
    // dearmor_body may have appended bytes before it refused the text.
    bin.clear();
    return diagnose(text, end_line);
}

}  // namespace

// The writes go through a volatile pointer because a compiler may drop an ordinary memset of
// memory that is not read again.
void wipe(void* p, size_t n) {
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    for (size_t i = 0; i < n; i++) b[i] = 0;
}

// Grows by hand, since a vector that reallocates itself frees the old block with the bytes still
// in it. 10 bytes plus 6 in a capacity of 12 reserve 32, so the insert at the end does not
// reallocate. p must not point into this object's own bytes, which are wiped and freed on growth.
void wiped_bytes::append(const unsigned char* p, size_t n) {
    if (v_.size() + n > v_.capacity()) {
        std::vector<unsigned char> bigger;
        bigger.reserve((v_.size() + n) * 2);
        bigger.assign(v_.begin(), v_.end());
        wipe(v_.data(), v_.size());
        v_.swap(bigger);
    }
    v_.insert(v_.end(), p, p + n);
}

size_t payload_bytes(file_kind k, unsigned char version) {
    return payload_of(info(k), version);
}

// Length of the binary form; the armored one is longer.
size_t file_bytes(file_kind k, unsigned char version) {
    return HEADER_BYTES + payload_of(info(k), version);
}

const char* kind_name(file_kind k) {
    return info(k).name;
}

// SHAKE256 over the domain text followed by the compact key. raw_key_id_of hashes the raw key with
// no prefix, so the two ids of one key pair are not interchangeable.
key_id key_id_of(std::span<const unsigned char, OSTREL_COMPACT_PUBLICKEYBYTES> cpk) {
    // Leaves the terminating zero of the string out of the hash.
    constexpr size_t TAG = sizeof KEY_ID_DOMAIN - 1;
    std::array<unsigned char, TAG + OSTREL_COMPACT_PUBLICKEYBYTES> in;
    std::memcpy(in.data(), KEY_ID_DOMAIN, TAG);
    std::memcpy(in.data() + TAG, cpk.data(), cpk.size());
    key_id id{};
    shake256(id.data(), id.size(), in.data(), in.size());
    return id;
}

key_id raw_key_id_of(std::span<const unsigned char, CRYPTO_PUBLICKEYBYTES> pk) {
    key_id id{};
    shake256(id.data(), id.size(), pk.data(), pk.size());
    return id;
}

std::string key_id_hex(const key_id& id) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string s;
    for (const unsigned char b : id) {
        s += HEX[b >> 4];
        s += HEX[b & 15];
    }
    return s;
}

// Does not check the payload's length; decode_file accepts only the length that payload_bytes
// gives for this kind and version.
void encode_file(wiped_bytes& out, file_kind k, unsigned char version, const key_id& id,
                 std::span<const unsigned char> payload, bool armored) {
    const kind_info& i = info(k);
    wiped_bytes bin;
    bin.append(reinterpret_cast<const unsigned char*>(i.magic), MAGIC_BYTES);
    bin.push_back(version);
    bin.append(id.data(), id.size());
    bin.append(payload.data(), payload.size());
    // Replaces what out held. Cleared only after the payload has been copied into bin.
    out.clear();
    if (armored) {
        armor(out, i.label, bin.span());
    } else {
        out.append(bin.data(), bin.size());
    }
}

// Looks only at the label or the magic, so true does not mean that decode_file will accept the
// file. k is unchanged on false.
bool file_kind_of(std::span<const unsigned char> file, file_kind& k) {
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    for (const kind_info& i : KINDS) {
        const bool armored = text.starts_with(std::string(BEGIN) + i.label + "-----");
        if (armored ||
            (file.size() >= MAGIC_BYTES && std::memcmp(file.data(), i.magic, MAGIC_BYTES) == 0)) {
            k = i.kind;
            return true;
        }
    }
    return false;
}

// Checks armor, magic, label, kind, version and length in that order and returns the reason for
// the first that fails. version, id and payload are written only on success.
std::string decode_file(std::span<const unsigned char> file, file_kind k, unsigned char& version,
                        key_id& id, wiped_bytes& payload) {
    const kind_info& want = info(k);
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    wiped_bytes dearmored;
    const kind_info* labelled = nullptr;
    if (text.starts_with(BEGIN)) {
        std::string why = dearmor(text, dearmored, labelled);
        if (!why.empty()) return why;
        // file now views dearmored, which has to live until the payload is copied out.
        file = dearmored.span();
    }
    const kind_info* is = nullptr;
    for (const kind_info& i : KINDS) {
        if (file.size() >= MAGIC_BYTES && std::memcmp(file.data(), i.magic, MAGIC_BYTES) == 0) {
            is = &i;
        }
    }
    if (is == nullptr) {
        return file.empty() ? "empty file, not an ostrel " + std::string(want.name) + " file"
                            : "not an ostrel " + std::string(want.name) + " file (bad magic)";
    }
    // Both pointers lead into KINDS, so unequal addresses mean different kinds, such as a secret
    // key inside PUBLIC KEY armor.
    if (labelled != nullptr && labelled != is) {
        return "damaged armor: labelled " + std::string(labelled->label) + " but holding a " +
               is->name;
    }
    if (is != &want) {
        return "is a " + std::string(is->name) + " file, not a " + want.name + " file";
    }
    if (file.size() < MAGIC_BYTES + 1) return "truncated " + std::string(want.name) + " file";
    const unsigned char v = file[MAGIC_BYTES];
    if (v != FORMAT_RAW && v != FORMAT_COMPACT) {
        return "format version " + std::to_string(v) +
               " is not supported (this ostrel reads versions 1 and 2)";
    }
    const size_t n = payload_of(want, v);
    // An exact match: trailing bytes are refused as well, and the two copies below stay inside the
    // file.
    if (file.size() != HEADER_BYTES + n) {
        return "wrong length: " + std::to_string(file.size()) + " bytes, a version-" +
               std::to_string(v) + " " + want.name + " file has " +
               std::to_string(HEADER_BYTES + n);
    }
    version = v;
    std::memcpy(id.data(), file.data() + MAGIC_BYTES + 1, KEY_ID_BYTES);
    payload.clear();
    payload.append(file.data() + HEADER_BYTES, n);
    return "";
}

// ---- output files ----

namespace {

// What the signal handler (and a failed publish) undoes for one output.
enum slot_state : int {
    // Nothing to undo. It has the value 0, so the static g_slots start out free.
    SLOT_FREE,
    SLOT_TEMP,       // the temporary exists: remove it
    SLOT_PLACED,     // the new file is at its name, there was none: remove it
    SLOT_EXCHANGED,  // the new file is at its name, the old one at the
                     // temporary's: swap them back, remove the new one
};

// Fixed storage, so that the handler touches no allocator.
struct cleanup_slot {
    char tmp[PATH_MAX];
    char name[PATH_MAX];
    // Tells undo which of the two names exist; open sets it after both have been filled in.
    volatile sig_atomic_t state;
};

constexpr int SLOTS = 4;  // more than any command writes at once
cleanup_slot g_slots[SLOTS];

// Used both for installing the handlers and for blocking, so the two cannot drift apart.
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// Async-signal-safe: only system calls.
void undo(cleanup_slot& s) {
    // Every path ends in SLOT_FREE, so undoing a slot twice does nothing the second time.
    switch (s.state) {
        case SLOT_TEMP:
            ::unlink(s.tmp);
            break;
        case SLOT_PLACED:
            ::unlink(s.name);
            ::unlink(s.tmp);  // left by the link() fallback, if at all
            break;
        case SLOT_EXCHANGED:
            // The second swap brings the old file back to its name. If it fails, tmp still holds
            // that old file and must not be removed.
            if (::renameat2(AT_FDCWD, s.tmp, AT_FDCWD, s.name, RENAME_EXCHANGE) == 0) {
                ::unlink(s.tmp);
            }
            break;
        default:
            break;
    }
    s.state = SLOT_FREE;
}

extern "C" void on_cleanup_signal(int sig) {
    if (sig == SIGXFSZ) return;  // the write then fails with EFBIG
    const int saved = errno;
    for (cleanup_slot& s : g_slots) undo(s);
    errno = saved;
    // The handler was reset to the default action: the signal, pending
    // until this returns, then ends the process as it would have.
    ::raise(sig);
}

// A signal ignored when the command started (a background job's SIGINT,
// say) stays ignored.
void install_cleanup_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int sig : CLEANUP_SIGNALS) {
        struct sigaction old {};
        // A null new action only queries the current one.
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_cleanup_signal;
        // Blocks other signals during the handler, so a second one cannot cut into a half-done
        // undo.
        sigfillset(&sa.sa_mask);
        // SA_RESETHAND restores the default action on entry, which the raise in the handler
        // depends on. SIGXFSZ keeps its handler, as it only lets the write fail and may come
        // again.
        sa.sa_flags = sig == SIGXFSZ ? SA_RESTART : SA_RESETHAND;
        ::sigaction(sig, &sa, nullptr);
    }
}

// Holds the cleanup signals back while the slots change, so that the
// handler never sees a file that exists but is not recorded.
class signals_held {
  public:
    signals_held() {
        sigset_t set;
        sigemptyset(&set);
        for (const int sig : CLEANUP_SIGNALS) sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    // Restores the earlier mask instead of unblocking the list, so scopes can nest; a signal that
    // arrived meanwhile is delivered here.
    ~signals_held() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

  private:
    sigset_t old_;
};

std::string error_text(const char* what, const std::string& shown, int err) {
    return std::string("cannot ") + what + " " + shown + ": " + std::strerror(err);
}

std::string exists_text(const std::string& shown) {
    return error_text("create", shown, EEXIST) + " (--force overwrites it)";
}

// The directory part of a path, "." for none.
std::string directory_of(const std::string& name) {
    // "a/b" gives "a", "/b" gives "/" and "b" gives ".".
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

// ".NAME.tmp-RANDOM" beside NAME; NAME shortened so the result stays
// within the longest file name.
std::string temporary_name(const std::string& name) {
    // The temporary stays in the target's directory because rename and link work only within one
    // file system.
    const size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // 200 characters plus the dot, ".tmp-" and 16 hex digits make 222, below the usual limit of
    // 255.
    if (base.size() > 200) base.resize(200);
    unsigned char r[8] = {};
    // Without random bytes the process id and a stack address make up the name; O_EXCL in open
    // still catches one that exists.
    if (::getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
        const uint64_t v = static_cast<uint64_t>(::getpid()) * 0x9e3779b97f4a7c15ull ^
                           reinterpret_cast<uintptr_t>(&base);
        std::memcpy(r, &v, sizeof r);
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string t = dir + "." + base + ".tmp-";
    for (const unsigned char b : r) {
        t += HEX[b >> 4];
        t += HEX[b & 15];
    }
    return t;
}

// Puts one finished temporary in place; 0 or the errno.
int place(cleanup_slot& s, bool force) {
    if (force) {
        // The swap keeps the old file under the temporary name, so undo can bring it back until
        // publish has finished.
        if (::renameat2(AT_FDCWD, s.tmp, AT_FDCWD, s.name, RENAME_EXCHANGE) == 0) {
            s.state = SLOT_EXCHANGED;
            return 0;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system that cannot exchange: replaced for good, so this
            // one cannot be taken back.
            if (::rename(s.tmp, s.name) != 0) return errno;
            s.state = SLOT_FREE;
            return 0;
        }
        if (errno != ENOENT) return errno;
        // No old file: placed as without force.
    }
    // Without force this gives EEXIST when a file has appeared at the name since open looked, and
    // publish reports it.
    if (::renameat2(AT_FDCWD, s.tmp, AT_FDCWD, s.name, RENAME_NOREPLACE) == 0) {
        s.state = SLOT_PLACED;
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without it: link() never replaces either.
    if (::link(s.tmp, s.name) != 0) return errno;
    // link leaves the file under both names, and undoing SLOT_PLACED removes both.
    s.state = SLOT_PLACED;
    ::unlink(s.tmp);
    return 0;
}

int sync_directory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // EINVAL comes from file systems that cannot sync a directory and counts as success. The
    // result is taken before close can change errno.
    const int r = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return r;
}

}  // namespace

output_file::~output_file() {
    if (fd_ >= 0 && !is_stdout_) ::close(fd_);
    // An output that was opened but not published is removed here, so early returns leave no
    // temporary. publish sets slot_ to -1 once it has dealt with a file.
    if (slot_ >= 0) {
        const signals_held hold;
        undo(g_slots[slot_]);
    }
}

// Creates only the temporary; the name itself is untouched until publish. With "-" the data goes
// straight to standard output, takes no slot and cannot be taken back.
std::string output_file::open(const char* name, mode_t mode, bool force) {
    name_ = name;
    force_ = force;
    if (std::strcmp(name, "-") == 0) {
        shown_ = "standard output";
        fd_ = STDOUT_FILENO;
        is_stdout_ = true;
        return "";
    }
    shown_ = name;
    struct stat st {};
    // lstat counts a symbolic link as existing even when its target is missing. This is an early
    // answer; place decides again when the file is put in position.
    if (::lstat(name, &st) == 0) {
        if (!force) return exists_text(shown_);
        if (S_ISDIR(st.st_mode)) return error_text("replace", shown_, EISDIR);
    }
    // The temporary name adds at most 22 characters, so with 32 to spare both names and their zero
    // bytes fit the arrays of a slot.
    if (name_.size() + 32 >= PATH_MAX) return error_text("create", shown_, ENAMETOOLONG);
    install_cleanup_handlers();
    const signals_held hold;
    int slot = -1;
    for (int i = 0; i < SLOTS && slot < 0; i++) {
        if (g_slots[i].state == SLOT_FREE) slot = i;
    }
    if (slot < 0) return error_text("create", shown_, EMFILE);
    for (int attempt = 0; attempt < 16; attempt++) {
        const std::string tmp = temporary_name(name_);
        fd_ = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            cleanup_slot& s = g_slots[slot];
            std::memcpy(s.tmp, tmp.c_str(), tmp.size() + 1);
            std::memcpy(s.name, name_.c_str(), name_.size() + 1);
            s.state = SLOT_TEMP;
            slot_ = slot;
            return "";
        }
        // Only a name collision is worth another try with fresh random bytes.
        if (errno != EEXIST) break;
    }
    return error_text("create", shown_, errno);
}

std::string output_file::write(std::span<const unsigned char> data) {
    while (!data.empty()) {
        const ssize_t w = ::write(fd_, data.data(), data.size());
        if (w < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno and would keep the loop going for ever, so it is reported as
        // a full device.
        if (w <= 0) return error_text("write", shown_, w < 0 ? errno : ENOSPC);
        data = data.subspan(static_cast<size_t>(w));
    }
    return "";
}

// Belongs before publish, so that the data is on disk before the file takes its final name.
// Standard output is neither synced nor closed.
std::string output_file::finish() {
    if (is_stdout_ || fd_ < 0) return "";
    const int synced = ::fsync(fd_) == 0 ? 0 : errno;
    const int closed = ::close(fd_) == 0 ? 0 : errno;
    // Cleared even after a failure, so the destructor does not close the descriptor again.
    fd_ = -1;
    if (synced != 0 || closed != 0) return error_text("write", shown_, synced ? synced : closed);
    return "";
}

// Places the files in order, syncs their directories and, on the first error, undoes them all. A
// file replaced through the plain rename in place has a free slot by then and stays.
std::string publish(std::span<output_file* const> files) {
    const signals_held hold;
    std::string why;
    size_t placed = 0;
    for (; placed < files.size() && why.empty(); placed++) {
        output_file& f = *files[placed];
        // Standard output has no slot and nothing to move.
        if (f.slot_ < 0) continue;
        const int err = place(g_slots[f.slot_], f.force_);
        if (err == EEXIST && !f.force_) {
            why = exists_text(f.shown_);
        } else if (err != 0) {
            why = error_text(f.force_ ? "replace" : "create", f.shown_, err);
        }
    }
    if (why.empty()) {
        for (const output_file* f : files) {
            if (f->slot_ < 0) continue;
            const std::string dir = directory_of(f->name_);
            if (const int err = sync_directory(dir); err != 0) {
                why = error_text("sync the directory", dir, err);
                break;
            }
        }
    }
    if (!why.empty()) {
        // Back to the state before: every file placed is taken back.
        for (output_file* f : files) {
            if (f->slot_ < 0) continue;
            undo(g_slots[f->slot_]);
            // The freed slot may be taken by another output, so the destructor must not undo it
            // again.
            f->slot_ = -1;
        }
        return why;
    }
    for (output_file* f : files) {
        if (f->slot_ < 0) continue;
        cleanup_slot& s = g_slots[f->slot_];
        // Old files go only now, when every new one is in place and the directories are synced;
        // until here each swap can be reversed.
        if (s.state == SLOT_EXCHANGED) ::unlink(s.tmp);  // the old file
        s.state = SLOT_FREE;
        f->slot_ = -1;
    }
    return "";
}

}  // namespace ostrel::cli

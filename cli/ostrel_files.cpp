// Key and signature files: header, key id, binary and armored forms.
#include "cli/ostrel_files.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "hash/shake.h"

namespace ostrel::cli {

namespace {

struct kind_info {
    file_kind kind;
    const char* magic;
    const char* label;
    const char* name;
    size_t payload;
};

constexpr kind_info KINDS[] = {
    {file_kind::secret_key, "OSTRELSK", "SECRET KEY", "secret key", CRYPTO_SECRETKEYBYTES},
    {file_kind::public_key, "OSTRELPK", "PUBLIC KEY", "public key", CRYPTO_PUBLICKEYBYTES},
    {file_kind::signature, "OSTRELSG", "SIGNATURE", "signature", CRYPTO_BYTES},
};

const kind_info& info(file_kind k) {
    for (const kind_info& i : KINDS) {
        if (i.kind == k) return i;
    }
    return KINDS[0];  // not reached: every kind is in the table
}

constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t ARMOR_LINE = 64;  // base64 characters per line
constexpr std::string_view BEGIN = "-----BEGIN OSTREL ";
constexpr std::string_view END = "-----END OSTREL ";
constexpr std::string_view DASHES = "-----";

int b64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

void append_text(wiped_bytes& out, std::string_view s) {
    out.append(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

void armor(wiped_bytes& out, const char* label, std::span<const unsigned char> bin) {
    append_text(out, BEGIN);
    append_text(out, label);
    append_text(out, "-----\n");
    size_t column = 0;
    for (size_t i = 0; i < bin.size(); i += 3) {
        const size_t n = bin.size() - i < 3 ? bin.size() - i : 3;
        uint32_t v = static_cast<uint32_t>(bin[i]) << 16;
        if (n > 1) v |= static_cast<uint32_t>(bin[i + 1]) << 8;
        if (n > 2) v |= bin[i + 2];
        unsigned char q[4] = {static_cast<unsigned char>(B64[(v >> 18) & 63]),
                              static_cast<unsigned char>(B64[(v >> 12) & 63]),
                              static_cast<unsigned char>(n > 1 ? B64[(v >> 6) & 63] : '='),
                              static_cast<unsigned char>(n > 2 ? B64[v & 63] : '=')};
        out.append(q, 4);
        wipe(&v, sizeof v);
        wipe(q, sizeof q);
        column += 4;
        if (column == ARMOR_LINE) {
            out.push_back('\n');
            column = 0;
        }
    }
    if (column != 0) out.push_back('\n');
    append_text(out, END);
    append_text(out, label);
    append_text(out, "-----\n");
}

// The next line of text from pos, without its line feed and a carriage
// return before it; false at the end of the text.
bool next_line(std::string_view text, size_t& pos, std::string_view& line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    return true;
}

bool blank(std::string_view s) {
    return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Armored text to the binary form; "" or the reason.
std::string dearmor(std::string_view text, wiped_bytes& bin, const kind_info*& labelled) {
    size_t pos = 0;
    std::string_view line;
    next_line(text, pos, line);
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
    const std::string end_line = std::string(END) + labelled->label + std::string(DASHES);
    uint32_t acc = 0;
    int bits = 0;
    size_t line_no = 1;
    bool padded = false, ended = false;
    while (next_line(text, pos, line)) {
        line_no++;
        if (line == end_line) {
            ended = true;
            break;
        }
        if (line.starts_with(DASHES)) {
            wipe(&acc, sizeof acc);
            return "damaged armor: line " + std::to_string(line_no) + " is not '" + end_line + "'";
        }
        for (const char ch : line) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == '=') {
                padded = true;
                continue;
            }
            const int v = b64_value(c);
            if (v < 0 || padded) {
                wipe(&acc, sizeof acc);
                return "damaged armor: not base64 on line " + std::to_string(line_no);
            }
            acc = (acc << 6) | static_cast<uint32_t>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                bin.push_back(static_cast<unsigned char>(acc >> bits));
                acc &= (1u << bits) - 1;
            }
        }
    }
    wipe(&acc, sizeof acc);
    if (!ended) return "damaged armor: no line '" + end_line + "'";
    if (!blank(text.substr(pos < text.size() ? pos : text.size()))) {
        return "damaged armor: text after the END line";
    }
    return "";
}

}  // namespace

void wipe(void* p, size_t n) {
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    for (size_t i = 0; i < n; i++) b[i] = 0;
}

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

size_t payload_bytes(file_kind k) {
    return info(k).payload;
}

size_t file_bytes(file_kind k) {
    return HEADER_BYTES + info(k).payload;
}

const char* kind_name(file_kind k) {
    return info(k).name;
}

key_id key_id_of(std::span<const unsigned char, CRYPTO_PUBLICKEYBYTES> pk) {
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

void encode_file(wiped_bytes& out, file_kind k, const key_id& id,
                 std::span<const unsigned char> payload, bool armored) {
    const kind_info& i = info(k);
    wiped_bytes bin;
    bin.append(reinterpret_cast<const unsigned char*>(i.magic), MAGIC_BYTES);
    bin.push_back(FORMAT_VERSION);
    bin.append(id.data(), id.size());
    bin.append(payload.data(), payload.size());
    out.clear();
    if (armored) {
        armor(out, i.label, bin.span());
    } else {
        out.append(bin.data(), bin.size());
    }
}

std::string decode_file(std::span<const unsigned char> file, file_kind k, key_id& id,
                        std::span<unsigned char> payload) {
    const kind_info& want = info(k);
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    wiped_bytes dearmored;
    const kind_info* labelled = nullptr;
    if (text.starts_with(BEGIN)) {
        std::string why = dearmor(text, dearmored, labelled);
        if (!why.empty()) return why;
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
    if (labelled != nullptr && labelled != is) {
        return "damaged armor: labelled " + std::string(labelled->label) + " but holding a " +
               is->name;
    }
    if (is != &want) {
        return "is a " + std::string(is->name) + " file, not a " + want.name + " file";
    }
    if (file.size() < MAGIC_BYTES + 1) return "truncated " + std::string(want.name) + " file";
    if (file[MAGIC_BYTES] != FORMAT_VERSION) {
        return "format version " + std::to_string(file[MAGIC_BYTES]) +
               " is not supported (this ostrel reads version " + std::to_string(FORMAT_VERSION) +
               ")";
    }
    if (file.size() != HEADER_BYTES + want.payload) {
        return "wrong length: " + std::to_string(file.size()) + " bytes, a " + want.name +
               " file has " + std::to_string(HEADER_BYTES + want.payload);
    }
    std::memcpy(id.data(), file.data() + MAGIC_BYTES + 1, KEY_ID_BYTES);
    std::memcpy(payload.data(), file.data() + HEADER_BYTES, want.payload);
    return "";
}

}  // namespace ostrel::cli

// The test-vector program: writes the request file from the DRBG, reads it
// back record by record and writes the response file. Every write is
// checked, and the read-back accepts only what the request pass writes.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kat/kat.h"
#include "kat/kat_parse.h"

namespace ostrel {

namespace kat_buffers {
// Shared with the checker: regenerate_record copies both arrays into each expected record and
// signs with sk, so kat_keypair_step has to run before it.
std::array<uint8_t, PUBLIC_KEY_BYTES> pk{};
std::array<uint8_t, SECRET_KEY_BYTES> sk{};
}  // namespace kat_buffers

namespace {

std::array<uint8_t, DRBG_SEED_BYTES> entropy_input{};
// The request pass draws into seed and msg. The response pass reuses seed for the value it parses,
// but reads each message into a heap buffer instead of msg.
std::array<uint8_t, DRBG_SEED_BYTES> seed{};
std::array<uint8_t, KAT_MAX_MSG> msg{};

// Keeps the first failure's reason; a write after it would only hide it.
void note_failure(kat_file& out) {
    // A nonzero error is what marks the file as failed, so an errno of 0 is replaced by EIO;
    // otherwise the failure would go unnoticed by later calls.
    if (out.error == 0) out.error = errno != 0 ? errno : EIO;
}

// A failure can arrive here twice, for example from the flush in kat_request_pass and again from
// kat_close; the reported flag keeps it to one message.
void report_write_failure(kat_file& out) {
    if (out.reported) return;
    std::fprintf(stderr, "ERROR: unable to write <%s>: %s\n", out.name, std::strerror(out.error));
    out.reported = true;
}

struct record_buffers {
    uint8_t* m;
    uint8_t* m1;
    uint8_t* sm;
};

// Works after a partly failed allocation too, since free ignores null, and clearing the pointers
// makes a second call harmless.
void release(record_buffers& b) {
    std::free(b.m);
    std::free(b.m1);
    std::free(b.sm);
    b = record_buffers{};
}

// Stops a response pass: what has been written must reach the files even
// if the caller goes on running.
int stop(kat_file& response, int status) {
    std::fflush(stdout);
    // A lost write outranks a data error, so KAT_DATA_ERROR becomes KAT_FILE_ERROR when the flush
    // fails. Any other status, such as one from kat_record_round_trip, is returned unchanged.
    if (!kat_flush(response) && status == KAT_DATA_ERROR) return KAT_FILE_ERROR;
    return status;
}

// A fault while reading the request back: either the stream itself failed
// (an OS error) or the text is not what the request pass writes.
int read_failure(kat_file& response, FILE* request, const char* request_name, const char* field,
                 const parse_fault& fault) {
    // A file that merely ends too early does not set the stream's error flag, so truncation is
    // reported below as a data error with its position.
    if (std::ferror(request)) {
        std::fprintf(stderr, "ERROR: unable to read <%s>: %s\n", request_name,
                     std::strerror(errno != 0 ? errno : EIO));
        return stop(response, KAT_FILE_ERROR);
    }
    std::fprintf(stderr, "ERROR: unable to read '%s' from <%s>: line %lu, column %lu: %s\n", field,
                 request_name, fault.line, fault.column, fault.what);
    return stop(response, KAT_DATA_ERROR);
}

// "label<decimal>\n" with the value at most max.
bool take_number_line(parse_fault& fault, unsigned long long& value, text_cursor& c,
                      const char* label, unsigned long long max) {
    // The readers consume the line from left to right and the first to fail ends the chain, so
    // fault describes the earliest problem.
    return take_text(fault, c, label) && take_decimal(fault, value, c, max) &&
           take_line_end(fault, c);
}

bool take_hex_line(parse_fault& fault, uint8_t* dest, text_cursor& c, const char* label,
                   uint64_t bytes) {
    return take_text(fault, c, label) && take_hex(fault, dest, c, bytes) && take_line_end(fault, c);
}

std::string path_in(const char* dir, const char* name) {
    // Null or empty gives the bare file name, meaning the current directory. Both "out" and "out/"
    // lead to the same path, without a doubled slash.
    if (dir == nullptr || dir[0] == '\0') return name;
    std::string p = dir;
    if (p.back() != '/') p += '/';
    return p + name;
}

}  // namespace

// Does nothing once an error is recorded, so callers can issue a series of prints and test the
// outcome once, through kat_flush or kat_close.
void kat_print(kat_file& out, const char* format, ...) {
    if (out.error != 0) return;
    va_list ap;
    va_start(ap, format);
    const int n = std::vfprintf(out.f, format, ap);
    va_end(ap);
    if (n < 0) note_failure(out);
}

void kat_print_hex(kat_file& out, const char* label, const uint8_t* data, uint64_t length) {
    if (out.error != 0) return;
    fprint_hex_line(out.f, label, data, length);
    // The stream's error flag stays set after a failed write, so one test after the whole line
    // covers every write made for it.
    if (std::ferror(out.f)) note_failure(out);
}

bool kat_flush(kat_file& out) {
    // Output is buffered, so a full disk may show only at this point. The flush is skipped after
    // an earlier error, and ferror catches a failure that a successful flush would not reveal.
    if (out.error == 0 && (std::fflush(out.f) != 0 || std::ferror(out.f))) note_failure(out);
    if (out.error != 0) {
        report_write_failure(out);
        return false;
    }
    return true;
}

bool kat_close(kat_file& out) {
    // Flushing first separates write failures from close failures. The stream is closed whatever
    // the result, and out.f is null afterwards, so the file must not be used again.
    bool ok = kat_flush(out);
    // Cleared so that a stale errno is not given as the reason for a failed close.
    errno = 0;
    const int rc = std::fclose(out.f);
    out.f = nullptr;
    if (ok && rc != 0) {
        note_failure(out);
        std::fprintf(stderr, "ERROR: unable to close <%s>: %s\n", out.name,
                     std::strerror(out.error));
        out.reported = true;
        ok = false;
    }
    return ok;
}

// The order of the two draws fixes the DRBG stream, and the checker's regenerate_record calls this
// as well, so swapping them changes every record. Record i draws KAT_MSG_STEP * (i + 1) message
// bytes, one step for record 0; the rest of the buffer keeps its old contents. The caller must
// keep i small enough for that length to fit KAT_MAX_MSG.
void kat_draw_request(std::span<uint8_t, DRBG_SEED_BYTES> record_seed,
                      std::span<uint8_t, KAT_MAX_MSG> record_msg, int i) {
    random_bytes(record_seed.data(), record_seed.size());
    random_bytes(record_msg.data(), KAT_MSG_STEP * static_cast<unsigned long long>(i + 1));
}

int kat_request_pass(kat_file& request) {
    for (int i = 0; i < KAT_RECORDS; i++) {
        kat_draw_request(seed, msg, i);
        // Must equal the length that kat_draw_request just filled; a larger value would print
        // bytes left from elsewhere in msg.
        const unsigned long long mlen = KAT_MSG_STEP * static_cast<unsigned long long>(i + 1);
        kat_print(request, "count = %d\n", i);
        kat_print_hex(request, "seed = ", seed.data(), seed.size());
        kat_print(request, "mlen = %llu\n", mlen);
        kat_print_hex(request, "msg = ", msg.data(), mlen);
        kat_print(request, "pk =\n");
        kat_print(request, "sk =\n");
        kat_print(request, "smlen =\n");
        kat_print(request, "sm =\n\n");
        // Gives up at the first record with a known error; failures still hidden in the stream
        // buffer surface when kat_run closes the file.
        if (request.error != 0 && !kat_flush(request)) return KAT_FILE_ERROR;
    }
    return KAT_SUCCESS;
}

int kat_response_pass(kat_file& response, FILE* request, const char* request_name, int records) {
    kat_print(response, "# %s\n\n", KAT_ALGNAME);
    text_cursor c = cursor_on(request);
    parse_fault fault{};
    for (int i = 0;; i++) {
        // Looks ahead without consuming, so the end of the file is accepted only between records;
        // inside a record it is a fault of the field being read.
        if (cursor_peek(c) == EOF) {
            if (std::ferror(request))
                return read_failure(response, request, request_name, "count", fault);
            if (i == records) break;
            std::fprintf(stderr, "ERROR: <%s> ends after %d records; the request pass wrote %d\n",
                         request_name, i, records);
            return stop(response, KAT_DATA_ERROR);
        }
        // Text remains although all expected records were read. Testing this before parsing means
        // that even a well-formed extra record is refused.
        if (i == records) {
            std::fprintf(stderr,
                         "ERROR: <%s> holds more than the %d records the request pass wrote: "
                         "line %lu\n",
                         request_name, records, c.line);
            return stop(response, KAT_DATA_ERROR);
        }

        // Reading moves c to the next line, so the old position is kept for the message below. The
        // 8 added there is the length of "count = ", which makes the column point at the number.
        const text_cursor count_at = c;
        unsigned long long count = 0;
        if (!take_number_line(fault, count, c, "count = ", INT_MAX)) {
            return read_failure(response, request, request_name, "count", fault);
        }
        if (count != static_cast<unsigned long long>(i)) {
            std::fprintf(stderr,
                         "ERROR: unable to read 'count' from <%s>: line %lu, column %lu: "
                         "expected count %d, found %llu\n",
                         request_name, count_at.line, count_at.column + 8, i, count);
            return stop(response, KAT_DATA_ERROR);
        }
        seed.fill(0);
        if (!take_hex_line(fault, seed.data(), c, "seed = ", seed.size())) {
            return read_failure(response, request, request_name, "seed", fault);
        }
        // The length is bounded as the hex reader of the original format
        // counts bytes in a signed 32-bit integer; this also keeps
        // mlen + SIGNATURE_BYTES far from overflow.
        unsigned long long mlen = 0;
        if (!take_number_line(fault, mlen, c, "mlen = ", INT32_MAX)) {
            return read_failure(response, request, request_name, "mlen", fault);
        }

        // Exact sizes, so that the sanitizer build sees any overrun; calloc(0)
        // may return null, so an empty message still gets one byte.
        const size_t mbytes = mlen == 0 ? 1 : static_cast<size_t>(mlen);
        // m receives the message, m1 a copy of it, and sm has room for the message plus
        // SIGNATURE_BYTES. Every exit from here to the release after the round trip has to free
        // all three.
        record_buffers b{
            static_cast<uint8_t*>(std::calloc(mbytes, 1)),
            static_cast<uint8_t*>(std::calloc(mbytes, 1)),
            static_cast<uint8_t*>(std::calloc(static_cast<size_t>(mlen) + SIGNATURE_BYTES, 1))};
        if (b.m == nullptr || b.m1 == nullptr || b.sm == nullptr) {
            release(b);
            std::fprintf(stderr, "ERROR: unable to allocate the buffers for 'mlen' <%llu>\n", mlen);
            return stop(response, KAT_DATA_ERROR);
        }
        if (!take_hex_line(fault, b.m, c, "msg = ", mlen)) {
            release(b);
            return read_failure(response, request, request_name, "msg", fault);
        }
        // The placeholders carry no value, and the record ends with an
        // empty line.
        const char* const rest[][2] = {{"pk", "pk =\n"},
                                       {"sk", "sk =\n"},
                                       {"smlen", "smlen =\n"},
                                       {"sm", "sm =\n"},
                                       {"end of record", "\n"}};
        for (const auto& r : rest) {
            if (!take_text(fault, c, r[1])) {
                release(b);
                return read_failure(response, request, request_name, r[0], fault);
            }
        }

        // Output starts only after the whole request record has been accepted, so a damaged record
        // leaves no partial entry in the response file.
        kat_print(response, "count = %llu\n", count);
        std::printf("\n count= %llu\n", count);
        kat_print_hex(response, "seed = ", seed.data(), seed.size());
        kat_print(response, "mlen = %llu\n", mlen);
        kat_print_hex(response, "msg = ", b.m, mlen);
        std::memcpy(b.m1, b.m, static_cast<size_t>(mlen));

        // The buffers are released before rc is examined, so success and failure share one
        // release.
        const int rc = kat_record_round_trip(response, b.m, b.m1, b.sm, mlen);
        release(b);
        if (rc != 0) return stop(response, rc);
    }
    // The prints above report nothing themselves; a failed write among them becomes a status here
    // or in stop.
    if (!kat_flush(response)) return KAT_FILE_ERROR;
    return KAT_SUCCESS;
}

int kat_run(const char* dir) {
    std::printf("Way of using keypairs: %s\n", KAT_KEYPAIR_MODE);

    // Both strings must outlive the kat_file objects, which keep only the c_str() pointers for
    // their messages.
    const std::string fn_req = path_in(dir, KAT_REQUEST_FILE);
    const std::string fn_rsp = path_in(dir, KAT_RESPONSE_FILE);
    kat_file request{std::fopen(fn_req.c_str(), "w"), fn_req.c_str(), 0, false};
    if (request.f == nullptr) {
        std::fprintf(stderr, "Couldn't open <%s> for write: %s\n", fn_req.c_str(),
                     std::strerror(errno));
        return KAT_FILE_ERROR;
    }
    kat_file response{std::fopen(fn_rsp.c_str(), "w"), fn_rsp.c_str(), 0, false};
    if (response.f == nullptr) {
        std::fprintf(stderr, "Couldn't open <%s> for write: %s\n", fn_rsp.c_str(),
                     std::strerror(errno));
        std::fclose(request.f);
        return KAT_FILE_ERROR;
    }

    // Bytes 0, 1, 2 and so on give a fixed start state. kat_check builds the same array for its
    // regeneration, so the two must change together.
    for (size_t i = 0; i < entropy_input.size(); i++) {
        entropy_input[i] = static_cast<uint8_t>(i);
    }
    randombytes_init(entropy_input, nullptr, 256);

    // The key pair comes before the request draws, the order that kat_check repeats when it
    // regenerates records.
    int status = kat_keypair_step();
    if (status == 0) status = kat_request_pass(request);
    // Closed even after a failure, and before the file is reopened for reading, so that buffered
    // text has reached it. An earlier status is kept over a close error.
    if (!kat_close(request) && status == 0) status = KAT_FILE_ERROR;
    if (status != 0) {
        std::fclose(response.f);
        return status;
    }

    FILE* reread = std::fopen(fn_req.c_str(), "r");
    if (reread == nullptr) {
        std::fprintf(stderr, "Couldn't open <%s> for read: %s\n", fn_req.c_str(),
                     std::strerror(errno));
        std::fclose(response.f);
        return KAT_FILE_ERROR;
    }
    status = kat_response_pass(response, reread, fn_req.c_str(), KAT_RECORDS);
    std::fclose(reread);
    if (status != 0) {
        // The response pass has already flushed and reported any write failure, so a plain close
        // is enough and the pass's status stands.
        std::fclose(response.f);
        return status;
    }
    if (!kat_close(response)) return KAT_FILE_ERROR;
    // Progress lines that could not be written are a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "ERROR: unable to write <standard output>: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return KAT_FILE_ERROR;
    }
    return KAT_SUCCESS;
}

}  // namespace ostrel

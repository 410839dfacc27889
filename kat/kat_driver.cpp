// The test-vector program: writes the request file from the DRBG, reads it
// back record by record and writes the response file.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "kat/kat.h"

namespace ostrel {

namespace kat_buffers {
std::array<uint8_t, PUBLIC_KEY_BYTES> pk{};
std::array<uint8_t, SECRET_KEY_BYTES> sk{};
}  // namespace kat_buffers

namespace {

std::array<uint8_t, DRBG_SEED_BYTES> entropy_input{};
std::array<uint8_t, DRBG_SEED_BYTES> seed{};
std::array<uint8_t, KAT_MAX_MSG> msg{};

// Stops a response pass: what has been written must reach the files even
// if the caller goes on running.
int stop(FILE* response, int status) {
    std::fflush(response);
    std::fflush(stdout);
    return status;
}

struct record_buffers {
    uint8_t* m;
    uint8_t* m1;
    uint8_t* sm;
};

void release(record_buffers& b) {
    std::free(b.m);
    std::free(b.m1);
    std::free(b.sm);
    b = record_buffers{};
}

}  // namespace

void kat_request_pass(FILE* request) {
    for (int i = 0; i < KAT_RECORDS; i++) {
        std::fprintf(request, "count = %d\n", i);
        random_bytes(seed.data(), seed.size());
        fprint_hex_line(request, "seed = ", seed.data(), seed.size());
        unsigned long long mlen = KAT_MSG_STEP * static_cast<unsigned long long>(i + 1);
        std::fprintf(request, "mlen = %llu\n", mlen);
        random_bytes(msg.data(), mlen);
        fprint_hex_line(request, "msg = ", msg.data(), mlen);
        std::fprintf(request, "pk =\n");
        std::fprintf(request, "sk =\n");
        std::fprintf(request, "smlen =\n");
        std::fprintf(request, "sm =\n\n");
    }
}

int kat_response_pass(FILE* request, const char* request_name, FILE* response) {
    std::fprintf(response, "# %s\n\n", KAT_ALGNAME);
    for (;;) {
        if (!FindMarker(request, "count = ")) break;
        int count;
        if (std::fscanf(request, "%d", &count) != 1) return stop(response, KAT_DATA_ERROR);
        std::fprintf(response, "count = %d\n", count);
        std::printf("\n count= %d\n", count);

        seed.fill(0);
        if (!ReadHex(request, seed.data(), static_cast<int32_t>(seed.size()), "seed = ")) {
            std::printf("ERROR: unable to read 'seed' from <%s>\n", request_name);
            return stop(response, KAT_DATA_ERROR);
        }
        fprint_hex_line(response, "seed = ", seed.data(), seed.size());

        unsigned long long mlen;
        if (!FindMarker(request, "mlen = ")) {
            std::printf("ERROR: unable to read 'mlen' from <%s>\n", request_name);
            return stop(response, KAT_DATA_ERROR);
        }
        if (std::fscanf(request, "%llu", &mlen) != 1) return stop(response, KAT_DATA_ERROR);
        std::fprintf(response, "mlen = %llu\n", mlen);

        // The hex reader counts bytes in a signed 32-bit integer; this bound
        // also keeps mlen + SIGNATURE_BYTES far from overflow.
        if (mlen > static_cast<unsigned long long>(INT32_MAX)) {
            std::printf("ERROR: 'mlen' <%llu> in <%s> exceeds the largest message of %d bytes\n",
                        mlen, request_name, INT32_MAX);
            return stop(response, KAT_DATA_ERROR);
        }
        // Exact sizes, so that the sanitizer build sees any overrun; calloc(0)
        // may return null, so an empty message still gets one byte.
        const size_t mbytes = mlen == 0 ? 1 : static_cast<size_t>(mlen);
        record_buffers b{
            static_cast<uint8_t*>(std::calloc(mbytes, 1)),
            static_cast<uint8_t*>(std::calloc(mbytes, 1)),
            static_cast<uint8_t*>(std::calloc(static_cast<size_t>(mlen) + SIGNATURE_BYTES, 1))};
        if (b.m == nullptr || b.m1 == nullptr || b.sm == nullptr) {
            release(b);
            std::printf("ERROR: unable to allocate the buffers for 'mlen' <%llu>\n", mlen);
            return stop(response, KAT_DATA_ERROR);
        }

        if (!ReadHex(request, b.m, static_cast<int32_t>(mlen), "msg = ")) {
            release(b);
            std::printf("ERROR: unable to read 'msg' from <%s>\n", request_name);
            return stop(response, KAT_DATA_ERROR);
        }
        fprint_hex_line(response, "msg = ", b.m, mlen);
        std::memcpy(b.m1, b.m, static_cast<size_t>(mlen));

        int rc = kat_record_round_trip(response, b.m, b.m1, b.sm, mlen);
        release(b);
        if (rc != 0) return stop(response, rc);
    }
    std::fflush(response);
    return KAT_SUCCESS;
}

int kat_run() {
    std::printf("Way of using keypairs: %s\n", KAT_KEYPAIR_MODE);

    char fn_req[32];
    char fn_rsp[32];
    std::snprintf(fn_req, sizeof fn_req, "PQCsignKAT_%zu.req", SECRET_KEY_BYTES);
    FILE* request = std::fopen(fn_req, "w");
    if (request == nullptr) {
        std::printf("Couldn't open <%s> for write\n", fn_req);
        return KAT_FILE_OPEN_ERROR;
    }
    std::snprintf(fn_rsp, sizeof fn_rsp, "PQCsignKAT_%zu.rsp", SECRET_KEY_BYTES);
    FILE* response = std::fopen(fn_rsp, "w");
    if (response == nullptr) {
        std::printf("Couldn't open <%s> for write\n", fn_rsp);
        std::fclose(request);
        return KAT_FILE_OPEN_ERROR;
    }

    for (size_t i = 0; i < entropy_input.size(); i++) {
        entropy_input[i] = static_cast<uint8_t>(i);
    }
    randombytes_init(entropy_input, nullptr, 256);

    int status = kat_keypair_step();
    if (status != 0) {
        std::fclose(request);
        std::fclose(response);
        return status;
    }

    kat_request_pass(request);
    std::fclose(request);

    request = std::fopen(fn_req, "r");
    if (request == nullptr) {
        std::printf("Couldn't open <%s> for read\n", fn_req);
        std::fclose(response);
        return KAT_FILE_OPEN_ERROR;
    }
    status = kat_response_pass(request, fn_req, response);
    std::fclose(request);
    std::fclose(response);
    return status;
}

}  // namespace ostrel

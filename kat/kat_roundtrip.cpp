// The cryptographic half of each test-vector record: the run's key pair and,
// per record, the key and signed-message lines and the check that the signed
// message opens again.
#include "kat/kat.h"

namespace ostrel {

// The key pair is made here once the signature API exists; until then the
// key buffers stay zero and nothing is drawn.
int kat_keypair_step() {
    return 0;
}

// The "pk", "sk", "smlen" and "sm" lines (and the record's closing empty
// line) are added here by the signature-API work, followed by the open and
// compare. Until then a response record ends after its "msg" line.
int kat_record_round_trip(FILE* response, uint8_t* m, uint8_t* m1, uint8_t* sm,
                          unsigned long long mlen) {
    (void)response;
    (void)m;
    (void)m1;
    (void)sm;
    (void)mlen;
    return 0;
}

}  // namespace ostrel

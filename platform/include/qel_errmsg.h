// Syslog message records and qel_errmsg(): a message is sent by its record
// (format, facility, category, mnemonic, severity, id, rate limit).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The 32-byte rate-limit record; its first word is the limit.
typedef struct qel_msg_limit {
    uint32_t limit;
    uint32_t reserved[7];
} qel_msg_limit_t;

// The 72-byte message record.
typedef struct qel_msg_rec {
    uint64_t reserved0;
    const char *format;
    qel_msg_limit_t *limit;
    const char *facility;
    const char *category;
    const char *mnemonic;
    uint16_t flags;
    uint16_t severity;
    uint8_t reserved52[12];
    uint32_t msg_id;
    uint32_t reserved68;
} qel_msg_rec_t;

int qel_errmsg(const qel_msg_rec_t *rec, int severity, ...);

#ifdef __cplusplus
}
#endif

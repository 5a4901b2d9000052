// Syslog message records and qel_errmsg(): a message is sent by its record
// (format, facility, category, mnemonic, severity, id, rate limit).
//
// A record's rate-limit word N allows at most N messages of that record in
// each 60-second window of the process clock (the window opens with the
// first message sent after the previous one closed); further messages in the
// window are dropped. A limit of 0, or no rate-limit record, means no limit.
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
typedef qel_msg_rec_t qel_msg_rec_td;

#define QEL_RATE_WINDOW_NS (60ull * 1000000000ull)

// Formats the record's text with the arguments and sends it to the syslog
// emulation at `severity` (a syslog level 0-7; anything else takes the
// record's own) as "FACILITY/CATEGORY/MNEMONIC: text". Returns 0 when sent,
// 1 when dropped by the rate limit, -1 for a record without format.
int qel_errmsg(const qel_msg_rec_t *rec, int severity, ...);

// Tests capture messages: while a sink is set, messages that pass the rate
// limit go to it instead of the syslog emulation.
typedef void (*qel_errmsg_sink_fn)(const qel_msg_rec_t *rec, int severity, const char *text, void *ctx);
void qel_errmsg_set_sink(qel_errmsg_sink_fn sink, void *ctx);

#ifdef __cplusplus
}

static_assert(sizeof(qel_msg_limit_t) == 32, "a rate-limit record is 32 bytes");
static_assert(sizeof(qel_msg_rec_t) == 72, "a message record is 72 bytes");
static_assert(__builtin_offsetof(qel_msg_rec_t, limit) == 16 && __builtin_offsetof(qel_msg_rec_t, mnemonic) == 40 &&
                  __builtin_offsetof(qel_msg_rec_t, flags) == 48 && __builtin_offsetof(qel_msg_rec_t, severity) == 50 &&
                  __builtin_offsetof(qel_msg_rec_t, msg_id) == 64,
              "message record layout");
#endif

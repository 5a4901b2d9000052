// Trace buffers: memory-mapped rings of fixed-size records under
// $SR_RUNDIR/trace/, written by one writer without locks and read by any
// process with a per-record sequence check. A record is a 64-bit message id
// and up to seven 64-bit slots; string slots are copied into the record.
#pragma once
#include <stdint.h>

#include "ekko.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tlog tlog_t;

ekkono tlog_init2(const char *name, int flags, int reserved, uint32_t entries, uint32_t string_space, int options,
                  tlog_t **handle);
void tlog_close(tlog_t *handle);

void _tlog(tlog_t *h, uint64_t id);
void _tlog_1(tlog_t *h, uint64_t id, uint64_t a1);
void _tlog_2(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2);
void _tlog_3(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3);
void _tlog_4(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4);
void _tlog_5(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5);
void _tlog_6(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6);
void _tlog_7(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
             uint64_t a7);
// Slots given as 64-bit values; a slot whose bit is set in the id's string
// mask (bits 40-47) is a `const char *` and its text is copied.
void _stlog(tlog_t *h, uint64_t id, ...);

#ifdef __cplusplus
}
#endif

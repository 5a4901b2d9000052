// Telemetry event producer: the client library of the telemetry service.
//
// A process starts one producer with its path templates, in which each "<>"
// stands for one key, and then publishes events: a template (numbered from 1
// in the order given), the keys that fill its placeholders in order, and an
// operation, update or delete. A publish checks its arguments, queues the
// event and returns; the queued events leave for platformd as one one-way
// message per turn of the process's event loop (a pulse posted with the
// first queued event), or at once when the queue reaches MDT_EVT_BATCH_BYTES,
// or with mdt_evt_producer_flush(). A process without an event manager sends
// each event as it comes.
#pragma once
#include <stdint.h>

#include "ekko.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { MDT_EVT_OP_UPDATE = 0, MDT_EVT_OP_DELETE = 1 };
enum { MDT_EVT_KEY_TEXT = 2 };  // the only key type: a NUL-terminated text
#define MDT_EVT_KEYS_MAX 16
#define MDT_EVT_BATCH_BYTES (1u << 20)

typedef struct mdt_evt_key {
    uint32_t type;      // MDT_EVT_KEY_TEXT
    const void *value;  // the text
} mdt_evt_key_t;

typedef struct mdt_evt_keys {
    uint32_t count;
    mdt_evt_key_t key[MDT_EVT_KEYS_MAX];
} mdt_evt_keys_t;

// Starts the process's producer: connects to the telemetry service and
// registers `name` with `count` templates. The same name with the same
// templates again is accepted (and connects again when the connection went);
// another name or other templates are refused (SR_ERR_BAD_ARGUMENT).
// SR_ERR_NO_PLATFORMD when platformd cannot be reached.
ekkono mdt_evt_producer_init(const char *const *templates, uint32_t count, const char *name, uint32_t flags);

// Queues one event. SR_ERR_NOT_REGISTERED without a producer;
// SR_ERR_BAD_ARGUMENT for a template number out of range, a key count other
// than the template's placeholders, a key that is not a text, or an operation
// other than update and delete; a send failure's code (the queue is dropped
// and the producer must be started again). `key_format` and `key_text` are
// the caller's text form of the keys and are not sent; the three trailing
// arguments are reserved and must be 0.
ekkono mdt_evt_producer_publish(uint32_t template_number, const char *key_format, const char *key_text,
                                const mdt_evt_keys_t *keys, uint32_t operation, uint32_t reserved1,
                                uint32_t reserved2, uint32_t reserved3);

// Sends what is queued now. 0 when nothing is queued.
ekkono mdt_evt_producer_flush(void);

// Ends the producer: queued events are dropped and the connection closed.
void mdt_evt_producer_end(void);

#ifdef __cplusplus
}
#endif

// Label database client: the local labels of routes through explicit paths.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"

struct ip_static_tdb_td;
struct ip_static_route_td;

// Requests carry at most this many items, all of one kind.
enum : uint32_t { IP_STATIC_LBLM_BATCH_MAX = 100 };
// A refused allocation is asked again after this back-off, doubling each
// time a retry is refused again.
enum : uint32_t { IP_STATIC_LBLM_BACKOFF_MIN_SEC = 1, IP_STATIC_LBLM_BACKOFF_MAX_SEC = 60 };
// The label an allocation names when the route has none.
enum : uint32_t { IP_STATIC_LBLM_ANY_LABEL = 0x100000 };

// The label context: identifies a route to the label database and comes
// back unchanged with its label. Zero-filled; the layout follows the
// table's family (the offsets below).
enum : uint32_t { IP_STATIC_LBLM_CTX_SIZE = 80 };
typedef struct ip_static_lblm_label_ctx {
    uint8_t bytes[IP_STATIC_LBLM_CTX_SIZE];
} ip_static_lblm_label_ctx;

enum : uint8_t { IP_STATIC_LBLM_CTX_TYPE_IPV4 = 1, IP_STATIC_LBLM_CTX_TYPE_IPV6 = 2 };
enum : uint32_t {
    IP_STATIC_LBLM_CTX_TYPE_OFFSET = 1,
    IP_STATIC_LBLM_CTX_TABLE_ID_OFFSET = 8,
    IP_STATIC_LBLM_CTX_VRF_SIZE = 33,
};

ekkono ip_static_lblm_init(event_manager_t *event_manager);

// Asks the label database for a route's local label; the answer comes later.
ekkono ip_static_lblm_alloc_local_label(struct ip_static_tdb_td *tdb, struct ip_static_route_td *route);
ekkono ip_static_lblm_free_local_label(uint32_t label);

// Handlers given to the event manager.
int ip_static_lblm_conn_open(void *cookie);
void ip_static_lblm_conn_error_handler(event_conn_t *conn, int code, void *cookie);
void ip_static_lblm_batch_pulse_handler(event_manager_t *evm, int code, int value, void *ctx);
void ip_static_lblm_backoff_handler(event_manager_t *evm, int code, int value, void *ctx);

// One item of a reply (lblm_c_reply_item_t).
void ip_static_lblm_process_reply_item(uint32_t type, void *item);
// Asks again for the label of every route with a path through an explicit path.
void ip_static_lblm_replay_labels(void);
// A table got its id: its routes through explicit paths that have no label ask for one.
void ip_static_lblm_table_up(struct ip_static_tdb_td *tdb);
ekkono ip_static_lblm_send_recovery_complete(void);

// The context of a route of the table (its family chooses the layout).
void ip_static_lblm_label_ctx_fill(const struct ip_static_tdb_td *tdb, const struct ip_static_route_td *route,
                                   ip_static_lblm_label_ctx *ctx);
// Whether the client is registered with the label database.
bool ip_static_lblm_registered(void);
// Routes whose refused allocation waits for the back-off, and the back-off.
uint32_t ip_static_lblm_backoff_count(void);
uint32_t ip_static_lblm_backoff_sec(void);

// RIB client library: what a route protocol process calls to put its routes
// into the platform's routing information base and to follow it.
//
// Connection. A process binds one connection per address family with
// ip_rib_bind() (or ip_rib_bind_standby() on a standby node); the result is
// the connection's socket, watched by the event manager given to
// ip_rib_notify() (else the process's default manager), so that its end is
// the event connection's down notification. ip_rib_unbind() drops it.
//
// Registration. Before it sends routes for a table, the process registers its
// protocol for that table and gets a client id (16-bit; IP_RIB_CLIENT_ID_NONE
// means not registered). Routes belong to (protocol, instance, table): when
// a connection drops, the RIB keeps the routes and, when the same protocol
// registers the table again, takes the new registration as their owner and
// waits for its update complete; whatever was not sent again by then is
// removed, and converge is notified. A registration that nobody takes back
// within its purge time goes with its routes.
//
// Batches. Route headers, path adds, path deletes and opaque records are
// appended to a batch buffer and sent whole; the RIB answers every table
// header, route header and path operation, and the answers are read back
// through the result iterators, each result echoing what was sent.
//
// Notifications. The RIB tells a connection about next hops it registered
// (the longest match for the address changed), about prefixes and tables it
// cleared (send them again), about convergence after an update complete and
// about table state (created, full, no longer full). They are kept in the
// connection until fetched: ip_rib_notify() names a handler that a pulse
// runs from the event loop when something is waiting; the handler turns its
// argument into the connection (ip_rib_evc_to_conn()) and fetches
// (ip_rib_fetch_update()), which calls one callback per pending event.
//
// Addresses are raw bytes of the connection's family: 4 bytes (IPv4, network
// order) or 16 bytes (IPv6). Nothing here blocks but the calls that wait for
// the RIB's answer (bind, registrations, send, next-hop registration, update
// complete, lookups); notifications that arrive meanwhile wait for the loop.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ekko.h"
#include "event_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- Result codes ------------------------------------------------------------------
#define IP_RIB_GROUP 1230u
#define IP_RIB_ERR_BAD_ARG EKKO_CODE(IP_RIB_GROUP, 1)        // a missing or malformed argument
#define IP_RIB_ERR_NOT_BOUND EKKO_CODE(IP_RIB_GROUP, 2)      // no connection, or it went down
#define IP_RIB_ERR_NO_TABLE EKKO_CODE(IP_RIB_GROUP, 3)       // the RIB holds nothing for that table
#define IP_RIB_ERR_NOT_REGISTERED EKKO_CODE(IP_RIB_GROUP, 4) // the client id is not this connection's
#define IP_RIB_ERR_FAMILY EKKO_CODE(IP_RIB_GROUP, 5)         // address or table of another family
#define IP_RIB_ERR_NO_MEMORY EKKO_CODE(IP_RIB_GROUP, 6)
#define IP_RIB_ERR_BATCH_MSG EKKO_CODE(IP_RIB_GROUP, 7)      // the RIB could not read a batch
#define IP_RIB_ERR_IN_USE EKKO_CODE(IP_RIB_GROUP, 8)         // another live connection holds that registration
#define IP_RIB_ERR_FULL EKKO_CODE(IP_RIB_GROUP, 9)           // no client id left in that table
#define IP_RIB_ERR_NOT_FOUND EKKO_CODE(IP_RIB_GROUP, 10)     // no such next-hop registration

// --- Families, ids, lengths ------------------------------------------------------------
enum { IP_RIB_AFI_IPV4 = 1, IP_RIB_AFI_IPV6 = 2 };
#define IP_RIB_ADDR_MAX 16
#define IP_RIB_CLIENT_ID_NONE 0xFFFFu
#define IP_RIB_PROTO_NAME_MAX 32   // protocol and instance names, without the terminator

typedef struct ip_rib_conn ip_rib_conn_t;

// --- Binding -------------------------------------------------------------------------
// Connects to the RIB for a family (IP_RIB_AFI_*). Returns the socket and
// fills *conn, or -1 (platformd absent, bad family, refused).
int ip_rib_bind(uint32_t family, ip_rib_conn_t **conn);
// The same on a standby node; the binding tells the RIB the node's role.
int ip_rib_bind_standby(uint32_t family, ip_rib_conn_t **conn);
// Drops the connection (and with it its next-hop registrations; its routes
// stay with the RIB, see above); *conn becomes null. A caller that bound
// from an event connection's open handler closes that connection too
// (event_conn_close). 0, or IP_RIB_ERR_BAD_ARG.
ekkono ip_rib_unbind(ip_rib_conn_t **conn);
// 1 when the RIB runs on this node. With a connection, the RIB's last word
// on it (given at bind, then notified); without one, asked of platformd now
// (0 when it does not answer).
int ip_rib_collocated(ip_rib_conn_t *conn);
// The connection's family (IP_RIB_AFI_*), 0 without a connection.
uint32_t ip_rib_client_get_afi(ip_rib_conn_t *conn);

// --- Protocol registration -------------------------------------------------------------
// Fields in this order. The RIB keeps every value; it acts on these:
//   protocol, instance  name the owner of the routes (at most
//                       IP_RIB_PROTO_NAME_MAX characters each);
//   table_id            the table;
//   purge_seconds       how long the routes outlive a dropped connection
//                       if no registration takes them back (0: not at all);
//   client_id           where the RIB writes the client id.
// is_static (1 for a static protocol), max_distance, flags and capabilities
// are recorded and shown.
typedef struct ip_rib_register_args {
    const char *protocol;
    const char *instance;
    uint32_t flags;
    uint32_t table_id;
    uint32_t is_static;
    uint32_t max_distance;
    uint32_t purge_seconds;
    uint16_t *client_id;
    uint64_t capabilities;
} ip_rib_register_args_t;

// 0 and *args->client_id set; on failure a code and the client id left as it
// was. The same connection registering the same protocol and table again
// gets the same client id.
ekkono ip_rib_register_protocol_2(ip_rib_conn_t *conn, ip_rib_register_args_t *args);
// Removes the registration and every route it owns in the table.
ekkono ip_rib_protocol_unregister(ip_rib_conn_t *conn, uint16_t client_id, uint32_t table_id);
// The process has sent everything it has for the table. The RIB removes
// what a dropped connection left and was not sent again, then notifies
// converge for the table.
ekkono ip_rib_update_complete(ip_rib_conn_t *conn, uint16_t client_id, uint32_t table_id);

// --- Next-hop registration -----------------------------------------------------------------
// The first answer of a next-hop registration: the longest match for the
// address among the routes the RIB holds in the table (a route whose
// selected paths all go through the address itself does not count).
// The caller zeroes it.
enum { IP_RIB_NH_FLAG_UNRESOLVED = 0x1 };
typedef struct ip_rib_first_hop {
    uint8_t first_hop[IP_RIB_ADDR_MAX];  // 0: the resolving path's next hop, or the address itself
    uint32_t table_id;                   // 16
    uint32_t match_len;                  // 20: length of the matching prefix
    uint32_t flags;                      // 24: IP_RIB_NH_FLAG_*
    uint32_t metric;                     // 28: metric of the resolving path
    uint32_t distance;                   // 32: distance of the resolving route
    uint8_t protocol_len;                // 36: length of the protocol name
    char protocol[83];                   // 37: protocol of the resolving route, terminated
} ip_rib_first_hop_t;

// length: the prefix length of the registration (the host length for a next
// hop). flags and reserved: 0. Writes the first answer into *first_hop and
// the resolving interface into *ifhandle (0 when unresolved). A later change
// of the answer is notified. Registering again answers again.
ekkono ip_rib_next_hop_register(ip_rib_conn_t *conn, uint32_t table_id, const void *address, uint32_t length,
                                uint32_t flags, uint32_t reserved, ip_rib_first_hop_t *first_hop,
                                uint32_t *ifhandle);
ekkono ip_rib_next_hop_unregister(ip_rib_conn_t *conn, uint32_t table_id, const void *address, uint32_t length,
                                  uint32_t flags, uint32_t reserved);

// --- Notifications --------------------------------------------------------------------------
// A notification pulse's argument; ip_rib_evc_to_conn() names its connection.
typedef struct ip_rib_evc {
    uint32_t serial;
} ip_rib_evc_t;
typedef void (*ip_rib_event_handler_t)(ip_rib_evc_t *evc);

enum { IP_RIB_NOTIFY_PULSE = 0 };
// Registers the process's handler: a pulse of the given priority runs it from
// evm's loop whenever a connection has events waiting. mode:
// IP_RIB_NOTIFY_PULSE. Connections bound afterwards are watched by evm.
ekkono ip_rib_notify(event_manager_t *evm, int priority, ip_rib_event_handler_t handler, uint32_t mode);
// 0 and *conn: the connection with events (null when it has gone since).
ekkono ip_rib_evc_to_conn(ip_rib_evc_t *evc, ip_rib_conn_t **conn);

// A next hop's answer changed. Field positions are fixed.
typedef struct ip_rib_nh_event {
    const void *prefix;       // 0: the registered address
    uint32_t prefix_len;      // 8: its registered length
    uint32_t table_id;        // 12
    const void *first_hop;    // 16: what it resolves through (as in ip_rib_first_hop_t)
    uint32_t ifhandle;        // 24: the resolving interface, 0 when unresolved
    uint32_t match_len;       // 28: length of the matching prefix
    uint32_t distance;        // 32
    uint32_t flags;           // 36: IP_RIB_NH_FLAG_*
    uint32_t metric;          // 40
    uint32_t reserved44;      // 44
    uint32_t reserved48;      // 48
    uint32_t protocol_len;    // 52
    const char *protocol;     // 56: terminated; "" when unresolved
} ip_rib_nh_event_t;

// A table's state changed.
enum { IP_RIB_TABLE_EVT_CREATED = 1, IP_RIB_TABLE_EVT_FULL = 2, IP_RIB_TABLE_EVT_NOT_FULL = 3 };
typedef struct ip_rib_table_event {
    uint32_t table_id;
    uint32_t type;  // IP_RIB_TABLE_EVT_*
} ip_rib_table_event_t;

// Callbacks of a fetch. The clear callback gets the cleared prefix, or null
// when the whole table was cleared; the table callback's cookie is the
// connection.
typedef void (*ip_rib_nh_cb_t)(uint32_t table_id, const ip_rib_nh_event_t *event);
typedef ekkono (*ip_rib_clear_cb_t)(uint32_t table_id, const void *prefix, uint32_t prefix_len);
typedef ekkono (*ip_rib_converge_cb_t)(uint32_t table_id);
typedef void (*ip_rib_table_cb_t)(const ip_rib_table_event_t *event, void *cookie);

// Kinds in the fetch's list.
enum {
    IP_RIB_FETCH_NEXT_HOP = 3,
    IP_RIB_FETCH_CONVERGE = 6,
    IP_RIB_FETCH_CLEAR = 7,
    IP_RIB_FETCH_TABLE = 9,
    IP_RIB_FETCH_END = 254,
};
// ip_rib_fetch_update(conn, flags 0, kind, callback, kind, callback, ...,
// IP_RIB_FETCH_END): calls, in arrival order, the callback of each waiting
// event's kind; events of a kind without a callback are dropped. 0, or
// IP_RIB_ERR_BAD_ARG for an unknown kind (nothing is fetched then).
ekkono ip_rib_fetch_update(ip_rib_conn_t *conn, uint32_t flags, ...);

// --- Batch buffer ------------------------------------------------------------------------
// Results of the append calls.
enum {
    IP_RIB_BATCH_OK = 1,
    IP_RIB_BATCH_FULL = 2,       // taken; the buffer is at its capacity, send it
    IP_RIB_BATCH_ERR = -1,       // no connection, or an argument the buffer cannot take
    IP_RIB_BATCH_ERR_ORDER = -2, // no open record of the kind the call needs
    IP_RIB_BATCH_ERR_ROOM = -3,  // the message would exceed what one send can carry
};
// Type byte of the records written in place: set while the record is open.
enum { IP_RIB_REC_OPEN = 1 };
enum { IP_RIB_ROUTE_FLAG_FLUSH = 0x80 };  // route_in.flags: replace the client's paths of the route
enum { IP_RIB_EXT_FLEX_ALGO = 4, IP_RIB_EXT_PREFER_RIB = 64 };  // route_in.ext_flags (the RIB keeps the low byte)

// The route header being built, opened by ip_rib_batch_buffer_init_route();
// the caller writes distance, tag, local label, extended flags and flags.
typedef struct ip_rib_route_in {
    uint8_t borfi_type;      // 0: IP_RIB_REC_OPEN while open
    uint8_t prefix_len;      // 1
    uint8_t reserved2[4];    // 2
    uint16_t distance;       // 6
    uint32_t reserved8;      // 8
    uint32_t tag;            // 12
    uint32_t reserved16;     // 16
    uint32_t local_label;    // 20
    uint64_t ext_flags;      // 24
    uint8_t flags;           // 32: IP_RIB_ROUTE_FLAG_*
    uint8_t reserved33[7];   // 33
    uint8_t prefix[IP_RIB_ADDR_MAX];  // 40
} ip_rib_route_in_t;

// The path being built, opened by add_path_init or del_path_init; for an add
// the caller writes label_present, reserved4, path_flags, weight,
// load_metric and label.
typedef struct ip_rib_path_in {
    uint8_t bapfi_type;      // 0: IP_RIB_REC_OPEN while open
    uint8_t op;              // 1: IP_RIB_PATH_OP_*
    uint8_t label_present;   // 2
    uint8_t reflect;         // 3
    uint32_t reserved4;      // 4
    uint64_t path_flags;     // 8
    uint16_t weight;         // 16
    uint16_t rib_path_arg;   // 18
    uint32_t ifhandle;       // 20
    uint32_t load_metric;    // 24
    uint32_t label;          // 28
    uint32_t nh_table_id;    // 32
    uint32_t binding_label;  // 36
    uint32_t init_flags;     // 40
    uint32_t source_family;  // 44
    uint8_t next_hop[IP_RIB_ADDR_MAX];  // 48
    uint8_t source[IP_RIB_ADDR_MAX];    // 64
    uint8_t has_binding_label;          // 80
    uint8_t reserved81[7];
    // 88: the caller's word for the path, handed back with its result
    // (ip_rib_batch_path_out_t); it stays with the client, the RIB never
    // sees it.
    uint64_t cookie;
} ip_rib_path_in_t;

enum { IP_RIB_PATH_OP_ADD = 1, IP_RIB_PATH_OP_DELETE = 2 };

typedef struct ip_rib_batch_buffer {
    ip_rib_route_in_t *route_in;  // the open route header, null when none
    ip_rib_path_in_t *path_in;    // the open path, null when none
    struct ip_rib_batch_impl *impl;
} ip_rib_batch_buffer_t;

// The address descriptor of a path add.
typedef struct ip_rib_addr_desc {
    uint32_t family;  // IP_RIB_AFI_*
    uint8_t address[IP_RIB_ADDR_MAX];
} ip_rib_addr_desc_t;

// A flexible algorithm for a route.
typedef struct ip_rib_srv6_algo {
    uint8_t prefix[IP_RIB_ADDR_MAX];
    uint32_t reserved;
    uint8_t algorithm;
} ip_rib_srv6_algo_t;

// Extended communities of a path. This RIB keeps none: only null or an
// empty array is taken.
typedef struct ip_rib_ecomms {
    uint32_t count;
    const uint64_t *values;
} ip_rib_ecomms_t;

// The buffer's capacity: a batch is full past this many bytes. Half a
// megabyte is about 4,000 routes of one path: the round trips cost nothing
// measurable against the RIB's work on them, and the buffers a bulk leaves
// in the client and in the RIB are a quarter of what 2 MB batches left.
#define IP_RIB_BATCH_CAPACITY (512u << 10)

// Buffers live until the process ends (or ip_rib_batch_buffer_free).
ip_rib_batch_buffer_t *ip_rib_batch_buffer_allocate(ip_rib_conn_t *conn);
void ip_rib_batch_buffer_free(ip_rib_batch_buffer_t *bb);
// Empties the buffer. IP_RIB_BATCH_OK or IP_RIB_BATCH_ERR.
int ip_rib_batch_buffer_init2(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb);
// 1 when nothing was appended since the last init.
int ip_rib_batch_buffer_is_empty(ip_rib_batch_buffer_t *bb);
// 1 when a table header (and the route header after it) with max_paths paths
// fit the capacity.
int ip_rib_batch_buffer_table_fits(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint16_t max_paths,
                                   uint32_t flags);
int ip_rib_batch_buffer_route_fits(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint16_t max_paths);

// Each append answers IP_RIB_BATCH_OK, IP_RIB_BATCH_FULL or an error.
int ip_rib_batch_table_init(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t table_id, uint16_t client_id);
// Opens bb->route_in for the prefix (host bits are cleared).
int ip_rib_batch_buffer_init_route(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, const void *prefix,
                                   uint32_t prefix_len);
int ip_rib_batch_buffer_route_set_srv6_algo(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb,
                                            const ip_rib_srv6_algo_t *algo);
// Closes the route header into the buffer.
int ip_rib_batch_buffer_add_route3(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb);
// Opens bb->path_in for an add through next_hop (null: none).
int ip_rib_batch_buffer_add_path_init(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t ifhandle,
                                      const void *next_hop, uint32_t nh_table_id, uint32_t rib_path_arg,
                                      const ip_rib_addr_desc_t *source, uint32_t flags);
int ip_rib_batch_buffer_path_set_binding_label(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t label);
int ip_rib_batch_buffer_path_set_ecomms_array(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb,
                                              const ip_rib_ecomms_t *ecomms);
int ip_rib_batch_buffer_add_path_done(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb);
// A delete names the path by next hop, interface, next-hop table and path
// argument; the RIB deletes the client's path that matches all four, else
// every path of the client's route whose next hop and interface match, an
// all-zero next hop and interface 0 matching any.
int ip_rib_batch_buffer_del_path_init(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t ifhandle,
                                      const void *next_hop, uint32_t nh_table_id, uint32_t rib_path_arg);
int ip_rib_batch_buffer_path_set_reflect(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t reflect);
int ip_rib_batch_buffer_del_path_done(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb);

// Opaque records: a key and data the RIB keeps per table.
#define IP_RIB_OPAQUE_MAX 1024  // key and data bytes each
int ip_rib_batch_opaque_add_fits(ip_rib_batch_buffer_t *bb, uint32_t key_len, uint32_t data_len);
int ip_rib_batch_opaque_del_fits(ip_rib_batch_buffer_t *bb, uint32_t key_len);
int ip_rib_batch_buffer_opaque_add_init(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t type,
                                        uint32_t key_len, uint32_t data_len);
int ip_rib_batch_buffer_opaque_del_init(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t type,
                                        uint32_t key_len);
int ip_rib_batch_buffer_opaque_set_key(ip_rib_batch_buffer_t *bb, uint32_t key_len, const void *key);
int ip_rib_batch_buffer_opaque_set_data(ip_rib_batch_buffer_t *bb, uint32_t data_len, const void *data);
int ip_rib_batch_buffer_opaque_set_done(ip_rib_batch_buffer_t *bb);

// --- Sending and results -------------------------------------------------------------------
typedef struct ip_rib_batch_args_out ip_rib_batch_args_out_t;

// What a send answers; from IP_RIB_SEND_OK to IP_RIB_SEND_TOO_MANY_PATHS the
// results are in the result area. When several apply, the first of this
// order: not created, no memory, too many paths, table limit, refused.
enum {
    IP_RIB_SEND_OK = 1,                 // every operation done
    IP_RIB_SEND_TABLE_LIMIT = 2,        // a table is full: adds of new routes were refused
    IP_RIB_SEND_REFUSED = 3,            // some operation was refused
    IP_RIB_SEND_NOT_CREATED = 5,        // a table does not exist in the RIB yet
    IP_RIB_SEND_NO_MEMORY = 6,          // some path could not be kept: send again later
    IP_RIB_SEND_TOO_MANY_PATHS = -4,    // a route has its maximum of paths
    IP_RIB_SEND_MSG_ERROR = -5,         // the RIB could not read the batch: no results
    IP_RIB_SEND_FAILED = -1,            // no connection or the request failed: no results
    IP_RIB_SEND_EMPTY = -2,             // nothing to send
};

// Table results.
enum { IP_RIB_TBL_RES_OK = 0, IP_RIB_TBL_RES_NOT_CREATED = 1, IP_RIB_TBL_RES_FULL = 2,
       IP_RIB_TBL_RES_NOT_REGISTERED = 3 };
// Route results: 1 to 4 accepted.
enum {
    IP_RIB_ROUTE_RES_SKIPPED = 0,    // not looked at (its table was refused)
    IP_RIB_ROUTE_RES_NEW = 1,        // the route is new in the table
    IP_RIB_ROUTE_RES_CHANGED = 2,
    IP_RIB_ROUTE_RES_REMOVED = 3,    // its last path went
    IP_RIB_ROUTE_RES_UNCHANGED = 4,
    IP_RIB_ROUTE_RES_BAD_PREFIX = -2,
};
// Path results: 0, 1 and 3 done; anything else not done.
enum {
    IP_RIB_PATH_RES_OK = 0,          // added or deleted
    IP_RIB_PATH_RES_REPLACED = 1,    // an add of a path the client had: its attributes replaced
    IP_RIB_PATH_RES_ABSENT = 3,      // a delete of a path the client did not have
    IP_RIB_PATH_RES_TABLE_LIMIT = 4, // the table is full
    IP_RIB_PATH_RES_NO_MEMORY = -1,
    IP_RIB_PATH_RES_SKIPPED = -3,    // its route was refused
    IP_RIB_PATH_RES_TOO_MANY = -4,   // the route has the most paths a client may give it
};

// Result records, filled one at a time by the iterators (a record stays
// valid until the iterator of its level moves on). Positions are fixed.
typedef struct ip_rib_batch_tbl_out {
    uint8_t type;        // 0
    uint8_t reserved1;   // 1
    uint16_t result;     // 2: IP_RIB_TBL_RES_*
    uint32_t table_id;   // 4
    uint16_t client_id;  // 8
    uint16_t reserved10; // 10
} ip_rib_batch_tbl_out_t;

typedef struct ip_rib_batch_route_out {
    uint8_t type;            // 0
    uint8_t prefix_len;      // 1
    uint16_t distance;       // 2
    uint32_t tag;            // 4
    uint8_t prefix[IP_RIB_ADDR_MAX];  // 8
    uint32_t local_label;    // 24
    uint32_t reserved28;     // 28
    uint8_t reserved32[276]; // 32
    int32_t result;          // 308: IP_RIB_ROUTE_RES_*
} ip_rib_batch_route_out_t;

typedef struct ip_rib_batch_path_out {
    uint8_t op;              // 0: IP_RIB_PATH_OP_*
    uint8_t reserved1[3];    // 1
    uint32_t ifhandle;       // 4
    uint8_t next_hop[IP_RIB_ADDR_MAX];  // 8
    union {
        struct {
            uint8_t source[IP_RIB_ADDR_MAX];  // 24
            uint32_t nh_table_id;  // 40
            uint32_t rib_path_arg; // 44
            int32_t result;        // 48: IP_RIB_PATH_RES_*
            uint32_t load_metric;  // 52
        } add;
        struct {
            uint32_t nh_table_id;  // 24
            uint32_t rib_path_arg; // 28
            int32_t result;        // 32
        } del;
    } u;
    uint64_t cookie;  // 56: what the caller wrote into the path's record
} ip_rib_batch_path_out_t;

ip_rib_batch_args_out_t *ip_rib_batch_args_out_allocate(ip_rib_conn_t *conn);
void ip_rib_batch_args_out_free(ip_rib_batch_args_out_t *out);
// Sends the buffer and keeps the answer in *out (the buffer's records go
// with it, so that the results can echo them); IP_RIB_SEND_*. The buffer is
// empty afterwards, whatever the answer.
int ip_rib_batch_buffer_send(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, ip_rib_batch_args_out_t *out);
// The same in two steps, so that the next batch can be filled while the RIB
// works on this one: the start sends the buffer (IP_RIB_SEND_OK, or a
// failure with nothing in flight) and leaves it empty; the finish waits for
// the answer and returns what the send would have. One batch at most is in
// flight on a connection; any other request on it first takes the answer,
// which the finish then returns.
int ip_rib_batch_buffer_send_start(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, ip_rib_batch_args_out_t *out);
int ip_rib_batch_buffer_send_finish(ip_rib_conn_t *conn, ip_rib_batch_args_out_t *out);
// The first table result (previous null) or the one after previous.
ip_rib_batch_tbl_out_t *ip_rib_batch_args_out_next_table(ip_rib_batch_args_out_t *out,
                                                         ip_rib_batch_tbl_out_t *previous);
// The table's first route result (*route null) or the next; also into *route.
ip_rib_batch_route_out_t *ip_rib_batch_tbl_out_next_route(ip_rib_batch_args_out_t *out,
                                                          ip_rib_batch_tbl_out_t *table,
                                                          ip_rib_batch_route_out_t **route);
// The route's first path result (*path null) or the next; also into *path.
ip_rib_batch_path_out_t *ip_rib_batch_route_out_next_path2(ip_rib_batch_args_out_t *out,
                                                           ip_rib_batch_route_out_t **route,
                                                           ip_rib_batch_path_out_t **path);

// --- Route lookups -----------------------------------------------------------------------
enum {
    IP_RIB_LOOKUP_LONGEST = 1,  // the longest route covering the address, at most prefix_len long
    IP_RIB_LOOKUP_EXACT = 2,    // exactly that prefix, the all-zero address included
    IP_RIB_LOOKUP_EXACT_HOST = 3,  // exactly that prefix; an all-zero address is refused
};
// What a lookup found: the route and its first selected path.
typedef struct ip_rib_route_info {
    uint8_t prefix[IP_RIB_ADDR_MAX];
    uint32_t prefix_len;
    uint32_t distance;
    uint32_t metric;
    uint32_t ifhandle;
    uint8_t next_hop[IP_RIB_ADDR_MAX];
    uint32_t paths;          // every path of the route, selected or not
    char protocol[IP_RIB_PROTO_NAME_MAX + 1];
} ip_rib_route_info_t;

// 0 with *found 1 and *route filled (route may be null) when the table holds
// such a route, 0 with *found 0 when not; a code for a bad kind, address or
// table family. flags: 0.
ekkono ip_rib_route_lookup2(ip_rib_conn_t *conn, uint32_t table_id, const void *address, uint32_t prefix_len,
                            uint32_t kind, uint32_t flags, ip_rib_route_info_t *route, int *found);
// A route inside address/ge whose length lies between ge and le; the first
// in prefix order when several.
ekkono ip_rib_route_lookup_longer_range2(ip_rib_conn_t *conn, uint32_t table_id, const void *address, uint32_t ge,
                                         uint32_t le, ip_rib_route_info_t *route, int *found);

#ifdef __cplusplus
}

static_assert(sizeof(void *) == 8, "the RIB records are laid out for 64-bit processes");
static_assert(__builtin_offsetof(ip_rib_first_hop_t, flags) == 24 && __builtin_offsetof(ip_rib_first_hop_t, metric) == 28 &&
              __builtin_offsetof(ip_rib_first_hop_t, protocol_len) == 36 &&
              __builtin_offsetof(ip_rib_first_hop_t, protocol) == 37 && sizeof(ip_rib_first_hop_t) == 120,
              "first-hop record layout");
static_assert(__builtin_offsetof(ip_rib_nh_event_t, prefix_len) == 8 &&
              __builtin_offsetof(ip_rib_nh_event_t, first_hop) == 16 &&
              __builtin_offsetof(ip_rib_nh_event_t, ifhandle) == 24 && __builtin_offsetof(ip_rib_nh_event_t, flags) == 36 &&
              __builtin_offsetof(ip_rib_nh_event_t, metric) == 40 &&
              __builtin_offsetof(ip_rib_nh_event_t, protocol_len) == 52 &&
              __builtin_offsetof(ip_rib_nh_event_t, protocol) == 56,
              "next-hop event layout");
static_assert(__builtin_offsetof(ip_rib_route_in_t, distance) == 6 && __builtin_offsetof(ip_rib_route_in_t, tag) == 12 &&
              __builtin_offsetof(ip_rib_route_in_t, local_label) == 20 &&
              __builtin_offsetof(ip_rib_route_in_t, ext_flags) == 24 && __builtin_offsetof(ip_rib_route_in_t, flags) == 32,
              "route header layout");
static_assert(__builtin_offsetof(ip_rib_path_in_t, label_present) == 2 &&
              __builtin_offsetof(ip_rib_path_in_t, reserved4) == 4 &&
              __builtin_offsetof(ip_rib_path_in_t, path_flags) == 8 && __builtin_offsetof(ip_rib_path_in_t, weight) == 16 &&
              __builtin_offsetof(ip_rib_path_in_t, load_metric) == 24 && __builtin_offsetof(ip_rib_path_in_t, label) == 28,
              "path record layout");
static_assert(__builtin_offsetof(ip_rib_batch_tbl_out_t, result) == 2 &&
              __builtin_offsetof(ip_rib_batch_tbl_out_t, table_id) == 4, "table result layout");
static_assert(__builtin_offsetof(ip_rib_batch_route_out_t, prefix_len) == 1 &&
              __builtin_offsetof(ip_rib_batch_route_out_t, prefix) == 8 &&
              __builtin_offsetof(ip_rib_batch_route_out_t, result) == 308, "route result layout");
static_assert(__builtin_offsetof(ip_rib_batch_path_out_t, ifhandle) == 4 &&
              __builtin_offsetof(ip_rib_batch_path_out_t, next_hop) == 8 &&
              __builtin_offsetof(ip_rib_batch_path_out_t, u.add.nh_table_id) == 40 &&
              __builtin_offsetof(ip_rib_batch_path_out_t, u.add.result) == 48 &&
              __builtin_offsetof(ip_rib_batch_path_out_t, u.del.nh_table_id) == 24 &&
              __builtin_offsetof(ip_rib_batch_path_out_t, u.del.result) == 32 &&
              __builtin_offsetof(ip_rib_batch_path_out_t, cookie) == 56, "path result layout");
#endif

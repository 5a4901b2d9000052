// RIB client: connection, table registration, path installation, the batch
// buffer and its results, notifications and timers.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "event_manager.h"
#include "ip_rib.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "ip_static_path_sink.h"
#include "qtm_timer.h"

struct ip_static_tdb_td;
struct ip_static_path_td;
struct ip_static_route_td;
struct ip_static_rib_batch_buffer;

// --- Process-wide state ------------------------------------------------------------

// Where the RIB connection stands; the transitions are described at the top
// of ip_static_rib.cc.
typedef enum ip_static_rib_conn_state_td {
    IP_STATIC_RIB_UNBOUND = 0,
    IP_STATIC_RIB_BOUND,
} ip_static_rib_conn_state_td;

typedef struct ip_static_rib_client_td {
    ip_rib_conn_t *conn;  // none while unbound
    ip_static_rib_conn_state_td state;
    event_conn_t *event_conn;
    event_manager_t *evm;
    const char *protocol_name;
    uint32_t protocol;
    uint32_t static_flag;
    uint32_t connected_flag;
    uint32_t static_word;   // passed in every protocol registration
    uint32_t standby_given_up;
    qtm_timer_tree_t *timer_tree;  // every RIB timer; none when it could not be made
    int timer_pulse;
    // Tables whose protocol registration failed are registered again when
    // this leaf expires.
    qtm_timer_leaf_t *register_retry;
} ip_static_rib_client_td;

extern ip_static_rib_client_td ip_static_rib_client;

// Whether RIB operations may be sent now: a connection that is bound.
bool ip_static_rib_bound(void);

// --- Per-table state -----------------------------------------------------------------

// What the RIB allows of a registered table: routes may be sent only while
// it is OPEN. The value is the old pair of bits (full 0x1, not created
// 0x2), which the table-event trace carries. Written only by the events:
//
//   event (function)                         from                       to
//   registered (rib_table_registered)        any                        OPEN
//   full (rib_table_full)                    OPEN, NOT_CREATED          + FULL
//   not full (rib_table_not_full)            FULL, FULL_NOT_CREATED     - FULL
//   refused as not created                   any                        + NOT_CREATED
//     (rib_table_not_created)
//   created (rib_table_created)              NOT_CREATED, FULL_NOT_CREATED  - NOT_CREATED
//
// full, not full and created refuse a table already in the state they
// make (false, nothing changed): the RIB's event tells nothing new.
typedef enum ip_static_rib_table_state_td : uint32_t {
    IP_STATIC_RIB_TBL_OPEN = 0,
    IP_STATIC_RIB_TBL_FULL = 0x1,         // the RIB refuses further routes of the table
    IP_STATIC_RIB_TBL_NOT_CREATED = 0x2,  // the RIB does not have the table yet
    IP_STATIC_RIB_TBL_FULL_NOT_CREATED = 0x3,
} ip_static_rib_table_state_td;

// Timer leaf types.
enum : uint16_t {
    IP_STATIC_RIB_TIMER_DELAY = 0,
    IP_STATIC_RIB_TIMER_TIMEOUT = 1,
    IP_STATIC_RIB_TIMER_RETRY = 2,
    IP_STATIC_RIB_TIMER_REGISTER = 3,  // process-wide: registrations that failed
};

// Durations of the RIB timers.
#define IP_STATIC_RIB_UC_DELAY_FIRST_MS 15000u  // before a table's first update complete
#define IP_STATIC_RIB_UC_DELAY_MS 10u           // after it
#define IP_STATIC_RIB_UC_TIMEOUT_MS 120000u
#define IP_STATIC_RIB_RETRY_MS 5000u
#define IP_STATIC_RIB_REGISTER_RETRY_MS 5000u
// Seconds between two opens of the RIB connection.
#define IP_STATIC_RIB_RECONNECT_SEC 900u

// Values of a protocol registration.
#define IP_STATIC_RIB_REG_MAX_DISTANCE 255u
#define IP_STATIC_RIB_REG_PURGE_SECONDS 900u
#define IP_STATIC_RIB_REG_CAPABILITIES 156u

typedef struct ip_static_rib_table_td {
    uint16_t client_id;  // IP_RIB_CLIENT_ID_NONE = not registered
    ip_static_rib_table_state_td state;
    qtm_timer_leaf_t *delay_timer;
    struct {
        qtm_timer_leaf_t *uc_timeout_timer;
    } uc_timer_data;
    uint32_t timeout_fired;
    uint32_t sent_once;
    qtm_timer_parent_t *retry_parent;
    qtm_timer_leaf_t *retry_timer;
    struct ip_static_rib_batch_buffer *buffer;
    // Deletes of the table's paths that are gone, still unanswered; none
    // while there are none.
    struct ip_static_rib_gone_deletes *gone;
} ip_static_rib_table_td;

// --- Connection and tables --------------------------------------------------------------

// The RIB library's calls the client makes: registration, unregistration,
// update complete and the batch sends. The library's own unless a test
// puts its own in their place (to see them or make one fail).
typedef struct ip_static_rib_calls_td {
    ekkono (*register_protocol)(ip_rib_conn_t *conn, ip_rib_register_args_t *args);
    ekkono (*unregister)(ip_rib_conn_t *conn, uint16_t client_id, uint32_t table_id);
    ekkono (*update_complete)(ip_rib_conn_t *conn, uint16_t client_id, uint32_t table_id);
    int (*send)(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, ip_rib_batch_args_out_t *out);
    int (*send_start)(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, ip_rib_batch_args_out_t *out);
    int (*send_finish)(ip_rib_conn_t *conn, ip_rib_batch_args_out_t *out);
} ip_static_rib_calls_td;
extern ip_static_rib_calls_td ip_static_rib_calls;

ekkono ip_static_rib_init(event_manager_t *event_manager, uint32_t protocol);
int ip_static_rib_collocated(void);
int ip_static_rib_ecm_open(void *cookie);
ekkono ip_static_rib_setretry(event_conn_t *event_conn);
// The node role became known or changed: open the connection now rather
// than at the next retry.
void ip_static_rib_role_changed(void);
ekkono ip_static_rib_table_init(struct ip_static_tdb_td *tdb, bool replay);
ekkono ip_static_rib_table_register(struct ip_static_tdb_td *tdb);
ekkono ip_static_rib_table_timers_init(struct ip_static_tdb_td *tdb);
ekkono ip_static_rib_table_deinit(struct ip_static_tdb_td *tdb, bool mark, bool replay);
int ip_static_rib_table_deinit_helper(struct ip_static_tdb_td *tdb, va_list ap);
ekkono ip_static_rib_reset_table_walk(struct ip_static_tdb_td *tdb);
ekkono ip_static_rib_reconnect_table(struct ip_static_tdb_td *tdb, bool replay);
ekkono ip_static_replay_to_rib_post_rpfo(void);
// Registers (1) or unregisters (0) a next hop for the RIB's notifications.
ekkono ip_static_rib_next_hop_register(struct ip_static_tdb_td *tdb, const ip_static_addr_td *addr, bool reg);
int ip_static_rib_is_tdb_full(const struct ip_static_tdb_td *tdb);
int ip_static_rib_is_tdb_not_created(const struct ip_static_tdb_td *tdb);
// The events of a table's RIB state (its table above).
void ip_static_rib_table_registered(ip_static_rib_table_td *rib);
bool ip_static_rib_table_full(ip_static_rib_table_td *rib);
bool ip_static_rib_table_not_full(ip_static_rib_table_td *rib);
void ip_static_rib_table_not_created(ip_static_rib_table_td *rib);
bool ip_static_rib_table_created(ip_static_rib_table_td *rib);
void ip_static_rib_free_retry_timer(struct ip_static_tdb_td *tdb);
// The registration retry expired: tables without RIB state register again.
void ip_static_rib_register_retry_expired(void);

// --- Path installation decisions ---------------------------------------------------------

// The RIB client as the process's path sink (the default of ip_static_path_sink).
extern const ip_static_path_sink_td ip_static_rib_path_sink;

// Offers a path to the RIB, or withdraws it.
ekkono ip_static_rib_new_path(struct ip_static_tdb_td *tdb, struct ip_static_path_td *path);
ekkono ip_static_rib_old_path(struct ip_static_tdb_td *tdb, struct ip_static_path_td *path);
int ip_static_rib_path_resolved(struct ip_static_path_td *path);
int ip_static_rib_combo_path_resolved(struct ip_static_path_td *path, uint32_t ifh, enum ip_static_nhdb_source_td source);
ekkono ip_static_rib_route_update_local_label(struct ip_static_tdb_td *tdb, struct ip_static_route_td *route);
// A topology walk that offers every path of a route to the RIB again; a
// refused offer is logged and ends the route's paths, not the walk.
int ip_static_rib_offer_route(struct ip_static_route_td *route, va_list ap);
int ip_static_rib_topology_up(struct ip_static_tdb_td *tdb, va_list ap);
int ip_static_rib_topology_down(struct ip_static_tdb_td *tdb, va_list ap);
// The lowest distance among the route's paths that are installed or wait in
// the buffer as adds (IP_STATIC_NO_BEST_DISTANCE when none): what the RIB
// holds or will hold for the route.
uint32_t ip_static_rib_route_held_distance(const struct ip_static_route_td *route);
// Calls `clear` on every path of a route of `tdb` and on the fallback copy
// of each of its paths into another table (a missing copy is logged), then
// sets the route's best distance to what the RIB still holds or will.
void ip_static_rib_route_clear(struct ip_static_tdb_td *tdb, struct ip_static_route_td *route,
                               void (*clear)(struct ip_static_path_td *path, void *arg), void *arg);
// Queues the delete of a path whose earlier delete did not reach the RIB.
ekkono ip_static_rib_resend_withdraw(struct ip_static_tdb_td *tdb, struct ip_static_path_td *path);
// A path is about to be freed: a delete of it that the RIB has not answered
// yet is kept for its table until answered (see ip_static_rib_batch.cc).
void ip_static_rib_path_gone(struct ip_static_path_td *path);
// The table's retry: the kept deletes go again, except those whose key a
// path of the process holds now.
ekkono ip_static_rib_gone_resend(struct ip_static_tdb_td *tdb);
void ip_static_rib_gone_free(ip_static_rib_table_td *rib);
// Number of kept deletes of a table.
uint32_t ip_static_rib_gone_count(const struct ip_static_tdb_td *tdb);
// Addresses of freed paths that results on the way may still carry as
// their cookie (matched by a search, never followed).
uint32_t ip_static_rib_stale_cookie_count(void);
// The interface handle and next-hop table a path is added, deleted and
// matched with.
uint32_t ip_static_rib_path_ifh(const struct ip_static_path_td *path);
uint32_t ip_static_rib_path_nh_tableid(const struct ip_static_path_td *path);

// --- Batch buffer --------------------------------------------------------------------------

typedef struct ip_static_rib_batch_buffer {
    uint32_t ref_count;
    uint32_t table_id;  // the open table; 0 = none
    uint32_t overflow_route_counter;
    ip_rib_batch_buffer_t *rib_bb;
    ip_rib_batch_args_out_t *rib_bb_res;
    uint32_t state;  // 1 = full
    uint32_t tables;
    uint32_t routes;
    uint32_t path_add;
    uint32_t path_delete;
    // Tables that have records in the buffer, so that a send the RIB does
    // not answer can hand their paths to the retry.
    uint32_t *sent_tables;
    uint32_t sent_count;
    uint32_t sent_cap;
    // The batch sent ahead, whose answer is taken before the next send or
    // at the flush after the event: its results and its tables.
    uint32_t in_flight;
    uint32_t flight_table_id;
    ip_rib_batch_args_out_t *flight_res;
    uint32_t *flight_tables;
    uint32_t flight_count;
    uint32_t flight_cap;
    // Flips as the buffer goes out: the adds of the batch being filled are
    // told from those of the batch in flight by their paths' add_batch.
    uint32_t parity;
    // Number of the batch being filled (one more each time the buffer goes
    // out or is discarded), and of the batch in flight.
    uint64_t seq;
    uint64_t flight_seq;
} ip_static_rib_batch_buffer;

extern ip_static_rib_batch_buffer *ip_static_rib_bb;
extern uint32_t ip_static_rib_bb_initialised;

ekkono ip_static_rib_batch_buffer_init(void);
void ip_static_rib_batch_buffer_reset(void);
// Empties the buffer without sending: what it held belongs to a connection
// that is gone.
void ip_static_rib_batch_buffer_discard(void);
void ip_static_rib_batch_buffer_check_table_id(struct ip_static_tdb_td *tdb);
ekkono ip_static_rib_buffer_insert_table(struct ip_static_tdb_td *tdb);
ekkono ip_static_rib_route_insert(struct ip_static_tdb_td *tdb, struct ip_static_route_td *route, uint32_t distance,
                                  uint32_t tag, uint32_t algorithm, uint32_t prefer_rib_over_ldp, uint32_t flush);
ekkono ip_static_rib_path_install(struct ip_static_tdb_td *tdb, struct ip_static_path_td *path);
ekkono ip_static_rib_path_withdraw(struct ip_static_tdb_td *tdb, struct ip_static_path_td *path);
ekkono ip_static_rib_batch_buffer_result(struct ip_static_tdb_td *tdb, int result);
int ip_static_rib_need_to_flush_buffer(void);
ekkono ip_static_flush_rib_buffer(void);
ekkono ip_static_rib_batch_buffer_send(void);
int ip_static_rib_batch_buffer_check_sanity(void);
void ip_static_print_buffer_stats(void);
void ip_static_debug_format_traceback(void);
void ip_static_handle_send_error(ekkono code);
ekkono ip_static_rib_batch_complete(struct ip_static_tdb_td *tdb, const char *place);

// --- Batch results -------------------------------------------------------------------------

ekkono ip_static_rib_batch_process(ip_rib_batch_args_out_t *out, uint32_t *retry);
void ip_static_rib_batch_table_ops(struct ip_static_tdb_td *tdb, bool retry);
ekkono ip_static_rib_start_retry_timer(struct ip_static_tdb_td *tdb);

// --- Notifications and timers --------------------------------------------------------------

void ip_static_rib_event(ip_rib_evc_t *evc);
void ip_static_rib_nexthop_event(uint32_t tableid, const ip_rib_nh_event_t *event);
void ip_static_rib_nexthop_change(struct ip_static_tdb_td *tdb, const ip_static_addr_td *prefix, uint32_t prefix_len,
                                  const ip_static_addr_td *first_hop, uint32_t metric, uint32_t ifh, uint32_t flags,
                                  const char *proto_name, uint32_t name_len);
ekkono ip_static_rib_clear_event(uint32_t tableid, const void *prefix, uint32_t prefix_len);
ekkono ip_static_rib_clear_table(struct ip_static_tdb_td *tdb);
ekkono ip_static_rib_clear_one(struct ip_static_tdb_td *tdb, const ip_static_addr_td *prefix, uint32_t prefix_len);
ekkono ip_static_rib_converge_event(uint32_t tableid);
void ip_static_rib_table_event(const ip_rib_table_event_t *event, void *cookie);
void ip_static_rib_update_complete_send(struct ip_static_tdb_td *tdb, bool from_teardown);
// Arms a table's update-complete timers after its RIB state was made or a
// batch result of it came back clean.
void ip_static_rib_update_complete_arm(struct ip_static_tdb_td *tdb);
void ip_static_rib_timeout_timer_start(ip_static_rib_table_td *rib);
void ip_static_rib_timer_event_handler(event_manager_t *evm, int code, int value, void *ctx);
ekkono ip_static_rib_timer_tree_init(event_manager_t *event_manager);
// Metrics the RIB reports stay below the two codes a next-hop report
// reserves (65534 covered by an interface address, 65535 unresolved).
#define IP_STATIC_RIB_METRIC_MAX 65533u

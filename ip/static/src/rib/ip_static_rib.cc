// RIB client: the connection, table registration and path installation
// decisions.
//
// The process keeps one connection to the RIB, made by the event
// connection's open handler once the node role is known:
//
//   UNBOUND --open handler, role active, bind-------------------------> BOUND
//   UNBOUND --open handler, role standby, standby bind, co-located-----> BOUND
//   UNBOUND --open handler, role standby, RIB elsewhere: unbind, give
//             up the standby bind, -1 (the next open binds ordinarily)-> UNBOUND
//   UNBOUND --open handler, no role or bind fails: -1-----------------> UNBOUND
//   UNBOUND --role arrives or changes: open at once--------------------> (open handler)
//   BOUND   --down notification: buffer discarded, every table's RIB
//             state removed, unbind-----------------------------------> UNBOUND
//
// Every table with a table id registers as a protocol client once bound and
// keeps its RIB state (ip_static_rib_table_td) until the table goes or the
// connection drops; a registration the RIB refuses leaves the table without
// state and is tried again by the process-wide registration retry.
//
// A path is offered (ip_static_rib_new_path) only at its route's best
// distance; a better distance takes over with a flushing route header. A
// route's best distance follows what the RIB holds or will hold: it is
// taken again from the installed and queued paths whenever that changes
// behind the decisions' back (connection loss, clear, a refused add).
#include "ip_static_rib.h"

#include <string.h>
#include <syslog.h>

#include "imc.h"
#include "ip_static_debug.h"
#include "ip_static_ifdb.h"
#include "ip_static_msg.h"
#include "ip_static_nhdb.h"
#include "ip_static_otdb.h"
#include "ip_static_ptv_db.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_tedb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "qel_errmsg.h"
#include "sysmgr.h"

// Turns the process's static, connected or local routes into RIB records and keeps its own marks
// in step with what the RIB was told. ip_static_rib_init sets up timers and the event connection;
// the open handler binds, then walks the tables, and each registers and offers its paths. Offers
// and withdrawals pass through ip_static_rib_new_path and ip_static_rib_old_path, which share
// path->status and route->best_distance and write to one batch buffer. For each route the order is
// table check, route header, then path record. A lost connection runs the teardown, which clears
// those marks so the next open can offer everything again.
ip_static_rib_client_td ip_static_rib_client;

// Registration and unregistration below go through this table. Binding, unbinding and next-hop
// calls are made directly, so replacing an entry here does not intercept those.
ip_static_rib_calls_td ip_static_rib_calls = {
    .register_protocol = ip_rib_register_protocol_2,
    .unregister = ip_rib_protocol_unregister,
    .update_complete = ip_rib_update_complete,
    .send = ip_rib_batch_buffer_send,
    .send_start = ip_rib_batch_buffer_send_start,
    .send_finish = ip_rib_batch_buffer_send_finish,
};

// The option is pasted onto the flag name: RIB_DEBUG(TABLES, ...) tests IP_STATIC_DBG_RIB_TABLES.
#define RIB_DEBUG(option, ...) IP_STATIC_DEBUG(IP_STATIC_DBG_RIB_##option, __VA_ARGS__)

// The result goes straight into %s, so a missing context or process name gives an empty string
// rather than null.
static const char *rib_proc(void)
{
    return ip_static_main_context != nullptr && ip_static_main_context->process_name != nullptr
               ? ip_static_main_context->process_name
               : "";
}

// Both conditions matter. While a lost connection is torn down the handle is still set but the
// state is already UNBOUND, and that keeps ip_static_rib_table_deinit from sending to the RIB.
bool ip_static_rib_bound(void)
{
    return ip_static_rib_client.conn != nullptr && ip_static_rib_client.state == IP_STATIC_RIB_BOUND;
}

static ip_static_rib_table_td *rib_of(const ip_static_tdb_td *tdb)
{
    return tdb != nullptr ? tdb->rib : nullptr;
}

// --- Start-up ---------------------------------------------------------------------------

static void ip_static_rib_conn_notify(event_conn_t *conn, int code, void *cookie);

// All timers made on this tree expire through one pulse handler; the type given to each leaf tells
// them apart. If a step fails, timer_tree stays null and ip_static_rib_leaf_new later answers
// null. A missing register_retry leaf is not an error here, because
// ip_static_rib_register_retry_start checks for it.
ekkono ip_static_rib_timer_tree_init(event_manager_t *event_manager)
{
    ip_static_rib_client_td &c = ip_static_rib_client;
    c.timer_pulse = event_async_attach(event_manager, 128, ip_static_rib_timer_event_handler, nullptr);
    event_sigevent_t sigevent;
    if (c.timer_pulse < 0 || event_init_sigevent(event_manager, c.timer_pulse, 0, 0, &sigevent) != 0) {
        RIB_DEBUG(TABLES, "RIB, %s: Failed event_init_event %s", rib_proc(), "no pulse");
        return IP_STATIC_ERR_TIMER;
    }
    c.timer_tree = qtm_timer_tree_new(&sigevent, 0);
    if (c.timer_tree == nullptr) {
        RIB_DEBUG(TABLES, "RIB, %s: Failed qtm_timer_tree_new %s", rib_proc(), "no tree");
        return IP_STATIC_ERR_TIMER;
    }
    c.register_retry = qtm_timer_leaf_new(c.timer_tree, nullptr, IP_STATIC_RIB_TIMER_REGISTER, nullptr);
    return 0;
}

// A timer failure is counted and logged but does not end the set-up, and its code is overwritten
// by the next step. A failure of any connection step does end it and is returned.
ekkono ip_static_rib_init(event_manager_t *event_manager, uint32_t protocol)
{
    static const char *names[] = {"static", "connected", "local"};
    ip_static_rib_client_td &c = ip_static_rib_client;
    // The whole client is reset first, so handles, flags and standby_given_up start from zero.
    // Everything set below has to come after this line.
    c = ip_static_rib_client_td{};
    c.evm = event_manager;
    c.protocol = protocol;
    // Numbers past the array fall back to a name: 2 gives "local", 3 gives "static" instead of
    // reading beyond the end.
    c.protocol_name = protocol < 3 ? names[protocol] : "static";
    // These flags steer the decisions further down: static_flag allows the add ahead of a
    // withdrawal in ip_static_rib_old_path, connected_flag makes that function consider all
    // remaining paths again, and static_word is sent with every table registration.
    c.static_flag = protocol == IP_STATIC_PROTO_STATIC;
    c.connected_flag = protocol == IP_STATIC_PROTO_CONNECTED;
    c.static_word = protocol == IP_STATIC_PROTO_STATIC ? 1 : 0;

    ekkono rc = ip_static_rib_timer_tree_init(event_manager);
    if (rc != 0) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_TIMER_CREATE, 1);
        RIB_DEBUG(TABLES, "RIB, %s: Failed to init timers %s", rib_proc(), ekko_strerror(rc));
    }
    if (event_conn_create(&c.event_conn, event_manager, ip_static_rib_ecm_open, event_manager, 2) != 0) {
        rc = IP_STATIC_ERR_EVENTS;
        RIB_DEBUG(TABLES, "RIB, %s: Failed event_conn_create %s", rib_proc(), ekko_strerror(rc));
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_EVNT_CREAT, 1);
        return rc;
    }
    if ((rc = ip_static_rib_setretry(c.event_conn)) != 0) {
        RIB_DEBUG(TABLES, "RIB, %s: Failed ip_static_rib_setretry %s", rib_proc(), ekko_strerror(rc));
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_RIB_RETRY, 1);
        return rc;
    }
    if (event_conn_notify(c.event_conn, EVENT_CONN_MASK_ALL, ip_static_rib_conn_notify) != 0) {
        rc = IP_STATIC_ERR_EVENTS;
        RIB_DEBUG(TABLES, "RIB, %s: Failed event_conn_notify %s", rib_proc(), ekko_strerror(rc));
        return rc;
    }
    if ((rc = ip_rib_notify(event_manager, 128, ip_static_rib_event, IP_RIB_NOTIFY_PULSE)) != 0) {
        RIB_DEBUG(TABLES, "RIB, %s: Failed ip_rib_notify %s", rib_proc(), ekko_strerror(rc));
        return rc;
    }
    // Opened last, so that the retry interval, the up/down handler and the RIB event pulse are in
    // place before anything the open can set off.
    if (event_conn_open(c.event_conn) != 0) {
        rc = IP_STATIC_ERR_EVENTS;
        RIB_DEBUG(TABLES, "RIB, %s: Failed event_conn_open %s", rib_proc(), ekko_strerror(rc));
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_EVENT_OPEN, 1);
        return rc;
    }
    return 0;
}

// Called at set-up and again each time the connection comes up. The event library's result is
// reduced to 0 or IP_STATIC_ERR_EVENTS.
ekkono ip_static_rib_setretry(event_conn_t *event_conn)
{
    return event_conn_setretry(event_conn, IP_STATIC_RIB_RECONNECT_SEC, 1) == 0 ? 0 : IP_STATIC_ERR_EVENTS;
}

// Asked afresh of the current connection on each call, not remembered, so the answer follows a
// rebind.
int ip_static_rib_collocated(void)
{
    return ip_rib_collocated(ip_static_rib_client.conn);
}

// Acts only while there is no handle: a bound connection is kept across a role change.
// ip_static_main_role_change stores the new role before calling this, which the open handler
// relies on because it picks the kind of bind by role.
void ip_static_rib_role_changed(void)
{
    ip_static_rib_client_td &c = ip_static_rib_client;
    if (c.event_conn != nullptr && c.conn == nullptr)
        (void)event_conn_open(c.event_conn);
}

// --- Binding ----------------------------------------------------------------------------------

// Reconnects every table; a table whose registration failed is left to the
// registration retry and does not stop the others.
static int ip_static_rib_reconnect_walk(ip_static_tdb_td *tdb, va_list /*ap*/)
{
    // A refused registration comes back as 0, since ip_static_rib_table_init leaves it to the
    // retry timer. The walk's result therefore shows other errors, such as memory or timers.
    return ip_static_rib_reconnect_table(tdb, false);
}

// Returns the bound descriptor, or -1. With no role yet the bind is skipped; the tables are still
// walked, but none registers because ip_static_rib_bound is false, and -1 goes back to the event
// connection.
int ip_static_rib_ecm_open(void * /*cookie*/)
{
    ip_static_rib_client_td &c = ip_static_rib_client;
    ip_static_trace(IP_STATIC_TRC_RIB_CONNECTING);
    RIB_DEBUG(CONNECTION, "RIB, %s: Connecting", rib_proc());
    int fd = -1;
    uint32_t role = ip_static_get_redundancy_state();
    if (c.conn == nullptr && (role == SYSMGR_ROLE_ACTIVE || role == SYSMGR_ROLE_STANDBY)) {
        // A standby first tries the standby bind. When that shows a RIB on another node, the flag
        // sends the next open down the ordinary branch; without it every retry would bind, find
        // the same thing and give up again. Tables of such a standby do register, yet
        // ip_static_rib_new_path holds their paths back until the role is active.
        if (role == SYSMGR_ROLE_STANDBY && c.standby_given_up == 0) {
            fd = ip_rib_bind_standby(IP_STATIC_AFI, &c.conn);
            if (fd != -1 && !ip_rib_collocated(c.conn)) {
                (void)ip_rib_unbind(&c.conn);
                c.conn = nullptr;
                c.standby_given_up = 1;
                return -1;
            }
        } else {
            fd = ip_rib_bind(IP_STATIC_AFI, &c.conn);
        }
        if (fd == -1) {
            c.conn = nullptr;
            RIB_DEBUG(CONNECTION, "RIB, %s: Failed ip_rib_bind", rib_proc());
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_RIB_BIND, 1);
            return -1;
        }
        // Set here rather than on EVENT_CONN_UP, because the table walk below registers only when
        // ip_static_rib_bound is already true.
        c.state = IP_STATIC_RIB_BOUND;
        // Whatever the buffer held was built for a connection before this one.
        ip_static_rib_batch_buffer_discard();
    }
    // Registers each table and offers its paths again. The result is traced but does not change
    // the return value: a table error leaves the connection up.
    int walk = ip_static_tdb_walk(ip_static_rib_reconnect_walk);
    ip_static_trace(IP_STATIC_TRC_RIB_CONNECTION_RESULT, walk);
    RIB_DEBUG(CONNECTION, "RIB, %s: Connection result 0x%x and conn handle is %s", rib_proc(), (unsigned)walk,
              c.conn != nullptr ? "valid" : "NULL");
    return fd;
}

static int ip_static_rib_deinit_on_loss(ip_static_tdb_td *tdb, va_list /*ap*/)
{
    (void)ip_static_rib_table_deinit(tdb, true, false);
    return 0;
}

// An up event confirms the state and renews the retry interval. Events without a down bit are
// ignored. A down event tears everything back to the unbound state, in an order that matters.
static void ip_static_rib_conn_notify(event_conn_t * /*conn*/, int code, void * /*cookie*/)
{
    ip_static_rib_client_td &c = ip_static_rib_client;
    if (code == EVENT_CONN_UP) {
        if (c.conn != nullptr)
            c.state = IP_STATIC_RIB_BOUND;
        ekkono rc = ip_static_rib_setretry(c.event_conn);
        if (rc != 0)
            ip_static_main_internal_msg("Error setting RIB reconnect interval", ekko_strerror(rc));
        return;
    }
    if ((code & EVENT_CONN_MASK_DOWN) == 0)
        return;
    RIB_DEBUG(CONNECTION, "RIB, %s: Connection down", rib_proc());
    // Cleared before the tables go: with the state UNBOUND, ip_static_rib_table_deinit frees each
    // table's data without sending an update complete or an unregister over the dead connection.
    c.state = IP_STATIC_RIB_UNBOUND;
    // Records queued for the lost connection must not reach the next one:
    // the reconnect offers again whatever must be installed.
    ip_static_rib_batch_buffer_discard();
    (void)ip_static_tdb_walk(ip_static_rib_deinit_on_loss);
    if (c.conn != nullptr)
        (void)ip_rib_unbind(&c.conn);
    // A null handle is what lets ip_static_rib_role_changed and the open handler bind again.
    c.conn = nullptr;
}

// --- Table RIB state --------------------------------------------------------------------------

int ip_static_rib_is_tdb_full(const ip_static_tdb_td *tdb)
{
    // The state is a set of bits: FULL and NOT_CREATED can be set together, and the table takes
    // paths again only when both are gone. The caller must make sure that tdb->rib exists.
    return (tdb->rib->state & IP_STATIC_RIB_TBL_FULL) != 0;
}

int ip_static_rib_is_tdb_not_created(const ip_static_tdb_td *tdb)
{
    return (tdb->rib->state & IP_STATIC_RIB_TBL_NOT_CREATED) != 0;
}

// A plain assignment, so it also drops FULL and NOT_CREATED left from before.
void ip_static_rib_table_registered(ip_static_rib_table_td *rib)
{
    rib->state = IP_STATIC_RIB_TBL_OPEN;
}

// True only when the bit changes, so a caller can tell the first report of a full table from a
// repeated one. The two functions that clear a bit answer in the same way.
bool ip_static_rib_table_full(ip_static_rib_table_td *rib)
{
    if ((rib->state & IP_STATIC_RIB_TBL_FULL) != 0)
        return false;
    rib->state = (ip_static_rib_table_state_td)(rib->state | IP_STATIC_RIB_TBL_FULL);
    return true;
}

bool ip_static_rib_table_not_full(ip_static_rib_table_td *rib)
{
    if ((rib->state & IP_STATIC_RIB_TBL_FULL) == 0)
        return false;
    rib->state = (ip_static_rib_table_state_td)(rib->state & ~IP_STATIC_RIB_TBL_FULL);
    return true;
}

void ip_static_rib_table_not_created(ip_static_rib_table_td *rib)
{
    rib->state = (ip_static_rib_table_state_td)(rib->state | IP_STATIC_RIB_TBL_NOT_CREATED);
}

bool ip_static_rib_table_created(ip_static_rib_table_td *rib)
{
    if ((rib->state & IP_STATIC_RIB_TBL_NOT_CREATED) == 0)
        return false;
    rib->state = (ip_static_rib_table_state_td)(rib->state & ~IP_STATIC_RIB_TBL_NOT_CREATED);
    return true;
}

// Does nothing for a table without RIB state. The leaf is stopped and freed before the parent it
// may hang under, and both pointers are nulled so that a second call finds nothing to free.
void ip_static_rib_free_retry_timer(ip_static_tdb_td *tdb)
{
    ip_static_rib_table_td *rib = rib_of(tdb);
    if (rib == nullptr)
        return;
    if (rib->retry_timer != nullptr) {
        (void)qtm_timer_leaf_stop(rib->retry_timer);
        qtm_timer_leaf_free(rib->retry_timer);
        rib->retry_timer = nullptr;
    }
    if (rib->retry_parent != nullptr) {
        qtm_timer_parent_stop(rib->retry_parent);
        qtm_timer_parent_free(rib->retry_parent);
        rib->retry_parent = nullptr;
    }
}

// One timer serves all refused tables. If it is already running it is left alone, so a second
// table refused during the wait does not push the first one's retry back.
static void ip_static_rib_register_retry_start(void)
{
    ip_static_rib_client_td &c = ip_static_rib_client;
    if (c.register_retry == nullptr || qtm_timer_leaf_running(c.register_retry))
        return;
    // Whole seconds only: 2500 ms would give 2 s, and anything under 1000 ms would give 0.
    const struct timespec d = {IP_STATIC_RIB_REGISTER_RETRY_MS / 1000, 0};
    (void)qtm_timer_leaf_start(c.register_retry, &d);
}

// Needs tdb->rib, because the library writes the client id through args.client_id straight into
// it. The id is set to NONE beforehand, so a call that returns 0 without giving an id also counts
// as a failure. After a failure it is NONE again, and teardown then finds nothing to unregister.
ekkono ip_static_rib_table_register(ip_static_tdb_td *tdb)
{
    ip_static_rib_client_td &c = ip_static_rib_client;
    ip_static_rib_table_td *rib = tdb->rib;
    rib->client_id = IP_RIB_CLIENT_ID_NONE;
    ip_rib_register_args_t args{};
    args.protocol = c.protocol_name;
    args.instance = "";
    args.flags = 0;
    args.table_id = tdb->tableid;
    args.is_static = c.static_word;
    args.max_distance = IP_STATIC_RIB_REG_MAX_DISTANCE;
    args.purge_seconds = IP_STATIC_RIB_REG_PURGE_SECONDS;
    args.client_id = &rib->client_id;
    args.capabilities = IP_STATIC_RIB_REG_CAPABILITIES;
    ekkono rc = ip_static_rib_calls.register_protocol(c.conn, &args);
    if (rc == 0 && rib->client_id != IP_RIB_CLIENT_ID_NONE)
        return 0;
    rib->client_id = IP_RIB_CLIENT_ID_NONE;
    RIB_DEBUG(TABLES, "RIB, %s: Tbl:0x%x; Failed ip_rib_protocol_register", rib_proc(), tdb->tableid);
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_RIB_CONNECTION, 1);
    return IP_STATIC_ERR_RIB_CONNECTION;
}

// The table is handed over as the leaf's context, so an expiry can find its way back to it.
// Because of that, a table's leaves must be released before the table itself goes.
static qtm_timer_leaf_t *ip_static_rib_leaf_new(qtm_timer_parent_t *parent, uint16_t type, ip_static_tdb_td *tdb)
{
    if (ip_static_rib_client.timer_tree == nullptr)
        return nullptr;
    return qtm_timer_leaf_new(ip_static_rib_client.timer_tree, parent, type, tdb);
}

// Both timers are needed. If only one could be made it stays in the table's state, and
// ip_static_rib_table_state_free releases it with the rest.
ekkono ip_static_rib_table_timers_init(ip_static_tdb_td *tdb)
{
    ip_static_rib_table_td *rib = tdb->rib;
    rib->delay_timer = ip_static_rib_leaf_new(nullptr, IP_STATIC_RIB_TIMER_DELAY, tdb);
    rib->uc_timer_data.uc_timeout_timer = ip_static_rib_leaf_new(nullptr, IP_STATIC_RIB_TIMER_TIMEOUT, tdb);
    if (rib->delay_timer == nullptr || rib->uc_timer_data.uc_timeout_timer == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_TIMER_CREATE, 1);
        return IP_STATIC_ERR_TIMER;
    }
    return 0;
}

// Takes the address of the field so that it can null it; a leaf that was not made or is already
// released is skipped.
static void ip_static_rib_leaf_release(qtm_timer_leaf_t **leaf)
{
    if (*leaf == nullptr)
        return;
    (void)qtm_timer_leaf_stop(*leaf);
    qtm_timer_leaf_free(*leaf);
    *leaf = nullptr;
}

// Frees a table's state without telling the RIB anything.
static void ip_static_rib_table_state_free(ip_static_tdb_td *tdb)
{
    ip_static_rib_table_td *rib = tdb->rib;
    if (rib == nullptr)
        return;
    // The batch buffer is shared by all tables. Only this table's reference is given back, and the
    // check keeps the count from wrapping below 0.
    if (rib->buffer != nullptr && rib->buffer->ref_count > 0)
        rib->buffer->ref_count--;
    ip_static_rib_leaf_release(&rib->delay_timer);
    ip_static_rib_leaf_release(&rib->uc_timer_data.uc_timeout_timer);
    ip_static_rib_free_retry_timer(tdb);
    ip_static_rib_gone_free(rib);
    delete rib;
    // A null rib is how the rest of the code knows a table is not registered:
    // ip_static_rib_new_path turns its paths down and ip_static_rib_register_again picks it up.
    tdb->rib = nullptr;
}

// A result of 0 does not mean registered. It also covers a table without an id, a missing
// connection and a refused registration, so a caller that needs the state must look at tdb->rib
// afterwards.
ekkono ip_static_rib_table_init(ip_static_tdb_td *tdb, bool replay)
{
    ip_static_rib_client_td &c = ip_static_rib_client;
    ip_static_trace(IP_STATIC_TRC_RIB_INITIALIZING_RIB_DATA, tdb->tableid, c.conn);
    RIB_DEBUG(TABLES, "RIB, %s: Tbl:0x%x; Initializing RIB data%s", rib_proc(), tdb->tableid,
              c.conn == nullptr ? " (Deferred due to missing RIB connection)" : "");
    if (tdb->tableid == 0 || !ip_static_rib_bound())
        return 0;
    // Already set up: a second call changes nothing. A replay therefore has to tear the table down
    // first, or it would keep the old registration.
    if (tdb->rib != nullptr)
        return 0;
    auto *rib = new (std::nothrow) ip_static_rib_table_td{};
    if (rib == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    rib->client_id = IP_RIB_CLIENT_ID_NONE;
    tdb->rib = rib;
    // The first table to get here builds the shared buffer; later ones find it ready. On failure
    // the state is simply deleted, as it holds no reference or timer yet.
    if (ip_static_rib_bb_initialised == 0) {
        ekkono rc = ip_static_rib_batch_buffer_init();
        if (rc != 0) {
            delete rib;
            tdb->rib = nullptr;
            return rc;
        }
    }
    // The reference is taken before registering, so that the refusal path below, which frees the
    // state, gives back exactly what was counted.
    rib->buffer = ip_static_rib_bb;
    rib->buffer->ref_count++;

    ekkono rc = ip_static_rib_table_register(tdb);
    if (rc != 0) {
        qel_errmsg(qel_msg_rec_ip_static_tdb_register_failed_getfn(), LOG_ERR, tdb->tableid, ekko_strerror(rc));
        // Nothing was registered: nothing is sent for the table (no update
        // complete, no unregister), and the registration is tried again.
        ip_static_rib_table_state_free(tdb);
        ip_static_rib_register_retry_start();
        return 0;
    }
    // A replay makes no timers and arms no delayed update complete: ip_static_rib_reconnect_table
    // flushes the buffer and sends the update complete itself once the routes are offered.
    if (!replay) {
        rc = ip_static_rib_table_timers_init(tdb);
        if (rc != 0)
            return rc;
        ip_static_rib_update_complete_arm(tdb);
    }
    // Opens the table to ip_static_rib_new_path, which accepts no state other than OPEN. It has to
    // happen before the paths are offered.
    ip_static_rib_table_registered(rib);
    return 0;
}

// Applies clear to each path of the route and, for a path whose next hop lies in another table, to
// its copy in the fallback topology as well. The callback decides what is cleared; this function
// finds the copies and brings the best distance back in line.
void ip_static_rib_route_clear(ip_static_tdb_td *tdb, ip_static_route_td *route,
                               void (*clear)(ip_static_path_td *path, void *arg), void *arg)
{
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        clear(p, arg);
        const ip_static_tdb_td *nh_tdb = ip_static_path_extra(p).nh_tdb;
        // A next hop in the route's own table has no second copy to look for.
        if (nh_tdb == nullptr || nh_tdb == tdb)
            continue;
        ip_static_path_td *copy = nullptr;
        const ip_static_addr_td *nh = ip_static_topology_nh_from_path(p);
        // Paths without a next-hop address are looked up under the all-zero address. The lookup
        // also compares prefix, interface and both table ids.
        ip_static_addr_td zero{};
        ip_static_topology_fallback_path_lookup(tdb->tableid, &route->prefix, route->prefix_len,
                                                nh != nullptr ? nh : &zero, ip_static_rib_path_ifh(p), nh_tdb->tableid,
                                                &copy);
        if (copy != nullptr)
            clear(copy, arg);
        else
            qel_errmsg(qel_msg_rec_ip_static_rib_clear_unknown_prefix_getfn(), LOG_ERR,
                       ip_static_topology_addr_str(&route->prefix), route->prefix_len, nh_tdb->tableid);
    }
    // Taken last, once the marks are final. If clear removed the only path held at distance 1 and
    // another is still held at 5, the route now stands at 5; with nothing held it gets
    // IP_STATIC_NO_BEST_DISTANCE.
    route->best_distance = ip_static_rib_route_held_distance(route);
}

// Clears install and add_in_buffer on every path of a route and on the
// fallback copies of its cross-VRF paths; the route then holds nothing.
static int ip_static_rib_route_forget_walk(ip_static_route_td *route, va_list ap)
{
    ip_static_tdb_td *tdb = va_arg(ap, ip_static_tdb_td *);
    for (const ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next)
        RIB_DEBUG(TABLES, "RIB, %s: mark path for prefix %s as uninstall", rib_proc(),
                  ip_static_topology_addr_str(&route->prefix));
    ip_static_rib_route_clear(
        tdb, route,
        [](ip_static_path_td *p, void *) { ip_static_path_rib_forgotten(p); },
        nullptr);
    return 0;
}

// Reopens the table and makes every route forget what was installed or queued, so that later
// offers are not turned down as already installed. A table without RIB state still has its routes
// cleared.
ekkono ip_static_rib_reset_table_walk(ip_static_tdb_td *tdb)
{
    if (tdb->rib != nullptr)
        ip_static_rib_table_registered(tdb->rib);
    if (tdb->topology != nullptr)
        (void)ip_static_topology_walk(tdb->topology, ip_static_rib_route_forget_walk, tdb);
    return 0;
}

// Returns 0 even if the flush or the unregister fails; both are logged and the state is freed
// regardless. The order is forget the paths, flush, send update complete, unregister, free: the
// RIB needs the registration for the first steps, and the client id lives in the state freed at
// the end.
ekkono ip_static_rib_table_deinit(ip_static_tdb_td *tdb, bool mark, bool replay)
{
    ip_static_rib_client_td &c = ip_static_rib_client;
    ip_static_trace(IP_STATIC_TRC_RIB_DESTROYING_RIB_DATA, tdb->tableid, c.conn);
    RIB_DEBUG(TABLES, "RIB, %s: Tbl:0x%x; Destroying RIB data%s", rib_proc(), tdb->tableid,
              c.conn == nullptr ? " (Deferred due to missing RIB connection)" : "");
    // A replay registers the same table again right away, so it leaves the next-hop entries alone.
    // This runs before the check on tdb->rib, so next hops are cleared for unregistered tables
    // too.
    if (!replay)
        (void)ip_static_nhdb_clear(tdb, mark);
    if (tdb->rib == nullptr)
        return 0;
    (void)ip_static_rib_reset_table_walk(tdb);
    ekkono rc = ip_static_flush_rib_buffer();
    if (rc != 0)
        RIB_DEBUG(TABLES, "%s:DEINIT table  0x%x failed with error %d \n", rib_proc(), tdb->tableid, (int)rc);
    // Skipped after a connection loss, where the state is already UNBOUND, and for a table that
    // has no client id.
    if (ip_static_rib_bound() && tdb->rib->client_id != IP_RIB_CLIENT_ID_NONE) {
        ip_static_rib_update_complete_send(tdb, true);
        rc = ip_static_rib_calls.unregister(c.conn, tdb->rib->client_id, tdb->tableid);
        if (rc != 0) {
            RIB_DEBUG(TABLES, "RIB, %s: Tbl:0x%x; Failed ip_rib_protocol_unregister", rib_proc(), tdb->tableid);
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_RIB_UNREGISTER, 1);
        }
    }
    // Prints the count as it will be after the free below: 3 references show as 2. The check keeps
    // a count of 0 from being printed as a huge unsigned number.
    RIB_DEBUG(TABLES, "RIB, %s: Tbl:0x%x; current ref_count = %u", rib_proc(), tdb->tableid,
              tdb->rib->buffer != nullptr && tdb->rib->buffer->ref_count > 0 ? tdb->rib->buffer->ref_count - 1 : 0);
    ip_static_rib_table_state_free(tdb);
    return 0;
}

int ip_static_rib_table_deinit_helper(ip_static_tdb_td *tdb, va_list /*ap*/)
{
    return (int)ip_static_rib_table_deinit(tdb, true, false);
}

// The first failed path ends the work on this route only: 0 is returned so that the walk goes on
// to the next route.
int ip_static_rib_offer_route(ip_static_route_td *route, va_list /*ap*/)
{
    for (ip_static_path_td *p = route->paths.head; p != nullptr;) {
        // Read before the offer, so the step to the next path does not depend on p afterwards.
        ip_static_path_td *next = p->next;
        ekkono rc = ip_static_rib_new_path(route->tdb, p);
        if (rc != 0) {
            qel_errmsg(qel_msg_rec_ip_static_rib_full_getfn(), LOG_ERR, route->tdb->tableid,
                       ip_static_topology_addr_str(&route->prefix), route->prefix_len, ekko_strerror(rc));
            break;
        }
        p = next;
    }
    return 0;
}

// Two uses. A replay drops the registration, registers anew, offers the routes and closes with an
// immediate update complete. An ordinary reconnect keeps state that exists, offers the routes,
// then brings the next hops back and completes the batch.
ekkono ip_static_rib_reconnect_table(ip_static_tdb_td *tdb, bool replay)
{
    if (replay)
        (void)ip_static_rib_table_deinit(tdb, false, true);
    ekkono rc = ip_static_rib_table_init(tdb, replay);
    if (rc != 0)
        return rc;
    // Runs even if the registration was refused; ip_static_rib_new_path then turns down each path
    // whose table has no RIB state.
    if (tdb->topology != nullptr) {
        int walk = ip_static_topology_walk(tdb->topology, ip_static_rib_offer_route);
        if (walk != 0) {
            ip_static_trace(IP_STATIC_TRC_RIB_FAILED_IP_STATIC_RIB_TOPOLOGY_WALK, tdb->tableid);
            return (ekkono)walk;
        }
    }
    if (replay) {
        // Flushed before the update complete, so that the RIB has the routes by the time it is
        // told that the table is complete.
        rc = ip_static_flush_rib_buffer();
        if (tdb->rib != nullptr)
            ip_static_rib_update_complete_send(tdb, true);
        return rc;
    }
    if (tdb->rib == nullptr)
        return 0;  // not registered: the registration retry comes back here
    rc = ip_static_nhdb_rib_reconnect(tdb);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_RIB_FAILED_IP_STATIC_NHDB_RIB_RECONNECT, tdb->tableid);
        RIB_DEBUG(CONNECTION, "RIB, %s: Failed nhdb reconnect ", rib_proc());
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_RECON_NHDB, 1);
        return rc;
    }
    (void)ip_static_rib_batch_complete(tdb, "RIB reconnect");
    return 0;
}

static int ip_static_rib_replay_walk(ip_static_tdb_td *tdb, va_list /*ap*/)
{
    return (int)ip_static_rib_reconnect_table(tdb, true);
}

// Called from ip_static_main_activate when the RIB is co-located and the combined mode is on. An
// error returned here fails the activation, which then tries again 5 seconds later and replays
// from the start.
ekkono ip_static_replay_to_rib_post_rpfo(void)
{
    RIB_DEBUG(ROUTES, "RIB, %s: Replaying the routes to RIB after RPFO", rib_proc());
    int rc = ip_static_tdb_walk(ip_static_rib_replay_walk);
    if (rc != 0) {
        ip_static_main_internal_msg("Error walking tables during replaying routes to RIB after RPFO",
                                    ekko_strerror((ekkono)rc));
        return (ekkono)rc;
    }
    return 0;
}

// Tables left without RIB state by a refused registration: try again.
static int ip_static_rib_register_again(ip_static_tdb_td *tdb, va_list /*ap*/)
{
    // Picks only tables that have an id but no state. One that is refused again asks for the retry
    // timer again through ip_static_rib_table_init. The result is dropped so that one table cannot
    // hold up the rest.
    if (tdb->rib == nullptr && tdb->tableid != 0)
        (void)ip_static_rib_reconnect_table(tdb, false);
    return 0;
}

// If the connection has gone in the meantime nothing is done: the next successful open walks all
// tables anyway.
void ip_static_rib_register_retry_expired(void)
{
    if (ip_static_rib_bound())
        (void)ip_static_tdb_walk(ip_static_rib_register_again);
}

// --- Next-hop registration ----------------------------------------------------------------------

ekkono ip_static_rib_next_hop_register(ip_static_tdb_td *tdb, const ip_static_addr_td *addr, bool reg)
{
    ip_static_rib_client_td &c = ip_static_rib_client;
    ip_static_trace(IP_STATIC_TRC_RIB_NEXT_HOP_NOTIFICATION, tdb->tableid, (uint32_t)reg, addr, c.conn);
    RIB_DEBUG(REGISTRATIONS, "RIB, %s: Tbl:0x%x; %s for next-hop notification on %s%s", rib_proc(), tdb->tableid,
              reg ? "Registering" : "Unregistering", ip_static_topology_addr_str(addr),
              c.conn == nullptr ? " (Deferred due to missing RIB connection)" : "");
    // Unlike the path functions, which return 0 when unbound, this one reports an error, so the
    // caller knows that the registration did not happen.
    if (!ip_static_rib_bound()) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_RIB_CONNECTION, 1);
        return IP_STATIC_ERR_RIB_CONNECTION;
    }
    if (!reg)
        return ip_rib_next_hop_unregister(c.conn, tdb->tableid, addr->bytes, IP_STATIC_HOST_LEN, 0, 0);
    ip_rib_first_hop_t first{};
    uint32_t ifh = 0;
    ekkono rc = ip_rib_next_hop_register(c.conn, tdb->tableid, addr->bytes, IP_STATIC_HOST_LEN, 0, 0, &first, &ifh);
    if (rc != 0) {
        RIB_DEBUG(REGISTRATIONS, "%s: Failed first hop register", rib_proc());
        return rc;
    }
    // The register call already returns how the address resolves now. That answer is fed in as if
    // it were a change notification, so the next hop's first resolution takes the same route as
    // later changes.
    ip_static_rib_nexthop_change(tdb, addr, IP_STATIC_HOST_LEN, addr, first.metric, ifh, first.flags, first.protocol,
                                 first.protocol_len);
    return 0;
}

// --- Resolvability --------------------------------------------------------------------------------

static bool ip_static_rib_link_local(const ip_static_addr_td *addr)
{
#ifdef IP_STATIC_IPV4
    (void)addr;
    return false;
#else
    // Tests fe80::/10: the first byte is 0xfe and the top two bits of the second are 10. So fe80
    // to febf match (0xbf & 0xc0 is 0x80), while fec0 does not (0xc0 & 0xc0 is 0xc0).
    return addr->bytes[0] == 0xfe && (addr->bytes[1] & 0xc0) == 0x80;
#endif
}

// For a path that names both an interface and a next hop: the next hop must resolve from the given
// source and do so through that interface. The caller must have checked that path->nhdb is set.
int ip_static_rib_combo_path_resolved(ip_static_path_td *path, uint32_t ifh, ip_static_nhdb_source_td source)
{
    ip_static_nhdb_node_td *nhdb = path->nhdb;
    if (!ip_static_nhdb_nhdb_resolved(nhdb, source)) {
        RIB_DEBUG(ROUTES, "RIB, %s: path is %s via %s from nhdb", rib_proc(), "not resolved",
                  source == IP_STATIC_NHDB_SRC_RIB ? "RIB" : "Connected");
        return 0;
    }
    RIB_DEBUG(ROUTES, "RIB, %s: path is %s via %s from nhdb", rib_proc(), "resolved ",
              source == IP_STATIC_NHDB_SRC_RIB ? "RIB" : "Connected");
    uint32_t nh_ifh = ip_static_nhdb_get_ifh(nhdb, source);
    RIB_DEBUG(ROUTES, "RIB, %s: path is %s resolved with ifh 0x%x from nhdb", rib_proc(),
              source == IP_STATIC_NHDB_SRC_RIB ? "RIB" : "Connected", nh_ifh);
    RIB_DEBUG(ROUTES, "RIB, %s: nexthop resolved interface(0x%x), interface name(%s)", rib_proc(), nh_ifh,
              interface_name(nh_ifh, IMC_NAME_OR_HANDLE));
    // A link-local address exists on every link, so the interface the lookup found says nothing
    // against the path. Next hops that pass the BFD test are exempt from the comparison too.
    if (ip_static_rib_link_local(&nhdb->addr) || ip_static_nhdb_bfd_test_with_static(nhdb))
        return 1;
    // A path over interface 0x10 whose next hop is reached through 0x20 is not resolved.
    return nh_ifh == ifh ? 1 : 0;
}

static void ip_static_rib_subnet_msg(const qel_msg_rec_t *rec, ip_static_path_td *path, uint32_t ifh)
{
    char nh[64];
    // The next hop's text is copied first, because the same formatting function is called again
    // for the prefix before the message is written.
    ip_static_copy_str(nh, sizeof nh, ip_static_topology_addr_str(&path->nhdb->addr));
    qel_errmsg(rec, LOG_INFO, nh, ip_static_topology_addr_str(&path->route->prefix), ip_static_path_tdb(path)->vrf_name,
               interface_name(ifh, 0));
}

// The kinds of path are tried in a fixed order and the first match decides. Branches that jump to
// done skip the tracked object; the plain interface and next-hop branches fall through to it. This
// is more than a query: it can set or clear the out-of-subnet mark and write messages, so extra
// calls have effects.
int ip_static_rib_path_resolved(ip_static_path_td *path)
{
    int result = 0;
    // Kept for the closing trace; all ones means that no interface was looked up.
    uint32_t ifh = 0xFFFFFFFFu;
    const char *source = "";
    ip_static_tdb_td *tdb = ip_static_path_tdb(path);
    const ip_static_path_extra_td &x = ip_static_path_extra(path);
    if (tdb == nullptr || tdb->tableid == 0 || tdb->rib == nullptr) {
        result = 0;
    } else if ((path->path_flags & IP_STATIC_PATH_FLAG_PERMANENT) != 0) {
        // A permanent path ignores next hop, BFD and tracked object. It fails only if it names an
        // interface whose handle is 0; without an interface it is resolved.
        result = !(path->idb != nullptr && ip_static_ifdb_ifh_from_idb(path->idb) == 0);
        source = "ifdb";
        goto done;
    } else if (path->idb != nullptr) {
        source = "ifdb";
        if (!ip_static_ifdb_idb_resolved(path->idb))
            goto done;
        ifh = ip_static_ifdb_ifh_from_idb(path->idb);
        if (path->nhdb != nullptr) {
            // A next hop that is one of the node's own addresses cannot forward anything, so the
            // path is left unresolved and the message says why.
            if (ip_static_is_nexthop_local_ip(path->nhdb)) {
                qel_errmsg(qel_msg_rec_ip_static_nhdb_local_getfn(), LOG_INFO,
                           ip_static_topology_addr_str(&path->nhdb->addr), tdb->tableid);
                goto done;
            }
            source = "nhdb";
            // Either source is enough, connected being tried first. Only when neither leads
            // through the path's own interface is the path marked out of subnet.
            if (!ip_static_rib_combo_path_resolved(path, ifh, IP_STATIC_NHDB_SRC_CONN) &&
                !ip_static_rib_combo_path_resolved(path, ifh, IP_STATIC_NHDB_SRC_RIB)) {
                ip_static_topology_set_path_out_of_subnet(path);
                RIB_DEBUG(ROUTES, "RIB, %s: path is not resolved to same ifhandle", rib_proc());
                ip_static_rib_subnet_msg(qel_msg_rec_ip_static_nhdb_out_of_subnet_getfn(), path, ifh);
                goto done;
            }
            // The mark remembers the earlier failure, so the within-subnet message is written
            // once, on the way back, and not on every check.
            if (ip_static_topology_is_path_out_of_subnet(path)) {
                ip_static_topology_reset_path_out_of_subnet(path);
                ip_static_rib_subnet_msg(qel_msg_rec_ip_static_nhdb_within_subnet_getfn(), path, ifh);
            }
            // Here BFD is an extra condition on top of the interface and subnet checks.
            if (ip_static_topology_path_is_bfd_enable(path)) {
                source = "nhdb-bfd";
                bool up = ip_static_nhdb_nhdb_bfd_resolved(path->nhdb);
                RIB_DEBUG(ROUTES, "RIB, %s: path is %s", rib_proc(), up ? "bfd  resolved " : "bfd not resolved");
                if (!up)
                    goto done;
            }
        }
        result = 1;
    } else if (x.tedb != nullptr) {
        source = "tedb";
        result = ip_static_path_deps.tedb_resolved(x.tedb);
        if (result)
            ifh = ip_static_path_deps.tedb_ifh(x.tedb);
        goto done;
    } else if (x.ptv_db != nullptr) {
        source = "ptv_db";
        result = ip_static_ptv_db_path_resolved(x.ptv_db);
        if (result)
            ifh = ip_static_ptv_db_ifh_from_ptv_db(x.ptv_db);
        ip_static_trace(IP_STATIC_TRC_PTV_PATH, result);
        goto done;
    } else if (path->nhdb != nullptr) {
        // Without an interface, the BFD state replaces the RIB's resolution instead of adding to
        // it.
        if (ip_static_topology_path_is_bfd_enable(path)) {
            source = "nhdb-bfd";
            result = ip_static_nhdb_nhdb_bfd_resolved(path->nhdb);
        } else {
            source = "nhdb";
            result = ip_static_nhdb_nhdb_resolved(path->nhdb, IP_STATIC_NHDB_SRC_RIB);
        }
        if (!result) {
            // The result is already 0; this only explains a next hop that turns out to be local.
            if (ip_static_is_nexthop_local_ip(path->nhdb))
                qel_errmsg(qel_msg_rec_ip_static_nhdb_local_getfn(), LOG_INFO,
                           ip_static_topology_addr_str(&path->nhdb->addr), tdb->tableid);
            goto done;
        }
    } else {
        // Neither interface nor next hop of any kind, so there is nothing to wait for but a
        // tracked object.
        result = 1;
    }
    // The tracked object can take a resolved path down, but it cannot bring an unresolved one up.
    if (result && x.otdb != nullptr) {
        source = "otdb";
        result = ip_static_otdb_object_resolved(x.otdb);
    }
done:
    RIB_DEBUG(ROUTES, "RIB, %s: path is %s", rib_proc(), result ? "resolved" : "not resolved");
    ip_static_trace(IP_STATIC_TRC_RIB_PATH_RESOLUTION_TRIED_VIA, result, source, ifh);
    return result;
}

// --- Offering and withdrawing -----------------------------------------------------------------------

// A cross-VRF path whose next-hop VRF has no table yet.
static bool ip_static_rib_nh_table_undefined(const ip_static_path_td *path)
{
    const ip_static_tdb_td *nh_tdb = ip_static_path_extra(path).nh_tdb;
    return nh_tdb != nullptr && nh_tdb->tableid == 0;
}

// A handle from the tedb or ptv_db entry goes before the path's own interface; 0 means that the
// path has none.
uint32_t ip_static_rib_path_ifh(const ip_static_path_td *path)
{
    const ip_static_path_extra_td &x = ip_static_path_extra(path);
    if (x.tedb != nullptr)
        return ip_static_path_deps.tedb_ifh(x.tedb);
    if (x.ptv_db != nullptr)
        return ip_static_ptv_db_ifh_from_ptv_db(x.ptv_db);
    return path->idb != nullptr ? ip_static_ifdb_ifh_from_idb(path->idb) : 0;
}

uint32_t ip_static_rib_path_nh_tableid(const ip_static_path_td *path)
{
    if (const ip_static_tdb_td *nh_tdb = ip_static_path_extra(path).nh_tdb)
        return nh_tdb->tableid;
    const ip_static_tdb_td *tdb = ip_static_path_tdb(path);
    return tdb != nullptr ? tdb->tableid : 0;
}

// Paths being withdrawn do not count, even if still marked installed. With paths at 1 (being
// withdrawn), 5 (queued) and 10 (installed) the answer is 5.
uint32_t ip_static_rib_route_held_distance(const ip_static_route_td *route)
{
    for (const ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        if ((p->status & IP_STATIC_PATH_WITHDRAW) != 0)
            continue;
        if ((p->status & (IP_STATIC_PATH_INSTALL | IP_STATIC_PATH_ADD_IN_BUFFER)) != 0)
            return p->distance;  // paths are in ascending distance
    }
    return IP_STATIC_NO_BEST_DISTANCE;
}

// Any state other than exactly OPEN blocks, so a full table and one not yet created both do, as
// does one without state.
static bool ip_static_rib_table_blocked(const ip_static_tdb_td *tdb)
{
    return tdb->rib == nullptr || tdb->rib->state != IP_STATIC_RIB_TBL_OPEN;
}

static const char *ip_static_rib_nh_text(const ip_static_path_td *path)
{
    return path->nhdb != nullptr ? ip_static_topology_addr_str(&path->nhdb->addr) : "None";
}

// Returns 0 both when the path was queued and when there was nothing to do; an error comes only
// from writing the header or the path. The records go under ptdb, the path's own table, which can
// differ from the tdb passed in. Paths held back here are not remembered: whatever lifts the
// obstacle must offer them again.
ekkono ip_static_rib_new_path(ip_static_tdb_td *tdb, ip_static_path_td *path)
{
    ip_static_tdb_td *ptdb = ip_static_path_tdb(path);
    ip_static_route_td *route = path->route;
    if (tdb->tableid == 0 || ip_static_rib_nh_table_undefined(path)) {
        RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x, VRF is not defined", rib_proc(), tdb->tableid);
        return 0;
    }
    if (ip_static_topology_is_path_install(path)) {
        RIB_DEBUG(ROUTES,
                  "RIB, %s: Tbl:0x%x,%s path is already installed; NH %s; If:0x%x (%s); Flags:0x%x; "
                  "Tracking_object:%s (Dist:%u, Tag=%u)",
                  rib_proc(), tdb->tableid, "", ip_static_rib_nh_text(path), ip_static_rib_path_ifh(path),
                  ip_static_topology_if_name_from_path(path), path->path_flags,
                  ip_static_topology_object_name_from_path(path), path->distance, path->path_tag);
        return 0;
    }
    if (ip_static_rib_client.conn == nullptr || ptdb->rib == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_RIB_DOWN, 1);
        RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x, RIB connection is down", rib_proc(), tdb->tableid);
        return 0;
    }
    // With the RIB on another node only the active process may install; a co-located standby goes
    // on.
    if (!ip_static_rib_collocated() && ip_static_get_redundancy_state() != SYSMGR_ROLE_ACTIVE) {
        RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x, standby process && non-collocated", rib_proc(), tdb->tableid);
        return 0;
    }
    if (!ip_static_rib_path_resolved(path))
        return 0;
    // Best 1 and path 5: not offered. Equal distances: added beside the others without a flush.
    // Best 5 and path 1: the path takes over below.
    if (route->best_distance < path->distance)
        return 0;
    // Tested before the best distance or any mark is changed, so a full table leaves the route as
    // it was.
    if (ip_static_rib_table_blocked(ptdb)) {
        RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x is not defined in RIB", rib_proc(), ptdb->tableid);
        ip_static_trace(IP_STATIC_TRC_RIB_RX_TABLE_EVENT_EVENT, ptdb->tableid, 0, ptdb->rib->state,
                        ip_static_rib_is_tdb_not_created(ptdb) ? "Table not created in new path"
                                                               : "Table created in new path");
        return 0;
    }
    ip_static_rib_batch_buffer_check_table_id(ptdb);
    uint32_t flush = 0;
    if (route->best_distance > path->distance) {
        // Every path held at the old distance goes with the flush, also one
        // no longer resolvable whose own withdrawal has not come yet: after
        // this, that withdrawal finds it off the best distance and sends
        // nothing, and the RIB would keep it at the new distance.
        for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
            if (p == path || p->distance != route->best_distance)
                continue;
            // Replaced by the flushing header: an acknowledgement of an
            // earlier add of it must not mark it installed. A path neither
            // held nor queued has nothing to replace.
            if (!ip_static_path_rib_flushed(p))
                continue;
            // Set only if some path at the old distance was really held or queued. With two held
            // at 10 and a new path at 1, both are marked flushed, the header carries the flush and
            // the best distance becomes 1. A route that held nothing needs no flush.
            flush = 1;
        }
        route->best_distance = path->distance;
    }
    // An offered path is no longer on its way out. Left set, the mark would hide the path from
    // ip_static_rib_route_held_distance.
    if (ip_static_topology_is_path_withdraw(path))
        ip_static_topology_reset_path_withdraw(path);
    // The route header goes first: the path record written next belongs to it.
    ekkono rc = ip_static_rib_route_insert(ptdb, route, path->distance, path->path_tag, path->algorithm,
                                           ip_static_path_extra(path).prefer_rib_over_ldp, flush);
    if (rc != 0) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_ROUTE, 1);
        RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x route insert failed with error %d", rib_proc(), ptdb->tableid, (int)rc);
        return rc;
    }
    RIB_DEBUG(ROUTES,
              "RIB, %s: Tbl:0x%x, %s path has been installed; NH %s; If:0x%x (%s); Flags:0x%x; Tracking-object:%s; "
              "(Dist:%u, Tag:%u)",
              rib_proc(), ptdb->tableid, "Adding", ip_static_rib_nh_text(path), ip_static_rib_path_ifh(path),
              ip_static_topology_if_name_from_path(path), path->path_flags,
              ip_static_topology_object_name_from_path(path), path->distance, path->path_tag);
    rc = ip_static_rib_path_install(ptdb, path);
    if (rc != 0)
        RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x path insert failed with error %d", rib_proc(), ptdb->tableid, (int)rc);
    return rc;
}

static void ip_static_rib_ecmp_failed(ip_static_tdb_td *tdb, ip_static_route_td *route, ekkono rc)
{
    qel_errmsg(qel_msg_rec_ip_static_rib_ecmp_getfn(), LOG_ERR, tdb->tableid,
               ip_static_topology_addr_str(&route->prefix),
               route->prefix_len, ekko_strerror(rc));
}

// The route's best distance once `gone` is out: the lowest resolvable
// distance. While a tracked object's down walk withdraws the route's last
// path that follows it, the object still reads up: its other paths of the
// route are left out, whatever value object tracking reported.
static uint32_t ip_static_rib_best_without(ip_static_route_td *route, ip_static_path_td *gone)
{
    bool connected = ip_static_rib_client.connected_flag != 0;
    uint32_t best = IP_STATIC_NO_BEST_DISTANCE;
    const ip_static_otdb_td *going = ip_static_path_extra(gone).otdb;
    // The object matters here only during its own down walk; at other times paths that follow it
    // are judged like the rest.
    if (going != nullptr && !ip_static_otdb_in_down_walk(going))
        going = nullptr;
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        if (p == gone)
            continue;
        // In a connected process the install marks of the other paths are cleared, so that
        // ip_static_rib_old_path sees them as candidates to install again.
        if (connected)
            ip_static_topology_reset_path_install(p);
        // Worse paths are skipped before the resolution check, which can write messages. With 1
        // resolved, a path at 5 is not examined.
        if (p->distance > best)
            continue;
        if (going != nullptr && ip_static_path_extra(p).otdb == going)
            continue;
        if (ip_static_rib_path_resolved(p))
            best = p->distance;
    }
    return best;
}

// Offers the route's paths other than `gone` that are neither installed nor
// queued; the decisions keep only those of the best distance.
static void ip_static_rib_offer_others(ip_static_route_td *route, ip_static_path_td *gone)
{
    // The ascending order does the choosing: with 5, 5 and 10 and nothing held, the first
    // resolvable 5 sets the best distance, the second joins it and 10 is turned down.
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        if (p == gone || (p->status & (IP_STATIC_PATH_INSTALL | IP_STATIC_PATH_ADD_IN_BUFFER)) != 0)
            continue;
        ekkono rc = ip_static_rib_new_path(route->tdb, p);
        if (rc != 0) {
            ip_static_rib_ecmp_failed(route->tdb, route, rc);
            return;
        }
    }
}

// Withdraws a path and puts in what should replace it. First it settles whether the RIB holds or
// will hold the path, then it queues header and withdrawal, and last it takes the route's best
// distance again and installs from the remaining paths. Returning 0 can also mean that nothing had
// to be sent.
ekkono ip_static_rib_old_path(ip_static_tdb_td *tdb, ip_static_path_td *path)
{
    ip_static_tdb_td *ptdb = ip_static_path_tdb(path);
    ip_static_route_td *route = path->route;
    RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x Dest = %s/%u Nh = %s tag = %u flags=%x last op=%x, path->status=0x%x",
              rib_proc(), tdb->tableid, ip_static_topology_addr_str(&route->prefix), route->prefix_len,
              ip_static_rib_nh_text(path), path->path_tag, path->path_flags, (unsigned)path->last_op, path->status);
    if (tdb->tableid == 0 || ptdb->tableid == 0 || ip_static_rib_nh_table_undefined(path))
        return 0;
    if (!ip_static_rib_bound())
        return 0;
    bool installed = ip_static_topology_is_path_install(path);
    bool queued = ip_static_topology_is_path_add_in_buffer(path) && !ip_static_topology_is_path_withdraw(path);
    if (!installed && !queued) {
        // The route may hold nothing at all (the path's add was refused, or
        // the RIB dropped the route): the next best paths go in.
        if (route->best_distance == IP_STATIC_NO_BEST_DISTANCE)
            ip_static_rib_offer_others(route, path);
        return 0;
    }
    if (!installed && !ip_static_topology_is_path_need_withdraw(path) && !ip_static_rib_path_resolved(path))
        return 0;
    // A path off the best distance was already replaced by the flushing header of a better one, so
    // no withdrawal is due.
    if (path->distance != route->best_distance)
        return 0;
    if (ptdb->rib == nullptr)
        return 0;

    ip_static_rib_batch_buffer_check_table_id(ptdb);
    // Static process only: true when the leaving path has the best tag and some other path of the
    // route does not. The path is then written once more under the new header, just ahead of its
    // withdrawal.
    bool add_first = false;
    if (ip_static_rib_client.static_flag && ip_static_topology_is_path_best_tag(path)) {
        for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next)
            if (p != path && !ip_static_topology_is_path_best_tag(p)) {
                add_first = true;
                break;
            }
    }
    // Set only while the header is built, and cleared before the result is looked at, so that a
    // failed insert does not leave it behind.
    ip_static_topology_set_path_need_withdraw(path);
    ekkono rc = ip_static_rib_route_insert(ptdb, route, path->distance, path->path_tag, path->algorithm,
                                           ip_static_path_extra(path).prefer_rib_over_ldp, 0);
    ip_static_topology_reset_path_need_withdraw(path);
    if (rc != 0) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_ROUTE, 1);
        RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x route insert failed with error %d", rib_proc(), ptdb->tableid, (int)rc);
        return rc;
    }
    if (add_first) {
        rc = ip_static_rib_path_install(ptdb, path);
        if (rc != 0)
            RIB_DEBUG(ROUTES, "RIB, %s:Tbl:0x%x path insert failed with error %d(%s)", rib_proc(), ptdb->tableid,
                      (int)rc, ekko_strerror(rc));
    }
    rc = ip_static_rib_path_withdraw(ptdb, path);
    if (rc != 0) {
        RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x, Failed to withdraw path", rib_proc(), ptdb->tableid);
        return rc;
    }
    // The marks change only after the withdrawal was accepted; after an error above, the path
    // still counts as held.
    ip_static_path_rib_withdrawn(path);

    uint32_t best = ip_static_rib_best_without(route, path);
    route->best_distance = best;
    if (best == IP_STATIC_NO_BEST_DISTANCE)
        return 0;

    bool connected = ip_static_rib_client.connected_flag != 0;
    // The distance stays, so the header queued above still fits and only path records are added.
    // Siblings already in the RIB need nothing; this looks for one that was left out.
    if (best == path->distance) {
        for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
            bool inst = ip_static_topology_is_path_install(p);
            bool inbuf = ip_static_topology_is_path_add_in_buffer(p);
            bool wd = ip_static_topology_is_path_withdraw(p);
            // A connected process accepts every path except one that is solely marked withdrawn.
            // The others accept only a path with none of the three marks.
            bool candidate = connected ? !(wd && !inst && !inbuf) : (!inst && !inbuf && !wd);
            if (connected)
                ip_static_trace(IP_STATIC_TRC_VALUE, candidate ? 1 : 0, IP_STATIC_TRACE_VALUE_INSTALL_PATH);
            if (!candidate || p == path || p->distance != best)
                continue;
            if (ip_static_rib_table_blocked(ip_static_path_tdb(p)) || !ip_static_rib_path_resolved(p))
                continue;
            // A path that shares the next-hop entry or interface of the one leaving is no
            // replacement for it.
            if ((p->nhdb != nullptr && p->nhdb == path->nhdb) || (p->idb != nullptr && p->idb == path->idb))
                continue;
            rc = ip_static_rib_path_install(ip_static_path_tdb(p), p);
            if (rc != 0)
                ip_static_rib_ecmp_failed(tdb, route, rc);
            // Outside a connected process one candidate is enough, and the search ends even if its
            // install failed.
            if (!connected)
                return 0;
        }
        return 0;
    }
    // Nothing is left at the old distance, so the next one goes in whole, each path with its own
    // header. If the sole path at 1 leaves and 5, 5 and 10 resolve, both 5s are installed and 10
    // is not.
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        if (p == path || p->distance != best || ip_static_topology_is_path_withdraw(p))
            continue;
        if (!ip_static_rib_path_resolved(p))
            continue;
        ip_static_topology_reset_path_install(p);
        ip_static_tdb_td *p_tdb = ip_static_path_tdb(p);
        if (ip_static_rib_table_blocked(p_tdb))
            continue;
        rc = ip_static_rib_route_insert(p_tdb, route, best, p->path_tag, p->algorithm,
                                        ip_static_path_extra(p).prefer_rib_over_ldp, 0);
        if (rc != 0) {
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_ROUTE, 1);
            RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x route insert failed with error %d", rib_proc(), p_tdb->tableid,
                      (int)rc);
            return rc;
        }
        rc = ip_static_rib_path_install(p_tdb, p);
        if (rc != 0)
            ip_static_rib_ecmp_failed(tdb, route, rc);
    }
    return 0;
}

// Repeats a withdrawal for a path that is marked withdrawn and is neither installed nor queued. It
// leaves the best distance alone and installs no replacement, since ip_static_rib_old_path already
// did that work.
ekkono ip_static_rib_resend_withdraw(ip_static_tdb_td *tdb, ip_static_path_td *path)
{
    ip_static_tdb_td *ptdb = ip_static_path_tdb(path);
    ip_static_route_td *route = path->route;
    if (tdb->tableid == 0 || ptdb->tableid == 0 || ip_static_rib_nh_table_undefined(path))
        return 0;
    if (!ip_static_rib_bound() || ip_static_rib_table_blocked(ptdb))
        return 0;
    if (!ip_static_topology_is_path_withdraw(path) || ip_static_topology_is_path_install(path) ||
        ip_static_topology_is_path_add_in_buffer(path))
        return 0;
    ip_static_rib_batch_buffer_check_table_id(ptdb);
    // The header's attributes hold for every path the process has in the
    // route: carry those of what stays installed.
    uint32_t distance = route->best_distance != IP_STATIC_NO_BEST_DISTANCE ? route->best_distance : path->distance;
    // With a path still held at 1 and a withdrawn one at 5, the header carries 1. The mark is
    // raised only around the insert, as in ip_static_rib_old_path.
    ip_static_topology_set_path_need_withdraw(path);
    ekkono rc = ip_static_rib_route_insert(ptdb, route, distance, path->path_tag, path->algorithm,
                                           ip_static_path_extra(path).prefer_rib_over_ldp, 0);
    ip_static_topology_reset_path_need_withdraw(path);
    if (rc != 0) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_ROUTE, 1);
        return rc;
    }
    return ip_static_rib_path_withdraw(ptdb, path);
}

// Writes the header and the first installed path of the route again. With no path installed the
// RIB has nothing to update, and 0 is returned.
ekkono ip_static_rib_route_update_local_label(ip_static_tdb_td * /*tdb*/, ip_static_route_td *route)
{
    ip_static_path_td *path = route->paths.head;
    while (path != nullptr && !ip_static_topology_is_path_install(path))
        path = path->next;
    // Only over a bound connection to a registered table, and under that
    // table's header in the buffer: a route header put under another
    // table's would change a route of that table.
    ip_static_tdb_td *ptdb = path != nullptr ? ip_static_path_tdb(path) : nullptr;
    if (path == nullptr || !ip_static_rib_bound() || ptdb->rib == nullptr)
        return 0;
    ip_static_rib_batch_buffer_check_table_id(ptdb);
    ekkono rc = ip_static_rib_route_insert(ptdb, route, path->distance, path->path_tag, path->algorithm,
                                           ip_static_path_extra(path).prefer_rib_over_ldp, 0);
    if (rc != 0) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_ROUTE, 1);
        RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x route insert failed with error %d", rib_proc(), ptdb->tableid, (int)rc);
        return rc;
    }
    rc = ip_static_rib_path_install(ptdb, path);
    if (rc != 0)
        RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x path insert failed with error %d", rib_proc(), ptdb->tableid, (int)rc);
    return rc;
}

// The counterpart of ip_static_rib_offer_route, with the same rule: an error ends this route but
// not the walk.
static int ip_static_rib_withdraw_route(ip_static_route_td *route, va_list /*ap*/)
{
    for (ip_static_path_td *p = route->paths.head; p != nullptr;) {
        ip_static_path_td *next = p->next;
        ekkono rc = ip_static_rib_old_path(route->tdb, p);
        if (rc != 0) {
            qel_errmsg(qel_msg_rec_ip_static_rib_full_getfn(), LOG_ERR, route->tdb->tableid,
                       ip_static_topology_addr_str(&route->prefix), route->prefix_len, ekko_strerror(rc));
            break;
        }
        p = next;
    }
    return 0;
}

static int ip_static_rib_fallback_offer(ip_static_route_td *route, va_list /*ap*/)
{
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        ip_static_tdb_td *owner = route->tdb;
        ekkono rc = ip_static_rib_new_path(owner, p);
        if (rc != 0) {
            qel_errmsg(qel_msg_rec_ip_static_rib_full_getfn(), LOG_ERR, owner->tableid,
                       ip_static_topology_addr_str(&route->prefix), route->prefix_len, ekko_strerror(rc));
            break;
        }
    }
    return 0;
}

static int ip_static_rib_fallback_withdraw(ip_static_route_td *route, va_list /*ap*/)
{
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        ip_static_tdb_td *owner = route->tdb;
        ekkono rc = ip_static_rib_old_path(owner, p);
        if (rc != 0) {
            qel_errmsg(qel_msg_rec_ip_static_rib_full_getfn(), LOG_ERR, owner->tableid,
                       ip_static_topology_addr_str(&route->prefix), route->prefix_len, ekko_strerror(rc));
            break;
        }
    }
    return 0;
}

// Offers the table's own routes first, then its fallback copies. Activation runs it over all
// tables when the RIB is on another node, because ip_static_rib_new_path held everything back
// while the process was standby.
int ip_static_rib_topology_up(ip_static_tdb_td *tdb, va_list /*ap*/)
{
    int rc = 0;
    if (tdb->topology != nullptr)
        rc = ip_static_topology_walk(tdb->topology, ip_static_rib_offer_route);
    if (rc == 0 && tdb->fallback_topology != nullptr)
        rc = ip_static_topology_walk(tdb->fallback_topology, ip_static_rib_fallback_offer);
    return rc;
}

// Withdraws in the same order, own routes before fallback copies; the second walk is skipped if
// the first one reports an error.
int ip_static_rib_topology_down(ip_static_tdb_td *tdb, va_list /*ap*/)
{
    int rc = 0;
    if (tdb->topology != nullptr)
        rc = ip_static_topology_walk(tdb->topology, ip_static_rib_withdraw_route);
    if (rc == 0 && tdb->fallback_topology != nullptr)
        rc = ip_static_topology_walk(tdb->fallback_topology, ip_static_rib_fallback_withdraw);
    return rc;
}

// --- The path sink ------------------------------------------------------------------------------

static ekkono ip_static_rib_sink_nh_register(ip_static_tdb_td *tdb, const ip_static_addr_td *addr)
{
    return ip_static_rib_next_hop_register(tdb, addr, true);
}

static ekkono ip_static_rib_sink_nh_unregister(ip_static_tdb_td *tdb, const ip_static_addr_td *addr)
{
    return ip_static_rib_next_hop_register(tdb, addr, false);
}

static bool ip_static_rib_sink_resolved_by(ip_static_path_td *path, uint32_t ifh, ip_static_nhdb_source_td source)
{
    return ip_static_rib_combo_path_resolved(path, ifh, source) != 0;
}

// The entries are given by position, so their order must match the fields of
// ip_static_path_sink_td.
const ip_static_path_sink_td ip_static_rib_path_sink = {
    ip_static_rib_new_path,
    ip_static_rib_old_path,
    ip_static_rib_sink_nh_register,
    ip_static_rib_sink_nh_unregister,
    ip_static_rib_sink_resolved_by,
    ip_static_rib_route_update_local_label,
    ip_static_rib_path_gone,
    ip_static_rib_batch_complete,
};

// The pointer can be changed but the table behind it cannot: other behaviour is put in by pointing
// it at another complete table.
const ip_static_path_sink_td *ip_static_path_sink = &ip_static_rib_path_sink;

// Object-tracking client.
//
// A static process keeps one connection to object tracking. The open
// handler binds (the client library hands the event connection its own
// socket to watch), and the tracked-object database registers the name of
// every object its paths follow. Reports come back through the state
// callback; the service's start of day (event 3) registers every object
// anew. Registration goes in batches: at the end of a configuration batch
// that made a tracked path, after every (re)connection and at event 3.
//
// Connection states:
//
//   UNBOUND --open handler binds: registrations of unmarked objects--------> BOUND
//   UNBOUND --open handler fails to bind: -1, retried after 60 s------------> UNBOUND
//   BOUND   --down notification: objects stale, unbind, 5 s timer started--> DOWN
//   DOWN    --down notification again: the same timer restarted------------> DOWN
//   DOWN    --open handler binds; up notification stops the timer-----------> BOUND
//   DOWN    --timer fires: every object unknown, its paths withdrawn-------> DOWN
//
// Registration marks (flag 0x1 of a record) survive a connection loss:
// after a reconnection only objects without the mark are registered again.
#include "ip_static_ot.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>
#include <time.h>

#include "ip_static_debug.h"
#include "ip_static_otdb.h"
#include "ip_static_stats.h"
#include "ip_static_trace.h"
#include "platform_query.h"
#include "qtm_timer.h"

#define OT_INIT_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_OT_INIT, __VA_ARGS__)
#define OT_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_OT_EVENTS, __VA_ARGS__)

#define IP_STATIC_ERR_NO_OT IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_OT)
#define IP_STATIC_ERR_NO_OTDB IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_OTDB)

enum : uint32_t {
    IP_STATIC_OT_RETRY_SEC = 60,     // between failed opens
    IP_STATIC_OT_RECONNECT_SEC = 5,  // objects keep their state this long after a loss
    IP_STATIC_OT_NAME_SIZE = 16,     // the process name handed to the open handler
    IP_STATIC_OT_CLIENT_NAME_SIZE = 32,
    IP_STATIC_OT_NODE_NAME_SIZE = 32,
    IP_STATIC_OT_NODE_PREFIX = 4,  // node-name characters left out of the client name
    IP_STATIC_OT_PULSE_PRIORITY = 128,
    IP_STATIC_OT_CONN_PRIORITY = 2,
    IP_STATIC_OT_SYNC_EVENTS = EVENT_CONN_MASK_ALL,
};
// What the open handler returns once bound: the event manager watches the
// socket the client library named, not this.
constexpr int IP_STATIC_OT_OPEN_DESCRIPTOR = 2;
// The event manager's "open in progress", which counts as success.
constexpr ekkono IP_STATIC_OT_OPEN_PENDING = 0x21200e00u;
// Leaf types of the client's timer tree.
enum : uint16_t { IP_STATIC_OT_TIMER_RECONNECT = 0 };
// Event 2 of the trace's registration record: which batch it was.
enum : uint32_t { IP_STATIC_OT_TRACE_REGISTER = 0, IP_STATIC_OT_TRACE_UNREGISTER = 1 };

enum class ip_static_ot_state { UNBOUND, BOUND, DOWN };

struct ip_static_ot_open_ctx {
    event_manager_t *evm;
    char name[IP_STATIC_OT_NAME_SIZE];
};

struct ip_static_ot_client_td {
    ip_static_ot_open_ctx open_ctx = {};
    event_conn_t *conn = nullptr;
    ot_client_handle_t handle = 0;
    ip_static_ot_state state = ip_static_ot_state::UNBOUND;
    int timer_pulse = -1;
    qtm_timer_tree_t *timer_tree = nullptr;  // ip_static_ot_timer_tree
    qtm_timer_leaf_t *reconnect_timer = nullptr;
};

static ip_static_ot_client_td ip_static_ot_client;

static const char *ot_proc(void)
{
    return ip_static_main_context != nullptr && ip_static_main_context->process_name != nullptr
               ? ip_static_main_context->process_name
               : "";
}

bool ip_static_ot_connected(void)
{
    return ip_static_ot_client.state == ip_static_ot_state::BOUND;
}

// --- Start-up --------------------------------------------------------------------------------

static ekkono ip_static_ot_timer_tree_init(event_manager_t *evm)
{
    ip_static_ot_client_td &c = ip_static_ot_client;
    c.timer_pulse = event_async_attach(evm, IP_STATIC_OT_PULSE_PRIORITY, ip_static_ot_timer_event_handler, nullptr);
    event_sigevent_t sigevent;
    if (c.timer_pulse < 0 || event_init_sigevent(evm, c.timer_pulse, 0, 0, &sigevent) != 0) {
        OT_INIT_DEBUG("OT, %s: Failed event_init_event %s", ot_proc(), "no pulse");
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_TIMER_CREATE, 1);
        return IP_STATIC_ERR_TIMER;
    }
    c.timer_tree = qtm_timer_tree_new(&sigevent, 0);
    if (c.timer_tree == nullptr) {
        OT_INIT_DEBUG("OT, %s: Failed qtm_timer_tree_new %s", ot_proc(), "no tree");
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_TIMER_CREATE, 1);
        return IP_STATIC_ERR_TIMER;
    }
    return 0;
}

ekkono ip_static_ot_init(event_manager_t *event_manager, ip_static_main_context_td *context)
{
    assert(event_manager != nullptr && context != nullptr);
    ip_static_ot_client_td &c = ip_static_ot_client;
    c = ip_static_ot_client_td{};
    OT_INIT_DEBUG("OT, %s: name %s protocol = 0x%x", ot_proc(), context->process_name, context->protocol);
    ekkono rc = ip_static_ot_timer_tree_init(event_manager);
    if (rc != 0)
        OT_INIT_DEBUG("OT, %s: Failed to init timers %s", ot_proc(), ekko_strerror(rc));
    c.open_ctx.evm = event_manager;
    ip_static_copy_str(c.open_ctx.name, sizeof(c.open_ctx.name),
                       context->process_name != nullptr ? context->process_name : "");
    if (event_conn_create(&c.conn, event_manager, ip_static_ot_ecm_open, &c.open_ctx, IP_STATIC_OT_CONN_PRIORITY) !=
        0) {
        rc = IP_STATIC_ERR_EVENTS;
        OT_INIT_DEBUG("OT, %s: Failed event_conn_create %s", ot_proc(), ekko_strerror(rc));
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_EVNT_CREAT, 1);
        return rc;
    }
    if (event_conn_setretry(c.conn, IP_STATIC_OT_RETRY_SEC, 1) != 0) {
        rc = IP_STATIC_ERR_EVENTS;
        OT_INIT_DEBUG("OT, %s: Failed ip_static_rib_setretry %s", ot_proc(), ekko_strerror(rc));
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_RIB_RETRY, 1);
        return rc;
    }
    if (event_conn_notify(c.conn, IP_STATIC_OT_SYNC_EVENTS, ip_static_ot_sync) != 0) {
        rc = IP_STATIC_ERR_EVENTS;
        OT_INIT_DEBUG("OT, %s: Failed event_conn_notify %s", ot_proc(), ekko_strerror(rc));
        return rc;
    }
    int open = event_conn_open(c.conn);
    if (open != 0 && (ekkono)open != IP_STATIC_OT_OPEN_PENDING) {
        rc = IP_STATIC_ERR_EVENTS;
        OT_INIT_DEBUG("OT, %s: Failed event_conn_open %s", ot_proc(), ekko_strerror(rc));
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_EVENT_OPEN, 1);
        return rc;
    }
    return 0;
}

// --- The connection ---------------------------------------------------------------------------

void ip_static_ot_client_name(const char *process, const char *node, char *name)
{
    const char *rest = node != nullptr && strlen(node) > IP_STATIC_OT_NODE_PREFIX ? node + IP_STATIC_OT_NODE_PREFIX : "";
    snprintf(name, IP_STATIC_OT_CLIENT_NAME_SIZE, "%s_%s", process, rest);
}

int ip_static_ot_ecm_open(void *cookie)
{
    auto *ctx = static_cast<ip_static_ot_open_ctx *>(cookie);
    assert(ctx != nullptr && ctx->evm != nullptr);
    ip_static_ot_client_td &c = ip_static_ot_client;
    ip_static_trace(IP_STATIC_TRC_OT_INIT);
    OT_INIT_DEBUG("OT, %s: name %s protocol = 0x%x", ot_proc(), ctx->name, ip_static_main_get_protocol());
    uint32_t node = 0;
    char node_name[IP_STATIC_OT_NODE_NAME_SIZE] = "";
    if (platform_get_my_nodeid(&node) != 0 || platform_get_node_name_from_nodeid(node, node_name, sizeof(node_name)) != 0)
        node_name[0] = '\0';
    char client_name[IP_STATIC_OT_CLIENT_NAME_SIZE];
    ip_static_ot_client_name(ctx->name, node_name, client_name);

    static const ot_client_callbacks_t callbacks = {ip_static_ot_event_callback, ip_static_ot_callback};
    ot_client_handle_t handle = 0;
    ekkono rc = ot_client_bind_v2(OT_CLIENT_VERSION_2, client_name, &callbacks, ctx->evm, &handle);
    if (rc != 0) {
        OT_INIT_DEBUG("OT, %s: OT bind failed, code = %s", ot_proc(), ekko_strerror(rc));
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_OT_BIND, 1);
        return -1;
    }
    c.handle = handle;
    c.state = ip_static_ot_state::BOUND;
    rc = ip_static_otdb_ot_reconnect();
    ip_static_trace(IP_STATIC_TRC_OT_CONNECTION_RESULT_XAND_CONN, rc, c.handle);
    OT_INIT_DEBUG("OT, %s: Connection result 0x%x and conn handle is %s", ot_proc(), rc,
                  c.handle != 0 ? "valid" : "NULL");
    return IP_STATIC_OT_OPEN_DESCRIPTOR;
}

void ip_static_ot_unbind(void)
{
    (void)ot_client_unbind_v2(ip_static_ot_client.handle);
}

// Starts the reconnect timer, made on the first loss; a loss while it runs
// restarts it.
static void ip_static_ot_start_ot_reconnect_timer(void)
{
    ip_static_ot_client_td &c = ip_static_ot_client;
    if (c.reconnect_timer == nullptr && c.timer_tree != nullptr)
        c.reconnect_timer = qtm_timer_leaf_new(c.timer_tree, nullptr, IP_STATIC_OT_TIMER_RECONNECT, nullptr);
    if (c.reconnect_timer == nullptr) {
        OT_DEBUG("OT, %s: Failed to init OT reconnect timer, Error : %s", ot_proc(), ekko_strerror(IP_STATIC_ERR_TIMER));
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_OT_RECONN, 1);
        return;
    }
    OT_DEBUG("OT, %s: Start OT reconect timer 0x%lx", ot_proc(), (unsigned long)(uintptr_t)c.reconnect_timer);
    const struct timespec interval = {IP_STATIC_OT_RECONNECT_SEC, 0};
    (void)qtm_timer_leaf_start(c.reconnect_timer, &interval);
}

static void ip_static_ot_stop_ot_reconnect_timer(void)
{
    ip_static_ot_client_td &c = ip_static_ot_client;
    OT_DEBUG("OT, %s: Stop OT reconect timer 0x%lx", ot_proc(), (unsigned long)(uintptr_t)c.reconnect_timer);
    if (c.reconnect_timer == nullptr)
        return;
    if (qtm_timer_leaf_running(c.reconnect_timer))
        (void)qtm_timer_leaf_stop(c.reconnect_timer);
    qtm_timer_leaf_free(c.reconnect_timer);
    c.reconnect_timer = nullptr;
}

void ip_static_ot_sync(event_conn_t *conn, int code, void * /*cookie*/)
{
    ip_static_ot_client_td &c = ip_static_ot_client;
    if (code == EVENT_CONN_DOWN || code == EVENT_CONN_DOWN_PROTO) {
        c.state = ip_static_ot_state::DOWN;
        (void)ip_static_otdb_ot_disconnect();
        ip_static_ot_unbind();
        c.handle = 0;
        ip_static_ot_start_ot_reconnect_timer();
    } else if (code == EVENT_CONN_UP) {
        if (event_conn_setretry(conn, IP_STATIC_OT_RETRY_SEC, 1) != 0)
            ip_static_main_internal_msg("Error setting OT reconnect interval", ekko_strerror(IP_STATIC_ERR_EVENTS));
        ip_static_ot_stop_ot_reconnect_timer();
        c.state = ip_static_ot_state::BOUND;
    }
}

void ip_static_ot_timer_event_handler(event_manager_t * /*evm*/, int /*code*/, int /*value*/, void * /*ctx*/)
{
    qtm_timer_tree_t *tree = ip_static_ot_client.timer_tree;
    qtm_timer_leaf_t *leaf = tree != nullptr ? qtm_timer_tree_first_expired(tree) : nullptr;
    if (leaf == nullptr)
        return;
    (void)qtm_timer_leaf_stop(leaf);
    if (qtm_timer_leaf_get_type(leaf) != IP_STATIC_OT_TIMER_RECONNECT)
        return;
    ip_static_trace(IP_STATIC_TRC_OT_OT_RECONNECT_TIMER_FIRED);
    OT_DEBUG("OT, %s: ot_reconnect_timer fired", ot_proc());
    ip_static_otdb_ot_reconnect_timeout();
}

// --- Registrations ------------------------------------------------------------------------------

// The guards of both batches: a connection and at least one object.
static ekkono ip_static_ot_batch_check(void)
{
    if (!ip_static_ot_connected()) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_OT_CONNECTION, 1);
        return IP_STATIC_ERR_NO_OT;
    }
    if (ip_static_otdb_get_first() == nullptr) {
        OT_DEBUG("OT, %s: Failed to get first object", ot_proc());
        ip_static_trace(IP_STATIC_TRC_OT_FAILED_GET_FIRST_OBJECT);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_OTDB_NOT_FOUND, 1);
        return IP_STATIC_ERR_NO_OTDB;
    }
    return 0;
}

// A registration the service refused: the object's mark goes, so that the
// next batch tries it again.
static void ip_static_ot_register_failed(const char *name, ekkono rc)
{
    OT_DEBUG("OT, %s:  Reg failed for object %s with error %s", ot_proc(), name, ekko_strerror(rc));
    ip_static_trace(IP_STATIC_TRC_OT_REGISTRATION_FAILED_OBJECT_ERROR, name, rc);
    ip_static_otdb_td *otdb = nullptr;
    if (ip_static_otdb_lookup(name, &otdb) != 0 || otdb == nullptr) {
        OT_DEBUG("OT, %s: Failed to get otdb for object : %s", ot_proc(), name);
        ip_static_trace(IP_STATIC_TRC_OT_FAILED_GET_OTDB_OBJECT, name);
        return;
    }
    ip_static_reset_otdb_flag(otdb, IP_STATIC_DEP_REGISTERED);
}

ekkono ip_static_ot_object_batch_register(void)
{
    ekkono rc = ip_static_ot_batch_check();
    if (rc == 0) {
        for (ip_static_otdb_td *o = ip_static_otdb_get_first(); o != nullptr; o = ip_static_otdb_get_next(o)) {
            if (ip_static_test_otdb_flag(o, IP_STATIC_DEP_REGISTERED)) {
                ip_static_trace(IP_STATIC_TRC_OT_SKIPPING_REGISTRATION_OBJECT_REASON, o->name);
                continue;
            }
            ip_static_set_otdb_flag(o, IP_STATIC_DEP_REGISTERED);
            ekkono reg = ot_client_register_v2(ip_static_ot_client.handle, o->name);
            if (reg != 0)
                ip_static_ot_register_failed(o->name, reg);
        }
    }
    OT_DEBUG("OT, %s: Registraion : %s, %s", ot_proc(), rc != 0 ? "Failed" : "Success", ekko_strerror(rc));
    ip_static_trace(IP_STATIC_TRC_OT, IP_STATIC_OT_TRACE_REGISTER, rc);
    return rc;
}

ekkono ip_static_ot_object_batch_unregister(void)
{
    ekkono rc = ip_static_ot_batch_check();
    if (rc == 0) {
        for (ip_static_otdb_td *o = ip_static_otdb_get_first(); o != nullptr; o = ip_static_otdb_get_next(o)) {
            if (!ip_static_test_otdb_flag(o, IP_STATIC_DEP_REGISTERED))
                continue;
            ip_static_reset_otdb_flag(o, IP_STATIC_DEP_REGISTERED);
            (void)ot_client_unregister_v2(ip_static_ot_client.handle, o->name);
        }
    }
    OT_DEBUG("OT, %s: Un-registraion : %s", ot_proc(), ekko_strerror(rc));
    ip_static_trace(IP_STATIC_TRC_OT, IP_STATIC_OT_TRACE_UNREGISTER, rc);
    return rc;
}

ekkono ip_static_ot_object_unregister(const char *name)
{
    if (!ip_static_ot_connected()) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_OT_CONNECTION, 1);
        return IP_STATIC_ERR_NO_OT;
    }
    OT_DEBUG("OT, %s: Un-registering object : %s", ot_proc(), name);
    ip_static_trace(IP_STATIC_TRC_OT_UN_REGISTERING_OBJECT, name);
    (void)ot_client_unregister_v2(ip_static_ot_client.handle, name);
    return 0;
}

// --- Callbacks from the service ----------------------------------------------------------------

void ip_static_ot_callback(const char *name, uint32_t track_state)
{
    assert(name != nullptr);
    (void)ip_static_otdb_state_event(name, track_state);
}

void ip_static_ot_event_callback(uint32_t event, void * /*event_data*/)
{
    if (event != OT_CLIENT_EVENT_START_OF_DAY)
        return;
    ip_static_trace(IP_STATIC_TRC_OT_OBJECT_TRACKING_SOD_RECEIVED);
    if (!ip_static_ot_connected()) {
        ip_static_trace(IP_STATIC_TRC_OT_IP_STATIC_OT_EVENT_CALLBACK_ERROR, IP_STATIC_ERR_NO_OT);
        return;
    }
    if (ip_static_otdb_get_first() == nullptr) {
        ip_static_trace(IP_STATIC_TRC_OT_IP_STATIC_OT_EVENT_CALLBACK_ERROR, IP_STATIC_ERR_NO_OTDB);
        return;
    }
    // The service holds none of our registrations: every object anew.
    for (ip_static_otdb_td *o = ip_static_otdb_get_first(); o != nullptr; o = ip_static_otdb_get_next(o))
        ip_static_reset_otdb_flag(o, IP_STATIC_DEP_REGISTERED);
    (void)ip_static_ot_object_batch_register();
}

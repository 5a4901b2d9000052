// Label database client.
//
// A static process asks the label database for one MPLS local label per
// route that has a path through an explicit path. Requests are queued in
// one batch (at most IP_STATIC_LBLM_BATCH_MAX items, all allocations or all
// releases) behind one self-posted pulse, so what one event asks for goes
// out in one synchronous request after it; the reply's allocation items
// are handed to the route topology (ip_static_topology_update_local_label),
// which stores the label and tells the RIB.
//
// Connection states (the event connection has no retry interval: a failed
// open is tried again when platformd's socket appears anew):
//
//   UNBOUND    --open handler binds----------------------------------------> BOUND
//   UNBOUND    --bind fails: -1--------------------------------------------> UNBOUND
//   BOUND      --application registered (recovery time 60 s)---------------> REGISTERED
//   REGISTERED --labels replayed, recovery complete accepted: descriptor----> REGISTERED
//   BOUND, REGISTERED --registration, replay or recovery fails: unbind, -1--> UNBOUND
//   BOUND, REGISTERED --down notification: unbind---------------------------> UNBOUND
//
// A down keeps the queued batch: it goes out after the next registration.
//
// Each route has at most one allocation outstanding: a route whose
// allocation is queued is not asked for again (by a second explicit path
// added to it, or by the replay) until the batch is sent. A refused
// allocation is not asked again at once (while the database's range is
// full that would spin): the route waits for a back-off timer (1 s,
// doubling to 60 s while retries are refused) or the next replay.
#include "ip_static_lblm.h"

#include <assert.h>
#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>

#include "ip_static_debug.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "lblm_c.h"
#include "qtm_timer.h"

#define LBLM_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_MPLS_LBLM, __VA_ARGS__)

#define IP_STATIC_ERR_NO_LBLM IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_LBLM)

enum : uint32_t {
    IP_STATIC_LBLM_RECOVERY_SEC = 60,
    IP_STATIC_LBLM_APP_TYPE = 3,
    IP_STATIC_LBLM_PULSE_PRIORITY = 128,
    IP_STATIC_LBLM_CONN_PRIORITY = 10,
};
// The event manager's "open in progress", which counts as success.
constexpr ekkono IP_STATIC_LBLM_OPEN_PENDING = 0x21200e00u;
// A release the database answers with this held no label: not a failure.
constexpr ekkono IP_STATIC_LBLM_NOT_HELD = 0xa2d38002u;

// Step slot of trace 174.
enum ip_static_lblm_step : uint32_t {
    LBLM_STEP_REGISTERED = 0,  // written after registration, with the registered flag
    LBLM_STEP_BIND = 1,
    LBLM_STEP_APP_REG = 2,
    LBLM_STEP_REPLAY_RECOVERY = 3,
    LBLM_STEP_PULSE_ATTACH = 4,
    LBLM_STEP_CLIENT_INIT = 5,
    LBLM_STEP_CONN_CREATE = 6,
    LBLM_STEP_NOTIFY = 7,
    LBLM_STEP_OPEN = 8,
    LBLM_STEP_REQ_INIT = 9,
    LBLM_STEP_SEND = 10,
    LBLM_STEP_REPLY_COUNT = 11,
    LBLM_STEP_REPLY_ITEM = 12,
    LBLM_STEP_RELEASE_RESULT = 13,
    LBLM_STEP_RECOVERY_REQ_INIT = 14,
    LBLM_STEP_RECOVERY_CTRL = 15,
    LBLM_STEP_RECOVERY_SEND = 16,
    LBLM_STEP_RECOVERY_REPLY = 17,
    LBLM_STEP_REPLAY_ALLOC = 18,
};
// Slot of trace 178.
enum : uint32_t { LBLM_NOTE_PULSE_POSTED = 1, LBLM_NOTE_START_DONE = 2, LBLM_NOTE_REPLY_ITEMS = 3 };

enum class ip_static_lblm_state { UNBOUND, BOUND, REGISTERED };
// The kind of the items of a batch.
enum ip_static_lblm_kind : uint32_t { LBLM_KIND_RELEASE = 0, LBLM_KIND_ALLOC = 1 };

// Where a family's context puts the prefix, its length and the VRF name.
struct ip_static_lblm_layout {
    uint8_t type;
    uint32_t prefix, prefix_bytes, prefix_len, vrf;
};
static constexpr ip_static_lblm_layout k_layout_ipv6 = {IP_STATIC_LBLM_CTX_TYPE_IPV6, 16, 16, 32, 40};
static constexpr ip_static_lblm_layout k_layout_ipv4 = {IP_STATIC_LBLM_CTX_TYPE_IPV4, 12, 4, 16, 24};

struct ip_static_lblm_ctrl_td {
    event_manager_t *evm = nullptr;
    event_conn_t *conn = nullptr;
    ip_static_lblm_state state = ip_static_lblm_state::UNBOUND;
    bool recovery_complete_sent = false;
    bool pulse_armed = true;
    int pulse_code = -1;
    uint32_t app_recovery_time = IP_STATIC_LBLM_RECOVERY_SEC;
    int fd = -1;
};

struct ip_static_lblm_batch_td {
    lblm_c_req_t *request = nullptr;
    uint32_t count = 0;
    ip_static_lblm_kind kind = LBLM_KIND_ALLOC;
    // The contexts of the routes whose allocation the batch holds.
    std::unordered_set<std::string> asked;
};

struct ip_static_lblm_backoff_td {
    std::set<std::string> refused;  // contexts of the routes waiting for the timer
    uint32_t sec = IP_STATIC_LBLM_BACKOFF_MIN_SEC;
    int pulse_code = -1;
    qtm_timer_tree_t *tree = nullptr;
    qtm_timer_leaf_t *leaf = nullptr;
};

static ip_static_lblm_ctrl_td g_ip_static_lblm_ctrl;
static ip_static_lblm_batch_td g_ip_static_lblm_batch;
static ip_static_lblm_backoff_td g_ip_static_lblm_backoff;
static bool g_ip_static_lblm_started;

static void ip_static_lblm_send_batch(void);

bool ip_static_lblm_registered(void)
{
    return g_ip_static_lblm_ctrl.state == ip_static_lblm_state::REGISTERED;
}

uint32_t ip_static_lblm_backoff_count(void)
{
    return (uint32_t)g_ip_static_lblm_backoff.refused.size();
}

uint32_t ip_static_lblm_backoff_sec(void)
{
    return g_ip_static_lblm_backoff.sec;
}

static void ip_static_lblm_reset_ctrl(void)
{
    ip_static_lblm_ctrl_td &c = g_ip_static_lblm_ctrl;
    c.state = ip_static_lblm_state::UNBOUND;
    c.recovery_complete_sent = false;
    c.pulse_armed = true;
    c.fd = -1;
}

// The application name: the process name's last component.
static const char *ip_static_lblm_app_name(void)
{
    const char *name = ip_static_main_context != nullptr && ip_static_main_context->process_name != nullptr
                           ? ip_static_main_context->process_name
                           : "";
    const char *slash = strrchr(name, '/');
    return slash != nullptr ? slash + 1 : name;
}

// --- Label contexts --------------------------------------------------------------------------

static const ip_static_lblm_layout *ip_static_lblm_layout_of(uint8_t type)
{
    if (type == IP_STATIC_LBLM_CTX_TYPE_IPV6)
        return &k_layout_ipv6;
    if (type == IP_STATIC_LBLM_CTX_TYPE_IPV4)
        return &k_layout_ipv4;
    return nullptr;
}

void ip_static_lblm_label_ctx_fill(const ip_static_tdb_td *tdb, const ip_static_route_td *route,
                                   ip_static_lblm_label_ctx *ctx)
{
    assert(tdb->afi == 2 || tdb->afi == 1);  // "tdb->afi == 2"
    const ip_static_lblm_layout &l = tdb->afi == 2 ? k_layout_ipv6 : k_layout_ipv4;
    memset(ctx, 0, sizeof(*ctx));
    uint32_t tableid = tdb->tableid;
    ctx->bytes[IP_STATIC_LBLM_CTX_TYPE_OFFSET] = l.type;
    memcpy(ctx->bytes + IP_STATIC_LBLM_CTX_TABLE_ID_OFFSET, &tableid, sizeof(tableid));
    memcpy(ctx->bytes + l.prefix, route->prefix.bytes, std::min<size_t>(l.prefix_bytes, sizeof(route->prefix.bytes)));
    ctx->bytes[l.prefix_len] = route->prefix_len;
    strncpy((char *)ctx->bytes + l.vrf, tdb->vrf_name, IP_STATIC_LBLM_CTX_VRF_SIZE - 1);
}

static std::string ip_static_lblm_ctx_key(const ip_static_lblm_label_ctx &ctx)
{
    return std::string((const char *)ctx.bytes, sizeof(ctx.bytes));
}

// The route a context names: table id, prefix and length.
static void ip_static_lblm_ctx_route(const uint8_t *ctx, const ip_static_lblm_layout &l, uint32_t *tableid,
                                     ip_static_addr_td *prefix, uint32_t *prefix_len)
{
    memcpy(tableid, ctx + IP_STATIC_LBLM_CTX_TABLE_ID_OFFSET, sizeof(*tableid));
    memset(prefix, 0, sizeof(*prefix));
    memcpy(prefix->bytes, ctx + l.prefix, std::min<size_t>(l.prefix_bytes, sizeof(prefix->bytes)));
    *prefix_len = ctx[l.prefix_len];
}

// --- Start-up --------------------------------------------------------------------------------

static ekkono ip_static_lblm_backoff_init(event_manager_t *evm)
{
    ip_static_lblm_backoff_td &b = g_ip_static_lblm_backoff;
    b.pulse_code = event_async_attach(evm, IP_STATIC_LBLM_PULSE_PRIORITY, ip_static_lblm_backoff_handler, nullptr);
    event_sigevent_t sigevent;
    if (b.pulse_code < 0 || event_init_sigevent(evm, b.pulse_code, 0, 0, &sigevent) != 0)
        return IP_STATIC_ERR_EVENTS;
    b.tree = qtm_timer_tree_new(&sigevent, 0);
    b.leaf = b.tree != nullptr ? qtm_timer_leaf_new(b.tree, nullptr, 0, nullptr) : nullptr;
    return b.leaf != nullptr ? 0 : IP_STATIC_ERR_EVENTS;
}

static ekkono ip_static_lblm_init_fail(ip_static_lblm_step step, ekkono rc)
{
    ip_static_trace(IP_STATIC_TRC_LBLM, step, rc);
    return rc;
}

ekkono ip_static_lblm_init(event_manager_t *event_manager)
{
    assert(!g_ip_static_lblm_started);
    ip_static_lblm_ctrl_td &c = g_ip_static_lblm_ctrl;
    c.evm = event_manager;
    c.pulse_code = -1;
    c.app_recovery_time = IP_STATIC_LBLM_RECOVERY_SEC;
    ip_static_lblm_reset_ctrl();
    c.pulse_code = event_async_attach(event_manager, IP_STATIC_LBLM_PULSE_PRIORITY, ip_static_lblm_batch_pulse_handler,
                                      nullptr);
    if (c.pulse_code < 0)
        return ip_static_lblm_init_fail(LBLM_STEP_PULSE_ATTACH, (ekkono)errno);
    LBLM_DEBUG("LBLM, Pulse Code %d", c.pulse_code);
    if (ekkono rc = ip_static_lblm_backoff_init(event_manager))
        return ip_static_lblm_init_fail(LBLM_STEP_PULSE_ATTACH, rc);
    if (ekkono rc = lblm_c_init(event_manager))
        return ip_static_lblm_init_fail(LBLM_STEP_CLIENT_INIT, rc);
    if (event_conn_create(&c.conn, event_manager, ip_static_lblm_conn_open, nullptr, IP_STATIC_LBLM_CONN_PRIORITY) != 0)
        return ip_static_lblm_init_fail(LBLM_STEP_CONN_CREATE, IP_STATIC_ERR_EVENTS);
    // No retry interval: the event manager opens it again when platformd comes back.
    if (event_conn_notify(c.conn, EVENT_CONN_MASK_DOWN, ip_static_lblm_conn_error_handler) != 0)
        return ip_static_lblm_init_fail(LBLM_STEP_NOTIFY, IP_STATIC_ERR_EVENTS);
    int open = event_conn_open(c.conn);
    if (open != 0) {
        ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_OPEN, open);
        if ((ekkono)open != IP_STATIC_LBLM_OPEN_PENDING)
            return (ekkono)open;
    }
    g_ip_static_lblm_started = true;
    ip_static_trace(IP_STATIC_TRC_LBLM_2, LBLM_NOTE_START_DONE);
    LBLM_DEBUG("LBLM, Init done with LBLM");
    return 0;
}

// --- The connection ---------------------------------------------------------------------------

static void ip_static_lblm_unbind(void)
{
    (void)lblm_c_unbind();
    LBLM_DEBUG("LBLM, Unbind done with LBLM ");
    ip_static_trace(IP_STATIC_TRC_LBLM_UNBIND_LBLM);
}

static ekkono ip_static_lblm_register(void)
{
    ip_static_lblm_ctrl_td &c = g_ip_static_lblm_ctrl;
    lblm_c_app_params_t params = {0, c.app_recovery_time};
    ekkono rc = lblm_c_app_reg2(0, IP_STATIC_LBLM_APP_TYPE, ip_static_lblm_app_name(), &params);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_APP_REG, rc);
        LBLM_DEBUG("LBLM, Registration with LBLM failed %s", ekko_strerror(rc));
        return rc;
    }
    ip_static_trace(IP_STATIC_TRC_LBLM_LBLM_C_APP_REG2_FLAGS_APP_RECOVERY_TIME_SEC, 0, c.app_recovery_time);
    c.state = ip_static_lblm_state::REGISTERED;
    LBLM_DEBUG("LBLM, Registered with LBLM (flags 0x%x,app_recovery_time %u sec)", 0u, c.app_recovery_time);
    ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_REGISTERED, 1);
    return 0;
}

int ip_static_lblm_conn_open(void * /*cookie*/)
{
    ip_static_lblm_ctrl_td &c = g_ip_static_lblm_ctrl;
    assert(c.state == ip_static_lblm_state::UNBOUND);
    int fd = -1;
    ekkono rc = lblm_c_bind(&fd);
    if (rc != 0) {
        LBLM_DEBUG("LBLM, Bind with LBLM failed %s", ekko_strerror(rc));
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_LBLM_BIND, 1);
        ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_BIND, rc);
        return -1;
    }
    c.state = ip_static_lblm_state::BOUND;
    c.fd = fd;
    ip_static_trace(IP_STATIC_TRC_LBLM_BIND_DONE_LBLM);
    LBLM_DEBUG("LBLM, Bind done with LBLM ");
    if (ip_static_lblm_register() == 0) {
        ip_static_lblm_replay_labels();
        rc = ip_static_lblm_send_recovery_complete();
        if (rc == 0)
            return fd;
        ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_REPLAY_RECOVERY, rc);
    }
    ip_static_lblm_reset_ctrl();
    ip_static_lblm_unbind();
    return -1;
}

void ip_static_lblm_conn_error_handler(event_conn_t * /*conn*/, int code, void * /*cookie*/)
{
    LBLM_DEBUG("LBLM, conn Error Handler");
    if (code != EVENT_CONN_DOWN && code != EVENT_CONN_DOWN_PROTO) {
        LBLM_DEBUG("LBLM, Cond %d unhandled", code);
        return;
    }
    LBLM_DEBUG("LBLM, connection Down");
    if (g_ip_static_lblm_ctrl.state != ip_static_lblm_state::UNBOUND)
        ip_static_lblm_unbind();
    // The queued batch stays queued: it goes out after the next registration.
    ip_static_lblm_reset_ctrl();
}

// --- Queuing ---------------------------------------------------------------------------------

// Makes room in the batch for an item of `kind`: a full batch, or one of
// the other kind, goes out first.
static ekkono ip_static_lblm_prepare_batch(ip_static_lblm_kind kind)
{
    ip_static_lblm_batch_td &b = g_ip_static_lblm_batch;
    if (!ip_static_lblm_registered()) {
        LBLM_DEBUG("LBLM, Not connected");
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_LBLM_CONNECTION, 1);
        return IP_STATIC_ERR_NO_LBLM;
    }
    if (b.count >= IP_STATIC_LBLM_BATCH_MAX || (b.count > 0 && b.kind != kind))
        ip_static_lblm_send_batch();
    b.kind = kind;
    if (b.request == nullptr) {
        if (ekkono rc = lblm_c_req_init(0, &b.request)) {
            LBLM_DEBUG("LBLM, Request init failed %s", ekko_strerror(rc));
            ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_REQ_INIT, rc);
            return rc;
        }
    }
    return 0;
}

// One pulse is outstanding at a time: it sends what the event queued.
static void ip_static_lblm_count_item(void)
{
    ip_static_lblm_ctrl_td &c = g_ip_static_lblm_ctrl;
    g_ip_static_lblm_batch.count++;
    if (!c.pulse_armed)
        return;
    c.pulse_armed = false;
    LBLM_DEBUG("LBLM, Sending async event ");
    ip_static_trace(IP_STATIC_TRC_LBLM_2, LBLM_NOTE_PULSE_POSTED);
    (void)event_send_async(c.evm, c.pulse_code, 0);
}

ekkono ip_static_lblm_alloc_local_label(ip_static_tdb_td *tdb, ip_static_route_td *route)
{
    if (!ip_static_lblm_registered()) {
        LBLM_DEBUG("LBLM, Label Alloc: LBLM is not connected");
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_LBLM_CONNECTION, 1);
        return IP_STATIC_ERR_NO_LBLM;
    }
    // A table the registry has not given its id yet: an answer could not
    // find the route again. Its routes are asked for when it gets the id.
    if (tdb->tableid == 0) {
        LBLM_DEBUG("LBLM, Label for %s/%u waits for its table's id", ip_static_topology_addr_str(&route->prefix),
                   route->prefix_len);
        return 0;
    }
    ip_static_lblm_label_ctx ctx;
    ip_static_lblm_label_ctx_fill(tdb, route, &ctx);
    std::string key = ip_static_lblm_ctx_key(ctx);
    // One allocation outstanding per route; a refused one waits for the back-off.
    if (g_ip_static_lblm_batch.asked.count(key) != 0 || g_ip_static_lblm_backoff.refused.count(key) != 0) {
        LBLM_DEBUG("LBLM, Label for %s/%u already asked", ip_static_topology_addr_str(&route->prefix),
                   route->prefix_len);
        return 0;
    }
    uint32_t label = route->local_label == IP_STATIC_NO_LABEL ? IP_STATIC_LBLM_ANY_LABEL : route->local_label;
    ekkono rc = ip_static_lblm_prepare_batch(LBLM_KIND_ALLOC);
    if (rc == 0)
        rc = lblm_c_req_add_lbl_alloc(g_ip_static_lblm_batch.request, 0, 0, label, ctx.bytes);
    if (rc != 0) {
        LBLM_DEBUG("LBLM, Failed Label Alloc req %s for route %p label 0x%x %s/%u", ekko_strerror(rc), (void *)route,
                   route->local_label, ip_static_topology_addr_str(&route->prefix), route->prefix_len);
        ip_static_trace(IP_STATIC_TRC_LBLM_LABEL_ALLOCATION_REQ_FAILED, tdb->tableid, &route->prefix,
                        route->prefix_len, rc);
        ip_static_trace(IP_STATIC_TRC_LABEL_CTXT, route, route->local_label);
        return rc;
    }
    LBLM_DEBUG("LBLM, Label Alloc req for route %p %s/%u label 0x%x", (void *)route,
               ip_static_topology_addr_str(&route->prefix), route->prefix_len, label);
    ip_static_trace(IP_STATIC_TRC_LBLM_LABEL_ALLOCATED_REQ, tdb->tableid, &route->prefix, route->prefix_len);
    ip_static_trace(IP_STATIC_TRC_LABEL_CTXT, route, route->local_label);
    g_ip_static_lblm_batch.asked.insert(std::move(key));
    ip_static_lblm_count_item();
    return 0;
}

ekkono ip_static_lblm_free_local_label(uint32_t label)
{
    if (!ip_static_lblm_registered()) {
        LBLM_DEBUG("LBLM is not connected");
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_LBLM_CONNECTION, 1);
        return IP_STATIC_ERR_NO_LBLM;
    }
    ekkono rc = ip_static_lblm_prepare_batch(LBLM_KIND_RELEASE);
    if (rc != 0)
        return rc;
    LBLM_DEBUG("LBLM, Attempting to free local label 0x%x", label);
    rc = lblm_c_req_add_lbl_free(g_ip_static_lblm_batch.request, 0, 0, label);
    if (rc != 0) {
        LBLM_DEBUG("LBLM, Failed to queue free of label 0x%x %s", label, ekko_strerror(rc));
        return rc;
    }
    LBLM_DEBUG("LBLM, Queued free of label 0x%x", label);
    ip_static_lblm_count_item();
    return 0;
}

// --- Sending ---------------------------------------------------------------------------------

void ip_static_lblm_batch_pulse_handler(event_manager_t * /*evm*/, int /*code*/, int /*value*/, void * /*ctx*/)
{
    LBLM_DEBUG("LBLM, ip_static batch pulse received");
    g_ip_static_lblm_ctrl.pulse_armed = true;
    if (g_ip_static_lblm_batch.count > 0)
        ip_static_lblm_send_batch();
}

static void ip_static_lblm_process_reply(lblm_c_reply_t *reply)
{
    uint32_t count = 0;
    ekkono rc = lblm_c_reply_item_get_cnt(reply, &count);
    if (rc != 0 || count == 0) {
        ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_REPLY_COUNT, rc);
        return;
    }
    ip_static_trace(IP_STATIC_TRC_LBLM_2, LBLM_NOTE_REPLY_ITEMS);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t type = 0;
        void *item = nullptr;
        if ((rc = lblm_c_reply_item_next(reply, &type, &item)) != 0) {
            ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_REPLY_ITEM, rc);
            return;
        }
        ip_static_lblm_process_reply_item(type, item);
    }
}

// The batch is reset before its reply is handled: what the reply asks for
// joins the next batch.
static void ip_static_lblm_send_batch(void)
{
    ip_static_lblm_batch_td &b = g_ip_static_lblm_batch;
    if (!ip_static_lblm_registered()) {
        LBLM_DEBUG("LBLM, Not connected");
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_LBLM_CONNECTION, 1);
        return;
    }
    if (b.request == nullptr || b.count == 0)
        return;
    lblm_c_req_t *request = b.request;
    b.request = nullptr;
    b.count = 0;
    b.asked.clear();
    lblm_c_reply_t *reply = nullptr;
    ekkono rc = lblm_c_req_send(request, &reply);
    lblm_c_req_free(request);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_SEND, rc);
        return;
    }
    ip_static_lblm_process_reply(reply);
    lblm_c_reply_free(reply);
}

// --- Replies ---------------------------------------------------------------------------------

// The first refusal of a round starts the timer; the next round waits twice
// as long, until a grant finds no route waiting.
static void ip_static_lblm_backoff_start(void)
{
    ip_static_lblm_backoff_td &b = g_ip_static_lblm_backoff;
    if (b.leaf == nullptr || qtm_timer_leaf_running(b.leaf))
        return;
    timespec d = {(time_t)b.sec, 0};
    (void)qtm_timer_leaf_start(b.leaf, &d);
    b.sec = std::min<uint32_t>(b.sec * 2, IP_STATIC_LBLM_BACKOFF_MAX_SEC);
}

static void ip_static_lblm_alloc_reply(const lblm_c_reply_item_t *item)
{
    uint32_t label = item->label;
    LBLM_DEBUG("LBLM, label alloc for label=0x%x, rc %s(%d)", label, ekko_strerror(item->result), (int)item->result);
    std::string key((const char *)item->ctx, sizeof(item->ctx));
    if (item->result != 0) {
        ip_static_trace(IP_STATIC_TRC_LBLM_FAILED_LABEL_ALLOC_LABEL, label, item->result);
        LBLM_DEBUG("LBLM, Failed Label Alloc %s", ekko_strerror(item->result));
        label = IP_STATIC_NO_LABEL;
        // Asked again by the back-off timer, not by the update below.
        g_ip_static_lblm_backoff.refused.insert(key);
        ip_static_lblm_backoff_start();
    } else if (g_ip_static_lblm_backoff.refused.erase(key), g_ip_static_lblm_backoff.refused.empty()) {
        g_ip_static_lblm_backoff.sec = IP_STATIC_LBLM_BACKOFF_MIN_SEC;
    }
    uint8_t type = item->ctx[IP_STATIC_LBLM_CTX_TYPE_OFFSET];
    const ip_static_lblm_layout *l = ip_static_lblm_layout_of(type);
    if (l == nullptr) {
        ip_static_trace(IP_STATIC_TRC_LBLM_LABEL_ALLOCATED_UNSUPPORTED_CTXT, label, type);
        LBLM_DEBUG("LBLM, Label Allocated 0x%x for unsupported Ctxt Type %d", label, type);
        return;
    }
    uint32_t tableid = 0, prefix_len = 0;
    ip_static_addr_td prefix;
    ip_static_lblm_ctx_route(item->ctx, *l, &tableid, &prefix, &prefix_len);
    LBLM_DEBUG("LBLM, Alloc reply for Tbl Id 0x%x  %s/%u with label 0x%x lbl ctxt %d", tableid,
               ip_static_topology_addr_str(&prefix), prefix_len, label, type);
    ip_static_trace(IP_STATIC_TRC_LBLM_LABEL_ALLOCATED_LABEL, tableid, &prefix, prefix_len);
    ip_static_trace(IP_STATIC_TRC_LABEL_CTXT, label, type);
    ip_static_topology_update_local_label(tableid, &prefix, prefix_len, label);
}

void ip_static_lblm_process_reply_item(uint32_t type, void *item)
{
    const auto *it = static_cast<const lblm_c_reply_item_t *>(item);
    if (type == LBLM_C_ITEM_ALLOC) {
        ip_static_lblm_alloc_reply(it);
    } else if (type == LBLM_C_ITEM_FREE) {
        LBLM_DEBUG("LBLM, internal label free result:%s(%d)", ekko_strerror(it->result), (int)it->result);
        if (it->result != 0 && it->result != IP_STATIC_LBLM_NOT_HELD)
            ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_RELEASE_RESULT, it->result);
    } else {
        // Not an answer to anything a batch holds: noted and skipped.
        ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_REPLY_ITEM, type);
        LBLM_DEBUG("LBLM, Reply item of type %u skipped", type);
    }
}

// --- Replay, recovery and the back-off ----------------------------------------------------------

static bool ip_static_lblm_route_has_explicit_path(const ip_static_route_td *route)
{
    for (const ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next)
        if (p->extra != nullptr && p->extra->tedb != nullptr)
            return true;
    return false;
}

static int ip_static_lblm_topology_walk_helper(ip_static_route_td *route, va_list ap)
{
    ip_static_tdb_td *tdb = va_arg(ap, ip_static_tdb_td *);
    if (!ip_static_lblm_route_has_explicit_path(route))
        return 0;
    if (ekkono rc = ip_static_lblm_alloc_local_label(tdb, route)) {
        ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_REPLAY_ALLOC, rc);
        LBLM_DEBUG("LBLM, %s Failed Label Alloc %s", ip_static_topology_addr_str(&route->prefix), ekko_strerror(rc));
    }
    return 0;
}

static int ip_static_lblm_table_walk_helper(ip_static_tdb_td *tdb, va_list)
{
    if (tdb->topology != nullptr)
        (void)ip_static_topology_walk(tdb->topology, ip_static_lblm_topology_walk_helper, tdb);
    return 0;
}

// A table got its id: its routes through explicit paths without a label ask now.
static int ip_static_lblm_unlabelled_walk_helper(ip_static_route_td *route, va_list ap)
{
    ip_static_tdb_td *tdb = va_arg(ap, ip_static_tdb_td *);
    if (route->local_label == IP_STATIC_NO_LABEL && ip_static_lblm_route_has_explicit_path(route))
        (void)ip_static_lblm_alloc_local_label(tdb, route);
    return 0;
}

void ip_static_lblm_table_up(ip_static_tdb_td *tdb)
{
    if (ip_static_lblm_registered() && tdb->topology != nullptr)
        (void)ip_static_topology_walk(tdb->topology, ip_static_lblm_unlabelled_walk_helper, tdb);
}

void ip_static_lblm_replay_labels(void)
{
    LBLM_DEBUG("LBLM, Replay Labels to LBLM ");
    // The replay asks for every route, those waiting for the back-off too.
    ip_static_lblm_backoff_td &b = g_ip_static_lblm_backoff;
    b.refused.clear();
    b.sec = IP_STATIC_LBLM_BACKOFF_MIN_SEC;
    if (b.leaf != nullptr)
        (void)qtm_timer_leaf_stop(b.leaf);
    (void)ip_static_tdb_walk(ip_static_lblm_table_walk_helper);
}

// Asks again for the routes whose allocation was refused (those still
// there, still without a label and still through an explicit path).
static void ip_static_lblm_backoff_retry(void)
{
    ip_static_lblm_backoff_td &b = g_ip_static_lblm_backoff;
    std::set<std::string> refused;
    refused.swap(b.refused);
    for (const std::string &key : refused) {
        const auto *ctx = (const uint8_t *)key.data();
        const ip_static_lblm_layout *l = ip_static_lblm_layout_of(ctx[IP_STATIC_LBLM_CTX_TYPE_OFFSET]);
        uint32_t tableid = 0, prefix_len = 0;
        ip_static_addr_td prefix;
        ip_static_tdb_td *tdb = nullptr;
        if (l == nullptr)
            continue;
        ip_static_lblm_ctx_route(ctx, *l, &tableid, &prefix, &prefix_len);
        if (ip_static_tdb_lookup_table(tableid, &tdb) != 0 || tdb == nullptr || tdb->topology == nullptr)
            continue;
        ip_static_route_td *route = ip_static_topology_route_search(tdb->topology, &prefix, prefix_len, true);
        if (route != nullptr && route->local_label == IP_STATIC_NO_LABEL && ip_static_lblm_route_has_explicit_path(route))
            (void)ip_static_lblm_alloc_local_label(tdb, route);
    }
}

void ip_static_lblm_backoff_handler(event_manager_t * /*evm*/, int /*code*/, int /*value*/, void * /*ctx*/)
{
    ip_static_lblm_backoff_td &b = g_ip_static_lblm_backoff;
    qtm_timer_leaf_t *leaf = b.tree != nullptr ? qtm_timer_tree_first_expired(b.tree) : nullptr;
    if (leaf == nullptr)
        return;
    (void)qtm_timer_leaf_stop(leaf);
    LBLM_DEBUG("LBLM, Asking again for %zu refused labels", b.refused.size());
    ip_static_lblm_backoff_retry();
}

static ekkono ip_static_lblm_recovery_exchange(lblm_c_req_t *request, lblm_c_reply_t **reply)
{
    ekkono rc = lblm_c_req_add_ctrl(request, 0, LBLM_C_CTRL_RECOVERY_COMPLETE);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_RECOVERY_CTRL, rc);
        return rc;
    }
    if ((rc = lblm_c_req_send(request, reply)) != 0) {
        ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_RECOVERY_SEND, rc);
        return rc;
    }
    LBLM_DEBUG("RSRC_COMPLETE send to LBLM");
    uint32_t type = 0;
    void *item = nullptr;
    if ((rc = lblm_c_reply_item_next(*reply, &type, &item)) != 0) {
        ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_RECOVERY_REPLY, rc);
        return rc;
    }
    if (type != LBLM_C_ITEM_CTRL) {
        // Not the answer to recovery complete: the recovery did not happen.
        ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_RECOVERY_REPLY, type);
        return IP_STATIC_ERR_NO_LBLM;
    }
    return static_cast<const lblm_c_reply_item_t *>(item)->result;
}

ekkono ip_static_lblm_send_recovery_complete(void)
{
    LBLM_DEBUG(" LBLM, Preparing RSRC-COMPLETE");
    ip_static_lblm_ctrl_td &c = g_ip_static_lblm_ctrl;
    c.recovery_complete_sent = false;
    if (!ip_static_lblm_registered()) {
        LBLM_DEBUG("LBLM, LBLM is not connected");
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_LBLM_CONNECTION, 1);
        return IP_STATIC_ERR_NO_LBLM;
    }
    ip_static_lblm_send_batch();
    lblm_c_req_t *request = nullptr;
    ekkono rc = lblm_c_req_init(0, &request);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_LBLM, LBLM_STEP_RECOVERY_REQ_INIT, rc);
        return rc;
    }
    lblm_c_reply_t *reply = nullptr;
    rc = ip_static_lblm_recovery_exchange(request, &reply);
    lblm_c_req_free(request);
    if (reply != nullptr)
        lblm_c_reply_free(reply);
    if (rc == 0)
        c.recovery_complete_sent = true;
    return rc;
}

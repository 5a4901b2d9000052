// Traffic-engineering client library (see te_api.h).
//
// One client per process: the parameters te_api_init copied, the connection
// to the TE service and an event connection on the process's loop that
// watches it: the loop reports the connection's end and calls the open
// handler, which connects anew and says who the process is (INIT, with its
// roles as last given).
//
// Connection states:
//
//     IDLE --te_api_connect--> OPENING --open handler: INIT answered--> CONNECTED
//     CONNECTED --loop: up--> connection callback (1, {0, enabled})
//     CONNECTED --state notification--> connection callback (1, {0, enabled})
//     CONNECTED --loop: down--> connection callback (0, {0, 0}), OPENING (retried)
//
// The library remembers the handle and label of every tunnel it last told
// up: an up report that changes them, on this connection or the next, is
// told as a down first.
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "sr_te_proto.h"
#include "sr_transport.h"
#include "te_api.h"

// Filled in field by field through the setters below. te_api_init copies the whole block, so
// changing the caller's block afterwards has no effect until te_api_init is called again. A null
// evm or a zero proto_type means it was not given, and te_api_init refuses both.
struct te_api_params {
    event_manager_t *evm = nullptr;
    te_api_dbg_cb_t dbg_cb = nullptr;
    uint32_t proto_type = 0;
    uint32_t ha_role = 0;
    uint32_t issu_role = 0;
    te_api_client_connection_cb_v2_t connection_cb = nullptr;
    te_api_eod_cb_t eod_cb = nullptr;
    te_api_p2p_auto_tun_notif_cb_t notif_cb = nullptr;
    te_api_p2p_auto_tun_replay_cb_t replay_cb = nullptr;
    te_api_p2p_auto_tun_flush_cb_t flush_cb = nullptr;
};

namespace {

struct te_client {
    te_api_params p;
    bool initialised = false;
    std::shared_ptr<sr_connection> conn;
    event_conn_t *watch = nullptr;
    uint32_t enabled = 0;
    // Entries outlive a connection: neither on_conn_event nor open_connection clears the map, so
    // the first reports after a reconnect are compared with what was told before it. An entry goes
    // on a down report or a successful delete.
    std::map<std::string, std::pair<uint32_t, int32_t>> told_up;  // handle and label, by tunnel name
};

te_client g_te;

void debug(const char *text)
{
    if (g_te.p.dbg_cb != nullptr)
        g_te.p.dbg_cb(text);
}

// The struct handed to the callback lives on this stack frame and its name points into the
// caller's string, so a callback must copy whatever it keeps. A down always carries handle 0 and
// label 0, whatever the message held.
void tell(const std::string &name, const sr_te_tunnel_msg &m)
{
    if (g_te.p.notif_cb == nullptr)
        return;
    te_api_p2p_tun_notif_t n;
    memset(&n, 0, sizeof(n));
    n.name = name.c_str();
    n.next_hop = m.next_hop;
    n.up = m.up ? 1 : 0;
    n.ifhandle = m.up ? m.ifhandle : 0;
    n.binding_label = m.up ? m.binding_label : 0;
    g_te.p.notif_cb(&n);
}

void deliver_tunnel(sr_reader &r)
{
    sr_te_tunnel_msg m;
    if (!sr_read(r, m)) {
        debug("te: malformed tunnel notification");
        return;
    }
    std::string name(m.name);
    auto it = g_te.told_up.find(name);
    // A down is passed on even when no up was told for the name, so the callback can get a down
    // for a tunnel it does not know.
    if (!m.up) {
        if (it != g_te.told_up.end())
            g_te.told_up.erase(it);
        tell(name, m);
        return;
    }
    std::pair<uint32_t, int32_t> now{m.ifhandle, m.binding_label};
    // With (7, 100) remembered, an up with (7, 200) gives the callback a down, then an up with 7
    // and 200. An up with (7, 100) again is told as a plain up, with no down before it.
    if (it != g_te.told_up.end() && it->second != now) {
        // The map keeps only handle and label, so this down carries the next hop of the new
        // report. It relies on up being false in a freshly made message.
        sr_te_tunnel_msg down;
        down.name = m.name;
        down.next_hop = m.next_hop;
        tell(name, down);
    }
    // Stored before the up is told, so that a callback which deletes the tunnel at once erases the
    // entry for good. Looked up by name again because the down callback above may have erased what
    // the iterator pointed at.
    g_te.told_up[name] = now;
    tell(name, m);
}

void on_notification(uint16_t operation, sr_reader &r)
{
    switch (operation) {
    case SR_TE_NOTIFY_TUNNEL:
        deliver_tunnel(r);
        break;
    case SR_TE_NOTIFY_STATE: {
        sr_te_value_msg m;
        if (!sr_read(r, m))
            break;
        // Any non-zero value counts as enabled: 5 is stored and reported as 1. A message that
        // cannot be read leaves the old value and tells nobody.
        g_te.enabled = m.value != 0 ? 1 : 0;
        if (g_te.p.connection_cb != nullptr)
            g_te.p.connection_cb(1, te_api_conn_info_t{0, g_te.enabled});
        break;
    }
    case SR_TE_NOTIFY_REPLAY:
        if (g_te.p.replay_cb != nullptr)
            g_te.p.replay_cb();
        break;
    case SR_TE_NOTIFY_EOD:
        if (g_te.p.eod_cb != nullptr)
            g_te.p.eod_cb();
        break;
    case SR_TE_NOTIFY_FLUSH:
        if (g_te.p.flush_cb != nullptr)
            g_te.p.flush_cb();
        break;
    default:
        break;
    }
}

// A new connection that has said who the process is.
ekkono open_connection()
{
    ekkono rc;
    auto conn = sr_connection::open(SR_SVC_TE, &rc);
    if (conn == nullptr)
        return rc;
    // Set before the request: what the service sends ahead of its reply is
    // dispatched later from the loop.
    conn->on_notification(on_notification);
    sr_writer w;
    sr_write(w, sr_te_init_msg{g_te.p.proto_type, g_te.p.ha_role, g_te.p.issu_role});
    sr_reply reply;
    rc = conn->request(SR_TE_OP_INIT, w, &reply);
    sr_te_value_msg enabled;
    // An INIT reply without a readable enabled value fails the attempt like a refused request,
    // since the up callback would have no state to report.
    if (rc == 0 && !sr_read(reply.body, enabled))
        rc = SR_ERR_PROTOCOL;
    if (rc != 0) {
        // The handler is taken off before closing so that nothing received on a failed attempt
        // reaches the user's callbacks.
        conn->on_notification(nullptr);
        conn->close();
        return rc;
    }
    // Published only after INIT has succeeded, so connected() never hands out a connection on
    // which the service does not yet know the process.
    g_te.conn = conn;
    g_te.enabled = enabled.value != 0 ? 1 : 0;
    return 0;
}

// Gives the event connection the descriptor to watch, or -1 when the attempt failed. A connection
// that is still open is kept and attached again without a second INIT.
int on_open(void *)
{
    if (g_te.conn == nullptr || !g_te.conn->is_open()) {
        g_te.conn.reset();
        if (open_connection() != 0)
            return -1;
    }
    if (g_te.conn->attach(g_te.p.evm) != 0) {
        // Dropped rather than kept, so the next attempt starts from a new connection and a new
        // INIT.
        g_te.conn->close();
        g_te.conn.reset();
        return -1;
    }
    return g_te.conn->fd();
}

void on_conn_event(event_conn_t *, int code, void *)
{
    if (code == EVENT_CONN_UP) {
        if (g_te.p.connection_cb != nullptr)
            g_te.p.connection_cb(1, te_api_conn_info_t{0, g_te.enabled});
        return;
    }
    if (g_te.conn != nullptr) {
        g_te.conn->on_notification(nullptr);
        g_te.conn->close();
    }
    // Cleared before the callback runs: a request made from inside it gets
    // TE_API_ERR_NOT_CONNECTED instead of using the dead connection.
    g_te.conn.reset();
    g_te.enabled = 0;
    if (g_te.p.connection_cb != nullptr)
        g_te.p.connection_cb(0, te_api_conn_info_t{0, 0});
}

void on_evm_destroyed(event_manager_t *, void *)
{
    // The watch goes with its manager; the connection hears of it itself.
    g_te.watch = nullptr;
    // With evm null, te_api_connect answers TE_API_ERR_NOT_INIT until te_api_init is called again,
    // which may then name a different manager.
    g_te.p.evm = nullptr;
}

// Hands out a shared reference, so the connection object lasts through the caller's request even
// if g_te.conn is reset meanwhile.
ekkono connected(std::shared_ptr<sr_connection> *out)
{
    if (!g_te.initialised)
        return TE_API_ERR_NOT_INIT;
    if (g_te.conn == nullptr || !g_te.conn->is_open())
        return TE_API_ERR_NOT_CONNECTED;
    *out = g_te.conn;
    return 0;
}

ekkono send_request(uint16_t operation, const te_api_p2p_tun_req_t *request)
{
    if (request == nullptr || (request->present[TE_API_REQ_NAME_BYTE] & TE_API_REQ_NAME_BIT) == 0 ||
        request->name == nullptr)
        return TE_API_ERR_INVALID_ARG;
    std::shared_ptr<sr_connection> conn;
    if (ekkono rc = connected(&conn))
        return rc;
    sr_te_tun_msg m;
    m.name = request->name;
    // An optional field counts only when its present bit is set: a kind of 3 without its bit is
    // sent as 0, and ipv6 without its bit as false.
    m.kind = (request->present[TE_API_REQ_KIND_BYTE] & TE_API_REQ_KIND_BIT) ? request->kind : 0;
    m.ipv6 = (request->present[TE_API_REQ_IPV6_BYTE] & TE_API_REQ_IPV6_BIT) && request->ipv6 != 0;
    sr_writer w;
    sr_write(w, m);
    return conn->request(operation, w);
}

ekkono send_value(uint16_t operation, uint32_t value)
{
    std::shared_ptr<sr_connection> conn;
    if (ekkono rc = connected(&conn))
        return rc;
    sr_writer w;
    sr_write(w, sr_te_value_msg{value});
    return conn->request(operation, w);
}

}  // namespace

// --- Parameters -------------------------------------------------------------------------

ekkono te_api_params_init(te_api_params_t **params)
{
    // The caller owns the block and releases it with te_api_params_free, which it may do straight
    // after te_api_init.
    if (params == nullptr)
        return TE_API_ERR_INVALID_ARG;
    *params = new te_api_params_t;
    return 0;
}

ekkono te_api_params_free(te_api_params_t *params)
{
    if (params == nullptr)
        return TE_API_ERR_INVALID_ARG;
    delete params;
    return 0;
}

// These setters check only the block pointer, not the value; missing mandatory values are caught
// in te_api_init. proto_type has its own setter below because its range is checked at once.
#define TE_API_SETTER(fn, type, field)                      \
    ekkono fn(te_api_params_t *params, type value)          \
    {                                                       \
        if (params == nullptr)                              \
            return TE_API_ERR_INVALID_ARG;                  \
        params->field = value;                              \
        return 0;                                           \
    }

TE_API_SETTER(te_api_param_set_evm, event_manager_t *, evm)
TE_API_SETTER(te_api_param_set_dbg_cb, te_api_dbg_cb_t, dbg_cb)
TE_API_SETTER(te_api_param_set_ha_role, uint32_t, ha_role)
TE_API_SETTER(te_api_param_set_issu_role, uint32_t, issu_role)
TE_API_SETTER(te_api_param_set_client_connection_cb_v2, te_api_client_connection_cb_v2_t, connection_cb)
TE_API_SETTER(te_api_param_set_eod_cb, te_api_eod_cb_t, eod_cb)
TE_API_SETTER(te_api_param_set_p2p_auto_tun_notif_cb, te_api_p2p_auto_tun_notif_cb_t, notif_cb)
TE_API_SETTER(te_api_param_set_p2p_auto_tun_replay_cb, te_api_p2p_auto_tun_replay_cb_t, replay_cb)
TE_API_SETTER(te_api_param_set_p2p_auto_tun_flush_cb, te_api_p2p_auto_tun_flush_cb_t, flush_cb)

ekkono te_api_param_set_proto_type(te_api_params_t *params, uint32_t proto_type)
{
    if (params == nullptr || (proto_type != TE_API_PROTO_IPV4 && proto_type != TE_API_PROTO_IPV6))
        return TE_API_ERR_INVALID_ARG;
    params->proto_type = proto_type;
    return 0;
}

// --- The client -------------------------------------------------------------------------

ekkono te_api_init(const te_api_params_t *params)
{
    if (params == nullptr || params->evm == nullptr || params->proto_type == 0 || params->connection_cb == nullptr ||
        params->notif_cb == nullptr)
        return TE_API_ERR_INVALID_ARG;
    // A repeated call with the same manager replaces the parameters in place without reconnecting:
    // new callbacks serve the next event, while a new proto_type or role goes out with the next
    // INIT.
    if (g_te.initialised && g_te.p.evm != params->evm && g_te.p.evm != nullptr)
        return TE_API_ERR_INVALID_ARG;  // one event loop per process
    g_te.p = *params;
    g_te.initialised = true;
    return 0;
}

ekkono te_api_connect(void)
{
    if (!g_te.initialised || g_te.p.evm == nullptr)
        return TE_API_ERR_NOT_INIT;
    // An existing watch already retries by itself, so a second call changes nothing.
    if (g_te.watch != nullptr)
        return 0;
    if (event_conn_create(&g_te.watch, g_te.p.evm, on_open, nullptr, 0) != 0) {
        g_te.watch = nullptr;
        return SR_ERR_NO_MEMORY;
    }
    event_manager_add_destroy_hook(g_te.p.evm, on_evm_destroyed, nullptr);
    // The event callback and the retry interval are set before the open, so that they cover the
    // first attempt too. Returning 0 does not mean connected; the connection callback tells that.
    event_conn_notify(g_te.watch, EVENT_CONN_MASK_ALL, on_conn_event);
    event_conn_setretry(g_te.watch, TE_API_RETRY_SEC, 0);
    event_conn_open(g_te.watch);
    return 0;
}

ekkono te_api_p2p_auto_tun_add(const te_api_p2p_tun_req_t *request)
{
    return send_request(SR_TE_OP_TUN_ADD, request);
}

ekkono te_api_p2p_auto_tun_del(const te_api_p2p_tun_req_t *request)
{
    ekkono rc = send_request(SR_TE_OP_TUN_DEL, request);
    // Erased only once the service accepted the delete, so a later up for the name is told without
    // a down first. The name is not null here, because send_request fails on a null one.
    if (rc == 0)
        g_te.told_up.erase(request->name);
    return rc;
}

ekkono te_api_eod(void)
{
    std::shared_ptr<sr_connection> conn;
    if (ekkono rc = connected(&conn))
        return rc;
    sr_writer none;
    return conn->request(SR_TE_OP_EOD, none);
}

// A role given while the connection is away goes with the next INIT.
ekkono te_api_ha_role_change(uint32_t role)
{
    if (!g_te.initialised)
        return TE_API_ERR_NOT_INIT;
    // Stored before sending, so the next INIT carries it even when the send fails. Not being
    // connected therefore counts as success, while other errors are returned with the new role
    // still kept.
    g_te.p.ha_role = role;
    ekkono rc = send_value(SR_TE_OP_HA_ROLE, role);
    return rc == TE_API_ERR_NOT_CONNECTED ? 0 : rc;
}

ekkono te_api_issu_role_change(uint32_t role)
{
    if (!g_te.initialised)
        return TE_API_ERR_NOT_INIT;
    // Kept and sent in the same way as the role in te_api_ha_role_change.
    g_te.p.issu_role = role;
    ekkono rc = send_value(SR_TE_OP_ISSU_ROLE, role);
    return rc == TE_API_ERR_NOT_CONNECTED ? 0 : rc;
}

// SR path-computation client library (see ptv_api.h).
//
// One client per process: the parameters ptv_api_init copied, an event
// connection whose open handler connects to the service, and the service
// connection while it stands.
//
//   IDLE      --ptv_api_connect: the first open scheduled---------------> OPENING
//   OPENING   --open handler connects; the up notification: (1, 1)----> CONNECTED
//   OPENING   --open fails: retried after PTV_API_RETRY_SEC------------> OPENING
//   CONNECTED --the socket ends: flush, (0, 0); opened again at once---> OPENING
//
// A notification message is decoded whole and handed to the notification
// callback policy by policy; a callback during which the connection goes
// ends the delivery of the rest, which was meant for the connection gone.
#include <stddef.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>

#include "ptv_api.h"
#include "sr_srpce_proto.h"
#include "sr_transport.h"

// Keeps one client connected to the path-computation service and turns its messages into
// callbacks, with all state in g_client. The caller fills a parameter object, ptv_api_init copies
// it, and ptv_api_connect creates the event connection; from then on open_handler does the
// handshake and sync_handler reports each up and down. Requests go through connected_request,
// which refuses them unless the state is CONNECTED. The record functions pair each value they set
// with a present bit, and readers rely on those bits.
static_assert(offsetof(ptv_api_policy_notif_t, state) == 22);
// These offsets fix the record's layout, so moving or resizing a field stops the build here.
static_assert(offsetof(ptv_api_policy_notif_t, srte_ifh) == 24);
static_assert(offsetof(ptv_api_policy_notif_t, binding_label) == 28);
static_assert(offsetof(ptv_api_policy_notif_t, endpoint) == 72);
static_assert(offsetof(ptv_api_policy_notif_t, endpoint_len) == 80);
static_assert(offsetof(ptv_api_policy_notif_t, color) == 84);
static_assert(offsetof(ptv_api_policy_notif_t, event) == 96);
static_assert(offsetof(ptv_api_policy_notif_t, name) == 104);
static_assert(offsetof(ptv_api_policy_notif_t, present) == 136);

// ptv_api_init demands evm, proto, instance, conn_cb and notif_cb. The end-of-data, replay and
// flush callbacks may stay null and are tested before each call.
struct ptv_api_params {
    event_manager_t *evm = nullptr;
    uint32_t ha_role = 0;
    uint32_t issu_role = 0;
    uint32_t proto = 0;
    std::string instance;
    ptv_api_conn_cb_v2_t conn_cb = nullptr;
    ptv_api_eod_cb_t eod_cb = nullptr;
    ptv_api_policy_notif_cb_t notif_cb = nullptr;
    ptv_api_replay_cb_t replay_cb = nullptr;
    ptv_api_flush_cb_t flush_cb = nullptr;
    ptv_api_dbg_cb_t dbg_cb = nullptr;
};

namespace {

// IDLE means there is no event connection. OPENING covers the first attempt as well as every
// retry, and lasts until sync_handler gets the up notification.
enum class ptv_state { IDLE, OPENING, CONNECTED };

struct ptv_client {
    bool initialised = false;
    ptv_api_params params;
    ptv_state state = ptv_state::IDLE;
    event_conn_t *econn = nullptr;
    std::shared_ptr<sr_connection> conn;
    // The service's answer to the connect request, handed to conn_cb with the up report; 0 without
    // a connection.
    uint32_t eod_allowed = 0;
    // Raised on every drop_connection, so numbers can be skipped; only a difference between two
    // readings has a meaning.
    uint64_t generation = 0;  // one per connection
};

ptv_client g_client;

// --- Notifications ---------------------------------------------------------------------------

void fill_notif(const sr_pce_policy &p, const std::string &name, ptv_api_policy_notif_t *n)
{
    // The same record is used for each policy of a message, so without this a policy with no name
    // would show the previous one's.
    ptv_api_policy_notif_clear(n);
    if ((p.present & SR_PCE_HAS_STATE) != 0)
        ptv_api_policy_notif_set_state(n, p.state);
    if ((p.present & SR_PCE_HAS_IFH) != 0)
        ptv_api_policy_notif_set_ifh(n, p.ifh);
    // The label has no present bit and is always filled in. Endpoint, color and event are always
    // marked, while state, interface and name depend on the message.
    n->binding_label = p.label;
    // The record points into the decoded message, and its name into the caller's string, so both
    // hold only during the callback.
    ptv_api_policy_notif_set_endpoint(n, reinterpret_cast<const uint8_t *>(p.endpoint.data()),
                                      (uint32_t)p.endpoint.size());
    ptv_api_policy_notif_set_color(n, p.color);
    ptv_api_policy_notif_set_event(n, p.event);
    if ((p.present & SR_PCE_HAS_NAME) != 0)
        ptv_api_policy_notif_set_name(n, name.c_str());
}

void deliver_policies(sr_reader &r)
{
    sr_pce_notify_msg m;
    // A message that cannot be decoded is dropped whole, before any callback.
    if (!sr_read(r, m))
        return;
    // Compared before each policy. If the callback for the first of three policies calls
    // ptv_api_init, the number changes and the other two are not delivered; the copied callback
    // pointer is therefore not used after its parameters were replaced.
    uint64_t generation = g_client.generation;
    ptv_api_policy_notif_cb_t callback = g_client.params.notif_cb;
    std::string name;
    ptv_api_policy_notif_t n;
    for (const sr_pce_policy &p : m.policies) {
        if (g_client.generation != generation || callback == nullptr)
            return;
        // Copied into a string because the record hands out a C string, which needs a terminating
        // zero.
        name.assign(p.name);
        fill_notif(p, name, &n);
        callback(&n);
    }
}

void on_notification(uint16_t operation, sr_reader &r)
{
    const ptv_api_params &p = g_client.params;
    if (operation == SR_PCE_NOTIFY_POLICY)
        deliver_policies(r);
    else if (operation == SR_PCE_NOTIFY_EOD && p.eod_cb != nullptr)
        p.eod_cb();
    else if (operation == SR_PCE_NOTIFY_REPLAY && p.replay_cb != nullptr)
        p.replay_cb();
}

// --- The connection ----------------------------------------------------------------------------

void drop_connection()
{
    if (g_client.conn != nullptr) {
        // The handler is taken off before the close, so that closing cannot deliver a notification
        // to a client letting go.
        g_client.conn->on_notification(nullptr);
        g_client.conn->close();
        g_client.conn = nullptr;
    }
    // Raised even without a connection, so every reset is visible to a delivery in progress.
    g_client.generation++;
    g_client.eod_allowed = 0;
}

int open_handler(void *)
{
    const ptv_api_params &p = g_client.params;
    ekkono rc;
    auto conn = sr_connection::open(SR_SVC_SRPCE, &rc);
    if (conn == nullptr)
        return -1;
    // Each failure up to the service's answer closes only the new connection and returns -1, which
    // leaves the next attempt to the retry timer.
    if (conn->attach(p.evm) != 0) {
        conn->close();
        return -1;
    }
    sr_writer w;
    // Built from the stored parameters, so a role changed while disconnected reaches the service
    // here.
    sr_write(w, sr_pce_connect_msg{p.proto, p.instance, p.ha_role, p.issu_role});
    sr_reply reply;
    sr_pce_value_msg answer;
    rc = conn->request(SR_PCE_OP_CONNECT, w, &reply);
    if (rc != 0 || !sr_read(reply.body, answer)) {
        conn->close();
        return -1;
    }
    // Must come before the new values are stored, as it clears conn and eod_allowed. It also gives
    // the new connection its own generation.
    drop_connection();
    conn->on_notification(on_notification);
    g_client.conn = conn;
    g_client.eod_allowed = answer.value;
    // The state is still OPENING here, so requests are refused until sync_handler sees the
    // connection up.
    return conn->fd();
}

void sync_handler(event_conn_t *, int code, void *)
{
    const ptv_api_params &p = g_client.params;
    if (code == EVENT_CONN_UP) {
        g_client.state = ptv_state::CONNECTED;
        if (p.conn_cb != nullptr)
            p.conn_cb(1, g_client.eod_allowed);
        return;
    }
    // Only a connection that was reported up is reported down; a failed attempt to open calls
    // neither callback.
    bool was = g_client.state == ptv_state::CONNECTED;
    g_client.state = ptv_state::OPENING;
    // State and connection are changed before the callbacks, so a request made from one of them
    // returns PTV_API_ERR_NOT_CONNECTED.
    drop_connection();
    if (!was)
        return;
    // The flush comes first, so the caller has dropped its policies before it hears that the
    // connection is gone.
    if (p.flush_cb != nullptr)
        p.flush_cb();
    if (p.conn_cb != nullptr)
        p.conn_cb(0, 0);
}

void on_evm_destroyed(event_manager_t *evm, void *)
{
    // Ignores a manager other than the one the client now uses.
    if (g_client.params.evm != evm)
        return;
    drop_connection();
    g_client.econn = nullptr;  // destroyed with its manager
    g_client.state = ptv_state::IDLE;
}

// Forgets the connection and its event connection.
void reset_client()
{
    drop_connection();
    if (g_client.econn != nullptr) {
        (void)event_conn_destroy(g_client.econn);
        g_client.econn = nullptr;
    }
    if (g_client.params.evm != nullptr)
        (void)event_manager_remove_destroy_hook(g_client.params.evm, on_evm_destroyed, nullptr);
    g_client.state = ptv_state::IDLE;
}

ekkono connected_request(uint16_t operation, sr_writer &w)
{
    // The state alone is not enough: the connection can already be closed while the loop has yet
    // to report it.
    if (g_client.state != ptv_state::CONNECTED || g_client.conn == nullptr || !g_client.conn->is_open())
        return PTV_API_ERR_NOT_CONNECTED;
    // The local copy keeps the connection alive through the request, even if g_client.conn is
    // cleared meanwhile.
    std::shared_ptr<sr_connection> conn = g_client.conn;
    return conn->request(operation, w);
}

ekkono role_change(uint32_t which, uint32_t role)
{
    // The role is stored before the state is looked at. When not connected the call returns 0,
    // because the next handshake carries the role; when connected the role stays stored even if
    // the request fails.
    if (!g_client.initialised)
        return PTV_API_ERR_NOT_INIT;
    (which == SR_PCE_ROLE_NODE ? g_client.params.ha_role : g_client.params.issu_role) = role;
    if (g_client.state != ptv_state::CONNECTED)
        return 0;
    sr_writer w;
    sr_write(w, sr_pce_role_msg{which, role});
    return connected_request(SR_PCE_OP_ROLE, w);
}

// T is deduced from the field and from the value, and both must agree, which is why the instance
// name is passed as a std::string and not as a C string.
template <class T> ekkono set_param(ptv_api_params_t *params, T ptv_api_params::*field, T value)
{
    if (params == nullptr)
        return PTV_API_ERR_INVALID_ARG;
    params->*field = value;
    return 0;
}

}  // namespace

// --- Records -------------------------------------------------------------------------------------

int ptv_api_policy_notif_has(const ptv_api_policy_notif_t *notif, ptv_api_notif_field_t field)
{
    // Eight fields to a byte, lowest bit first: field number 10 is bit 2 of present[1].
    return (notif->present[field / 8] >> (field % 8)) & 1;
}

static void notif_mark(ptv_api_policy_notif_t *notif, ptv_api_notif_field_t field)
{
    notif->present[field / 8] |= (uint8_t)(1u << (field % 8));
}

void ptv_api_policy_notif_clear(ptv_api_policy_notif_t *notif)
{
    // Has to run before the setters, which only ever add present bits.
    memset(notif, 0, sizeof(*notif));
}

void ptv_api_policy_notif_set_state(ptv_api_policy_notif_t *notif, uint8_t state)
{
    notif->state = state;
    notif_mark(notif, PTV_API_NOTIF_STATE);
}

void ptv_api_policy_notif_set_ifh(ptv_api_policy_notif_t *notif, uint32_t ifh)
{
    notif->srte_ifh = ifh;
    notif_mark(notif, PTV_API_NOTIF_IFH);
}

void ptv_api_policy_notif_set_endpoint(ptv_api_policy_notif_t *notif, const uint8_t *endpoint, uint32_t length)
{
    // Only the pointer is stored, here and for the name, so the caller must keep the memory valid
    // as long as the record is read.
    notif->endpoint = endpoint;
    notif->endpoint_len = length;
    notif_mark(notif, PTV_API_NOTIF_ENDPOINT);
}

void ptv_api_policy_notif_set_color(ptv_api_policy_notif_t *notif, uint32_t color)
{
    notif->color = color;
    notif_mark(notif, PTV_API_NOTIF_COLOR);
}

void ptv_api_policy_notif_set_event(ptv_api_policy_notif_t *notif, uint32_t event)
{
    notif->event = event;
    notif_mark(notif, PTV_API_NOTIF_EVENT);
}

void ptv_api_policy_notif_set_name(ptv_api_policy_notif_t *notif, const char *name)
{
    notif->name = name;
    notif_mark(notif, PTV_API_NOTIF_NAME);
}

void ptv_api_policy_reg_key_clear(ptv_api_policy_reg_key_t *key)
{
    // Unlike the notification record, the key keeps its present bits as masks in one field, and
    // this clears them.
    memset(key, 0, sizeof(*key));
}

void ptv_api_policy_reg_key_set_unregister(ptv_api_policy_reg_key_t *key, uint32_t unregister)
{
    key->unregister = unregister;
    key->present |= PTV_API_REG_UNREGISTER;
}

void ptv_api_policy_reg_key_set_endpoint(ptv_api_policy_reg_key_t *key, const uint8_t *endpoint, uint32_t length)
{
    // The bytes are not copied; they must stay valid until ptv_api_policy_register returns.
    key->endpoint = endpoint;
    key->endpoint_len = length;
    key->present |= PTV_API_REG_ENDPOINT;
}

void ptv_api_policy_reg_key_set_color(ptv_api_policy_reg_key_t *key, uint32_t color)
{
    key->color = color;
    key->present |= PTV_API_REG_COLOR;
}

void ptv_api_policy_reg_key_set_name(ptv_api_policy_reg_key_t *key, const char *name)
{
    key->name = name;
    key->present |= PTV_API_REG_NAME;
}

// --- Parameters ------------------------------------------------------------------------------------

ekkono ptv_api_params_init(ptv_api_params_t **params)
{
    // The caller owns the object and releases it with ptv_api_params_free. When memory runs out
    // the pointer is set to null.
    if (params == nullptr)
        return PTV_API_ERR_INVALID_ARG;
    *params = new (std::nothrow) ptv_api_params();
    return *params != nullptr ? 0 : SR_ERR_NO_MEMORY;
}

ekkono ptv_api_param_set_evm(ptv_api_params_t *params, event_manager_t *evm)
{
    return evm == nullptr ? PTV_API_ERR_INVALID_ARG : set_param(params, &ptv_api_params::evm, evm);
}

ekkono ptv_api_param_set_ha_role(ptv_api_params_t *params, uint32_t role)
{
    return set_param(params, &ptv_api_params::ha_role, role);
}

ekkono ptv_api_param_set_issu_role(ptv_api_params_t *params, uint32_t role)
{
    return set_param(params, &ptv_api_params::issu_role, role);
}

ekkono ptv_api_param_set_proto_type(ptv_api_params_t *params, uint32_t proto)
{
    // Checked here because ptv_api_init only tests that the protocol is not 0, the value of one
    // that was not set.
    if (proto != PTV_API_PROTO_IPV4 && proto != PTV_API_PROTO_IPV6)
        return PTV_API_ERR_INVALID_ARG;
    return set_param(params, &ptv_api_params::proto, proto);
}

ekkono ptv_api_param_set_instance_name(ptv_api_params_t *params, const char *name)
{
    // A name of exactly SR_PCE_NAME_MAX characters is still accepted. The text is copied, so the
    // caller's buffer may go.
    if (name == nullptr || *name == '\0' || strlen(name) > SR_PCE_NAME_MAX)
        return PTV_API_ERR_INVALID_ARG;
    return set_param(params, &ptv_api_params::instance, std::string(name));
}

ekkono ptv_api_param_set_client_connection_cb_v2(ptv_api_params_t *params, ptv_api_conn_cb_v2_t cb)
{
    // Null is refused because this callback is called for every connection; the optional callbacks
    // accept null, which turns them off.
    return cb == nullptr ? PTV_API_ERR_INVALID_ARG : set_param(params, &ptv_api_params::conn_cb, cb);
}

ekkono ptv_api_param_set_eod_cb(ptv_api_params_t *params, ptv_api_eod_cb_t cb)
{
    return set_param(params, &ptv_api_params::eod_cb, cb);
}

ekkono ptv_api_param_set_p2p_auto_policy_notif_cb(ptv_api_params_t *params, ptv_api_policy_notif_cb_t cb)
{
    return cb == nullptr ? PTV_API_ERR_INVALID_ARG : set_param(params, &ptv_api_params::notif_cb, cb);
}

ekkono ptv_api_param_set_p2p_auto_policy_replay_cb(ptv_api_params_t *params, ptv_api_replay_cb_t cb)
{
    return set_param(params, &ptv_api_params::replay_cb, cb);
}

ekkono ptv_api_param_set_p2p_auto_policy_flush_cb(ptv_api_params_t *params, ptv_api_flush_cb_t cb)
{
    return set_param(params, &ptv_api_params::flush_cb, cb);
}

ekkono ptv_api_param_set_dbg_cb(ptv_api_params_t *params, ptv_api_dbg_cb_t cb)
{
    return set_param(params, &ptv_api_params::dbg_cb, cb);
}

ekkono ptv_api_init(const ptv_api_params_t *params)
{
    // Everything is checked before anything changes, so a refused call leaves a running client as
    // it was.
    if (params == nullptr || params->evm == nullptr || params->conn_cb == nullptr || params->notif_cb == nullptr ||
        params->instance.empty() || params->proto == 0)
        return PTV_API_ERR_INVALID_ARG;
    // Must run before the parameters are replaced, because it removes the destroy hook from the
    // old manager. The client is idle afterwards and needs a new ptv_api_connect.
    reset_client();
    // A full copy, so the caller may free its parameter object right after this call.
    g_client.params = *params;
    g_client.initialised = true;
    return 0;
}

ekkono ptv_api_params_free(ptv_api_params_t *params)
{
    delete params;
    return 0;
}

// --- Calls -------------------------------------------------------------------------------------------

ekkono ptv_api_connect(void)
{
    if (!g_client.initialised)
        return PTV_API_ERR_NOT_INIT;
    // The event connection already opens and retries by itself, so a second call has nothing to
    // add. A return of 0 does not mean connected; conn_cb tells that.
    if (g_client.econn != nullptr)
        return 0;
    event_manager_t *evm = g_client.params.evm;
    if (event_conn_create(&g_client.econn, evm, open_handler, nullptr, 0) != 0) {
        // Left null so that a later call tries again instead of taking the client for started.
        g_client.econn = nullptr;
        return SR_ERR_NO_MEMORY;
    }
    (void)event_manager_add_destroy_hook(evm, on_evm_destroyed, nullptr);
    (void)event_conn_notify(g_client.econn, EVENT_CONN_MASK_ALL, sync_handler);
    (void)event_conn_setretry(g_client.econn, PTV_API_RETRY_SEC, 0);
    // Set before the open, so that it cannot overwrite a state that sync_handler has set.
    g_client.state = ptv_state::OPENING;
    (void)event_conn_open(g_client.econn);
    return 0;
}

ekkono ptv_api_policy_register(const ptv_api_policy_reg_key_t *key)
{
    if (key == nullptr)
        return PTV_API_ERR_INVALID_ARG;
    sr_pce_reg_msg m;
    // Reduced to 0 or 1: a marked value of 5 is sent as 1, and a value without its bit as 0.
    m.unregister = (key->present & PTV_API_REG_UNREGISTER) != 0 && key->unregister != 0 ? 1 : 0;
    // A name or endpoint marked present but null is left out of the message, bit included.
    if ((key->present & PTV_API_REG_NAME) != 0 && key->name != nullptr) {
        m.present |= SR_PCE_REG_NAME;
        m.name = key->name;
    }
    if ((key->present & PTV_API_REG_COLOR) != 0) {
        m.present |= SR_PCE_REG_COLOR;
        m.color = key->color;
    }
    if ((key->present & PTV_API_REG_ENDPOINT) != 0 && key->endpoint != nullptr) {
        m.present |= SR_PCE_REG_ENDPOINT;
        m.endpoint = std::string_view(reinterpret_cast<const char *>(key->endpoint), key->endpoint_len);
    }
    sr_writer w;
    sr_write(w, m);
    // Nothing here remembers the registration and open_handler does not repeat it, so a caller
    // that wants it on a new connection has to send it again.
    return connected_request(SR_PCE_OP_REGISTER, w);
}

ekkono ptv_api_igp_eod_cfg(void)
{
    // The operation code says it all; the body is empty, as it is in ptv_api_eod.
    sr_writer w;
    return connected_request(SR_PCE_OP_IGP_EOC, w);
}

ekkono ptv_api_eod(void)
{
    sr_writer w;
    return connected_request(SR_PCE_OP_EOD, w);
}

ekkono ptv_api_ha_role_change(uint32_t role)
{
    return role_change(SR_PCE_ROLE_NODE, role);
}

ekkono ptv_api_issu_role_change(uint32_t role)
{
    return role_change(SR_PCE_ROLE_UPGRADE, role);
}

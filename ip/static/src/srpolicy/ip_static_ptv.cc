// SR path-computation client.
//
// A static process tells the SR path-computation service which policies its
// paths go through and hears their state, SR-TE interface handle and
// binding label back; it writes them into the SR-policy database and
// installs or withdraws the dependent paths. A policy whose name carries
// "_c_<colour>_ep_<end-point>" is registered by colour and end-point, any
// other by its name.
//
// Client states:
//
//   STOPPED    --the second of the two roles becomes known: start------> STARTED (or FAILED)
//   STARTED    --connection callback (1, n): every policy registered,
//                IGP end of configuration, end of data (n != 0)---------> CONNECTED
//   CONNECTED  --connection callback (0, 0): both ends forgotten-------> STARTED
//   FAILED     --(a failed start is not retried)
//
// Per connection the client sends the IGP end of configuration once and end
// of data once, the latter only while the connection's second argument is
// not 0; a replay request registers everything again behind the same
// guards. Policy states are never reset by the connection. Flag 0x1 of a
// record marks a registration the service accepted; it goes with the
// connection and at unregistration.
#include "ip_static_ptv.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include "ip_static_debug.h"
#include "ip_static_time.h"
#include "ip_static_trace.h"
#include "inet_util.h"
#include "yq_syslog.h"

#define PTV_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_PTV_EVENTS, __VA_ARGS__)

// Start steps, as trace 230 names them.
enum : uint32_t {
    PTV_STEP_PARAMS = 1,
    PTV_STEP_EVM,
    PTV_STEP_HA_ROLE,
    PTV_STEP_ISSU_ROLE,
    PTV_STEP_PROTO,
    PTV_STEP_INSTANCE,
    PTV_STEP_CONN_CB,
    PTV_STEP_EOD_CB,
    PTV_STEP_NOTIF_CB,
    PTV_STEP_REPLAY_CB,
    PTV_STEP_FLUSH_CB,
    PTV_STEP_DBG_CB,
    PTV_STEP_INIT,
    PTV_STEP_CONNECT,
};
// Reasons of trace 249.
enum : uint32_t { PTV_SKIP_NOT_CONNECTED = 0, PTV_SKIP_EOD_SENT = 1, PTV_SKIP_IGP_EOC_SENT = 2, PTV_SKIP_NO_EOD = 3 };
// Which send trace 250 names.
enum : uint32_t { PTV_SEND_IGP_EOC = 0, PTV_SEND_EOD = 1 };
// What trace 245 says is missing.
enum : uint32_t { PTV_MISSING_FIELDS = 0, PTV_MISSING_ENDPOINT = 1 };
// Trace 77's first slot: a name lookup that missed, a policy not found.
enum : uint32_t { PTV_TOPO_NAME_MISS = 35, PTV_TOPO_NOT_FOUND = 36 };
// Address families of the start.
enum : uint32_t { PTV_AFI_IPV4 = 1, PTV_AFI_IPV6 = 2 };
constexpr int PTV_SYSLOG_ERR = 3;

enum class ip_static_ptv_state { STOPPED, STARTED, CONNECTED, FAILED };

struct ip_static_ptv_client_td {
    ip_static_ptv_state state = ip_static_ptv_state::STOPPED;
    uint32_t ha_role = IP_STATIC_PTV_HA_ROLE_UNKNOWN;
    uint32_t issu_role = IP_STATIC_PTV_ISSU_ROLE_UNKNOWN;
    uint32_t eod_allowed = 0;  // the connection callback's second argument
    bool igp_eoc_sent = false;
    bool eod_sent = false;
};

static ip_static_ptv_client_td ip_static_ptv_client;

static const ip_static_ptv_api_ops_td ip_static_ptv_lib_ops = {
    ptv_api_params_init,
    ptv_api_param_set_evm,
    ptv_api_param_set_ha_role,
    ptv_api_param_set_issu_role,
    ptv_api_param_set_proto_type,
    ptv_api_param_set_instance_name,
    ptv_api_param_set_client_connection_cb_v2,
    ptv_api_param_set_eod_cb,
    ptv_api_param_set_p2p_auto_policy_notif_cb,
    ptv_api_param_set_p2p_auto_policy_replay_cb,
    ptv_api_param_set_p2p_auto_policy_flush_cb,
    ptv_api_param_set_dbg_cb,
    ptv_api_init,
    ptv_api_params_free,
    ptv_api_connect,
    ptv_api_policy_register,
    ptv_api_igp_eod_cfg,
    ptv_api_eod,
    ptv_api_ha_role_change,
    ptv_api_issu_role_change,
};
static const ip_static_ptv_api_ops_td *ip_static_ptv_ops = &ip_static_ptv_lib_ops;

void ip_static_ptv_set_api_ops(const ip_static_ptv_api_ops_td *ops)
{
    ip_static_ptv_ops = ops != nullptr ? ops : &ip_static_ptv_lib_ops;
}

const ip_static_ptv_api_ops_td *ip_static_ptv_library_ops(void)
{
    return &ip_static_ptv_lib_ops;
}

void ip_static_ptv_reset(void)
{
    ip_static_ptv_client = ip_static_ptv_client_td{};
}

bool ip_static_ptv_connected(void)
{
    return ip_static_ptv_client.state == ip_static_ptv_state::CONNECTED;
}

uint32_t ip_static_ptv_issu_role_get(void)
{
    return ip_static_ptv_client.issu_role;
}

// --- Names and registrations ------------------------------------------------------------------

// The unsigned decimal number at *text, which must start with a digit.
static bool ptv_parse_color(const char *text, uint32_t *color)
{
    if (*text < '0' || *text > '9')
        return false;
    uint64_t v = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        v = v * 10 + (uint64_t)(*text - '0');
        if (v > UINT32_MAX)
            return false;
    }
    *color = (uint32_t)v;
    return true;
}

ekkono ip_static_parse_ptv_c_ep_from_name(const char *name, uint32_t *color, ip_static_ptv_ep_td *endpoint)
{
    const char *c = strstr(name, "_c_");
    if (c == nullptr)
        return IP_STATIC_PTV_PARSE_NO_MARKER;
    if (!ptv_parse_color(c + strlen("_c_"), color))
        return IP_STATIC_PTV_PARSE_BAD;
    const char *ep = strstr(c, "_ep_");
    if (ep == nullptr)
        return IP_STATIC_PTV_PARSE_NO_MARKER;
    const char *text = ep + strlen("_ep_");
    if (yq_inet_pton(AF_INET, text, endpoint->addr) == 1) {
        endpoint->family = IP_STATIC_PTV_AF_INET;
        endpoint->length = 4;
        return 0;
    }
    if (yq_inet_pton(AF_INET6, text, endpoint->addr) == 1) {
        endpoint->family = IP_STATIC_PTV_AF_INET6;
        endpoint->length = 16;
        return 0;
    }
    return IP_STATIC_PTV_PARSE_BAD;
}

// Marks or unmarks the record of an accepted registration.
static void ptv_mark_registered(const char *name, uint32_t unregister)
{
    ip_static_ptv_db_td *ptv_db = nullptr;
    if (ip_static_ptv_db_lookup(name, &ptv_db) != 0)
        return;
    if (unregister != 0)
        ip_static_reset_ptv_db_flag(ptv_db, IP_STATIC_DEP_REGISTERED);
    else
        ip_static_set_ptv_db_flag(ptv_db, IP_STATIC_DEP_REGISTERED);
}

void ip_static_register_policy_with_ptv(const char *name, uint32_t unregister)
{
    ptv_api_policy_reg_key_t key;
    ptv_api_policy_reg_key_clear(&key);
    ptv_api_policy_reg_key_set_unregister(&key, unregister != 0 ? 1 : 0);
    uint32_t color = 0;
    ip_static_ptv_ep_td ep{};
    ekkono rc = ip_static_parse_ptv_c_ep_from_name(name, &color, &ep);
    if (rc == IP_STATIC_PTV_PARSE_NO_MARKER) {
        ptv_api_policy_reg_key_set_name(&key, name);
    } else if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_PTV_POLICY_REG_FAILED, rc);
        return;
    } else {
        ptv_api_policy_reg_key_set_color(&key, color);
        if (ep.family != IP_STATIC_PTV_AF_INET && ep.family != IP_STATIC_PTV_AF_INET6) {
            ip_static_trace(IP_STATIC_TRC_PTV_POLICY_REG_FAILED, (ekkono)IP_STATIC_PTV_PARSE_BAD);
            return;
        }
        ptv_api_policy_reg_key_set_endpoint(&key, ep.addr, ep.length);
    }
    rc = ip_static_ptv_ops->policy_register(&key);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_PTV_POLICY_REG_FAILED, rc);
        return;
    }
    ip_static_trace(IP_STATIC_TRC_PTV_POLICY_REGISTRATION_SUCCESS);
    ptv_mark_registered(name, unregister);
}

// --- Roles and start ----------------------------------------------------------------------------

ekkono ip_static_ptv_register_ha_role(event_manager_t *event_manager, uint32_t role)
{
    ip_static_ptv_client_td &c = ip_static_ptv_client;
    uint32_t old = c.ha_role;
    c.ha_role = role;
    if (c.issu_role == IP_STATIC_PTV_ISSU_ROLE_UNKNOWN)
        return 0;
    if (old == IP_STATIC_PTV_HA_ROLE_UNKNOWN)
        return ip_static_ptv_init(event_manager);
    return ip_static_ptv_ops->ha_role_change(role);
}

ekkono ip_static_ptv_register_issu_role(event_manager_t *event_manager, uint32_t role)
{
    ip_static_ptv_client_td &c = ip_static_ptv_client;
    uint32_t old = c.issu_role;
    c.issu_role = role;
    if (c.ha_role == IP_STATIC_PTV_HA_ROLE_UNKNOWN)
        return 0;
    if (old == IP_STATIC_PTV_ISSU_ROLE_UNKNOWN)
        return ip_static_ptv_init(event_manager);
    return ip_static_ptv_ops->issu_role_change(role);
}

// Protocol type and instance name of the process's family; 22 (with the
// syslog line) for a family the service does not know.
static ekkono ptv_set_family(ptv_api_params_t *params, uint32_t *step)
{
    const ip_static_ptv_api_ops_td *ops = ip_static_ptv_ops;
    uint32_t afi = ip_static_main_get_afi();
    *step = PTV_STEP_PROTO;
    if (afi != PTV_AFI_IPV4 && afi != PTV_AFI_IPV6) {
        yq_syslog(PTV_SYSLOG_ERR, "%s:Invalid AFI", "ip_static_ptv_init");
        return IP_STATIC_PTV_INVALID_AFI;
    }
    bool v4 = afi == PTV_AFI_IPV4;
    if (ekkono rc = ops->param_set_proto_type(params, v4 ? PTV_API_PROTO_IPV4 : PTV_API_PROTO_IPV6))
        return rc;
    *step = PTV_STEP_INSTANCE;
    return ops->param_set_instance_name(params, v4 ? "ipv4_static" : "ipv6_static");
}

// Steps 2 to 12: the parameters, one call each; *step names the one that failed.
static ekkono ptv_fill_params(ptv_api_params_t *params, event_manager_t *evm, uint32_t *step)
{
    const ip_static_ptv_api_ops_td *ops = ip_static_ptv_ops;
    const ip_static_ptv_client_td &c = ip_static_ptv_client;
    ekkono rc;
    if ((rc = ops->param_set_evm(params, evm)) != 0)
        return *step = PTV_STEP_EVM, rc;
    if ((rc = ops->param_set_ha_role(params, c.ha_role)) != 0)
        return *step = PTV_STEP_HA_ROLE, rc;
    if ((rc = ops->param_set_issu_role(params, c.issu_role)) != 0)
        return *step = PTV_STEP_ISSU_ROLE, rc;
    if ((rc = ptv_set_family(params, step)) != 0)
        return rc;
    if ((rc = ops->param_set_client_connection_cb_v2(params, ip_static_ptv_conn_cb)) != 0)
        return *step = PTV_STEP_CONN_CB, rc;
    if ((rc = ops->param_set_eod_cb(params, ip_static_ptv_eod_cb)) != 0)
        return *step = PTV_STEP_EOD_CB, rc;
    if ((rc = ops->param_set_p2p_auto_policy_notif_cb(params, ip_static_ptv_notif_cb)) != 0)
        return *step = PTV_STEP_NOTIF_CB, rc;
    if ((rc = ops->param_set_p2p_auto_policy_replay_cb(params, ip_static_ptv_replay_cb)) != 0)
        return *step = PTV_STEP_REPLAY_CB, rc;
    if ((rc = ops->param_set_p2p_auto_policy_flush_cb(params, ip_static_ptv_flush_cb)) != 0)
        return *step = PTV_STEP_FLUSH_CB, rc;
    if ((rc = ops->param_set_dbg_cb(params, ip_static_ptv_dbg_cb)) != 0)
        return *step = PTV_STEP_DBG_CB, rc;
    return 0;
}

static ekkono ptv_start_failed(uint32_t step, ekkono rc)
{
    ip_static_ptv_client.state = ip_static_ptv_state::FAILED;
    ip_static_trace(IP_STATIC_TRC_PTV_CONNECT_FAILED_LOC, step);
    PTV_DEBUG("PTV: start failed at step %u: %s", step, ekko_strerror(rc));
    return rc;
}

ekkono ip_static_ptv_init(event_manager_t *event_manager)
{
    const ip_static_ptv_api_ops_td *ops = ip_static_ptv_ops;
    ptv_api_params_t *params = nullptr;
    ekkono rc = ops->params_init(&params);
    if (rc != 0)
        return ptv_start_failed(PTV_STEP_PARAMS, rc);
    uint32_t step = 0;
    rc = ptv_fill_params(params, event_manager, &step);
    if (rc != 0) {
        (void)ops->params_free(params);
        return ptv_start_failed(step, rc);
    }
    rc = ops->init(params);
    (void)ops->params_free(params);
    if (rc != 0)
        return ptv_start_failed(PTV_STEP_INIT, rc);
    rc = ops->connect();
    if (rc != 0)
        return ptv_start_failed(PTV_STEP_CONNECT, rc);
    ip_static_ptv_client.state = ip_static_ptv_state::STARTED;
    ip_static_trace(IP_STATIC_TRC_PTV_CONNECT_SUCCESS);
    return 0;
}

// --- The connection ------------------------------------------------------------------------------

// Registers every policy in name order; nothing while not connected.
static void ptv_replay(void)
{
    if (!ip_static_ptv_connected())
        return;
    if (ip_static_ptv_db_get_first() == nullptr) {
        ip_static_trace(IP_STATIC_TRC_PTV_STATIC_PTV_DB_EMPTY);
        return;
    }
    for (ip_static_ptv_db_td *p = ip_static_ptv_db_get_first(); p != nullptr; p = ip_static_ptv_db_get_next(p))
        ip_static_register_policy_with_ptv(p->name, 0);
}

static void ptv_send_igp_eoc(void)
{
    ip_static_ptv_client_td &c = ip_static_ptv_client;
    if (!ip_static_ptv_connected()) {
        ip_static_trace(IP_STATIC_TRC_PTV_STATE, PTV_SKIP_NOT_CONNECTED);
        return;
    }
    if (c.eod_sent) {
        ip_static_trace(IP_STATIC_TRC_PTV_STATE, PTV_SKIP_EOD_SENT);
        return;
    }
    if (c.igp_eoc_sent) {
        ip_static_trace(IP_STATIC_TRC_PTV_STATE, PTV_SKIP_IGP_EOC_SENT);
        return;
    }
    ekkono rc = ip_static_ptv_ops->igp_eod_cfg();
    if (rc == 0)
        c.igp_eoc_sent = true;
    else
        ip_static_trace(IP_STATIC_TRC_PTV_EOD_FAILED, PTV_SEND_IGP_EOC, rc);
}

static void ptv_send_eod(void)
{
    ip_static_ptv_client_td &c = ip_static_ptv_client;
    if (!ip_static_ptv_connected()) {
        ip_static_trace(IP_STATIC_TRC_PTV_STATE, PTV_SKIP_NOT_CONNECTED);
        return;
    }
    if (c.eod_allowed == 0) {
        ip_static_trace(IP_STATIC_TRC_PTV_STATE, PTV_SKIP_NO_EOD);
        return;
    }
    if (c.eod_sent) {
        ip_static_trace(IP_STATIC_TRC_PTV_STATE, PTV_SKIP_EOD_SENT);
        return;
    }
    ekkono rc = ip_static_ptv_ops->eod();
    if (rc == 0)
        c.eod_sent = true;
    else
        ip_static_trace(IP_STATIC_TRC_PTV_EOD_FAILED, PTV_SEND_EOD, rc);
}

void ip_static_ptv_conn_cb(uint32_t connected, uint32_t eod_allowed)
{
    ip_static_ptv_client_td &c = ip_static_ptv_client;
    ip_static_trace(IP_STATIC_TRC_PTV_CONN_CALLBACK, connected);
    c.eod_allowed = eod_allowed;
    if (connected == 0) {
        if (c.state == ip_static_ptv_state::CONNECTED)
            c.state = ip_static_ptv_state::STARTED;
        c.igp_eoc_sent = false;
        c.eod_sent = false;
        // The service holds none of our registrations any more.
        for (ip_static_ptv_db_td *p = ip_static_ptv_db_get_first(); p != nullptr; p = ip_static_ptv_db_get_next(p))
            ip_static_reset_ptv_db_flag(p, IP_STATIC_DEP_REGISTERED);
        return;
    }
    c.state = ip_static_ptv_state::CONNECTED;
    ptv_replay();
    ptv_send_igp_eoc();
    ptv_send_eod();
}

void ip_static_ptv_replay_cb(void)
{
    ip_static_trace(IP_STATIC_TRC_PTV_REPLAY_CALLBACK_INVOKED);
    ptv_replay();
    ptv_send_igp_eoc();
    ptv_send_eod();
}

void ip_static_ptv_eod_cb(void)
{
    ip_static_trace(IP_STATIC_TRC_PTV_PTV_EOD_CB_INVOKED);
}

void ip_static_ptv_flush_cb(void)
{
}

void ip_static_ptv_dbg_cb(const char * /*text*/)
{
}

// --- Notifications ---------------------------------------------------------------------------------

// The record state of a notified state byte (1 up, 0 down): 2 - byte; a
// byte above 2 would wrap and reads as unknown.
static uint32_t ptv_state_of(uint8_t byte)
{
    return byte <= IP_STATIC_DEP_STATE_DOWN ? IP_STATIC_DEP_STATE_DOWN - byte : IP_STATIC_DEP_STATE_UNKNOWN;
}

// What one notification says, taken out of the library's record.
struct ptv_notice {
    uint32_t event;
    const char *name;
    uint32_t color;
    ip_static_ptv_ep_td ep;
    uint32_t state;
    bool has_ifh;
    uint32_t ifh;
    uint32_t label;
};

static ptv_notice ptv_notice_of(const ptv_api_policy_notif_t *n)
{
    ptv_notice x{};
    x.event = n->event;
    x.name = ptv_api_policy_notif_has(n, PTV_API_NOTIF_NAME) ? n->name : nullptr;
    x.color = n->color;
    if (n->endpoint_len == 16 || n->endpoint_len == 4) {
        x.ep.family = n->endpoint_len == 16 ? IP_STATIC_PTV_AF_INET6 : IP_STATIC_PTV_AF_INET;
        x.ep.length = (uint8_t)n->endpoint_len;
        memcpy(x.ep.addr, n->endpoint, n->endpoint_len);
    }
    x.state = ptv_api_policy_notif_has(n, PTV_API_NOTIF_STATE) ? ptv_state_of(n->state) : IP_STATIC_DEP_STATE_UNKNOWN;
    x.has_ifh = ptv_api_policy_notif_has(n, PTV_API_NOTIF_IFH) != 0;
    x.ifh = x.has_ifh ? n->srte_ifh : 0;
    x.label = n->binding_label;
    return x;
}

// By name when the notification has one, else (or when the name misses) by
// colour and end-point.
static ip_static_ptv_db_td *ptv_find(const ptv_notice &x)
{
    ip_static_ptv_db_td *ptv_db = nullptr;
    ekkono name_rc = 0;
    if (x.name != nullptr) {
        name_rc = ip_static_ptv_db_lookup(x.name, &ptv_db);
        if (name_rc == 0)
            return ptv_db;
        ip_static_trace(IP_STATIC_TRC_TOPO_TABLE, PTV_TOPO_NAME_MISS, name_rc);
    }
    int found = 0;
    ip_static_search_color_ep(x.color, &x.ep, &ptv_db, &found);
    if (found)
        return ptv_db;
    ip_static_trace(IP_STATIC_TRC_TOPO_TABLE, PTV_TOPO_NOT_FOUND, name_rc);
    return nullptr;
}

// An update: the state, handle and label stored, the paths walked. A state
// other than up withdraws the installed paths (with the values they went in
// with) whatever the event says; an up policy whose handle or label changes
// has its installed paths withdrawn with the old values before they are
// offered with the new ones.
static void ptv_update(ip_static_ptv_db_td *ptv_db, const ptv_notice &x)
{
    bool up = x.state == IP_STATIC_DEP_STATE_UP;
    bool changed = x.ifh != ptv_db->srte_ifh || x.label != ptv_db->binding_label;
    if (!up) {
        ptv_db->state = x.state;
        (void)ip_static_ptv_db_paths_walk(ptv_db, 0);
    } else if (changed && ip_static_ptv_db_path_resolved(ptv_db)) {
        (void)ip_static_ptv_db_paths_walk(ptv_db, 0);
    }
    ptv_db->state = x.state;
    ptv_db->binding_label = x.label;
    ptv_db->srte_ifh = x.ifh;
    ptv_db->last_state = IP_STATIC_PTV_LAST_UPDATE;
    ptv_db->last_time = ip_static_get_stamp();
    if (up)
        (void)ip_static_ptv_db_paths_walk(ptv_db, 1);
}

static void ptv_apply(ip_static_ptv_db_td *ptv_db, ptv_notice &x)
{
    bool ep_known = x.ep.family == IP_STATIC_PTV_AF_INET || x.ep.family == IP_STATIC_PTV_AF_INET6;
    ip_static_ptv_db_set_color_ep(ptv_db, x.color, ep_known ? &x.ep : nullptr);
    if (x.state == IP_STATIC_DEP_STATE_DOWN && x.event == PTV_API_EVENT_UPDATE &&
        ((x.has_ifh && x.ifh != ptv_db->srte_ifh) || x.label != ptv_db->binding_label))
        x.event = PTV_API_EVENT_DOWN;
    char ep_text[INET6_ADDRSTRLEN] = "";
    if (ep_known)
        (void)yq_inet_ntop(x.ep.family == IP_STATIC_PTV_AF_INET ? AF_INET : AF_INET6, x.ep.addr, ep_text,
                           sizeof(ep_text));
    ip_static_trace(IP_STATIC_TRC_PTV_GOT_NOTIF_BSID, x.name != nullptr ? x.name : "NULL", x.label, x.ifh, x.state,
                    x.color, ep_text, x.event);
    if (x.event == PTV_API_EVENT_DOWN) {
        ptv_db->state = x.state;
        ptv_db->last_state = IP_STATIC_PTV_LAST_DOWN;
        (void)ip_static_ptv_db_paths_walk(ptv_db, 0);
    } else if (x.event == PTV_API_EVENT_UPDATE) {
        ptv_update(ptv_db, x);
    } else {
        ip_static_trace(IP_STATIC_TRC_PTV_NOTIFICATION_RECEIVED_PTV_INVALID);
    }
}

void ip_static_ptv_notif_cb(const ptv_api_policy_notif_t *notif)
{
    ip_static_trace(IP_STATIC_TRC_PTV_IP_STATIC_PTV_TUN_NOTIF_CB_INVOKED);
    if (notif == nullptr) {
        ip_static_trace(IP_STATIC_TRC_PTV_NOTIFICATION_RECEIVED_PTV_NULL);
        return;
    }
    if (!ptv_api_policy_notif_has(notif, PTV_API_NOTIF_ENDPOINT) || !ptv_api_policy_notif_has(notif, PTV_API_NOTIF_COLOR) ||
        !ptv_api_policy_notif_has(notif, PTV_API_NOTIF_EVENT)) {
        ip_static_trace(IP_STATIC_TRC_PTV_NOTIFICATION_RECEIVED_PTV_NOT, PTV_MISSING_FIELDS);
        return;
    }
    if (notif->endpoint == nullptr || notif->endpoint_len == 0) {
        ip_static_trace(IP_STATIC_TRC_PTV_NOTIFICATION_RECEIVED_PTV_NOT, PTV_MISSING_ENDPOINT);
        return;
    }
    ptv_notice x = ptv_notice_of(notif);
    ip_static_ptv_db_td *ptv_db = ptv_find(x);
    if (ptv_db != nullptr)
        ptv_apply(ptv_db, x);
}

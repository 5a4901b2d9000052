// TE client: explicit paths as auto-tunnels.
//
// The client starts once both roles are known and then follows the TE
// library's connection callback:
//
//   STOPPED --first call that finds the node and upgrade roles known: start---> STARTED
//   STARTED --connected with auto-tunnels enabled: replay, end of data--------> (same)
//   STARTED --replay request: enabled := 1, replay, end of data----------------> (same)
//   STARTED --role change: told to TE------------------------------------------> (same)
//
// Requests go out only while connected with auto-tunnels enabled (else index
// 62); a record TE has not accepted is sent again by the next replay.
#include "ip_static_te.h"

#include <string.h>

#include "ip_static_debug.h"
#include "ip_static_tedb.h"
#include "ip_static_time.h"
#include "ip_static_trace.h"
#include "yq_syslog.h"

// Start failures and the connect success go under this flag. Everything the running client does
// goes under the flag of the next macro, so the two can be turned on apart.
#define TE_INIT_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_TE_INIT, __VA_ARGS__)
#define TE_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_TE_EVENTS, __VA_ARGS__)

// Requests begin with this value as their result and replace it only when the library is really
// called, so a caller can tell "not sent" from a refusal by TE.
#define IP_STATIC_ERR_NO_TE IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_TE)

// The result of a start with an address family that has no TE protocol type.
constexpr ekkono IP_STATIC_TE_BAD_AFI = 22;

// Both roles begin unknown. Whichever register call makes the second one known starts the client,
// so the order in which the roles arrive does not matter.
static uint32_t ip_static_te_ha_role = IP_STATIC_TE_HA_ROLE_UNKNOWN;
static uint32_t ip_static_te_issu_role = IP_STATIC_TE_ISSU_ROLE_UNKNOWN;
// The connection callback sets this and the enabled flag together. The replay callback sets only
// the enabled flag.
static bool ip_static_te_is_connected;
static bool ip_static_te_is_enabled;
static const ip_static_te_role_ops_td *ip_static_te_role_ops;

// Falls back to an empty string before the context or its name exists, because a null pointer must
// not reach a %s in the debug lines.
static const char *te_proc(void)
{
    return ip_static_main_context != nullptr && ip_static_main_context->process_name != nullptr
               ? ip_static_main_context->process_name
               : "";
}

// Keeps the pointer, not a copy, so the table must outlive its use here. Passing null brings back
// the built-in handling of the upgrade role.
void ip_static_te_set_role_ops(const ip_static_te_role_ops_td *ops)
{
    ip_static_te_role_ops = ops;
}

uint32_t ip_static_te_issu_role_get(void)
{
    return ip_static_te_issu_role;
}

uint32_t ip_static_te_ha_role_get(void)
{
    return ip_static_te_ha_role;
}

bool ip_static_te_connected(void)
{
    return ip_static_te_is_connected;
}

bool ip_static_te_enabled(void)
{
    return ip_static_te_is_enabled;
}

// --- Roles -----------------------------------------------------------------------------------

ekkono ip_static_te_register_ha_role(event_manager_t *event_manager, uint32_t role)
{
    // The old role is read before it is overwritten, since the choice below between starting the
    // client and reporting a change depends on it.
    uint32_t old = ip_static_te_ha_role;
    ip_static_te_ha_role = role;
    ip_static_trace(IP_STATIC_TRC_TE_NEW_HA_ROLE_OLD, role, old, ip_static_te_issu_role);
    TE_DEBUG("TE, %s New HA role: %d Old HA role: %d ISSU role: %d", te_proc(), (int)role, (int)old,
             (int)ip_static_te_issu_role);
    // The HA role is already stored, so nothing is lost by returning: when the upgrade role comes,
    // its gate finds this one known and starts the client with both.
    if (ip_static_te_issu_role == IP_STATIC_TE_ISSU_ROLE_UNKNOWN)
        return 0;
    // Example: with the upgrade role known, a first HA role starts the client, and a second call
    // finds a known old role and goes to te_api_ha_role_change instead.
    if (old == IP_STATIC_TE_HA_ROLE_UNKNOWN) {
        ekkono rc = ip_static_te_init(event_manager);
        if (rc != 0)
            ip_static_trace(IP_STATIC_TRC_MAIN_IP_STATIC_TE_INIT_FAILED_RES, rc);
        return rc;
    }
    return te_api_ha_role_change(role);
}

// Mirror of the HA registration with the two roles swapped. It is reached only when no override is
// installed.
static ekkono ip_static_te_issu_role_gate(event_manager_t *event_manager, uint32_t role)
{
    uint32_t old = ip_static_te_issu_role;
    ip_static_te_issu_role = role;
    ip_static_trace(IP_STATIC_TRC_TE_HA_ROLE_NEW_ISSU, ip_static_te_ha_role, role, old);
    TE_DEBUG("TE, %s HA role: %d New ISSU role: %d Old ISSU role: %d", te_proc(), (int)ip_static_te_ha_role,
             (int)role, (int)old);
    if (ip_static_te_ha_role == IP_STATIC_TE_HA_ROLE_UNKNOWN)
        return 0;
    if (old == IP_STATIC_TE_ISSU_ROLE_UNKNOWN) {
        ekkono rc = ip_static_te_init(event_manager);
        if (rc != 0)
            ip_static_trace(IP_STATIC_TRC_MAIN_IP_STATIC_TE_INIT_FAILED_RES, rc);
        return rc;
    }
    // The new role is passed on without comparing it with the old, so registering the same role
    // twice tells TE twice.
    return te_api_issu_role_change(role);
}

ekkono ip_static_te_register_issu_role(event_manager_t *event_manager, uint32_t role)
{
    // An installed override replaces the gate entirely. The role is stored first, so the getter
    // and a later HA registration see it, but this path does not itself start the client.
    if (ip_static_te_role_ops != nullptr && ip_static_te_role_ops->register_issu_role != nullptr) {
        ip_static_te_issu_role = role;
        return ip_static_te_role_ops->register_issu_role(event_manager, role);
    }
    return ip_static_te_issu_role_gate(event_manager, role);
}

// --- Start -----------------------------------------------------------------------------------

ekkono ip_static_te_init(event_manager_t *event_manager)
{
    static const char *fn = "ip_static_te_init";
    ip_static_trace(IP_STATIC_TRC_MAIN_IP_STATIC_TE_INIT_INVOKED);
    te_api_params_t *params = nullptr;
    ekkono rc = te_api_params_init(&params);
    // On failure here there is no parameter block to release, so this is the one exit that skips
    // te_api_params_free.
    if (rc != 0) {
        TE_INIT_DEBUG("TE, %s: %s failed unexpectedly: %s", fn, "te_api_params_init", ekko_strerror(rc));
        ip_static_trace(IP_STATIC_TRC_MAIN_IP_STATIC_TE_INIT_RES, rc);
        return rc;
    }
    uint32_t afi = ip_static_main_context != nullptr ? ip_static_main_context->afi : IP_STATIC_AFI;
    // Zero marks a family without a protocol type. AFI 1 gives IPv4 and 2 gives IPv6, while 3, for
    // example, gives 0, and the start ends with result 22 before the library is initialised.
    uint32_t proto_type = afi == 1 ? TE_API_PROTO_IPV4 : afi == 2 ? TE_API_PROTO_IPV6 : 0;
    if (proto_type == 0) {
        (void)te_api_params_free(params);
        yq_syslog(3, "Invalid AFI");
        ip_static_trace(IP_STATIC_TRC_MAIN_IP_STATIC_TE_INIT_RES, IP_STATIC_TE_BAD_AFI);
        return IP_STATIC_TE_BAD_AFI;
    }
    // Each step runs only when every one before succeeded.
    auto run = [&](const char *name, auto call) {
        // rc is shared by reference and is 0 on entry to the chain. If setting the HA role fails,
        // for example, all later setters, te_api_init and te_api_connect are skipped, and that
        // first error is what the function returns.
        if (rc != 0)
            return;
        rc = call();
        if (rc != 0)
            TE_INIT_DEBUG("TE, %s: %s failed unexpectedly: %s", fn, name, ekko_strerror(rc));
    };
    run("te_api_param_set_evm", [&] { return te_api_param_set_evm(params, event_manager); });
    run("te_api_param_set_dbg_cb", [&] { return te_api_param_set_dbg_cb(params, ip_static_te_api_dbg_cb); });
    run("te_api_param_set_proto_type", [&] { return te_api_param_set_proto_type(params, proto_type); });
    // The roles are handed over as they stand now, which is why the start waits until both are
    // known. Later changes travel through the role change calls.
    run("te_api_param_set_ha_role", [&] { return te_api_param_set_ha_role(params, ip_static_te_ha_role); });
    run("te_api_param_set_issu_role", [&] { return te_api_param_set_issu_role(params, ip_static_te_issu_role); });
    run("te_api_param_set_client_connection_cb_v2",
        [&] { return te_api_param_set_client_connection_cb_v2(params, ip_static_te_api_client_connection_cb_v2); });
    run("te_api_param_set_eod_cb", [&] { return te_api_param_set_eod_cb(params, ip_static_te_api_eod_cb); });
    run("te_api_param_set_p2p_auto_tun_notif_cb",
        [&] { return te_api_param_set_p2p_auto_tun_notif_cb(params, ip_static_te_api_p2p_auto_tun_notif_cb); });
    run("te_api_param_set_p2p_auto_tun_replay_cb",
        [&] { return te_api_param_set_p2p_auto_tun_replay_cb(params, ip_static_te_api_p2p_auto_tun_replay_cb); });
    run("te_api_param_set_p2p_auto_tun_flush_cb",
        [&] { return te_api_param_set_p2p_auto_tun_flush_cb(params, ip_static_te_api_p2p_auto_tun_flush_cb); });
    // The setters only fill the parameter block, so every callback has to be in it before this
    // call takes it. Connecting comes last.
    run("te_api_init", [&] { return te_api_init(params); });
    run("te_api_connect", [&] { return te_api_connect(); });
    if (rc == 0)
        TE_INIT_DEBUG("te_api_connect success");
    (void)te_api_params_free(params);
    ip_static_trace(IP_STATIC_TRC_MAIN_IP_STATIC_TE_INIT_RES, rc);
    return rc;
}

// --- Requests --------------------------------------------------------------------------------

static void ip_static_te_build_request(ip_static_te_p2p_tun_req *req, const char *name, bool with_family)
{
    // The request is an uninitialised local in both callers, so it must be cleared before any
    // field is set.
    te_api_p2p_tun_req_clear_all(req);
    te_api_p2p_tun_req_set_name(req, name);
    te_api_p2p_tun_req_set_kind(req, TE_API_TUN_P2P_AUTO);
    // Deletes pass false and carry just name and kind. Adds also carry the IPv6 mark when the
    // build's family is 2; otherwise that field stays as cleared.
    if (with_family && IP_STATIC_AFI == 2)
        te_api_p2p_tun_req_set_ipv6(req, 1);
}

// Sends the record's request; flag 0x1 on success.
static ekkono ip_static_te_send_add(ip_static_tedb_td *tedb)
{
    ip_static_te_p2p_tun_req req;
    ip_static_te_build_request(&req, tedb->name, true);
    ekkono rc = te_api_p2p_auto_tun_add(&req);
    // The flag is set only on acceptance. A failed resend does not clear one set earlier.
    if (rc == 0)
        tedb->set_flag(IP_STATIC_DEP_REGISTERED);
    return rc;
}

ekkono ip_static_te_api_p2p_auto_tun_add(ip_static_tedb_td *tedb)
{
    // Connection and enablement are checked here because the send helper does not check them. When
    // either is missing, the record is left unflagged for a later replay.
    ekkono rc = IP_STATIC_ERR_NO_TE;
    if (ip_static_te_is_connected && ip_static_te_is_enabled)
        rc = ip_static_te_send_add(tedb);
    TE_DEBUG("TE, %s explicit path: %s res: %s", te_proc(), tedb->name, ekko_strerror(rc));
    return rc;
}

// Works from the name alone, so no record is needed, and none is changed: the registered flag is
// the caller's concern.
ekkono ip_static_te_api_p2p_auto_tun_del(const char *name)
{
    ekkono rc = IP_STATIC_ERR_NO_TE;
    if (ip_static_te_is_connected && ip_static_te_is_enabled) {
        ip_static_te_p2p_tun_req req;
        ip_static_te_build_request(&req, name, false);
        rc = te_api_p2p_auto_tun_del(&req);
    }
    TE_DEBUG("TE, %s explicit path: %s res: %s", te_proc(), name, ekko_strerror(rc));
    return rc;
}

void ip_static_te_api_replay_p2p_auto_tun(void)
{
    // Only the connection is tested. Both callbacks that call this have made sure the enabled flag
    // is true beforehand.
    if (!ip_static_te_is_connected)
        return;
    ip_static_tedb_td *tedb = ip_static_tedb_get_first();
    if (tedb == nullptr) {
        TE_DEBUG("TE, %s: Failed to get first explicit path", te_proc());
        return;
    }
    // Records already flagged as registered are sent again too, so the whole set is repeated on
    // each replay.
    for (; tedb != nullptr; tedb = ip_static_tedb_get_next(tedb)) {
        ekkono rc = ip_static_te_send_add(tedb);
        // The first refusal ends the pass. With three records and the second refused, the first is
        // flagged and the third is not tried until another replay.
        if (rc != 0) {
            TE_DEBUG("TE, %s: Failed to add explicit path %s to TE res: %s", te_proc(), tedb->name, ekko_strerror(rc));
            return;
        }
        TE_DEBUG("TE, %s: Request to create/update p2p tunnel success for explicit path: %s", te_proc(), tedb->name);
    }
}

// --- Callbacks -------------------------------------------------------------------------------

void ip_static_te_api_client_connection_cb_v2(uint32_t state, te_api_conn_info_t info)
{
    ip_static_trace(IP_STATIC_TRC_TE_CONNECTION_CALLBACK_STATE_P2P, state, info.p2p_enabled);
    TE_DEBUG("TE, %s: state: %d p2p enabled: %d", te_proc(), (int)state, (int)info.p2p_enabled);
    // Both flags must be stored before the replay below, which returns at once if the connected
    // flag is still false. A nonzero state with p2p_enabled 0 leaves the client connected, but
    // adds and deletes are still turned away.
    ip_static_te_is_connected = state != 0;
    ip_static_te_is_enabled = info.p2p_enabled != 0;
    // End of data follows the replay even when there were no records to send.
    if (ip_static_te_is_connected && ip_static_te_is_enabled) {
        ip_static_te_api_replay_p2p_auto_tun();
        (void)te_api_eod();
    }
}

void ip_static_te_api_p2p_auto_tun_notif_cb(const te_api_p2p_tun_notif_t *n)
{
    const char *name = n->name != nullptr ? n->name : "";
    bool up = n->up != 0;
    TE_DEBUG("TE, %s: explicit path: %s state: %s ifhandle: 0x%08x nexthop: %u binding label: %d", te_proc(), name,
             up ? "UP" : "DOWN", n->ifhandle, n->next_hop, (int)n->binding_label);
    ip_static_trace(IP_STATIC_TRC_TECB_EXPLICIT_PATH_STATE_IFHANDLE, name, (uint32_t)n->up, n->ifhandle, n->next_hop,
                    (int64_t)n->binding_label);
    ip_static_tedb_td *tedb = nullptr;
    if (ip_static_tedb_lookup(name, &tedb) != 0) {
        TE_DEBUG("TE, %s: ERR explicit path: %s not found in tedb", te_proc(), name);
        return;
    }
    // These two record every notification, repeats included, while the state field moves only on a
    // real transition.
    tedb->last_state = up ? IP_STATIC_DEP_STATE_UP : IP_STATIC_DEP_STATE_DOWN;
    tedb->last_time = ip_static_get_stamp();
    if (!up) {
        if (tedb->state == IP_STATIC_DEP_STATE_UP) {
            // Withdrawn while the record still reads up.
            (void)ip_static_tedb_paths_walk(tedb, 0);
            tedb->state = IP_STATIC_DEP_STATE_DOWN;
        }
        return;
    }
    // A repeated up stops here, so the paths are not walked again and the stored interface handle
    // and label stay as the first up set them.
    if (tedb->state == IP_STATIC_DEP_STATE_UP)
        return;
    // State, handle and label are filled in before the walk, so that it finds the record complete.
    // On the way down the order is reversed: walk first, then change the state.
    tedb->state = IP_STATIC_DEP_STATE_UP;
    tedb->ifh = n->ifhandle;
    tedb->binding_label = (uint32_t)n->binding_label;
    (void)ip_static_tedb_paths_walk(tedb, 1);
}

void ip_static_te_api_p2p_auto_tun_replay_cb(void)
{
    ip_static_trace(IP_STATIC_TRC_TE_REPLAY_CALLBACK_STATE_P2P, (uint32_t)ip_static_te_is_connected,
                    (uint32_t)ip_static_te_is_enabled);
    TE_DEBUG("TE, %s: state: %d p2p enabled: %d", te_proc(), (int)ip_static_te_is_connected,
             (int)ip_static_te_is_enabled);
    // A replay request counts as proof that auto-tunnels are enabled, so later adds and deletes
    // pass their check. The trace above shows the value from before this change.
    ip_static_te_is_enabled = true;
    ip_static_te_api_replay_p2p_auto_tun();
    (void)te_api_eod();
}

void ip_static_te_api_eod_cb(void)
{
    // Only logs: the end of data from TE changes no flag and no record.
    ip_static_trace(IP_STATIC_TRC_TE_EOD_CALLBACK_STATE_P2P, (uint32_t)ip_static_te_is_connected,
                    (uint32_t)ip_static_te_is_enabled);
    TE_DEBUG("TE, %s: state: %d p2p enabled: %d", te_proc(), (int)ip_static_te_is_connected,
             (int)ip_static_te_is_enabled);
}

void ip_static_te_api_p2p_auto_tun_flush_cb(void)
{
    // Only logs: records keep their state and registered flag after a flush.
    ip_static_trace(IP_STATIC_TRC_TE_FLUSH_CALLBACK_STATE_P2P, (uint32_t)ip_static_te_is_connected,
                    (uint32_t)ip_static_te_is_enabled);
    TE_DEBUG("TE, %s: state: %d p2p enabled: %d", te_proc(), (int)ip_static_te_is_connected,
             (int)ip_static_te_is_enabled);
}

// The library's debug lines are not kept.
void ip_static_te_api_dbg_cb(const char *)
{
}

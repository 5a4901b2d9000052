// Next-hop BFD client: one BFD session per next-hop record, driven through
// the BFD session manager (libbfdsess), and the BFD branch of the next hops'
// operational data.
//
// Per process (static processes only):
//   UNBOUND --both a node-role bit and an upgrade-role bit in the word,
//             check-and-bind--> BOUND
//   BOUND --rebind request (event 512)--> unbound and bound again with the
//             current word
//   BOUND --standby becomes active--> go-active sent with the new word
//
// Per next hop:
//   NO SESSION (bfd_state 0, flag 0x2 clear)
//     --create--> CREATED (bfd_state 1, flag 0x2; the handle kept in bfd_ifh)
//   CREATED/UP/DOWN --callback up--> UP (bfd_state 2), every path offered again
//   UP --callback down or unconfigured--> DOWN (bfd_state 1), BFD paths withdrawn
//   any session --update with a handle--> same state, bfd_ifh := the handle
//   any session --delete, delete as unconfigured--> NO SESSION
//
// Every later action and query names the session by the handle it was
// created or last moved with (bfd_ifh), not by the record's current
// resolution handle: that one is 0 after a RIB clear, sweep or unresolve,
// and for an IPv6 link-local destination the handle is part of the
// session's identity at the manager.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bfd_sessmgr.h"
#include "imc.h"
#include "ip_addr.h"
#include "ip_static_bags.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_ifdb.h"
#include "ip_static_nhdb.h"
#include "ip_static_oper.h"
#include "ip_static_path_sink.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_time.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "platform_query.h"
#include "yq_list.h"

// Each wrapper fixes the debug category, so a message is filed under next hops, interfaces or
// operational data by the macro chosen.
#define NHDB_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_NHDB_EVENTS, __VA_ARGS__)
#define IFDB_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_IFDB_EVENTS, __VA_ARGS__)
#define DPX_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, __VA_ARGS__)

namespace {

// Initialisation flags of the session manager: bind only when told; a
// session is up at its first interface up and down when none is up.
constexpr uint32_t k_sessmgr_flags = 3;
// What check-and-bind answers while a pair of role bits is missing.
constexpr ekkono k_roles_not_known = 22;
// The first word of trace 122: which message the result is of.
enum : uint32_t { BFD_SENT_GO_ACTIVE = 0, BFD_SENT_END_OF_REPLAY = 1 };
// bfd_state of a session the manager reports: up for state 1, else down.
constexpr uint32_t k_state_up_bit = 1;

#ifdef IP_STATIC_IPV4
// A build serves a single address family. This constant is what tells ip_addr_set how to read the
// record's raw address bytes, for the destination and the multihop source alike.
constexpr int k_family = IP_ADDR_FAMILY_IPV4;
#else
constexpr int k_family = IP_ADDR_FAMILY_IPV6;
#endif

// Changing the word tells the manager nothing by itself. It is handed over when binding, rebinding
// or going active, so a role change after the bind has to be followed by one of those to reach it.
uint32_t g_bind_flags;  // ip_static_nhdb_bfd_bind_flags
// Cleared by start-up and by an explicit unbind. A rebind request leaves it as it was.
bool g_bound;           // a check-and-bind succeeded since start-up
// Both override tables are kept by pointer and not copied, so a table must stay valid until it is
// replaced or set back to null.
const ip_static_nhdb_bfd_bind_ops_td *g_bind_ops;
const ip_static_nhdb_bfd_ops_td *g_session_ops;

// Records the broken precondition and ends the process. Being noreturn, it lets callers
// dereference the checked pointer straight after the test.
[[noreturn]] void fatal(const char *place, const char *what)
{
    ip_static_main_internal_msg(place, what);
    abort();
}

// The flag, not bfd_state, decides whether a session exists: bfd_state says how the session is
// doing and is reset together with the flag on deletion.
bool has_session(const ip_static_nhdb_node_td *nhdb)
{
    return (nhdb->flags & IP_STATIC_NHDB_FLAG_BFD_SESSION) != 0;
}

// A manager left by an earlier start in this process goes with the event
// manager it was given.
void close_with_event_manager(event_manager_t *evm, void * /*ctx*/)
{
    // The comparison matters when start-up ran again with another event manager: destroying the
    // old one then finds a different client owner and leaves the newer manager open.
    if (bfd_sessmgr_client_evm == evm)
        bfd_sessmgr_close();
}

// One session request (zeroed) with a one-element interface list; freed
// with free_request.
bfd_sessmgr_addup_info_t *new_request(const char *fn, const char *what_failed, const ip_static_tdb_td *tdb,
                                      const ip_static_nhdb_node_td *nhdb, uint32_t ifh)
{
    // The element is allocated only after the request succeeded, so the single null test below
    // covers both failures, and free(req) is harmless when req is null.
    auto *req = static_cast<bfd_sessmgr_addup_info_t *>(calloc(1, sizeof(bfd_sessmgr_addup_info_t)));
    auto *elem = req != nullptr ? static_cast<bfd_sessmgr_ifh_elem_t *>(calloc(1, sizeof(bfd_sessmgr_ifh_elem_t)))
                                : nullptr;
    if (elem == nullptr) {
        // what_failed is used as the format string. It has to take exactly a string (fn) and then
        // an unsigned number (the table id), as the formats given by both callers do.
        IP_STATIC_DEBUG(IP_STATIC_DBG_NHDB_EVENTS, what_failed, fn, tdb->tableid);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        free(req);
        return nullptr;
    }
    req->tableid = tdb->tableid;
    req->vrf_id = tdb->vrfid;
    // Timers, multihop and source are taken from the record as it stands, so a caller that changes
    // settings must store them in the record before it asks for a session action.
    req->interval = nhdb->bfd_interval;
    req->multiplier = nhdb->bfd_multiplier;
    req->multihop = nhdb->multihop != 0 ? 1 : 0;
    // The manager hands this pointer back in its state callback, which dereferences it. A record
    // must therefore not be freed while its session can still report. The cast is needed because
    // the cookie is not const.
    req->cookie = const_cast<ip_static_nhdb_node_td *>(nhdb);
    (void)ip_addr_set(&req->dest, k_family, nhdb->addr.bytes);
    (void)ip_addr_set(&req->src, k_family, nhdb->multihop != 0 ? nhdb->bfd_src.bytes : nullptr);
    // The list must be initialised before the append. From then on the element is reached through
    // the list, which is where free_request looks for it.
    yq_list_init(&req->ifh_list, "bfd interface list");
    elem->ifh = ifh;
    yq_list_append(&req->ifh_list, elem);
    return req;
}

// Takes off and frees the first element only, which matches the single one that new_request
// appends. A request with more interfaces would need a loop here.
void free_request(bfd_sessmgr_addup_info_t *req)
{
    void *elem = yq_list_first(&req->ifh_list);
    if (elem != nullptr) {
        yq_list_remove(elem);
        free(elem);
    }
    free(req);
}

// The handle a session action names: a create takes the given handle, or
// the RIB's when none is given; an interface replacement the given one;
// every other action the handle the session was made or moved with.
uint32_t action_handle(ip_static_nh_bfd_session_event_td action, const ip_static_nhdb_node_td *nhdb, uint32_t ifh)
{
    // Without a session there is no remembered handle to fall back on. For a create with ifh 0 and
    // a record whose RIB handle is 0x20, the result is 0x20; with ifh 0x30 it is 0x30. The handle
    // from interface addresses (conn_ifh) is not consulted.
    if (action == IP_STATIC_NH_BFD_SESSION_CREATE || !has_session(nhdb))
        return ifh != 0 ? ifh : nhdb->ifh;
    if (action == IP_STATIC_NH_BFD_SESSION_UPDATE && ifh != 0)
        return ifh;
    // For example, a session made on 0x20 is still named by 0x20 after the record's own handle has
    // dropped to 0. A handle passed along with a delete is ignored here, and so is the 0 of a
    // timer update.
    return nhdb->bfd_ifh;
}

// Picks the handle, builds a temporary request from the record, passes it to the manager and then
// brings the record's flag, state and handle into line. Running out of memory is the one failure
// it returns, and that happens before the record is touched.
ekkono builtin_session_event(ip_static_nh_bfd_session_event_td action, ip_static_tdb_td *tdb,
                             ip_static_nhdb_node_td *nhdb, uint32_t ifh)
{
    const char *fn = "ip_static_nhdb_bfd_session_event";
    // Must be worked out before the switch, since a create changes the session flag and a delete
    // clears the flag and bfd_ifh that the choice depends on.
    uint32_t handle = action_handle(action, nhdb, ifh);
    NHDB_DEBUG("NHDB, %s: event: %u Tbl:0x%x;  ,nh: %s, ifh:0x%x, bfd_ifh:0x%x", fn, (uint32_t)action, tdb->tableid,
               ip_static_topology_addr_str(&nhdb->addr), ifh, nhdb->bfd_ifh);
    bfd_sessmgr_addup_info_t *req = new_request(fn, "NHDB, %s: Tbl:0x%x; Failed calloc ", tdb, nhdb, handle);
    if (req == nullptr)
        return IP_STATIC_ERR_NO_MEMORY;
    switch (action) {
    case IP_STATIC_NH_BFD_SESSION_CREATE:
        NHDB_DEBUG("NHDB, %s: Tbl:0x%x;  Start BFD for  config NH %s", fn, tdb->tableid,
                   ip_static_topology_addr_str(&nhdb->addr));
        ip_static_trace(IP_STATIC_TRC_NHDB_CREATE_BFD_SESSION_NEXTHOP, tdb->tableid, &nhdb->addr, handle);
        bfd_sessmgr_sessions_create(1, req);
        // A new session counts as down until the manager reports it up through
        // ip_static_nhdb_bfd_state_event.
        nhdb->bfd_state = IP_STATIC_NHDB_BFD_DOWN;
        nhdb->flags |= IP_STATIC_NHDB_FLAG_BFD_SESSION;
        nhdb->bfd_ifh = handle;
        break;
    case IP_STATIC_NH_BFD_SESSION_UPDATE:
        NHDB_DEBUG("NHDB, %s: Tbl:0x%x;  Inform BFD for configured NH %s", fn, tdb->tableid,
                   ip_static_topology_addr_str(&nhdb->addr));
        ip_static_trace(IP_STATIC_TRC_NHDB_CHANGE_BFD_SESSION_ATTRIBUTE, tdb->tableid, &nhdb->addr);
        // The last argument separates the two kinds of update: 1 replaces the interface with the
        // given handle, 0 changes the timers of the session named by bfd_ifh.
        bfd_sessmgr_sessions_update(1, req, ifh != 0 ? 1 : 0);
        // The new handle is remembered only for an existing session, so an update on a record
        // without one does not leave a handle behind that belongs to nothing.
        if (ifh != 0 && has_session(nhdb))
            nhdb->bfd_ifh = ifh;
        break;
    case IP_STATIC_NH_BFD_SESSION_DELETE:
    case IP_STATIC_NH_BFD_SESSION_DELETE_UNCONFIG:
        // The two deletions differ only in the manager call. The record is reset the same way for
        // both.
        if (action == IP_STATIC_NH_BFD_SESSION_DELETE)
            bfd_sessmgr_sessions_delete(1, req);
        else
            bfd_sessmgr_sessions_delete_unconfig(1, req);
        // Flag, state and handle are cleared together. With the flag gone,
        // ip_static_add_bfd_session_by_path may create a session again.
        nhdb->flags &= ~IP_STATIC_NHDB_FLAG_BFD_SESSION;
        nhdb->bfd_state = IP_STATIC_NHDB_BFD_NOT_READY;
        nhdb->bfd_ifh = 0;
        break;
    default:
        break;
    }
    free_request(req);
    return 0;
}

// A process that is not static has nothing to bind and answers 0, which
// ip_static_nhdb_bfd_check_and_bind counts as success.
ekkono builtin_check_and_bind(void)
{
    const char *fn = "ip_static_nhdb_bfd_check_and_bind";
    if (!ip_static_main_is_static())
        return 0;
    // Each test needs one bit of its pair. The word 0x1 (active) passes this one but fails the
    // next with 22, while 0x9 (active and primary) or 0x12 (standby and secondary) passes both and
    // goes to the manager.
    if ((g_bind_flags & (IP_STATIC_BFD_BIND_ACTIVE | IP_STATIC_BFD_BIND_STANDBY)) == 0) {
        NHDB_DEBUG("NHDB, %s: HA role flags not proper, bind_flags:%u", fn, g_bind_flags);
        return k_roles_not_known;
    }
    if ((g_bind_flags & (IP_STATIC_BFD_BIND_PRIMARY | IP_STATIC_BFD_BIND_SECONDARY)) == 0) {
        NHDB_DEBUG("NHDB, %s: ISSU role flags not proper, bind_flags:%u", fn, g_bind_flags);
        return k_roles_not_known;
    }
    ekkono rc = bfd_sessmgr_bind(g_bind_flags);
    ip_static_trace(IP_STATIC_TRC_MAIN_BFD_BIND, g_bind_flags, rc);
    return rc;
}

}  // namespace

// --- Start-up, roles and binding ----------------------------------------------------------

ekkono ip_static_nhdb_bfd_init(event_manager_t *event_manager, ip_static_main_context_td *context)
{
    // Start-up forgets the earlier roles, so both role bits have to be set again before a
    // check-and-bind can succeed.
    g_bind_flags = 0;
    g_bound = false;
    if (!ip_static_main_is_static())
        return 0;
    // Closing first lets start-up run more than once in one process: the manager of the earlier
    // run is gone before a new one is initialised.
    bfd_sessmgr_close();
    // The one callback registered here receives the state of each session as well as the rebind
    // request, which is why it has to look at the event before it uses the cookie.
    ekkono rc = bfd_sessmgr_init(context->process_name, event_manager, ip_static_nhdb_bfd_state_event, k_sessmgr_flags);
    // On failure the function leaves before the destroy hook is added, so no hook is registered
    // for a manager that did not start.
    if (rc != 0) {
        NHDB_DEBUG("NHDB, %s: Failed bfd_sessmgr_init", "ip_static_nhdb_init");
        return rc;
    }
    (void)event_manager_add_destroy_hook(event_manager, close_with_event_manager, nullptr);
    return 0;
}

void ip_static_nhdb_set_bfd_bind_flag(uint32_t bit)
{
    g_bind_flags |= bit;
}

void ip_static_nhdb_reset_bfd_bind_flag(uint32_t bit)
{
    g_bind_flags &= ~bit;
}

int ip_static_nhdb_bfd_bind_flag_is_set(uint32_t bits)
{
    // True when at least one of the given bits is set, not necessarily all: with the word at 0x2,
    // asking for 0x3 gives 1.
    return (g_bind_flags & bits) != 0;
}

uint32_t ip_static_nhdb_bfd_bind_flag_get(void)
{
    return g_bind_flags;
}

void ip_static_nhdb_set_bfd_bind_ops(const ip_static_nhdb_bfd_bind_ops_td *ops)
{
    g_bind_ops = ops;
}

void ip_static_nhdb_set_bfd_ops(const ip_static_nhdb_bfd_ops_td *ops)
{
    g_session_ops = ops;
}

ekkono ip_static_nhdb_bfd_check_and_bind(void)
{
    // The override is chosen per entry, so a table that fills in only end_of_replay still gets the
    // built-in bind. The override receives the current word and makes its own check of the role
    // bits.
    ekkono rc = g_bind_ops != nullptr && g_bind_ops->check_and_bind != nullptr ? g_bind_ops->check_and_bind(g_bind_flags)
                                                                               : builtin_check_and_bind();
    // Success is remembered, and a later failed attempt does not take it back.
    if (rc == 0)
        g_bound = true;
    return rc;
}

bool ip_static_nhdb_bfd_bind_done(void)
{
    return g_bound;
}

// Swaps standby for active and then sends the result, so the manager receives the new word: 0x12
// (standby, secondary) becomes 0x11 (active, secondary). The order matters, because sending first
// would announce the old role. The bind overrides are not consulted.
ekkono ip_static_nhdb_bfd_go_active(void)
{
    if (!ip_static_main_is_static())
        return 0;
    g_bind_flags |= IP_STATIC_BFD_BIND_ACTIVE;
    g_bind_flags &= ~IP_STATIC_BFD_BIND_STANDBY;
    ekkono rc = bfd_sessmgr_send_go_active(g_bind_flags);
    ip_static_trace(IP_STATIC_TRC_NHDB_BFD_STATUS_FLAGS, BFD_SENT_GO_ACTIVE, rc, g_bind_flags);
    return rc;
}

ekkono ip_static_nhdb_bfd_end_of_replay(void)
{
    // The override comes before the process check, so it is told of the end of replay in a process
    // that is not static too.
    if (g_bind_ops != nullptr && g_bind_ops->end_of_replay != nullptr)
        return g_bind_ops->end_of_replay(g_bind_flags);
    if (!ip_static_main_is_static())
        return 0;
    ekkono rc = bfd_sessmgr_send_end_of_replay();
    ip_static_trace(IP_STATIC_TRC_NHDB_BFD_STATUS_FLAGS, BFD_SENT_END_OF_REPLAY, rc, g_bind_flags);
    return rc;
}

ekkono ip_static_nhdb_bfd_unbind(void)
{
    if (!ip_static_main_is_static())
        return 0;
    // The bind-flag word is kept, so a later check-and-bind can use the known roles without their
    // being set again.
    bfd_sessmgr_unbind();
    g_bound = false;
    return 0;
}

// --- Sessions ---------------------------------------------------------------------------------

ekkono ip_static_nhdb_bfd_session_event(ip_static_nh_bfd_session_event_td action, struct ip_static_tdb_td *tdb,
                                        ip_static_nhdb_node_td *nhdb, uint32_t ifh)
{
    // An override gets the arguments as they came. The null checks below guard just the built-in
    // path.
    if (g_session_ops != nullptr && g_session_ops->session_event != nullptr)
        return g_session_ops->session_event(action, tdb, nhdb, ifh);
    if (tdb == nullptr || nhdb == nullptr)
        fatal("ip_static_nhdb_bfd_session_event", "tdb != NULL && nhdb != NULL");
    return builtin_session_event(action, tdb, nhdb, ifh);
}

void ip_static_nhdb_bfd_state_event(ifhtype ifh, struct ip_addr /*dest*/, void *cookie, uint32_t event)
{
    const char *fn = "ip_static_nhdb_bfd_state_event";
    // This test must come before any other use of the cookie: for a rebind it points to a 32-bit
    // word, for a session event to the next-hop record. Reading the one as the other would follow
    // a wrong pointer.
    if (event == BFD_SESSMGR_EVENT_REBIND) {
        // The word from the cookie goes into the trace only, and a missing cookie is traced as 0.
        // The bind below uses this process's own word.
        uint32_t server_word = cookie != nullptr ? *static_cast<const uint32_t *>(cookie) : 0;
        ip_static_trace(IP_STATIC_TRC_NHDB_RCVD_BFD_ROLE_CHANGE, g_bind_flags, server_word);
        // The manager is called directly rather than through ip_static_nhdb_bfd_check_and_bind, so
        // the role pairs are not tested again and bind overrides are not called.
        bfd_sessmgr_unbind();
        ekkono rc = bfd_sessmgr_bind(g_bind_flags);
        ip_static_trace(IP_STATIC_TRC_NHDB_BFD_RECONNECT_BIND_STATUS, rc, g_bind_flags);
        return;
    }
    auto *nhdb = static_cast<ip_static_nhdb_node_td *>(cookie);
    if (nhdb == nullptr || nhdb->tdb == nullptr)
        fatal(fn, "nhdb != NULL");
    // The table comes from the record and not from the event, so the paths are walked in the table
    // that holds the next hop, also when it is used from another VRF.
    ip_static_tdb_td *tdb = nhdb->tdb;
    ip_static_trace(IP_STATIC_TRC_NHDB_RCVD_BFD_NFN_STATE, tdb->tableid, event, &nhdb->addr, ifh);
    NHDB_DEBUG("NHDB: %s: Rcvd bfd nfn: Tbl=0x%x, state=%u, next_hop=%s, ifh=0x%lx[%s]", fn, tdb->tableid, event,
               ip_static_topology_addr_str(&nhdb->addr), (unsigned long)ifh, interface_name(ifh, IMC_NAME_OR_HANDLE));
    // The last reported state knows just up and not up: a deletion by unconfiguration is stored as
    // down, like a real loss of the session.
    nhdb->last_bfd_state = event == BFD_SESSMGR_EVENT_UP ? IP_STATIC_NHDB_BFD_UP : IP_STATIC_NHDB_BFD_DOWN;
    nhdb->last_bfd_time = ip_static_get_stamp();
    ekkono rc = 0;
    if (event == BFD_SESSMGR_EVENT_UP) {
        // The state is raised before the walk, so the paths are offered while the record already
        // reads up. Going down is the other way round: the paths are withdrawn under the old
        // state, and the record is set to down afterwards.
        nhdb->bfd_state = IP_STATIC_NHDB_BFD_UP;
        rc = ip_static_nhdb_paths_walk(tdb, nhdb, true, true, IP_STATIC_NHDB_SRC_RIB);
    } else if (event == BFD_SESSMGR_EVENT_DOWN || event == BFD_SESSMGR_EVENT_UNCONFIG) {
        rc = ip_static_nhdb_paths_walk(tdb, nhdb, false, true, IP_STATIC_NHDB_SRC_RIB);
        nhdb->bfd_state = IP_STATIC_NHDB_BFD_DOWN;
    }
    // The walk's result is only logged. The batch below is completed whatever it was, so that
    // paths changed before a failure are not left waiting.
    NHDB_DEBUG("NHDB, %s: END: Tbl:0x%x; BFD notification for NH: %s; status: 0x%x", fn, tdb->tableid,
               ip_static_topology_addr_str(&nhdb->addr), rc);
    (void)ip_static_path_sink->batch_complete(nullptr, "BFD notification");
}

// --- Configuration ------------------------------------------------------------------------------

ekkono ip_static_nhdb_bfd_check(const char *vrf, const char *table, uint32_t /*tableid*/, uint32_t afi, uint32_t safi,
                                uint32_t new_present, uint32_t old_present, uint32_t old_bfd,
                                const ip_static_addr_td *nexthop, uint32_t interval, uint32_t multiplier,
                                uint32_t multihop, const ip_static_addr_td *src)
{
    const char *fn = "ip_static_nhdb_bfd_check";
    if (vrf == nullptr)
        fatal(fn, "vrf != NULL");
#ifndef IP_STATIC_IPV4
    // Compiled for the IPv6 build only. AFI 2 is IPv6, and a platform without BFD for it refuses
    // the setting before any record is looked up.
    if (afi == 2 && bfd_v6_supported_on_platform() == 0) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_BFD_V6_INVALID, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_BFD_V6_UNSUPPORTED);
    }
#endif
    // A table or next-hop record that does not exist yet cannot conflict with anything, so both
    // cases end in acceptance just below.
    ip_static_tdb_td *tdb = ip_static_tdb_find_by_names(vrf, table, afi, safi);
    ip_static_nhdb_node_td *nhdb = tdb != nullptr ? ip_static_nhdb_find(tdb->nhdb, nexthop) : nullptr;
    if (nhdb == nullptr)
        return 0;
    NHDB_DEBUG("NHDB, %s: Tbl:0x%x; interval: %u, multiplier: %u, multihop: %s, ref %u, BFD Source: %s", fn,
               tdb->tableid, interval, multiplier, multihop != 0 ? "TRUE" : "FALSE", nhdb->bfd_ref_count,
               multihop != 0 && src != nullptr ? ip_static_topology_addr_str(src) : "NONE");
    // With no BFD path on the record no session settings are in force, and the first BFD path is
    // free to choose them.
    if (nhdb->bfd_ref_count == 0)
        return 0;
    // All BFD paths through a next hop share its one session, so a further path is accepted when
    // interval, multiplier, multihop and source agree with the record.
    if (nhdb->bfd_interval == interval && nhdb->bfd_multiplier == multiplier &&
        ip_static_nhdb_bfd_mh_changed(nhdb->multihop, &nhdb->bfd_src, multihop, src) == 0)
        return 0;
    // The item's own old value is the only BFD path of the record: the
    // change replaces it. An item that had no BFD path replaces nothing.
    if (new_present != 0 && old_present != 0 && old_bfd != 0 && nhdb->bfd_ref_count == 1)
        return 0;
    // What remains is a real conflict. If two paths share a session at interval 300 and multiplier
    // 3, changing one of them to 500 and 3 is refused; with a count of 1 and that path being the
    // item's own old value, the same change was accepted above.
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_BFD_ATTR_CONF, 1);
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_BFD_CONFLICT);
}

ekkono ip_static_nhdb_bfd_modify_param(struct ip_static_tdb_td *tdb, const ip_static_addr_td *nexthop,
                                       uint32_t old_interval, uint32_t old_multiplier, uint32_t old_multihop,
                                       uint32_t new_interval, uint32_t new_multiplier, uint32_t new_multihop,
                                       const ip_static_addr_td *old_src, const ip_static_addr_td *new_src)
{
    const char *fn = "ip_static_nhdb_bfd_modify_param";
    ip_static_nhdb_node_td *nhdb = nullptr;
    // The record is looked up by its old settings as well as its address, so the change applies
    // only where those settings are still in force. If the lookup fails, nothing has been
    // modified.
    ekkono rc = ip_static_nhdb_lookup_exact(tdb->nhdb, nexthop, &nhdb, IP_STATIC_NHDB_MATCH_BFD, old_interval,
                                            old_multiplier, old_multihop, old_src);
    if (rc != 0) {
        NHDB_DEBUG("NHDB, %s: Failed to find nhdb to BFD update", fn);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_HFDB_BFD_UPDATE, 1);
        return rc;
    }
    // The new settings must be in the record before the session event below, because the built-in
    // action copies its request from these fields.
    nhdb->bfd_interval = new_interval;
    nhdb->bfd_multiplier = new_multiplier;
    nhdb->multihop = new_multihop != 0 ? 1 : 0;
    // A single-hop session has no source, so the old one is wiped and cannot turn up in a later
    // comparison or request.
    if (new_multihop != 0 && new_src != nullptr)
        nhdb->bfd_src = *new_src;
    else
        memset(&nhdb->bfd_src, 0, sizeof nhdb->bfd_src);
    // Handle 0 asks for a timer update. The session stays on its interface and is named by
    // bfd_ifh.
    rc = ip_static_nhdb_bfd_session_event(IP_STATIC_NH_BFD_SESSION_UPDATE, tdb, nhdb, 0);
    if (rc != 0) {
        NHDB_DEBUG("NHDB, %s: Failed to find BFD parameters", fn);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_UPDATE_BFD, 1);
    }
    return rc;
}

// --- BFD with static, interface up and down ---------------------------------------------------

void ip_static_nhdb_bfd_set_with_static(ip_static_nhdb_node_td *nhdb)
{
    if (nhdb == nullptr)
        fatal("ip_static_nhdb_bfd_set_with_static", "nhdb != NULL");
    NHDB_DEBUG("NHDB, %s: set bfd with static for NH='%s'", "ip_static_nhdb_bfd_set_with_static",
               ip_static_topology_addr_str(&nhdb->addr));
    // Only the mark is set. The session itself is made later, when
    // ip_static_add_bfd_session_by_path finds the mark together with a BFD path and a resolved
    // handle.
    nhdb->flags |= IP_STATIC_NHDB_FLAG_BFD_WITH_STATIC;
}

int ip_static_nhdb_bfd_test_with_static(const ip_static_nhdb_node_td *nhdb)
{
    if (nhdb == nullptr)
        fatal("ip_static_nhdb_bfd_test_with_static", "nhdb != NULL");
    return (nhdb->flags & IP_STATIC_NHDB_FLAG_BFD_WITH_STATIC) != 0;
}

// Clears the mark, withdraws the BFD paths and then deletes the session as unconfigured. The
// withdrawal comes first because the deletion resets the BFD state, and it is done even if no
// session exists.
ekkono ip_static_nhdb_bfd_reset_with_static(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb)
{
    const char *fn = "ip_static_nhdb_bfd_reset_with_static";
    NHDB_DEBUG("NHDB, %s: reset bfd with static for NH='%s'", fn, ip_static_topology_addr_str(&nhdb->addr));
    nhdb->flags &= ~IP_STATIC_NHDB_FLAG_BFD_WITH_STATIC;
    if (nhdb->bfd_ref_count == 0)
        return 0;
    (void)ip_static_nhdb_paths_walk(tdb, nhdb, false, true, IP_STATIC_NHDB_SRC_RIB);
    if (!has_session(nhdb))
        return 0;
    // The handle passed here does not choose the session: one exists at this point, so the
    // built-in action names it by bfd_ifh even if the record's own handle is already 0.
    ekkono rc = ip_static_nhdb_bfd_session_event(IP_STATIC_NH_BFD_SESSION_DELETE_UNCONFIG, tdb, nhdb, nhdb->ifh);
    if (rc != 0)
        NHDB_DEBUG("NHDB, %s: deleting the bfd session failed for NH='%s', error:'%s'", fn,
                   ip_static_topology_addr_str(&nhdb->addr), ekko_strerror(rc));
    return rc;
}

ekkono ip_static_add_bfd_session_by_path(struct ip_static_path_td *path, ip_static_nhdb_source_td rib_nfn)
{
    ip_static_nhdb_node_td *nhdb = path->nhdb;
    ip_static_idb_td *idb = path->idb;
    // A path without a next-hop record or without an interface has nothing to tie a session to,
    // which is not an error.
    if (nhdb == nullptr || idb == nullptr)
        return 0;
    // A path counted against interface addresses gets no session while its interface covers the
    // next hop with none of them.
    if ((path->status & IP_STATIC_PATH_IF_COUNTED) != 0 &&
        ip_static_ifdb_covers_nexthop_count(nhdb->tdb, idb->ifname, &nhdb->addr) == 0)
        return 0;
    // h is the handle the next hop resolves through according to the chosen source, i the handle
    // of the path's own interface. The decision below rests on whether they agree.
    uint32_t h = ip_static_nhdb_get_ifh(nhdb, rib_nfn);
    uint32_t i = ip_static_topology_ifh_from_path(path);
    bool bfd_path = ip_static_topology_path_is_bfd_enable(path);
    // Two cases create a session, both only if the record has none, so several paths still share
    // one. With h and i both 0x20, a BFD path creates it. With h 0x20 and i 0x30, it takes a
    // record marked BFD-with-static that has some BFD path, and the session goes on 0x30. With h 0
    // and i 0x30 neither case applies.
    int create = (ip_static_nhdb_bfd_test_with_static(nhdb) && !has_session(nhdb) && i != h && h != 0 &&
                  nhdb->bfd_ref_count != 0) ||
                 (bfd_path && !has_session(nhdb) && i == h);
    NHDB_DEBUG("%s %d: create_bfd_session: %d", __func__, __LINE__, create);
    if (!create)
        return 0;
    // The session belongs to the record's table, where its deletion and
    // queries look for it (the next-hop VRF's table for a cross-VRF path).
    return ip_static_nhdb_bfd_session_event(IP_STATIC_NH_BFD_SESSION_CREATE, nhdb->tdb, nhdb, i);
}

// Acts on paths marked as BFD host routes and leaves ordinary BFD sessions alone when an interface
// goes down. The BFD paths are withdrawn before the session is deleted.
ekkono ip_static_delete_special_bfd_session_by_path(struct ip_static_path_td *path, ip_static_nhdb_source_td rib_nfn)
{
    ip_static_nhdb_node_td *nhdb = path->nhdb;
    if (nhdb == nullptr || (path->status & IP_STATIC_PATH_BFD_HOST_ROUTE) == 0)
        return 0;
    // Each of these means there is nothing to take down: no BFD path, no session, no
    // BFD-with-static mark, or a next hop that has no handle from the chosen source.
    if (nhdb->bfd_ref_count == 0 || !has_session(nhdb) || !ip_static_nhdb_bfd_test_with_static(nhdb) ||
        ip_static_nhdb_get_ifh(nhdb, rib_nfn) == 0)
        return 0;
    if (path->idb == nullptr)
        fatal("ip_static_delete_special_bfd_session_by_path", "path->idb != NULL");
    (void)ip_static_nhdb_paths_walk(ip_static_path_tdb(path), nhdb, false, true, rib_nfn);
    // Handle 0 is enough, since a session was confirmed above and the action falls back to
    // bfd_ifh.
    ekkono rc = ip_static_nhdb_bfd_session_event(IP_STATIC_NH_BFD_SESSION_DELETE, nhdb->tdb, nhdb, 0);
    if (rc != 0)
        IFDB_DEBUG("IFDB, %s:Failed to delete BFD session", "ip_static_delete_special_bfd_session_by_path");
    return rc;
}

// --- Operational data: vrf/{vrf}/{table}/{afi}/{safi}/bfd/{address} ---------------------------

namespace {

#define IP_STATIC_NHDB_BFD_NAME_SIZE 100

typedef IP_STATIC_BD(nhdb_bfd_bd) ip_static_nhdb_bfd_rec_bd;

// What the manager knows of a next hop's session.
struct session_view {
    // Owned by whoever called query_session once it returned 0, and to be released with
    // free_request. On the other results it is null.
    bfd_sessmgr_addup_info_t *req = nullptr;
    bfd_sessmgr_stats stats{};
    uint32_t state = 0;
};

// 0 and the view filled when the manager holds the session; 1 when it does
// not; an allocation failure's code.
ekkono query_session(const ip_static_tdb_td *tdb, const ip_static_nhdb_node_td *nhdb, session_view *view)
{
    // The query names the session by bfd_ifh, like the later session actions, so it still finds
    // the session when the record's resolution handle has been cleared.
    view->req = new_request("ip_static_nhdb_bfd_dpx", "DPX, %s: BFD INT: Failed calloc ", tdb, nhdb, nhdb->bfd_ifh);
    if (view->req == nullptr)
        return IP_STATIC_ERR_NO_MEMORY;
    // The manager fills the timers in.
    view->req->interval = 0;
    view->req->multiplier = 0;
    // Here a nonzero answer means found, the reverse of the error codes used elsewhere. The
    // request is then kept, because it carries the timers the manager filled in.
    if (bfd_sessmgr_session_get(view->req, &view->stats, &view->state) != 0)
        return 0;
    free_request(view->req);
    view->req = nullptr;
    return 1;
}

ekkono bfd_bag_encode(const ip_static_tdb_td *tdb, const session_view &view, uint8_t **data, uint32_t *length)
{
    ip_static_nhdb_bfd_rec_bd rec{};
    rec.vrf_name = tdb->vrf_name;
    rec.table_id = tdb->tableid;
    rec.afi = tdb->afi;
    rec.safi = tdb->safi;
    const bfd_sessmgr_ifh_elem_t *elem = static_cast<const bfd_sessmgr_ifh_elem_t *>(yq_list_first(&view.req->ifh_list));
    // Read back from the request's list after the query, with 0 published if the list is empty.
    rec.ifh = elem != nullptr ? elem->ifh : 0;
    rec.bfd_interval = view.req->interval;
    rec.bfd_multiplier = view.req->multiplier;
    rec.bfd_multihop = view.req->multihop;
    // Maps the manager's bit to the record's own values: a state with the bit clear gives 0 + 1 =
    // 1 (down), one with it set gives 1 + 1 = 2 (up). The value for a missing session, 0, cannot
    // come out of this.
    rec.bfd_state = (view.state & k_state_up_bit) + 1;
    rec.bfd_stat.session_up_cnt = view.stats.session_up_cnt;
    rec.bfd_stat.session_down_cnt = view.stats.session_down_cnt;
    // For a single-hop session the source stays all zero from the initialisation of the record.
    if (view.req->multihop != 0)
        memcpy(rec.bfd_source.bytes, view.req->src.addr, IP_STATIC_ADDR_LEN);
    return bag_encode(data, length, &rec, IP_STATIC_BD(nhdb_bfd_bd_bag_getfn)());
}

// Encodes the BFD record of a next hop: 0 with *data set, 0 with *data
// null when there is nothing to publish, or the failure.
ekkono bfd_record(const char *fn, const ip_static_tdb_td *tdb, const ip_static_nhdb_node_td *nhdb, uint8_t **data,
                  uint32_t *length)
{
    *data = nullptr;
    // A next hop used without BFD has nothing to publish, and the manager is not asked about it.
    if (nhdb->bfd_ref_count == 0)
        return 0;
    session_view view;
    ekkono rc = query_session(tdb, nhdb, &view);
    // A session the manager does not hold becomes success with no data, so callers have to test
    // the data pointer as well as the result.
    if (rc != 0)
        return rc == 1 ? 0 : rc;
    rc = bfd_bag_encode(tdb, view, data, length);
    // Freed before the result is looked at, so a failed encoding does not leak the request.
    free_request(view.req);
    if (rc != 0) {
        *data = nullptr;
        DPX_DEBUG("NHDB, %s: Failed bag encode", fn);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_NHDB_ENC, 1);
    }
    return rc;
}

const char *bfd_item_name(const ip_static_nhdb_node_td *nhdb, char *name)
{
    // The buffer must hold at least IP_STATIC_NHDB_BFD_NAME_SIZE bytes; the size is assumed here
    // and not passed in.
    ip_static_copy_str(name, IP_STATIC_NHDB_BFD_NAME_SIZE, ip_static_topology_addr_str(&nhdb->addr));
    return name;
}

// The keys of the BFD branch: the VRF, then the family and SAFI (and, for a
// get, the table name).
ekkono bfd_keys(const kestore_dpx_req_t *request, bool need_table, const char **vrf, const char **table, uint32_t *afi,
                uint32_t *safi)
{
    *vrf = ip_static_oper_key_text(request, IP_STATIC_OPER_KEY_VRF);
    if (*vrf == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_VRF, 1);
        return IP_STATIC_ERR_NO_VRF;
    }
    *table = ip_static_oper_key_text(request, IP_STATIC_OPER_KEY_TABLE);
    // The table name may be null when need_table is false, and those callers look up the default
    // table instead. Evaluation stops at the first bad key, so afi and safi may be left unset on
    // failure and are to be read only after a result of 0.
    if ((need_table && *table == nullptr) || !ip_static_oper_key_family(request, IP_STATIC_OPER_KEY_AFI, afi) ||
        !ip_static_oper_key_family(request, IP_STATIC_OPER_KEY_SAFI, safi)) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_TABLE, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_BAD_AFI);
    }
    return 0;
}

// Lists a next hop under the same conditions as the data listing: it has a BFD path and the
// manager holds its session. Since a nonzero result stops the walk, a session that is not held
// must return 0 to let the walk go on.
int bfd_list_helper(ip_static_nhdb_node_td *nhdb, va_list ap)
{
    kestore_dpx_list_t *list = va_arg(ap, kestore_dpx_list_t *);
    if (nhdb->bfd_ref_count == 0)
        return 0;
    session_view view;
    ekkono rc = query_session(nhdb->tdb, nhdb, &view);
    if (rc != 0)
        return rc == 1 ? 0 : (int)rc;
    // Only the session's existence matters for a list of names, so the view is released before the
    // entry is added.
    free_request(view.req);
    char name[IP_STATIC_NHDB_BFD_NAME_SIZE];
    return (int)kestore_dpx_list_add(list, bfd_item_name(nhdb, name), KESTORE_KIND_ITEM, 0);
}

int bfd_datalist_helper(ip_static_nhdb_node_td *nhdb, va_list ap)
{
    const char *fn = "ip_static_nhdb_bfd_dpx_datalist_helper";
    kestore_dpx_datalist_t *datalist = va_arg(ap, kestore_dpx_datalist_t *);
    DPX_DEBUG("NHDB, %s:", fn);
    uint8_t *data = nullptr;
    uint32_t length = 0;
    ekkono rc = bfd_record(fn, nhdb->tdb, nhdb, &data, &length);
    // No data with a result of 0 skips this next hop and continues the walk. A real failure is
    // nonzero and ends it.
    if (rc != 0 || data == nullptr)
        return (int)rc;
    char name[IP_STATIC_NHDB_BFD_NAME_SIZE];
    return (int)ip_static_oper_datalist_add(datalist, bfd_item_name(nhdb, name), data, length);
}

// VRF "all": the tables of the key's SAFI.
int bfd_all_tables_helper(ip_static_tdb_td *tdb, va_list ap)
{
    // The arguments have to be read in the order and with the types that the datalist call passes
    // them: the list first, then the SAFI.
    kestore_dpx_datalist_t *datalist = va_arg(ap, kestore_dpx_datalist_t *);
    uint32_t safi = va_arg(ap, uint32_t);
    if (tdb->safi != safi)
        return 0;
    // A failure in one table's walk is passed on and so stops the walk over the tables as well.
    return ip_static_nhdb_walk(tdb->nhdb, bfd_datalist_helper, datalist);
}

}  // namespace

ekkono ip_static_nhdb_bfd_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    const char *fn = "ip_static_nhdb_bfd_dpx_get";
    if (item == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    const char *vrf, *table;
    uint32_t afi, safi;
    ekkono rc = bfd_keys(request, true, &vrf, &table, &afi, &safi);
    if (rc != 0)
        return rc;
    ip_static_addr_td addr{};
    // The last key must parse as an address of this build's family, otherwise the request is
    // refused before any table is searched.
    if (!ip_static_oper_key_addr(request, IP_STATIC_OPER_KEY_ITEM, &addr))
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_ADDRESS_FAMILY);
    ip_static_tdb_td *tdb = nullptr;
    if (ip_static_tdb_lookup_by_table_name(vrf, table, afi, safi, &tdb) != 0 || tdb == nullptr) {
        DPX_DEBUG("DPX: %s, table not found", fn);
        return KESTORE_ERR_NOENT_KEY;
    }
    ip_static_trace(IP_STATIC_TRC_DPX_GET_NEXT_HOP, tdb->tableid, &addr);
    ip_static_nhdb_node_td *nhdb = nullptr;
    rc = ip_static_nhdb_lookup(tdb->nhdb, &addr, &nhdb);
    if (rc != 0)
        return rc;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    rc = bfd_record(fn, tdb, nhdb, &data, &length);
    // A next hop without a BFD path or a held session gives 0 and leaves the item as it was.
    if (rc == 0 && data != nullptr)
        ip_static_oper_item_set(item, data, length);
    return rc;
}

ekkono ip_static_nhdb_bfd_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    const char *vrf, *table;
    uint32_t afi, safi;
    ekkono rc = bfd_keys(request, false, &vrf, &table, &afi, &safi);
    if (rc != 0)
        return rc;
    DPX_DEBUG("DPX: Listing bfd");
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    // Built apart from the caller's pointer, which is set only after the whole walk succeeded. A
    // caller never sees a half-filled list.
    kestore_dpx_list_t *built = nullptr;
    rc = kestore_dpx_list_create(&built);
    if (rc != 0) {
        DPX_DEBUG("NHDB, %s,kestore dpx listcreate failed:%s", "ip_static_nhdb_bfd_dpx_list", ekko_strerror(rc));
        return rc;
    }
    // A VRF's BFD sessions are those of its default table.
    ip_static_tdb_td *tdb = nullptr;
    rc = ip_static_tdb_lookup_by_table_name(vrf, "default", afi, safi, &tdb);
    if (rc == 0) {
        ip_static_trace(IP_STATIC_TRC_DPX_DATALISTING_NEXT_HOPS, tdb->tableid);
        DPX_DEBUG("DPX: Tbl:0x%x; Lsting next-hop BFD's", tdb->tableid);
        rc = (ekkono)ip_static_nhdb_walk(tdb->nhdb, bfd_list_helper, built);
    }
    // Reached both by a failed table lookup, whose code is returned as it is, and by a walk that
    // stopped early. The partial list is dropped in either case.
    if (rc != 0) {
        kestore_dpx_list_free(built);
        return rc;
    }
    *list = built;
    return 0;
}

ekkono ip_static_nhdb_bfd_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    if (datalist == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    const char *vrf, *table;
    uint32_t afi, safi;
    ekkono rc = bfd_keys(request, false, &vrf, &table, &afi, &safi);
    if (rc != 0)
        return rc;
    DPX_DEBUG("DPX: Datalisting bfd");
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    kestore_dpx_datalist_t *built = nullptr;
    rc = kestore_dpx_datalist_create(&built);
    if (rc != 0)
        return rc;
    if (strcmp(vrf, "all") == 0) {
        // The SAFI travels as a variadic argument behind the list, to be picked up by
        // bfd_all_tables_helper. No table name is involved, so tables other than the default one
        // are included.
        rc = (ekkono)ip_static_tdb_walk(bfd_all_tables_helper, built, safi);
    } else {
        ip_static_tdb_td *tdb = nullptr;
        // A failed lookup is reported as a missing key whatever its own code was, while the name
        // listing returns the lookup's code unchanged.
        if (ip_static_tdb_lookup_by_table_name(vrf, "default", afi, safi, &tdb) != 0 || tdb == nullptr) {
            DPX_DEBUG("DPX: %s table not dound", "ip_static_nhdb_bfd_dpx_datalist");
            rc = KESTORE_ERR_NOENT_KEY;
        } else {
            ip_static_trace(IP_STATIC_TRC_DPX_DATALISTING_NEXT_HOPS, tdb->tableid);
            rc = (ekkono)ip_static_nhdb_walk(tdb->nhdb, bfd_datalist_helper, built);
        }
    }
    // Shared by both branches: after any failure the entries gathered so far are freed and the
    // caller's pointer is left alone.
    if (rc != 0) {
        kestore_dpx_datalist_free(built);
        return rc;
    }
    *datalist = built;
    return 0;
}

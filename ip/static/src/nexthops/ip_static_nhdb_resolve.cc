// Next-hop resolution: one report from the RIB or from the router's own
// interface addresses is recorded in the next-hop record, decides the BFD
// session action of the next hop, and offers the record's paths to the RIB
// again or withdraws them.
//
// Resolution of a record, per source (`rib_nfn` 1 the RIB: state, ifh;
// 0 interface-address coverage: conn_state, conn_ifh):
//   UNRESOLVED (state 0, handle 0) --resolving report--> RESOLVED (state 1, handle set):
//       every path offered again
//   RESOLVED --resolving report with another handle, or a change between
//       "connected" and another protocol--> RESOLVED (a change): the handle
//       moves, paths whose interface is neither of the record's handles
//       are withdrawn, the others offered again
//   RESOLVED --report 65535--> UNRESOLVED: every path withdrawn
//   RESOLVED --resolving report, same handle and connected-ness--> RESOLVED
//       (only the RIB time and state are kept)
// An IPv6 link-local next hop is resolved through its interface alone: it
// is RESOLVED for both sources from creation on, a 65535 report does not
// take that away, no walk withdraws its paths, and its paths are not held
// to the record's handles.
// A path with an interface is resolved by either source on that interface:
// when one source goes, the walk leaves in the paths the other still
// resolves on their interface.
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "imc.h"
#include "ip_static_debug.h"
#include "ip_static_ifdb.h"
#include "ip_static_context.h"
#include "ip_static_msg.h"
#include "ip_static_nhdb.h"
#include "ip_static_path_sink.h"
#include "ip_static_tdb.h"
#include "ip_static_time.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "ip_static_zap.h"

#define NHDB_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_NHDB_EVENTS, __VA_ARGS__)

namespace {

// No session action (the actions themselves are ip_static_nh_bfd_session_event_td).
constexpr uint32_t NO_SESSION_ACTION = 0;

ip_static_nhdb_source_td other_source(ip_static_nhdb_source_td rib_nfn)
{
    return rib_nfn == IP_STATIC_NHDB_SRC_RIB ? IP_STATIC_NHDB_SRC_CONN : IP_STATIC_NHDB_SRC_RIB;
}

// Whether the first min(n, len) characters of a protocol name are those of
// `word`: a name of length 0 matches every word.
bool name_is(const char *name, uint32_t len, const char *word, uint32_t n)
{
    uint32_t k = len < n ? len : n;
    return k == 0 || memcmp(name, word, k) == 0;
}

// A path that names an interface and the next hop, which the other source
// still resolves on that interface: it stays installed when this source
// goes.
bool other_source_keeps(ip_static_path_td *path, ip_static_nhdb_source_td rib_nfn)
{
    if ((path->status & IP_STATIC_PATH_IF_COUNTED) == 0 || path->idb == nullptr ||
        !ip_static_ifdb_idb_resolved(path->idb))
        return false;
    return ip_static_path_sink->resolved_by(path, ip_static_ifdb_ifh_from_idb(path->idb), other_source(rib_nfn));
}

bool has_bfd_paths(const ip_static_nhdb_node_td *nhdb)
{
    return nhdb->bfd_ref_count != 0;
}

bool has_session(const ip_static_nhdb_node_td *nhdb)
{
    return (nhdb->flags & IP_STATIC_NHDB_FLAG_BFD_SESSION) != 0;
}

void rib_nexthop_failed(const ip_static_tdb_td *tdb, const ip_static_path_td *path,
                        const ip_static_nhdb_node_td *nhdb, ekkono rc)
{
    const ip_static_route_td *route = path->route;
    char prefix[48];
    snprintf(prefix, sizeof prefix, "%s", route != nullptr ? ip_static_topology_addr_str(&route->prefix) : "");
    qel_errmsg(qel_msg_rec_ip_static_rib_nexthop_getfn(), LOG_ERR, tdb->tableid, prefix,
               route != nullptr ? (unsigned)route->prefix_len : 0u, ip_static_topology_addr_str(&nhdb->addr),
               ekko_strerror(rc));
}

// --- Scans of the record's paths ---------------------------------------------------------

// The first BFD-enabled path without an interface, or on the reported
// interface, decides whether the report creates a session: at once without
// an interface; on that interface only when the other source resolves the
// next hop through the same interface.
struct session_scan {
    const ip_static_nhdb_node_td *nhdb;
    uint32_t ifh;
    ip_static_nhdb_source_td rib_nfn;
    int create;
};

int session_scan_step(ip_static_path_td *path, void *ctx)
{
    auto *s = static_cast<session_scan *>(ctx);
    if (!ip_static_topology_path_is_bfd_enable(path))
        return 0;
    uint32_t path_ifh = ip_static_topology_ifh_from_path(path);
    if (path->idb != nullptr && path_ifh != s->ifh)
        return 0;
    ip_static_nhdb_source_td other = other_source(s->rib_nfn);
    int up = ip_static_nhdb_nhdb_resolved(s->nhdb, other);
    int same_ifh = ip_static_nhdb_get_ifh(s->nhdb, other) == s->ifh;
    NHDB_DEBUG("pathifh: 0x%08X in_ifh: 0x%08X, rib_nfn: %d, up:%d, down: %d is_same_ifh: %d, nhdb_flag: 0x%08X",
               path_ifh, s->ifh, (int)s->rib_nfn, up, !up, same_ifh, s->nhdb->flags);
    s->create = path->idb == nullptr ? 1 : (up && same_ifh);
    return 1;
}

int create_bfd_session(ip_static_nhdb_node_td *nhdb, uint32_t ifh, ip_static_nhdb_source_td rib_nfn)
{
    session_scan s{nhdb, ifh, rib_nfn, 0};
    (void)ip_static_nhdb_for_each_path(nhdb, session_scan_step, &s);
    return s.create;
}

// A path of the next hop's own host route, on the reported interface.
struct host_route_scan {
    const ip_static_nhdb_node_td *nhdb;
    uint32_t ifh;
};

int host_route_step(ip_static_path_td *path, void *ctx)
{
    auto *s = static_cast<host_route_scan *>(ctx);
    const ip_static_route_td *route = path->route;
    return route != nullptr && route->prefix_len == IP_STATIC_HOST_LEN &&
           ip_static_nhdb_addr_cmp(&route->prefix, s->nhdb) && path->idb != nullptr &&
           ip_static_topology_ifh_from_path(path) == s->ifh;
}

bool host_route(ip_static_nhdb_node_td *nhdb, uint32_t ifh)
{
    if ((nhdb->flags & IP_STATIC_NHDB_FLAG_BFD_WITH_STATIC) == 0)
        return false;
    host_route_scan s{nhdb, ifh};
    return ip_static_nhdb_for_each_path(nhdb, host_route_step, &s) != 0;
}

// --- Walks -----------------------------------------------------------------------------------

struct paths_walk_args {
    ip_static_tdb_td *tdb;
    ip_static_nhdb_node_td *nhdb;
    bool up;
    bool bfd;
    ip_static_nhdb_source_td rib_nfn;
    ekkono result;
};

int ip_static_nhdb_paths_walk_helper(ip_static_path_td *path, void *ctx)
{
    auto *w = static_cast<paths_walk_args *>(ctx);
    const ip_static_route_td *route = path->route;
    NHDB_DEBUG("NHDB, %s: Tbl:0x%x;prefix: %s; nexthop: %s; up: 0x%x; bfd_state = 0x%x",
               "ip_static_nhdb_paths_walk_helper", w->tdb->tableid,
               route != nullptr ? ip_static_topology_addr_str(&route->prefix) : "",
               ip_static_topology_addr_str(&w->nhdb->addr), w->up, w->bfd);
    // Coverage by an interface address only concerns paths that name both
    // a next hop and an interface.
    if (w->rib_nfn == IP_STATIC_NHDB_SRC_CONN && w->bfd == 0 &&
        (path->status & IP_STATIC_PATH_IF_COUNTED) == 0)
        return 0;
    if ((path->path_flags & IP_STATIC_PATH_FLAG_PERMANENT) != 0 && w->bfd == 0)
        return 0;
    ekkono rc;
    // A link-local next hop keeps its paths through resolution changes,
    // not through its BFD session going down.
    if (w->up == 0 && (w->bfd || !ip_static_nhdb_is_link_local(w->nhdb))) {
        if (w->bfd != 0 && !ip_static_topology_path_is_bfd_enable(path)) {
            NHDB_DEBUG("NHDB, %s: Tbl:0x%x; skip withdraw this path", "ip_static_nhdb_paths_walk_helper",
                       w->tdb->tableid);
            return 0;
        }
        if (w->bfd == 0 && other_source_keeps(path, w->rib_nfn))
            return 0;
        rc = ip_static_path_sink->old_path(ip_static_path_tdb(path), path);
    } else if (ip_static_main_get_protocol() == IP_STATIC_PROTO_STATIC && path->path_tag != 0 &&
               (path->status & IP_STATIC_PATH_WITHDRAW) != 0) {
        // A tagged path that was withdrawn keeps that mark across the offer.
        ip_static_path_rib_hold_out(path, false);
        rc = ip_static_path_sink->new_path(ip_static_path_tdb(path), path);
        ip_static_path_rib_hold_out(path, true);
    } else {
        rc = ip_static_path_sink->new_path(ip_static_path_tdb(path), path);
    }
    if (rc != 0) {
        rib_nexthop_failed(w->tdb, path, w->nhdb, rc);
        if (w->result == 0)
            w->result = rc;
    }
    return 0;
}

struct change_walk_args {
    ip_static_nhdb_node_td *nhdb;
    ekkono result;
};

int ip_static_nhdb_change_paths_walk_helper(ip_static_path_td *path, void *ctx)
{
    auto *w = static_cast<change_walk_args *>(ctx);
    ip_static_nhdb_node_td *nhdb = w->nhdb;
    const ip_static_route_td *route = path->route;
    uint32_t path_ifh = ip_static_topology_ifh_from_path(path);
    NHDB_DEBUG("NHDB, %s: Tbl:0x%x;prefix: %s; nexthop: %s; ifh: 0x%x", "ip_static_nhdb_change_paths_walk_helper",
               nhdb->tdb->tableid, route != nullptr ? ip_static_topology_addr_str(&route->prefix) : "",
               ip_static_topology_addr_str(&nhdb->addr), path_ifh);
    if (path->idb == nullptr || (path->path_flags & IP_STATIC_PATH_FLAG_PERMANENT) != 0)
        return 0;
    ekkono rc;
    // A link-local next hop belongs to the path's own interface, whatever
    // the record's handles say.
    if (!ip_static_nhdb_is_link_local(nhdb) && path_ifh != nhdb->conn_ifh && path_ifh != nhdb->ifh) {
        NHDB_DEBUG("RIB, %s:%d: setting the path withdraw", __func__, __LINE__);
        ip_static_path_rib_withdrawing(path, true);
        rc = ip_static_path_sink->old_path(ip_static_path_tdb(path), path);
        ip_static_path_rib_withdrawing(path, false);
    } else {
        rc = ip_static_path_sink->new_path(ip_static_path_tdb(path), path);
    }
    if (rc != 0) {
        rib_nexthop_failed(nhdb->tdb, path, nhdb, rc);
        if (w->result == 0)
            w->result = rc;
    }
    return 0;
}

}  // namespace

ekkono ip_static_nhdb_paths_walk(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb, bool up, bool bfd,
                                 ip_static_nhdb_source_td rib_nfn)
{
    paths_walk_args w{tdb, nhdb, up, bfd, rib_nfn, 0};
    (void)ip_static_nhdb_for_each_path(nhdb, ip_static_nhdb_paths_walk_helper, &w);
    return w.result;
}

ekkono ip_static_nhdb_change_paths_walk(ip_static_nhdb_node_td *nhdb)
{
    change_walk_args w{nhdb, 0};
    (void)ip_static_nhdb_for_each_path(nhdb, ip_static_nhdb_change_paths_walk_helper, &w);
    return w.result;
}

// --- The report ----------------------------------------------------------------------------

ekkono ip_static_nhdb_state_event(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb,
                                  const ip_static_addr_td *resolved, uint32_t ifh, uint32_t code,
                                  const char *proto_name, uint32_t name_len, ip_static_nhdb_source_td rib_nfn)
{
    if (proto_name == nullptr)
        name_len = 0;
    rib_nfn = rib_nfn != 0 ? IP_STATIC_NHDB_SRC_RIB : IP_STATIC_NHDB_SRC_CONN;
    if (ip_static_debug_on(IP_STATIC_DBG_NHDB_EVENTS)) {
        char resolved_text[48];
        snprintf(resolved_text, sizeof resolved_text, "%s",
                 resolved != nullptr ? ip_static_topology_addr_str(resolved) : "NONE");
        char name[64];
        snprintf(name, sizeof name, "%.*s", (int)(name_len < sizeof name ? name_len : sizeof name - 1),
                 name_len != 0 ? proto_name : "");
        ip_static_debug_print(IP_STATIC_DBG_NHDB_EVENTS,
                              "NHDB, %s: Tbl:0x%x; Next-hop %s, state 0x%x, conn_state: 0x%x resolved nh = %s , "
                              "ifh = 0x%x, proto_name = %s, conn_ifh=0x%x, bfd_ifh = 0x%x, rib_nfn = %s",
                              "ip_static_nhdb_state_event", tdb->tableid, ip_static_topology_addr_str(&nhdb->addr),
                              nhdb->state, nhdb->conn_state, resolved_text, ifh, name_len != 0 ? name : "NONE",
                              nhdb->conn_ifh, nhdb->ifh, rib_nfn != 0 ? "Y" : "N");
    }
    if (rib_nfn == IP_STATIC_NHDB_SRC_RIB) {
        nhdb->last_rib_state = code != IP_STATIC_NHDB_CODE_UNRESOLVED ? 1 : 0;
        nhdb->last_rib_time = ip_static_get_stamp();
    }
    nhdb->flags &= ~IP_STATIC_NHDB_FLAG_MARKED;

    bool newly_resolved = false, went_unresolved = false, changed = false;
    bool is_connected = false, is_static = false;
    int create = 0;
    uint32_t action = NO_SESSION_ACTION;

    if (code == IP_STATIC_NHDB_CODE_UNRESOLVED) {
        // A link-local next hop stays resolved through its interface.
        went_unresolved = !ip_static_nhdb_is_link_local(nhdb) && ip_static_nhdb_nhdb_resolved(nhdb, rib_nfn);
        if (went_unresolved) {
            ip_static_trace(IP_STATIC_TRC_NHDB_NEXT_HOP_UNRESOLVED, tdb->tableid, &nhdb->addr, rib_nfn);
            NHDB_DEBUG("NHDB, %s: Tbl:0x%x; Next-hop %s now unresolved", "ip_static_nhdb_state_event", tdb->tableid,
                       ip_static_topology_addr_str(&nhdb->addr));
        }
        if (name_len != 0 && name_is(proto_name, name_len, "local", 5)) {
            qel_errmsg(qel_msg_rec_ip_static_nhdb_local_getfn(), LOG_INFO, ip_static_topology_addr_str(&nhdb->addr),
                       tdb->tableid);
            ip_static_set_nhdb_local_ip(nhdb);
        }
    } else {
        is_connected = name_is(proto_name, name_len, "connected", 9);
        is_static = name_is(proto_name, name_len, "static", 6);
        // Only a record with BFD-enabled paths can want a session.
        if ((is_connected || nhdb->multihop != 0) && has_bfd_paths(nhdb))
            create = create_bfd_session(nhdb, ifh, rib_nfn);
        NHDB_DEBUG("create_bfd_session: %d", create);
        if (ip_static_nhdb_nhdb_resolved(nhdb, rib_nfn)) {
            uint32_t old = ip_static_nhdb_get_ifh(nhdb, rib_nfn);
            if (old != ifh) {
                changed = true;
                NHDB_DEBUG("NHDB, %s: Tbl:0x%x; Next-hop %s now resolved to %s previous interface %s",
                           "ip_static_nhdb_state_event", tdb->tableid, ip_static_topology_addr_str(&nhdb->addr),
                           interface_name(ifh, IMC_NAME_OR_HANDLE), interface_name(old, IMC_NAME_OR_HANDLE));
            }
            if (((nhdb->flags & IP_STATIC_NHDB_FLAG_CONNECTED) != 0) != is_connected) {
                changed = true;
                NHDB_DEBUG("NHDB, %s: Tbl:0x%x; Next-hop %s now resolved via %s", "ip_static_nhdb_state_event",
                           tdb->tableid, ip_static_topology_addr_str(&nhdb->addr),
                           is_connected ? "connected" : "another protocol");
            }
        } else {
            ip_static_nhdb_set_resolved(nhdb, rib_nfn);
            ip_static_trace(IP_STATIC_TRC_NHDB_NEXT_HOP_RESOLVED, tdb->tableid, &nhdb->addr, ifh, rib_nfn);
            NHDB_DEBUG("NHDB, %s: Tbl:0x%x; Next-hop %s now resolved to %s", "ip_static_nhdb_state_event",
                       tdb->tableid, ip_static_topology_addr_str(&nhdb->addr), interface_name(ifh, IMC_NAME_OR_HANDLE));
            ip_static_nhdb_set_ifh(nhdb, ifh, rib_nfn);
            newly_resolved = true;
            if (ip_static_is_nexthop_local_ip(nhdb)) {
                NHDB_DEBUG("NHDB, %s: Tbl:0x%x; Resetting nexthop %s local ip flag", "ip_static_nhdb_state_event",
                           tdb->tableid, ip_static_topology_addr_str(&nhdb->addr));
                ip_static_reset_nhdb_local_ip(nhdb);
            }
        }
        if (is_connected)
            nhdb->flags |= IP_STATIC_NHDB_FLAG_CONNECTED;
        else
            nhdb->flags &= ~IP_STATIC_NHDB_FLAG_CONNECTED;
    }

    bool host = host_route(nhdb, ifh);
    bool with_static = (nhdb->flags & IP_STATIC_NHDB_FLAG_BFD_WITH_STATIC) != 0;
    // The session follows the next hop when it resolves through a connected
    // route (or is multihop) and a BFD path agrees; a static host route of
    // the next hop itself carries its own.
    bool session_wanted = (is_connected && create != 0) || (!is_connected && create != 0 && nhdb->multihop != 0);
    bool static_host = host && is_static && with_static;

    if (newly_resolved || went_unresolved) {
        (void)ip_static_nhdb_paths_walk(tdb, nhdb, newly_resolved, false, rib_nfn);
        if (went_unresolved) {
            ip_static_nhdb_set_unresolved(nhdb, rib_nfn);
            nhdb->flags &= ~IP_STATIC_NHDB_FLAG_CONNECTED;
            if (has_bfd_paths(nhdb) && has_session(nhdb)) {
                NHDB_DEBUG("NHDB, %s: Tbl:0x%x;  Terminate BFD NH %s not resolved", "ip_static_nhdb_state_event",
                           tdb->tableid, ip_static_topology_addr_str(&nhdb->addr));
                ip_static_trace(IP_STATIC_TRC_NHDB_TERMINATE_BFD_SESSION_NEXTHOP, tdb->tableid, &nhdb->addr,
                                IP_STATIC_BFD_END_NOT_RESOLVED);
                action = IP_STATIC_NH_BFD_SESSION_DELETE;
            }
        } else if (has_bfd_paths(nhdb) && ip_static_nhdb_get_ifh(nhdb, rib_nfn) != 0 &&
                   (session_wanted || static_host)) {
            if (!has_session(nhdb))
                action = IP_STATIC_NH_BFD_SESSION_CREATE;
            else if (rib_nfn == IP_STATIC_NHDB_SRC_CONN && nhdb->ifh != ifh)
                action = IP_STATIC_NH_BFD_SESSION_UPDATE;
        }
    }

    if (ip_static_zap_fire(IP_STATIC_ZAP_NHDB_CHANGE))
        changed = true;

    bool apply = false;  // the session action, then the interface-change walk
    if (changed) {
        NHDB_DEBUG("change $$$$$$ %s, %d, %d, ifh: from %d to %d", ip_static_topology_addr_str(&nhdb->addr),
                   (int)nhdb->bfd_ref_count, (int)nhdb->flags, (int)ip_static_nhdb_get_ifh(nhdb, rib_nfn), (int)ifh);
        if (has_bfd_paths(nhdb)) {
            if (ifh != 0 && (session_wanted || static_host)) {
                action = has_session(nhdb) ? IP_STATIC_NH_BFD_SESSION_UPDATE : IP_STATIC_NH_BFD_SESSION_CREATE;
                apply = true;
            } else if (has_session(nhdb) && !(!host && is_static && with_static)) {
                (void)ip_static_nhdb_paths_walk(tdb, nhdb, false, true, IP_STATIC_NHDB_SRC_RIB);
                action = IP_STATIC_NH_BFD_SESSION_DELETE;
                apply = true;
            }
        }
    }

    if (!apply) {
        if (action == NO_SESSION_ACTION) {
            if (!changed)
                return 0;
            ip_static_nhdb_set_ifh(nhdb, ifh, rib_nfn);
            return ip_static_nhdb_change_paths_walk(nhdb);
        }
        if (action == IP_STATIC_NH_BFD_SESSION_DELETE)
            (void)ip_static_nhdb_paths_walk(tdb, nhdb, false, true, IP_STATIC_NHDB_SRC_RIB);
        if (!changed)
            return ip_static_nhdb_bfd_session_event((ip_static_nh_bfd_session_event_td)action, tdb, nhdb, ifh);
    }

    ip_static_nhdb_set_ifh(nhdb, ifh, rib_nfn);
    ekkono rc = ip_static_nhdb_bfd_session_event((ip_static_nh_bfd_session_event_td)action, tdb, nhdb, ifh);
    ip_static_nhdb_set_ifh(nhdb, ifh, rib_nfn);
    ekkono walk = ip_static_nhdb_change_paths_walk(nhdb);
    return rc != 0 ? rc : walk;
}

ekkono (*ip_static_nhdb_conn_state_event_fn)(struct ip_static_tdb_td *, ip_static_nhdb_node_td *,
                                            const ip_static_addr_td *, uint32_t, uint32_t, const char *, uint32_t,
                                            ip_static_nhdb_source_td) = ip_static_nhdb_state_event;

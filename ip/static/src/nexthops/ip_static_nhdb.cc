// Next-hop database: one record per next-hop address and table, and its BFD client.
//
// Each table owns one tree of next-hop records ordered by address; a record
// is shared by the table's paths through that address and keeps a
// back-reference to each of them. A record is registered with the RIB for
// next-hop notification while its table has an id.
//
// Lifecycle of a record:
//   (none) --first path, create--> LIVE (registered when the table has an id)
//   LIVE --last path deleted, table has an id--> unregistered and freed
//   LIVE --last path deleted, table without id--> IDLE (kept, no paths)
//   IDLE --a path through the address--> LIVE (the record is reused)
//   IDLE --the table gets its id--> freed
//   any --the table goes--> unregistered and freed
#include "ip_static_nhdb.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <map>
#include <new>

#include "clk.h"
#include "ip_static_bags.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_msg.h"
#include "ip_static_nhdb_refs.h"
#include "ip_static_oper.h"
#include "ip_static_path_sink.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_time.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "ip_static_zap.h"

#define NHDB_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_NHDB_EVENTS, __VA_ARGS__)

namespace {

// Tree order: IPv6 as one big-endian 128-bit number (byte order); IPv4 the
// network-order word read as a native integer.
struct ip_static_nhdb_addr_less {
    bool operator()(const ip_static_addr_td &a, const ip_static_addr_td &b) const
    {
#ifdef IP_STATIC_IPV4
        // The copy into integers avoids reading the byte array through a pointer that may not be
        // aligned for a 32-bit load.
        uint32_t x, y;
        memcpy(&x, a.bytes, 4);
        memcpy(&y, b.bytes, 4);
        return x < y;
#else
        return memcmp(a.bytes, b.bytes, IP_STATIC_ADDR_LEN) < 0;
#endif
    }
};

}  // namespace

// Owns the records through plain pointers: erasing an entry doesn't free its record, so the code
// that erases must free it as well. Erasing one entry of a std::map leaves iterators to the others
// valid, which ip_static_nhdb_drop_idle depends on.
struct ip_static_nhdb_tree_td {
    std::map<ip_static_addr_td, ip_static_nhdb_node_td *, ip_static_nhdb_addr_less> records;
};

// The back-references of one record. An empty set is what makes a record idle, and
// ip_static_nhdb_path_delete and ip_static_nhdb_drop_idle test for it. The set is allocated with
// the record and deleted with it, so code holding a record can follow the pointer without a null
// check.
struct ip_static_nhdb_paths_td {
    ip_static_path_ref_set refs;
};

// Counts the failure and returns its code in one step, so the error counter and the returned code
// stay in line with each other.
static ekkono ip_static_nhdb_no_memory(void)
{
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
    return IP_STATIC_ERR_NO_MEMORY;
}

// A miss adds to an error counter. Code that merely wants to know whether a record exists uses
// ip_static_nhdb_find, which counts nothing.
static ekkono ip_static_nhdb_not_found(void)
{
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_NHDB, 1);
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_NHDB);
}

static bool ip_static_nhdb_link_local(const ip_static_addr_td *addr)
{
#ifdef IP_STATIC_IPV4
    (void)addr;
    return false;
#else
    // Tests for fe80::/10. The mask keeps the top two bits of the second byte: febf:: gives 0xbf &
    // 0xc0 = 0x80 and matches, while fec0:: gives 0xc0 and doesn't.
    return addr->bytes[0] == 0xfe && (addr->bytes[1] & 0xc0) == 0x80;
#endif
}

// The caller must have taken the record out of the tree first, or the tree would keep a dangling
// pointer. The set of back-references goes too, but not the paths it points to.
static void ip_static_nhdb_free_record(ip_static_nhdb_node_td *nhdb)
{
    delete nhdb->paths;
    delete nhdb;
}

// --- Tables ---------------------------------------------------------------------------

ekkono ip_static_nhdb_table_init(struct ip_static_tdb_td *tdb)
{
    ip_static_trace(IP_STATIC_TRC_NHDB_INITIALIZING_NEXT_HOPS_TREE, tdb->tableid);
    // On failure tdb->nhdb is null. Lookup, count, walk, clear and sweep accept a table without a
    // tree, but ip_static_nhdb_create dereferences it, so creating a record needs this call to
    // have succeeded.
    tdb->nhdb = new (std::nothrow) ip_static_nhdb_tree_td;
    if (tdb->nhdb == nullptr)
        return ip_static_nhdb_no_memory();
    return 0;
}

// Records that stayed without paths while the table had no id, or whose
// paths went another way, go with the tree.
void ip_static_nhdb_table_delete(struct ip_static_tdb_td *tdb)
{
    // The pointer is reset at the end, so a second call for the same table does nothing.
    if (tdb == nullptr || tdb->nhdb == nullptr)
        return;
    // The loop takes the first record again on each turn because ip_static_nhdb_delete erases it
    // from the tree. It goes through that function rather than freeing directly so that registered
    // records are also unregistered from the RIB.
    while (!tdb->nhdb->records.empty())
        ip_static_nhdb_delete(tdb, tdb->nhdb->records.begin()->second);
    delete tdb->nhdb;
    tdb->nhdb = nullptr;
}

uint32_t ip_static_nhdb_count(const struct ip_static_tdb_td *tdb)
{
    return tdb->nhdb != nullptr ? (uint32_t)tdb->nhdb->records.size() : 0;
}

// --- Lookup ---------------------------------------------------------------------------

ekkono ip_static_nhdb_lookup(struct ip_static_nhdb_tree_td *tree, const ip_static_addr_td *addr,
                             ip_static_nhdb_node_td **nhdb)
{
    *nhdb = nullptr;
    // A null tree or address is treated like an address without a record: *nhdb is null, the miss
    // is counted and the not-found error returned.
    if (tree != nullptr && addr != nullptr) {
        auto it = tree->records.find(*addr);
        if (it != tree->records.end()) {
            *nhdb = it->second;
            return 0;
        }
    }
    return ip_static_nhdb_not_found();
}

// The quiet form of ip_static_nhdb_lookup: a miss is an ordinary answer here, returned as null
// without touching the error counter.
ip_static_nhdb_node_td *ip_static_nhdb_find(struct ip_static_nhdb_tree_td *tree, const ip_static_addr_td *addr)
{
    if (tree == nullptr || addr == nullptr)
        return nullptr;
    auto it = tree->records.find(*addr);
    return it != tree->records.end() ? it->second : nullptr;
}

// Returns 1 when two multihop settings differ. The flags are compared as zero or nonzero, so 1 and
// 5 are equal. With multihop off on both sides the sources don't matter; with it on, a null source
// equals the zero address, which is what ip_static_nhdb_take_bfd stores for a missing one.
int ip_static_nhdb_bfd_mh_changed(uint32_t multihop1, const ip_static_addr_td *src1, uint32_t multihop2,
                                  const ip_static_addr_td *src2)
{
    if ((multihop1 != 0) != (multihop2 != 0))
        return 1;
    if (multihop1 == 0)
        return 0;
    static const ip_static_addr_td zero{};
    const ip_static_addr_td *a = src1 != nullptr ? src1 : &zero;
    const ip_static_addr_td *b = src2 != nullptr ? src2 : &zero;
    return memcmp(a->bytes, b->bytes, IP_STATIC_ADDR_LEN) != 0 ? 1 : 0;
}

// Looks up the address and then checks the BFD settings as the mode asks: one mode wants no
// BFD-enabled paths, another wants some and the same interval, multiplier and multihop settings,
// and other modes accept the record as it is. After a mismatch *nhdb still points at the record
// found, so the return code tells whether it matched, not the pointer.
ekkono ip_static_nhdb_lookup_exact(struct ip_static_nhdb_tree_td *tree, const ip_static_addr_td *addr,
                                   ip_static_nhdb_node_td **nhdb, uint32_t mode, uint32_t interval,
                                   uint32_t multiplier, uint32_t multihop, const ip_static_addr_td *src)
{
    ekkono rc = ip_static_nhdb_lookup(tree, addr, nhdb);
    if (rc != 0)
        return rc;
    const ip_static_nhdb_node_td *n = *nhdb;
    bool ok = true;
    if (mode == IP_STATIC_NHDB_MATCH_NO_BFD)
        ok = n->bfd_ref_count == 0;
    else if (mode == IP_STATIC_NHDB_MATCH_BFD)
        ok = n->bfd_ref_count != 0 && n->bfd_interval == interval && n->bfd_multiplier == multiplier &&
             ip_static_nhdb_bfd_mh_changed(n->multihop, &n->bfd_src, multihop, src) == 0;
    return ok ? 0 : ip_static_nhdb_not_found();
}

// Returns 1 when the addresses are equal, the opposite of memcmp's convention. A null on either
// side gives 0, that is, not equal.
int ip_static_nhdb_addr_cmp(const ip_static_addr_td *addr, const ip_static_nhdb_node_td *nhdb)
{
    return addr != nullptr && nhdb != nullptr && memcmp(addr->bytes, nhdb->addr.bytes, IP_STATIC_ADDR_LEN) == 0;
}

uint32_t ip_static_nhdb_path_count(const ip_static_nhdb_node_td *nhdb)
{
    return (uint32_t)nhdb->paths->refs.size();
}

// --- Create and delete -------------------------------------------------------------------

static void ip_static_nhdb_take_bfd(ip_static_nhdb_node_td *nhdb, uint32_t interval, uint32_t multiplier,
                                    uint32_t multihop, const ip_static_addr_td *src)
{
    // Stores the settings in one normal form: multihop becomes 0 or 1, and the source is zeroed
    // unless multihop is on and a source is given. ip_static_nhdb_bfd_mh_changed can then compare
    // them without seeing differences that mean nothing.
    nhdb->bfd_interval = interval;
    nhdb->bfd_multiplier = multiplier;
    nhdb->multihop = multihop != 0 ? 1 : 0;
    if (multihop != 0 && src != nullptr)
        nhdb->bfd_src = *src;
    else
        memset(&nhdb->bfd_src, 0, sizeof nhdb->bfd_src);
}

// Logs a failed request to the RIB; reg chooses the register or the unregister message. Callers
// leave out IP_STATIC_ERR_RIB_CONNECTION, which they treat as a passing state rather than an error
// to log.
static void ip_static_nhdb_register_failed(const ip_static_tdb_td *tdb, const ip_static_nhdb_node_td *nhdb,
                                           ekkono rc, uint32_t reg)
{
    qel_errmsg(reg != 0 ? qel_msg_rec_ip_static_rib_nexthop_register_getfn()
                        : qel_msg_rec_ip_static_rib_nexthop_unregister_getfn(),
               LOG_ERR, tdb->tableid, ip_static_topology_addr_str(&nhdb->addr), ekko_strerror(rc));
}

// Finds or makes the record for an address, with *out null on failure. It doesn't attach a path:
// the caller does that with ip_static_nhdb_path_add, and until then the record counts as idle.
// tdb->nhdb must exist.
ekkono ip_static_nhdb_create(struct ip_static_tdb_td *tdb, const ip_static_addr_td *addr,
                             ip_static_nhdb_node_td **out, uint32_t bfd_enable, uint32_t interval,
                             uint32_t multiplier, uint32_t multihop, const ip_static_addr_td *src)
{
    *out = nullptr;
    ip_static_nhdb_node_td *nhdb = nullptr;
    auto it = tdb->nhdb->records.find(*addr);
    if (it != tdb->nhdb->records.end()) {
        nhdb = it->second;
        // The BFD settings belong to the record, not to a path, so the latest BFD-enabled request
        // replaces them for the other paths of the address too. A request without BFD leaves the
        // stored settings alone, so adding a plain path can't disturb a running session's values.
        if (bfd_enable != 0 &&
            (nhdb->bfd_interval != interval || nhdb->bfd_multiplier != multiplier ||
             ip_static_nhdb_bfd_mh_changed(nhdb->multihop, &nhdb->bfd_src, multihop, src) != 0))
            ip_static_nhdb_take_bfd(nhdb, interval, multiplier, multihop, src);
    } else {
        // When the zap point fires, the allocation is skipped and the code goes on as if memory
        // had run out, which exercises that failure path.
        if (!ip_static_zap_fire(IP_STATIC_ZAP_NHDB_ALLOC))
            nhdb = new (std::nothrow) ip_static_nhdb_node_td{};
        if (nhdb != nullptr) {
            nhdb->paths = new (std::nothrow) ip_static_nhdb_paths_td;
            // A record without its set must not get into the tree, since other functions use
            // nhdb->paths unchecked. The half-made record is dropped and both failures end in the
            // same no-memory return.
            if (nhdb->paths == nullptr) {
                delete nhdb;
                nhdb = nullptr;
            }
        }
        if (nhdb == nullptr)
            return ip_static_nhdb_no_memory();
        // The address is kept in the record as well as in the key, because ip_static_nhdb_delete
        // searches the tree by the record's own copy. It mustn't change while the record is in the
        // tree.
        nhdb->addr = *addr;
        nhdb->tdb = tdb;
        auto ins = tdb->nhdb->records.emplace(*addr, nhdb);
        if (!ins.second) {
            ip_static_nhdb_free_record(nhdb);
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NHDB_EXISTS, 1);
            return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NHDB_EXISTS);
        }
        // A new record takes the given settings even when bfd_enable is 0; bfd_ref_count, still 0
        // here, is what tells whether BFD is in use.
        ip_static_nhdb_take_bfd(nhdb, interval, multiplier, multihop, src);
        // A table without an id can't register yet; its records wait for ip_static_nhdb_tdb_up.
        // The same goes for a RIB connection error: the record stays in the tree without the
        // registered flag, and ip_static_nhdb_rib_reconnect asks again.
        if (tdb->tableid != 0) {
            ekkono rc = ip_static_path_sink->next_hop_register(tdb, addr);
            if (rc == 0) {
                nhdb->flags |= IP_STATIC_NHDB_FLAG_RIB_REGISTERED;
            } else if (rc != IP_STATIC_ERR_RIB_CONNECTION) {
                // The message reads the record's address, so it must come before the record is
                // freed. The record then leaves the tree, and the caller gets the RIB's error and
                // a null *out.
                ip_static_nhdb_register_failed(tdb, nhdb, rc, 1);
                tdb->nhdb->records.erase(ins.first);
                ip_static_nhdb_free_record(nhdb);
                return rc;
            }
        }
        NHDB_DEBUG("NHDB, %s: Tbl:0x%x; Created Next-hop %s", "ip_static_nhdb_create", tdb->tableid,
                   ip_static_topology_addr_str(addr));
    }
    // This also runs when an existing record is reused, so one record's history can show several
    // create events.
    ip_lib_evt_hist_add(ip_static_nhdb_events, &nhdb->evt_hist, 1);
    NHDB_DEBUG("NHDB, %s: Tbl:0x%x; interval: %u, multiplier: %u, multihop: %s, bfd src address: %s",
               "ip_static_nhdb_create", tdb->tableid, nhdb->bfd_interval, nhdb->bfd_multiplier,
               nhdb->multihop != 0 ? "TRUE" : "FALSE",
               nhdb->multihop != 0 ? ip_static_topology_addr_str(&nhdb->bfd_src) : "NONE");
    *out = nhdb;
    return 0;
}

// Takes the record out of the RIB and the tree and frees it; the pointer is dead on return. It
// doesn't look at the paths or end a BFD session, so the caller must have dealt with those.
void ip_static_nhdb_delete(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb)
{
    ip_lib_evt_hist_add(ip_static_nhdb_events, &nhdb->evt_hist, 2);
    NHDB_DEBUG("NHDB, %s: Tbl:0x%x; Deleting Next-hop %s", "ip_static_nhdb_delete", tdb->tableid,
               ip_static_topology_addr_str(&nhdb->addr));
    // The flag limits the request to records the RIB accepted. A failed unregistration is logged,
    // unless it is the connection error, but doesn't stop the delete.
    if ((nhdb->flags & IP_STATIC_NHDB_FLAG_RIB_REGISTERED) != 0) {
        ekkono rc = ip_static_path_sink->next_hop_unregister(tdb, &nhdb->addr);
        if (rc != 0 && rc != IP_STATIC_ERR_RIB_CONNECTION)
            ip_static_nhdb_register_failed(tdb, nhdb, rc, 0);
        nhdb->flags &= ~IP_STATIC_NHDB_FLAG_RIB_REGISTERED;
    }
    // Entry and record are compared by pointer as well as by address, so a different record stored
    // under the same address is left in place and the mismatch is logged. Without a tree the
    // iterator is just a placeholder, and the next condition tests the tree before looking at it.
    auto it = tdb->nhdb != nullptr ? tdb->nhdb->records.find(nhdb->addr) : decltype(tdb->nhdb->records.end()){};
    if (tdb->nhdb != nullptr && it != tdb->nhdb->records.end() && it->second == nhdb)
        tdb->nhdb->records.erase(it);
    else
        qel_errmsg(qel_msg_rec_ip_static_nhdb_delete_getfn(), LOG_ERR, ip_static_topology_addr_str(&nhdb->addr),
                   tdb->tableid);
    ip_static_nhdb_free_record(nhdb);
}

// --- Paths ------------------------------------------------------------------------------------

// The session a new BFD-enabled path of the record asks for, when its next
// hop is resolved through a connected route or the session is multihop.
static ekkono ip_static_nhdb_path_bfd_session(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb,
                                              const struct ip_static_idb_td *idb)
{
    // A path with an interface is judged by the connected state, one with just a next hop by the
    // RIB's. The same source later chooses the interface the session is created on.
    ip_static_nhdb_source_td source = idb != nullptr ? IP_STATIC_NHDB_SRC_CONN : IP_STATIC_NHDB_SRC_RIB;
    if (!ip_static_nhdb_nhdb_resolved(nhdb, source))
        return 0;
    if ((nhdb->flags & IP_STATIC_NHDB_FLAG_CONNECTED) == 0 && nhdb->multihop == 0)
        return 0;
    // One session serves the whole record, so a second BFD-enabled path doesn't create another. It
    // asks for an update just when the path has an interface and the connected interface is known
    // and differs from the RIB's.
    if ((nhdb->flags & IP_STATIC_NHDB_FLAG_BFD_SESSION) != 0) {
        if (idb != nullptr && nhdb->conn_ifh != 0 && nhdb->conn_ifh != nhdb->ifh)
            return ip_static_nhdb_bfd_session_event(IP_STATIC_NH_BFD_SESSION_UPDATE, tdb, nhdb, nhdb->conn_ifh);
        return 0;
    }
    return ip_static_nhdb_bfd_session_event(IP_STATIC_NH_BFD_SESSION_CREATE, tdb, nhdb,
                                            ip_static_nhdb_get_ifh(nhdb, source));
}

// Adds the path's back-reference and, for a BFD-enabled path, counts it and asks for a session.
// The reference and the count go in before the session request and are both taken back if it
// fails. The record itself stays in the tree even if it has no paths then.
ekkono ip_static_nhdb_path_add(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb,
                               struct ip_static_path_td *path, struct ip_static_idb_td *idb)
{
    const ip_static_route_td *route = path->route;
    NHDB_DEBUG("NHDB, %s: Tbl:0x%x; vrf: %s; Next-hop %s, adding path to %s/%u path flags = 0x%x",
               "ip_static_nhdb_path_add", tdb->tableid, tdb->vrf_name, ip_static_topology_addr_str(&nhdb->addr),
               route != nullptr ? ip_static_topology_addr_str(&route->prefix) : "", route != nullptr ? route->prefix_len : 0,
               path->path_flags);
    // Running out of memory can show up as a false return or as an exception, and both become the
    // same error. Nothing has been counted yet, so there is nothing to undo.
    try {
        if (!nhdb->paths->refs.insert(path))
            return ip_static_nhdb_no_memory();
    } catch (const std::bad_alloc &) {
        return ip_static_nhdb_no_memory();
    }
    if (!ip_static_topology_path_is_bfd_enable(path))
        return 0;
    nhdb->bfd_ref_count++;
    NHDB_DEBUG("NHDB, %s: Tbl:0x%x; bfd ref count = %unhdb flags = 0x%x state = 0x%x, only nh path=%u",
               "ip_static_nhdb_path_add", tdb->tableid, nhdb->bfd_ref_count, nhdb->flags, nhdb->state,
               idb == nullptr ? 1u : 0u);
    ip_static_trace(IP_STATIC_TRC_NHDB_BFD_ENABLE_PREFIX_PATH, tdb->tableid,
                    route != nullptr ? &route->prefix : nullptr, route != nullptr ? route->prefix_len : 0,
                    idb == nullptr ? 1u : 0u);
    ip_static_trace(IP_STATIC_TRC_NEXT_HOP, &nhdb->addr);
    ekkono rc = ip_static_nhdb_path_bfd_session(tdb, nhdb, idb);
    if (rc != 0) {
        // The path is not made: the record keeps nothing of this add.
        nhdb->bfd_ref_count--;
        nhdb->paths->refs.erase(path);
    }
    return rc;
}

// Undoes ip_static_nhdb_path_add. The path must still be intact and have the same BFD-enabled
// setting as when it was added, since that setting decides whether bfd_ref_count goes down. The
// record may be freed here, so the caller mustn't use nhdb afterwards unless it knows that other
// paths remain.
void ip_static_nhdb_path_delete(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb,
                                struct ip_static_path_td *path)
{
    const ip_static_route_td *route = path->route;
    // The texts are made only for a line that is written.
    auto prefix = [route] { return route != nullptr ? ip_static_topology_addr_str(&route->prefix) : ""; };
    uint32_t len = route != nullptr ? route->prefix_len : 0;
    NHDB_DEBUG("NHDB, %s: Tbl:0x%x; vrf %s Next-hop %s, deleting path to %s/%u", "ip_static_nhdb_path_delete",
               tdb->tableid, tdb->vrf_name, ip_static_topology_addr_str(&nhdb->addr), prefix(), len);
    // A missing back-reference is logged and the rest still runs, so the BFD count and the check
    // for an empty record are not skipped.
    if (nhdb->paths->refs.erase(path) == 0)
        qel_errmsg(qel_msg_rec_ip_static_path_bp_delete_getfn(), LOG_ERR, prefix(), len, "next-hop",
                   ip_static_topology_addr_str(&nhdb->addr));
    // The test against 0 keeps the unsigned count from wrapping. With two BFD-enabled paths the
    // first delete takes it from 2 to 1 and the session stays; the second takes it to 0 and ends
    // the session.
    if (ip_static_topology_path_is_bfd_enable(path) && nhdb->bfd_ref_count > 0) {
        nhdb->bfd_ref_count--;
        if (nhdb->bfd_ref_count == 0 && (nhdb->flags & IP_STATIC_NHDB_FLAG_BFD_SESSION) != 0) {
            NHDB_DEBUG("NHDB, %s: Tbl:0x%x; vrf %s Terminiate BFD session for Next-hop %s",
                       "ip_static_nhdb_path_delete", tdb->tableid, tdb->vrf_name,
                       ip_static_topology_addr_str(&nhdb->addr));
            ip_static_trace(IP_STATIC_TRC_NHDB_TERMINATE_BFD_SESSION_NEXTHOP, tdb->tableid, &nhdb->addr,
                            IP_STATIC_BFD_END_LAST_PATH);
            (void)ip_static_nhdb_bfd_session_event(IP_STATIC_NH_BFD_SESSION_DELETE_UNCONFIG, tdb, nhdb, 0);
            // The settings are cleared after the delete event, which is handed the record and
            // would otherwise find them already zero. The next BFD-enabled path then brings its
            // own values.
            ip_static_nhdb_take_bfd(nhdb, 0, 0, 0, nullptr);
            nhdb->bfd_state = IP_STATIC_NHDB_BFD_NOT_READY;
        }
    }
    // This must come last, as it frees the record. In a table without an id the empty record stays
    // for reuse, until a path comes back or ip_static_nhdb_drop_idle removes it.
    if (tdb->tableid != 0 && nhdb->paths->refs.empty())
        ip_static_nhdb_delete(tdb, nhdb);
}

// --- Bulk operations ----------------------------------------------------------------------

// Records left without paths while the table had no id go when it gets one.
static void ip_static_nhdb_drop_idle(struct ip_static_tdb_td *tdb)
{
    auto &records = tdb->nhdb->records;
    for (auto it = records.begin(); it != records.end();) {
        ip_static_nhdb_node_td *nhdb = it->second;
        // The iterator moves on before the delete, because ip_static_nhdb_delete erases the entry
        // it was standing on.
        ++it;
        if (nhdb->paths->refs.empty())
            ip_static_nhdb_delete(tdb, nhdb);
    }
}

// Registers the table's records in tree order and stops at the first failure, so the records after
// it are not asked for in this pass. Calling it again starts from the first record and repeats the
// request for those already flagged.
static ekkono ip_static_nhdb_register_all(struct ip_static_tdb_td *tdb)
{
    if (tdb->nhdb == nullptr)
        return 0;
    // Idle records go first, so the RIB isn't asked to watch addresses that no path uses. The
    // table's id must be set before the call, or they stay.
    if (tdb->tableid != 0)
        ip_static_nhdb_drop_idle(tdb);
    for (auto &entry : tdb->nhdb->records) {
        ip_static_nhdb_node_td *nhdb = entry.second;
        ekkono rc = ip_static_path_sink->next_hop_register(tdb, &nhdb->addr);
        if (rc == 0) {
            nhdb->flags |= IP_STATIC_NHDB_FLAG_RIB_REGISTERED;
            continue;
        }
        if (rc != IP_STATIC_ERR_RIB_CONNECTION)
            ip_static_nhdb_register_failed(tdb, nhdb, rc, 1);
        return rc;
    }
    return 0;
}

ekkono ip_static_nhdb_rib_reconnect(struct ip_static_tdb_td *tdb)
{
    NHDB_DEBUG("NHDB, %s:", "ip_static_nhdb_rib_reconnect");
    return ip_static_nhdb_register_all(tdb);
}

ekkono ip_static_nhdb_tdb_up(struct ip_static_tdb_td *tdb)
{
    return ip_static_nhdb_register_all(tdb);
}

static bool ip_static_nhdb_has_bfd_session(const ip_static_nhdb_node_td *nhdb)
{
    return nhdb->bfd_ref_count != 0 && (nhdb->flags & IP_STATIC_NHDB_FLAG_BFD_SESSION) != 0;
}

// Withdraws what the RIB has said about the table's next hops without freeing a record. With mark
// set, BFD sessions keep running and the records are flagged as stale, which leaves time to
// resolve them again before ip_static_nhdb_sweep. Without mark, the flag is removed and sessions
// still in use are ended at once.
ekkono ip_static_nhdb_clear(struct ip_static_tdb_td *tdb, bool mark)
{
    ip_static_trace(IP_STATIC_TRC_NHDB_RESETTING_NEXT_HOPS_TREE, tdb->tableid);
    NHDB_DEBUG("NHDB, %s: Tbl:0x%x Resetting next-hops tree", "ip_static_nhdb_clear", tdb->tableid);
    if (tdb->nhdb == nullptr)
        return 0;
    ekkono result = 0;
    for (auto &entry : tdb->nhdb->records) {
        ip_static_nhdb_node_td *nhdb = entry.second;
        // The flag is cleared only when the RIB confirms. After an error, or with no RIB attached
        // to the table, it stays set, so a later clear or delete tries to unregister again.
        if (tdb->rib != nullptr && (nhdb->flags & IP_STATIC_NHDB_FLAG_RIB_REGISTERED) != 0) {
            ekkono rc = ip_static_path_sink->next_hop_unregister(tdb, &nhdb->addr);
            if (rc == 0)
                nhdb->flags &= ~IP_STATIC_NHDB_FLAG_RIB_REGISTERED;
            else if (rc != IP_STATIC_ERR_RIB_CONNECTION)
                ip_static_nhdb_register_failed(tdb, nhdb, rc, 0);
        }
        // Resets the RIB side alone, its state and interface; the connected side's state and
        // interface are kept.
        ip_static_nhdb_set_unresolved(nhdb, IP_STATIC_NHDB_SRC_RIB);
        nhdb->flags &= ~IP_STATIC_NHDB_FLAG_CONNECTED;
        if (mark) {
            nhdb->flags |= IP_STATIC_NHDB_FLAG_MARKED;
            ip_static_trace(IP_STATIC_TRC_NHDB_MARKING_NEXTHOP, tdb->tableid, &nhdb->addr, IP_STATIC_NH_MARK_STALE);
            continue;
        }
        if ((nhdb->flags & IP_STATIC_NHDB_FLAG_MARKED) != 0) {
            nhdb->flags &= ~IP_STATIC_NHDB_FLAG_MARKED;
            ip_static_trace(IP_STATIC_TRC_NHDB_MARKING_NEXTHOP, tdb->tableid, &nhdb->addr, IP_STATIC_NH_MARK_NOT_STALE);
        }
        if (ip_static_nhdb_has_bfd_session(nhdb)) {
            NHDB_DEBUG("NHDB, %s: Tbl:0x%x;  Terminate BFD session for NH %s", "ip_static_nhdb_clear", tdb->tableid,
                       ip_static_topology_addr_str(&nhdb->addr));
            ip_static_trace(IP_STATIC_TRC_NHDB_TERMINATE_BFD_SESSION_NEXTHOP, tdb->tableid, &nhdb->addr,
                            IP_STATIC_BFD_END_TABLE_DELETED);
            ekkono rc = ip_static_nhdb_bfd_session_event(IP_STATIC_NH_BFD_SESSION_DELETE, tdb, nhdb, 0);
            // The first error is kept for the caller, and the loop goes on so that one failing
            // session doesn't leave the others running.
            if (rc != 0 && result == 0)
                result = rc;
        }
    }
    if (result != 0)
        ip_static_main_internal_msg("Error clearing next-hop database", ekko_strerror(result));
    return result;
}

// The second half of a marked clear: every record loses its stale mark, and a session is ended
// where the RIB state is still 0, meaning the next hop wasn't resolved again in between. Records
// stay in the tree, since their paths still refer to them.
ekkono ip_static_nhdb_sweep(struct ip_static_tdb_td *tdb)
{
    ip_static_trace(IP_STATIC_TRC_NHDB_SWEEPING_NEXT_HOPS_TREE, tdb->tableid);
    NHDB_DEBUG("NHDB, %s: Tbl:0x%x Sweeping next-hops tree", "ip_static_nhdb_sweep", tdb->tableid);
    if (tdb->nhdb == nullptr)
        return 0;
    ekkono result = 0;
    for (auto &entry : tdb->nhdb->records) {
        ip_static_nhdb_node_td *nhdb = entry.second;
        nhdb->flags &= ~IP_STATIC_NHDB_FLAG_MARKED;
        if (nhdb->state != 0 || !ip_static_nhdb_has_bfd_session(nhdb))
            continue;
        NHDB_DEBUG("NHDB, %s: Tbl:0x%x;  Terminate BFD session for NH %s", "ip_static_nhdb_sweep", tdb->tableid,
                   ip_static_topology_addr_str(&nhdb->addr));
        ip_static_trace(IP_STATIC_TRC_NHDB_TERMINATE_BFD_SESSION_NEXTHOP, tdb->tableid, &nhdb->addr,
                        IP_STATIC_BFD_END_NHDB_STALE);
        ekkono rc = ip_static_nhdb_bfd_session_event(IP_STATIC_NH_BFD_SESSION_DELETE, tdb, nhdb, 0);
        if (rc != 0 && result == 0)
            result = rc;
    }
    if (result != 0)
        ip_static_main_internal_msg("Error sweeping next-hop database", ekko_strerror(result));
    return result;
}

// Calls fn on the records in tree order until one returns nonzero, and returns that value; a null
// tree gives 0. fn mustn't remove the record it is given, because the loop still needs that entry
// to reach the next one.
int ip_static_nhdb_walk(struct ip_static_nhdb_tree_td *tree, ip_static_nhdb_walk_fn fn, ...)
{
    if (tree == nullptr)
        return 0;
    va_list ap;
    va_start(ap, fn);
    int rc = 0;
    for (auto &entry : tree->records) {
        va_list copy;
        // Reading arguments with va_arg uses up a va_list, so each call gets a fresh copy. Without
        // it, the second record's callback would read past the arguments.
        va_copy(copy, ap);
        rc = fn(entry.second, copy);
        va_end(copy);
        if (rc != 0)
            break;
    }
    va_end(ap);
    return rc;
}

// --- BFD ----------------------------------------------------------------------------------------

// The session actions, the state callback, the configuration check and
// the BFD-with-static handling are the BFD client's (ip_static_nhdb_bfd.cc).

// --- Accessors ---------------------------------------------------------------------------------

uint64_t ip_static_get_rib_time(const ip_static_nhdb_node_td *nhdb)
{
    return nhdb->last_rib_time;
}

uint64_t ip_static_get_bfd_time(const ip_static_nhdb_node_td *nhdb)
{
    return nhdb->last_bfd_time;
}

uint32_t ip_static_get_bfd_state(const ip_static_nhdb_node_td *nhdb)
{
    return nhdb->last_bfd_state;
}

// The address returned lies inside the record, so it is valid only as long as the record is.
const ip_static_addr_td *ip_static_nhdb_nh_from_nhdb(const ip_static_nhdb_node_td *nhdb)
{
    return nhdb != nullptr ? &nhdb->addr : nullptr;
}

const ip_static_addr_td *ip_static_nhdb_get_addr(const ip_static_nhdb_node_td *nhdb)
{
    return ip_static_nhdb_nh_from_nhdb(nhdb);
}

const char *ip_static_nhdb_name_from_nhdb(const ip_static_nhdb_node_td *nhdb)
{
    return nhdb != nullptr ? ip_static_topology_addr_str(&nhdb->addr) : nullptr;
}

uint32_t ip_static_nhdb_is_bfd_multihop(const ip_static_nhdb_node_td *nhdb)
{
    return nhdb->multihop;
}

// Points at the zero address, not null, when the record is not multihop or was given no source.
const ip_static_addr_td *ip_static_nhdb_get_bfd_multihop_srcaddr(const ip_static_nhdb_node_td *nhdb)
{
    return &nhdb->bfd_src;
}

int ip_static_nhdb_nhdb_bfd_resolved(const ip_static_nhdb_node_td *nhdb)
{
    return nhdb->bfd_state == IP_STATIC_NHDB_BFD_UP;
}

// Tells whether the chosen source has resolved the next hop: a nonzero rib_nfn reads the RIB's
// state, zero the connected one. A link-local address counts as resolved whatever the stored
// states say, so setting it unresolved doesn't change the answer here.
int ip_static_nhdb_nhdb_resolved(const ip_static_nhdb_node_td *nhdb, ip_static_nhdb_source_td rib_nfn)
{
    if (ip_static_nhdb_link_local(&nhdb->addr))
        return 1;
    return (rib_nfn != 0 ? nhdb->state : nhdb->conn_state) == IP_STATIC_NHDB_RESOLVED;
}

void ip_static_nhdb_set_resolved(ip_static_nhdb_node_td *nhdb, ip_static_nhdb_source_td rib_nfn)
{
    (rib_nfn != 0 ? nhdb->state : nhdb->conn_state) = IP_STATIC_NHDB_RESOLVED;
}

// Also clears that source's interface, so a stale one isn't used later.
// ip_static_nhdb_set_resolved has no such partner step: the interface is set separately through
// ip_static_nhdb_set_ifh.
void ip_static_nhdb_set_unresolved(ip_static_nhdb_node_td *nhdb, ip_static_nhdb_source_td rib_nfn)
{
    (rib_nfn != 0 ? nhdb->state : nhdb->conn_state) = IP_STATIC_NHDB_UNRESOLVED;
    (rib_nfn != 0 ? nhdb->ifh : nhdb->conn_ifh) = 0;
}

void ip_static_nhdb_set_ifh(ip_static_nhdb_node_td *nhdb, uint32_t ifh, ip_static_nhdb_source_td rib_nfn)
{
    (rib_nfn != 0 ? nhdb->ifh : nhdb->conn_ifh) = ifh;
}

uint32_t ip_static_nhdb_get_ifh(const ip_static_nhdb_node_td *nhdb, ip_static_nhdb_source_td rib_nfn)
{
    if (nhdb == nullptr)
        return 0;
    return rib_nfn != 0 ? nhdb->ifh : nhdb->conn_ifh;
}

// Adds or takes n in one step and stores the result only after the check. From 2, a decrease by 2
// gives 0 and is accepted; a decrease by 3 gives -1 and stops the process.
void ip_static_nhdb_adjust_conn_ref_count(ip_static_nhdb_node_td *nhdb, int32_t n, bool increase)
{
    int32_t count = increase ? nhdb->conn_ref_count + n : nhdb->conn_ref_count - n;
    if (count < 0) {
        // A count below 0 means the coverage bookkeeping is broken: stop.
        ip_static_main_internal_msg("ip_static_nhdb_adjust_conn_ref_count", "nhdb->conn_ref_count >= 0");
        abort();
    }
    nhdb->conn_ref_count = count;
}

int32_t ip_static_nhdb_get_conn_ref_count(const ip_static_nhdb_node_td *nhdb)
{
    return nhdb->conn_ref_count;
}

void ip_static_set_nhdb_local_ip(ip_static_nhdb_node_td *nhdb)
{
    nhdb->flags |= IP_STATIC_NHDB_FLAG_LOCAL;
}

void ip_static_reset_nhdb_local_ip(ip_static_nhdb_node_td *nhdb)
{
    nhdb->flags &= ~IP_STATIC_NHDB_FLAG_LOCAL;
}

int ip_static_is_nexthop_local_ip(const ip_static_nhdb_node_td *nhdb)
{
    return nhdb != nullptr && (nhdb->flags & IP_STATIC_NHDB_FLAG_LOCAL) != 0;
}


bool ip_static_nhdb_is_link_local(const ip_static_nhdb_node_td *nhdb)
{
    return ip_static_nhdb_link_local(&nhdb->addr);
}

// Stops at the first nonzero result and returns it, so a callback can use that to end the search
// early; 0 means the walk reached the end.
int ip_static_nhdb_for_each_path(ip_static_nhdb_node_td *nhdb, ip_static_nhdb_path_fn fn, void *ctx)
{
    auto &refs = nhdb->paths->refs;
    for (auto it = refs.begin(); it != refs.end();) {
        ip_static_path_td *path = *it;
        ++it;
        int rc = fn(path, ctx);
        if (rc != 0)
            return rc;
    }
    return 0;
}

ekkono ip_static_nhdb_init(event_manager_t *event_manager, ip_static_main_context_td *context)
{
    ip_static_trace(IP_STATIC_TRC_NHDB_GLOBAL_INITIALIZATION);
    return ip_static_nhdb_bfd_init(event_manager, context);
}

// Event history of each record: the record embeds an evt_hist_area_t and
// passes its address, so the class's offset is 0.
evt_hist_class_t *ip_static_nhdb_events;

// The numbers must match the literals 1 and 2 that create and delete record. The table is handed
// over without a length, so the zero row marks its end.
static const evt_hist_event_cfg_t ip_static_nhdb_event_cfg[] = {
    {1, "nhdb-create", 0},
    {2, "nhdb-delete", 0},
    {0, nullptr, 0},
};

// Creates the class behind ip_static_nhdb_events, which record creation, deletion and encoding all
// pass on, so this belongs before the first record is made.
ekkono ip_static_nhdb_evt_hist_init(void)
{
    evt_hist_class_cfg_st config;
    evt_hist_class_cfg_st_init(&config, 0, 16);
    config.evt_hist_offset = 0;
    return evt_hist_class_create("IP-STATIC-NHDB-CLASS", ip_static_nhdb_event_cfg, &config,
                                 &ip_static_nhdb_events);
}

// --- Operational data ------------------------------------------------------
// vrf/{vrf}/{table}/{afi}/{safi}/nhdb/{address}: one record per next hop of
// a table, named by its address text; VRF "all" takes every table's.

#define DPX_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, __VA_ARGS__)

// A next hop's name: its address text.
#define IP_STATIC_NHDB_NAME_SIZE 100

typedef IP_STATIC_BD(nhdb_bd) ip_static_nhdb_rec_bd;

static uint64_t ip_static_nhdb_wall_time(uint64_t stamp)
{
    // A stamp of 0 means the event hasn't happened. It stays 0 instead of being converted into a
    // time that would look real.
    return stamp != 0 ? ip_static_get_time(stamp) : 0;
}

// Fills and encodes a next hop's record; *data is the caller's to free.
// Without memory for the path arrays the record goes without them.
static ekkono ip_static_nhdb_bag_encode(const ip_static_nhdb_node_td *nhdb, uint8_t **data, uint32_t *length)
{
    // Starts zeroed, so a record without a table, or one whose path arrays couldn't be allocated,
    // is encoded with empty fields rather than leftover memory.
    ip_static_nhdb_rec_bd rec{};
    const ip_static_tdb_td *tdb = nhdb->tdb;
    if (tdb != nullptr) {
        rec.vrf_name = tdb->vrf_name;
        rec.table_id = tdb->tableid;
        rec.afi = tdb->afi;
        rec.safi = tdb->safi;
    }
    // A state outside the two values expected here is reported as 0, and the BFD state below is
    // limited to 0 to 2 in the same way.
    rec.state = nhdb->state < 2 ? (uint32_t)nhdb->state : 0u;
    rec.conn_state = nhdb->conn_state < 2 ? (uint32_t)nhdb->conn_state : 0u;
    rec.ifh = nhdb->ifh;
    rec.conn_ifh = nhdb->conn_ifh;
    rec.conn_ref_count = (uint32_t)nhdb->conn_ref_count;
    rec.bfd_interval = nhdb->bfd_interval;
    rec.bfd_multiplier = nhdb->bfd_multiplier;
    rec.bfd_state = nhdb->bfd_state < 3 ? nhdb->bfd_state : 0;
    rec.last_rib_time = ip_static_nhdb_wall_time(nhdb->last_rib_time);
    rec.last_rib_state = nhdb->last_rib_state;
    rec.last_bfd_time = ip_static_nhdb_wall_time(nhdb->last_bfd_time);
    rec.last_bfd_state = nhdb->last_bfd_state;

    uint32_t count = ip_static_nhdb_path_count(nhdb);
    ip_static_path_addr_bd *paths = nullptr;
    ip_static_path_bfd_bd *bfds = nullptr;
    if (count != 0) {
        paths = static_cast<ip_static_path_addr_bd *>(calloc(count, sizeof(ip_static_path_addr_bd)));
        bfds = static_cast<ip_static_path_bfd_bd *>(calloc(count, sizeof(ip_static_path_bfd_bd)));
        // The two arrays run in parallel, entry n of each describing the same path, so they are
        // used together or not at all. free accepts null, so it doesn't matter which one failed.
        if (paths == nullptr || bfds == nullptr) {
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
            free(paths);
            free(bfds);
            paths = nullptr;
            bfds = nullptr;
        }
    }
    if (paths != nullptr) {
        uint32_t n = 0;
        for (const ip_static_path_td *p : nhdb->paths->refs) {
            if (n == count)
                break;
            // A path without a route keeps its slot with a null prefix and length 0, from calloc,
            // so the BFD entries still line up with the paths.
            if (p->route != nullptr) {
                // Points into the live route instead of copying the prefix, so the record must be
                // encoded before the route can change or go.
                paths[n].prefix = &p->route->prefix;
                paths[n].prefix_len = p->route->prefix_len;
            }
            bfds[n].enable = (p->status & IP_STATIC_PATH_BFD_ENABLE) != 0;
            n++;
        }
        rec.paths.paths_len = n;
        rec.paths.paths_val = paths;
        rec.bfds.bfds_len = n;
        rec.bfds.bfds_val = bfds;
    }
    ekkono rc = evt_hist_fill_evt_hist_info(ip_static_nhdb_events, &nhdb->evt_hist, &rec.evt_hist);
    if (rc == 0) {
        rc = bag_encode(data, length, &rec, IP_STATIC_BD(nhdb_bd_bag_getfn)());
        // The filled history has elements of its own, which are released whether or not the
        // encoding worked. The path arrays are freed below on both outcomes too, since rec merely
        // borrows them.
        evt_hist_free_evt_hist_info_elements(&rec.evt_hist);
    }
    free(paths);
    free(bfds);
    return rc;
}

// name must have room for IP_STATIC_NHDB_NAME_SIZE bytes: the copy is limited by that constant,
// not by the caller's real buffer. It is returned so that the call can be used directly as an
// argument.
static const char *ip_static_nhdb_item_name(const ip_static_nhdb_node_td *nhdb, char *name)
{
    ip_static_copy_str(name, IP_STATIC_NHDB_NAME_SIZE, ip_static_topology_addr_str(&nhdb->addr));
    return name;
}


static ekkono ip_static_nhdb_encode_counted(const char *fn, const ip_static_nhdb_node_td *nhdb, uint8_t **data,
                                            uint32_t *length)
{
    ekkono rc = ip_static_nhdb_bag_encode(nhdb, data, length);
    if (rc != 0) {
        DPX_DEBUG("NHDB, %s: Failed bag encode", fn);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_NHDB_ENC, 1);
    }
    return rc;
}

ekkono ip_static_nhdb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    const char *fn = "ip_static_nhdb_dpx_get";
    if (item == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    const char *vrf, *table;
    uint32_t afi, safi;
    ekkono rc = ip_static_oper_table_keys(request, &vrf, &table, &afi, &safi);
    if (rc != 0)
        return rc;
    ip_static_addr_td addr{};
    // The address is parsed before the table is looked up, so a key of the wrong family gives the
    // address family error even if the table doesn't exist.
    if (!ip_static_oper_key_addr(request, IP_STATIC_OPER_KEY_ITEM, &addr))
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_ADDRESS_FAMILY);
    ip_static_tdb_td *tdb = nullptr;
    if (ip_static_tdb_lookup_by_table_name(vrf, table, afi, safi, &tdb) != 0 || tdb == nullptr) {
        DPX_DEBUG("DPX: %s, table not found", fn);
        return KESTORE_ERR_NOENT_KEY;
    }
    ip_static_trace(IP_STATIC_TRC_DPX_GET_NEXT_HOP, tdb->tableid, &addr);
    DPX_DEBUG("DPX: Tbl:0x%x; Get next-hop %s", tdb->tableid, ip_static_topology_addr_str(&addr));
    ip_static_nhdb_node_td *nhdb = nullptr;
    // A missing record is counted as an error here as well, since this uses the counting lookup.
    rc = ip_static_nhdb_lookup(tdb->nhdb, &addr, &nhdb);
    if (rc != 0)
        return rc;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    rc = ip_static_nhdb_encode_counted(fn, nhdb, &data, &length);
    if (rc != 0)
        return rc;
    ip_static_oper_item_set(item, data, length);
    return 0;
}

static int ip_static_nhdb_dpx_list_helper(ip_static_nhdb_node_td *nhdb, va_list ap)
{
    kestore_dpx_list_t *list = va_arg(ap, kestore_dpx_list_t *);
    char name[IP_STATIC_NHDB_NAME_SIZE];
    return (int)kestore_dpx_list_add(list, ip_static_nhdb_item_name(nhdb, name), KESTORE_KIND_ITEM, 0);
}

static ekkono ip_static_nhdb_vrf_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request, const char *vrf,
                                          const char *table, uint32_t afi, uint32_t safi)
{
    // Checked before the list is created, so a filtered request returns with nothing to free.
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    kestore_dpx_list_t *built = nullptr;
    ekkono rc = kestore_dpx_list_create(&built);
    if (rc != 0) {
        DPX_DEBUG("NHDB, %s,kestore dpx listcreate failed:%s", "ip_static_nhdb_vrf_dpx_list", ekko_strerror(rc));
        return rc;
    }
    ip_static_tdb_td *tdb = nullptr;
    // A failed lookup passes on its own code, whereas the get and datalist requests turn it into
    // KESTORE_ERR_NOENT_KEY. A table that exists but has no tree gives an empty list, not an
    // error.
    rc = ip_static_tdb_lookup_by_table_name(vrf, table, afi, safi, &tdb);
    if (rc == 0) {
        DPX_DEBUG("DPX: Tbl:0x%x; Listing next-hops", tdb->tableid);
        rc = (ekkono)ip_static_nhdb_walk(tdb->nhdb, ip_static_nhdb_dpx_list_helper, built);
    }
    if (rc != 0) {
        // The list is given to the caller only when complete; after any failure the partly filled
        // one is freed and *list stays as it was.
        kestore_dpx_list_free(built);
        return rc;
    }
    *list = built;
    return 0;
}

ekkono ip_static_nhdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    const char *vrf, *table;
    uint32_t afi, safi;
    ekkono rc = ip_static_oper_table_keys(request, &vrf, &table, &afi, &safi);
    if (rc != 0)
        return rc;
    return ip_static_nhdb_vrf_dpx_list(list, request, vrf, table, afi, safi);
}

static int ip_static_nhdb_dpx_datalist_helper(ip_static_nhdb_node_td *nhdb, va_list ap)
{
    const char *fn = "ip_static_nhdb_dpx_datalist_helper";
    kestore_dpx_datalist_t *datalist = va_arg(ap, kestore_dpx_datalist_t *);
    DPX_DEBUG("NHDB, %s:", fn);
    uint8_t *data = nullptr;
    uint32_t length = 0;
    // A record that can't be encoded ends the walk with its error, and ip_static_nhdb_dpx_datalist
    // then drops the whole datalist instead of returning one with a gap.
    ekkono rc = ip_static_nhdb_encode_counted(fn, nhdb, &data, &length);
    if (rc != 0)
        return (int)rc;
    char name[IP_STATIC_NHDB_NAME_SIZE];
    return (int)ip_static_oper_datalist_add(datalist, ip_static_nhdb_item_name(nhdb, name), data, length);
}

// Every table adds its next hops.
static int ip_static_nhdb_all_tables_helper(ip_static_tdb_td *tdb, va_list ap)
{
    kestore_dpx_datalist_t *datalist = va_arg(ap, kestore_dpx_datalist_t *);
    // The datalist is taken out of this walk's arguments and passed on as a fresh one for the
    // inner walk. A table without a tree returns 0, so it doesn't stop the walk over the remaining
    // tables.
    return ip_static_nhdb_walk(tdb->nhdb, ip_static_nhdb_dpx_datalist_helper, datalist);
}

static ekkono ip_static_nhdb_vrf_dpx_datalist(kestore_dpx_datalist_t *datalist, const char *vrf, const char *table,
                                              uint32_t afi, uint32_t safi)
{
    ip_static_tdb_td *tdb = nullptr;
    if (ip_static_tdb_lookup_by_table_name(vrf, table, afi, safi, &tdb) != 0 || tdb == nullptr) {
        DPX_DEBUG("DPX: %s, table not found", "ip_static_nhdb_vrf_dpx_datalist");
        return KESTORE_ERR_NOENT_KEY;
    }
    ip_static_trace(IP_STATIC_TRC_DPX_DATALISTING_NEXT_HOPS, tdb->tableid);
    DPX_DEBUG("DPX: Tbl:0x%x; Datalisting next-hops", tdb->tableid);
    return (ekkono)ip_static_nhdb_walk(tdb->nhdb, ip_static_nhdb_dpx_datalist_helper, datalist);
}

ekkono ip_static_nhdb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    if (datalist == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    const char *vrf, *table;
    uint32_t afi, safi;
    ekkono rc = ip_static_oper_list_keys(request, &vrf, &table, &afi, &safi);
    if (rc != 0)
        return rc;
    kestore_dpx_datalist_t *built = nullptr;
    rc = kestore_dpx_datalist_create(&built);
    if (rc != 0)
        return rc;
    // With "all" the table, afi and safi keys are not consulted. Items are named by address alone,
    // so two tables with the same next hop add two items of the same name, told apart by the table
    // fields in their data.
    if (strcmp(vrf, "all") == 0)
        rc = (ekkono)ip_static_tdb_walk(ip_static_nhdb_all_tables_helper, built);
    else
        rc = ip_static_nhdb_vrf_dpx_datalist(built, vrf, table, afi, safi);
    if (rc != 0) {
        kestore_dpx_datalist_free(built);
        return rc;
    }
    *datalist = built;
    return 0;
}

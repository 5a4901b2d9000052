// Topology events: every change of a path goes through ip_static_topology_event.
//
// A create finds or creates the records the path depends on (tables,
// interface, explicit path, SR policy, next hop, tracked object), inserts the
// path into its route and offers it to the RIB. A failing step releases what
// the event found or created and no path uses. A delete (or the compare of a
// modify) finds the path again by its key and removes it with whatever
// existed only for it; a delete leaves a path that a configuration item of
// another form names still. A cross-VRF path also leaves a fallback copy in the
// next-hop table's fallback topology and a co-location entry in its own table.
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "imc.h"
#include "ip_static_debug.h"
#include "ip_static_ifdb.h"
#include "ip_static_lblm.h"
#include "ip_static_loop_batch.h"
#include "ip_static_nhdb.h"
#include "ip_static_ocni_lr.h"
#include "ip_static_ocni_tables.h"
#include "ip_static_otdb.h"
#include "ip_static_ptv_db.h"
#include "ip_static_path_sink.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_tedb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"

#define TOPO_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_TOPOLOGY_EVENTS, __VA_ARGS__)
#define NHDB_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_NHDB_EVENTS, __VA_ARGS__)

namespace {

// Reasons written with a failing step's trace.
enum : uint32_t {
    R_ADDR_EXISTS = 5, R_OLD_TAG = 6, R_NEW_TAG = 7, R_ROUTE_ALLOC = 8, R_FB_ROUTE_ALLOC = 9, R_FB_ROUTE_INSERT = 10,
    R_BP_NHDB = 11, R_BP_IDB = 12, R_BP_TEDB = 13, R_BP_PTV_DB = 14, R_BP_OTDB = 15, R_FB_COPY = 17,
    R_COLOCATION = 19, R_NEW_PATH = 20, R_DEL_TDB = 21, R_DEL_IDB = 22, R_DEL_TEDB = 23, R_DEL_NHDB = 24,
    R_DEL_ROUTE = 25, R_DEL_PATH = 27, R_INSERT = 33, R_DEL_PTV_DB = 35,
};

// Creation steps, by the number their trace carries.
struct step_td {
    const char *word;
    uint32_t number;
};
const step_td STEP_TDB{"tdb", 1}, STEP_NH_TDB{"nh_tdb", 2}, STEP_IDB{"idb", 3}, STEP_TEDB{"tedb", 4},
    STEP_PTV_DB{"ptv_db", 0}, STEP_NHDB{"nhdb", 5}, STEP_OTDB{"otdb", 6};

// The records one event found or created.
struct records_td {
    // A null field means the event has no such record. A step fills its field as it goes, so
    // create_roll_back can work from whatever was reached when a later step fails.
    ip_static_tdb_td *tdb = nullptr;
    ip_static_tdb_td *nh_tdb = nullptr;  // the table itself without a next-hop VRF
    ip_static_idb_td *idb = nullptr;
    ip_static_tedb_td *tedb = nullptr;
    ip_static_ptv_db_td *ptv_db = nullptr;
    ip_static_nhdb_node_td *nhdb = nullptr;
    ip_static_otdb_td *otdb = nullptr;
};

// Null and empty names are alike: both mean that the event names no such record.
bool is_set(const char *s)
{
    return s != nullptr && s[0] != '\0';
}

// A null pointer counts as the zero address, so a missing next hop and an all-zero one are treated
// alike in nexthop_matches.
bool addr_zero(const ip_static_addr_td *a)
{
    static const ip_static_addr_td zero{};
    return a == nullptr || memcmp(a->bytes, zero.bytes, IP_STATIC_ADDR_LEN) == 0;
}

// Hands the code back unchanged, so a failing step can trace its reason and return in one
// statement.
ekkono fail(uint32_t reason, ekkono rc)
{
    ip_static_trace(IP_STATIC_TRC_TOPO_TABLE, reason, rc);
    return rc;
}

uint32_t protocol()
{
    return ip_static_main_get_protocol();
}

// Asks for a next-hop VRF by name as well as the flag. It says nothing yet about the tables being
// different: the insert adds that test, since the named VRF can lead to the path's own table.
bool cross(const ip_static_topology_event_args_td *a)
{
    return a->cross_vrf != 0 && is_set(a->nh_vrf_name);
}

}  // namespace

// --- Co-location entries ----------------------------------------------------------

ekkono ip_static_colocation_list_alloc(ip_static_colocation_node_td **entry)
{
    TOPO_DEBUG("TOPO, %s: ", "ip_static_colocation_list_alloc");
    *entry = static_cast<ip_static_colocation_node_td *>(calloc(1, sizeof(ip_static_colocation_node_td)));
    // The entry comes zeroed, so its link is null and it can be appended to a list as it is. On
    // failure the caller's pointer is null and no list has been touched.
    if (*entry == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    return 0;
}

// The VRF name alone is the key, compared within the size of the entry's own field. Null means no
// entry for that VRF yet.
static ip_static_colocation_node_td *colocation_find(ip_static_tdb_td *tdb, const char *vrf)
{
    for (ip_static_colocation_node_td *e = tdb->colocation_list.head; e != nullptr; e = e->next)
        if (strncmp(e->vrf_name, vrf, sizeof e->vrf_name) == 0)
            return e;
    return nullptr;
}

// Records what became of the table's list: 1 when its first entry came, 4 when its last one went,
// 2 for other changes. A recorded 1 is not lowered to 2. For example, adding VRFs B and C to an
// empty list leaves 1, removing B still leaves 1, and removing C then gives 4. Changes of a
// reference count alone do not come here.
static void colocation_changed(ip_static_tdb_td *tdb, bool first, bool last)
{
    if (first)
        tdb->colocation_op = 1;
    else if (last)
        tdb->colocation_op = 4;
    else if (tdb->colocation_op != 1)
        tdb->colocation_op = 2;
}

// Takes one reference for a cross-VRF path on the entry of its next-hop VRF. Three paths whose
// fallback copies go to the same VRF share one entry with ref_count 3, and colocation_release must
// be called as often before the entry goes. When memory runs out the list is unchanged.
static ekkono colocation_take(ip_static_tdb_td *tdb, ip_static_tdb_td *nh_tdb)
{
    ip_static_colocation_node_td *e = colocation_find(tdb, nh_tdb->vrf_name);
    if (e != nullptr) {
        e->ref_count++;
        return 0;
    }
    if (ip_static_colocation_list_alloc(&e) != 0)
        return fail(R_COLOCATION, IP_STATIC_ERR_NO_MEMORY);
    e->table_id = nh_tdb->tableid;
    e->fallback_topology = nh_tdb->fallback_topology;
    e->ref_count = 1;
    ip_static_copy_str(e->table_name, sizeof e->table_name, nh_tdb->table_name);
    ip_static_copy_str(e->vrf_name, sizeof e->vrf_name, nh_tdb->vrf_name);
    ip_static_tdb_colocation_list_td *list = &tdb->colocation_list;
    if (list->tail != nullptr)
        list->tail->next = e;
    else
        list->head = e;
    list->tail = e;
    list->count++;
    // The count already includes the new entry, so 1 here means that the list was empty before.
    colocation_changed(tdb, list->count == 1, false);
    return 0;
}

// Gives back one reference taken by colocation_take. The entry is unlinked and freed with its last
// reference; if the VRF has no entry nothing happens.
static void colocation_release(ip_static_tdb_td *tdb, ip_static_tdb_td *nh_tdb)
{
    ip_static_tdb_colocation_list_td *list = &tdb->colocation_list;
    ip_static_colocation_node_td *prev = nullptr;
    for (ip_static_colocation_node_td *e = list->head; e != nullptr; prev = e, e = e->next) {
        if (strncmp(e->vrf_name, nh_tdb->vrf_name, sizeof e->vrf_name) != 0)
            continue;
        // Other paths still lead to this VRF: the entry stays, and as the list itself has not
        // changed no operation is recorded.
        if (e->ref_count > 1) {
            e->ref_count--;
            return;
        }
        if (prev != nullptr)
            prev->next = e->next;
        else
            list->head = e->next;
        // When the last entry goes the tail falls back to the one before it, or to null if it was
        // the only one. Otherwise the next colocation_take would append to freed memory.
        if (list->tail == e)
            list->tail = prev;
        list->count--;
        free(e);
        colocation_changed(tdb, false, list->count == 0);
        return;
    }
}

// --- Routes -------------------------------------------------------------------------------

static void route_remove(ip_static_tdb_td *tdb, ip_static_topology_table_td *topology, ip_static_route_td *route,
                         bool own)
{
    // The route is taken out first so that total_routes already excludes it: 0 then means that the
    // table has just lost its last route, and its publication is withdrawn. This mirrors the
    // publish in the insert, made when the count reaches 1. Callers pass own as false for a
    // fallback topology, whose routes do not count for publishing.
    ip_static_topology_route_delete(topology, route);
    if (own && topology->total_routes == 0 && ocni_tables_reads(tdb))
        mdt_evt_tables_publish_function_delete(tdb->vrf_name);
}

// --- Path insert ----------------------------------------------------------------------------

// What the insert made for the path, so that a failure before the path
// joined its route undoes exactly that.
namespace {
struct insert_undo_td {
    bool route_created = false;
    bool fb_route_created = false;
    bool waker_raised = false;
    int32_t conn_count = 0;  // connected references added to the next hop
    ip_static_nhdb_node_td *conn_nhdb = nullptr;  // that next hop, held by the path or not
    uint32_t reg = 0;        // interface registration flag of the event
};
}  // namespace

// Takes back a partly made insert in the reverse order: the references on the next hop, the path,
// the raised waker, then the routes. It must run before the path joins its route, because the path
// is not unqueued here. Callers pass null for what was not made yet, and a route goes only if this
// event created it and it holds no path.
static void path_insert_undo(ip_static_tdb_td *tdb, ip_static_tdb_td *nh_tdb, ip_static_route_td *route,
                             ip_static_route_td *fb_route, ip_static_path_td *path, const insert_undo_td &undo)
{
    if (path != nullptr) {
        if (undo.conn_count > 0 && undo.conn_nhdb != nullptr) {
            // The connected references come off before the path is freed, since freeing the path
            // may take the next hop with it. The next hop loses its connected source only when no
            // reference from other paths is left.
            ip_static_nhdb_adjust_conn_ref_count(undo.conn_nhdb, undo.conn_count, false);
            if (ip_static_nhdb_get_conn_ref_count(undo.conn_nhdb) == 0)
                ip_static_nhdb_set_unresolved(undo.conn_nhdb, IP_STATIC_NHDB_SRC_CONN);
        }
        // Only the back-references already made are on the path.
        ip_static_topology_path_free(tdb, nh_tdb, path, undo.reg);
    }
    // Lowered while the route is certain to exist: the step after this may remove it.
    if (undo.waker_raised && route != nullptr)
        route->waker--;
    if (undo.route_created && route != nullptr && route->paths.count == 0)
        route_remove(tdb, tdb->topology, route, true);
    if (undo.fb_route_created && fb_route != nullptr && fb_route->paths.count == 0)
        route_remove(nh_tdb, nh_tdb->fallback_topology, fb_route, false);
}

// A connected path already there: the address joins it. The path carries
// the greatest tag of its addresses; when that changes, the path is offered
// again with the new one.
static ekkono path_insert_address(ip_static_tdb_td *tdb, const ip_static_topology_event_args_td *a,
                                  ip_static_path_td *path)
{
    // Kept for comparison, because changing an address entry can change the path's own tag.
    uint32_t old_tag = path->path_tag;
    ip_static_if_address_td *entry = ip_static_topology_find_if_address(path, a->prefix);
    ekkono rc = 0;
    // Taken for a replay, or for a known address whose new tag does not exceed the path's. Say the
    // path has tag 10 from addresses A with 10 and B with 5. Giving B tag 7 leaves the path at 10,
    // so the answer is "path exists". Giving A tag 3 drops the path to 5, so it goes on and is
    // offered again.
    if (entry != nullptr && (entry->tag == a->tag || a->tag <= old_tag)) {
        // Another tag for the address (which may have carried the path's):
        // the entry takes it and the path's tag is worked out again.
        if (entry->tag != a->tag)
            (void)ip_static_topology_create_if_address(path, a->prefix, a->prefix_len, a->tag);
        if (path->path_tag == old_tag) {
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_PATH_EXISTS, 1);
            return fail(R_ADDR_EXISTS, IP_STATIC_ERR(IP_STATIC_ERR_ROW_PATH_EXISTS));
        }
    } else {
        // A new address, or a known one with a greater tag than the path's. With the path at tag
        // 10, a new address with tag 4 just joins and the RIB hears nothing, while one with tag 12
        // raises the path's tag and leads to a new offer below.
        rc = ip_static_topology_create_if_address(path, a->prefix, a->prefix_len, a->tag);
        if (a->tag <= old_tag)
            return rc;
    }
    TOPO_DEBUG("TOPO, %s: Dest = %s/%u tag = %u, Need to update path tag (Old:%u) in RIB",
               "ip_static_topology_path_insert", ip_static_topology_addr_str(a->prefix), a->prefix_len, a->tag,
               old_tag);
    // The sink is told of the old path first, and only if that succeeds is the path made ready and
    // offered again. A failure leaves the address on the path.
    if ((rc = ip_static_path_sink->old_path(tdb, path)) != 0)
        return fail(R_OLD_TAG, rc);
    ip_static_path_rib_offer_afresh(path);
    if ((rc = ip_static_path_sink->new_path(tdb, path)) != 0)
        return fail(R_NEW_TAG, rc);
    return 0;
}

// Looks the path up in its own topology and, for a cross-VRF path, in the fallback topology of the
// next-hop table. A path found there gets the new naming or address; otherwise the routes, the
// path, its links to the records and the fallback copy are made in that order, and the path is
// offered last. Joining the route is the dividing line: failures before it are undone through
// path_insert_undo, and later ones leave the path in place.
static ekkono ip_static_topology_path_insert(const ip_static_topology_event_args_td *a, const records_td &r,
                                             ip_static_path_flags_td flags)
{
    ip_static_tdb_td *tdb = r.tdb;
    ip_static_tdb_td *nh_tdb = r.nh_tdb;
    // A next-hop VRF that resolves to the path's own table makes an ordinary path, with no
    // fallback route, copy or co-location entry.
    bool xvrf = cross(a) && nh_tdb != tdb;
    TOPO_DEBUG("TOPO, %s: Dest = %s/%u tag = %u ", "ip_static_topology_path_insert",
               ip_static_topology_addr_str(a->prefix), a->prefix_len, a->tag);

    // The lookup reports route and path separately: a route without a path means that the prefix
    // is there already, with other paths.
    ip_static_route_td *route = nullptr;
    ip_static_path_td *path = nullptr;
    (void)ip_static_topology_lookup(tdb, tdb->topology, a->prefix, a->prefix_len, &route, r.nhdb, r.idb, r.tedb,
                                    r.ptv_db, flags, nh_tdb, &path);
    ip_static_route_td *fb_route = nullptr;
    ip_static_path_td *fb_copy = nullptr;
    if (xvrf)
        (void)ip_static_topology_lookup(tdb, nh_tdb->fallback_topology, a->prefix, a->prefix_len, &fb_route, r.nhdb,
                                        r.idb, r.tedb, r.ptv_db, flags, nh_tdb, &fb_copy);

    if (path != nullptr) {
        if (protocol() != IP_STATIC_PROTO_CONNECTED) {
            ip_static_topology_path_print(path, "Added");
            // Another item form naming the path, or a replay of one that
            // names it already.
            path->named_by |= a->named_by & IP_STATIC_NAMED_BY_ALL;
            // Lets the caller tell a path that was there already from one made now, as both return
            // 0.
            if (a->existed != nullptr)
                *a->existed = 1;
            return 0;
        }
        return path_insert_address(tdb, a, path);
    }

    insert_undo_td undo;
    undo.reg = a->register_;
    ekkono rc = 0;
    // The prefix is new to this table. Whatever is created from here on is noted in undo, so that
    // a later failure removes the route only if it came from this event.
    if (route == nullptr) {
        // Only the static protocol may create a route for an all-zero prefix, as a default route
        // has. For the others this is "nothing to do" and not a real failure, and topology_create
        // then releases the records it got.
        if (protocol() != IP_STATIC_PROTO_STATIC && addr_zero(a->prefix))
            return IP_STATIC_ERR(IP_STATIC_ERR_ROW_PATH_EXISTS);
        if ((rc = ip_static_topology_route_alloc(tdb, &route, a->prefix, a->prefix_len, a->distance)) != 0)
            return fail(R_ROUTE_ALLOC, rc);
        ip_static_topology_route_evt_hist_add(route, IP_STATIC_TOPO_EVT_CREATE);
        route->prefix_sid = a->prefix_sid;
        if ((rc = ip_static_topology_route_insert(tdb->topology, route)) != 0) {
            // The route did not get into the topology, so it is freed directly; route_remove is
            // for routes that did, which is also why route_created is set only after this point.
            ip_static_topology_route_free(route);
            return rc;
        }
        undo.route_created = true;
        // The table has just got its first route, so it is published now. Further routes do not
        // publish it again.
        if (tdb->topology->total_routes == 1 && ocni_tables_reads(tdb))
            mdt_evt_tables_publish_function(tdb->vrf_name);
    }
    if (xvrf) {
        // The fallback route may exist already, because copies from several source tables with the
        // same prefix share it. Only one made here is marked for undoing.
        if (fb_route == nullptr) {
            if ((rc = ip_static_topology_route_alloc(nh_tdb, &fb_route, a->prefix, a->prefix_len, a->distance)) != 0) {
                path_insert_undo(tdb, nh_tdb, route, nullptr, nullptr, undo);
                return fail(R_FB_ROUTE_ALLOC, rc);
            }
            TOPO_DEBUG("TOPO, %s: Insert fallback route into nh", "ip_static_topology_path_insert");
            if ((rc = ip_static_topology_route_insert(nh_tdb->fallback_topology, fb_route)) != 0) {
                ip_static_topology_route_free(fb_route);
                path_insert_undo(tdb, nh_tdb, route, nullptr, nullptr, undo);
                return fail(R_FB_ROUTE_INSERT, rc);
            }
            undo.fb_route_created = true;
        }
        // Counts the cross-VRF paths of the route in its own table. The loop check reads it to see
        // whether a route has fallback paths at all, and the delete lowers it again. It is raised
        // after both routes exist, so the earlier failures have nothing to lower.
        route->waker++;
        undo.waker_raised = true;
    }

    if ((rc = ip_static_topology_path_alloc(&path)) != 0) {
        path_insert_undo(tdb, nh_tdb, route, fb_route, nullptr, undo);
        return rc;
    }
    // The path knows its route, but the route does not hold the path until the enqueue. Its path
    // count therefore leaves this path out, and the undo can tell by a count of 0 that the route
    // is empty.
    path->route = route;
    path->path_tag = a->tag;
    path->path_flags = (uint16_t)flags;
    path->distance = a->distance;
    path->metric = a->metric;
    path->algorithm = (uint8_t)a->algorithm;
    path->status = a->bfd_enable != 0 ? (uint16_t)IP_STATIC_PATH_BFD_ENABLE : 0;
    path->named_by = a->named_by & IP_STATIC_NAMED_BY_ALL;
    // The extra fields, when the path has any: all the records it will
    // point at are known here, so no later step fails for want of them.
    if (xvrf || r.idb != nullptr || r.tedb != nullptr || r.ptv_db != nullptr || r.otdb != nullptr ||
        protocol() == IP_STATIC_PROTO_CONNECTED || a->vrf_label != IP_STATIC_NO_LABEL || a->rib_path_arg != 0 ||
        a->prefer_rib_over_ldp != 0) {
        ip_static_path_extra_td *x;
        if ((rc = ip_static_topology_path_extra_make(path, &x)) != 0) {
            path_insert_undo(tdb, nh_tdb, route, fb_route, path, undo);
            return rc;
        }
        // A set nh_tdb is what marks a path as cross-VRF from now on: the delete, the loop check
        // and the lookups go by it and not by the event's arguments.
        x->nh_tdb = xvrf ? nh_tdb : nullptr;
        x->vrf_label = a->vrf_label;
        x->rib_path_arg = a->rib_path_arg;
        x->prefer_rib_over_ldp = a->prefer_rib_over_ldp != 0;
    }
    // A missing address entry does not stop the insert. Such a path has no address left at its
    // first delete, and so goes then.
    if (protocol() == IP_STATIC_PROTO_CONNECTED &&
        ip_static_topology_create_if_address(path, a->prefix, a->prefix_len, a->tag) != 0)
        TOPO_DEBUG("ip_static_topology_create_if_address() = %d(%s) failed", -1, "error");

    // Back-references: each record pointer goes on the path once its record
    // holds the path, so that freeing the path undoes exactly those.
    if (r.idb != nullptr && r.nhdb != nullptr && a->nexthop != nullptr) {
        int32_t n = ip_static_path_deps.covers_nexthop_count(nh_tdb, a->if_name, a->nexthop);
        if (n > 0) {
            int32_t old = ip_static_nhdb_get_conn_ref_count(r.nhdb);
            NHDB_DEBUG("NHDB, %s: Tbl:0x%x; next_hop:%s is covered by %dips", "ip_static_topology_path_insert",
                       nh_tdb->tableid, ip_static_topology_addr_str(a->nexthop), n);
            ip_static_trace(IP_STATIC_TRC_NHDB_NEXT_HOP_COVERED_IP_ADDRESSES, nh_tdb->tableid, a->nexthop, n);
            ip_static_trace(IP_STATIC_TRC_NHDB_DELETE_COUNT, IP_STATIC_NH_COUNT_UP, old, n,
                            IP_STATIC_NH_COUNT_AT_PATH_INSERT);
            ip_static_nhdb_adjust_conn_ref_count(r.nhdb, n, true);
            ip_static_nhdb_set_resolved(r.nhdb, IP_STATIC_NHDB_SRC_CONN);
            ip_static_nhdb_set_ifh(r.nhdb, ip_static_ifdb_ifh_from_idb(r.idb), IP_STATIC_NHDB_SRC_CONN);
            // Noted before the path is added to the next hop: if that step fails, path->nhdb is
            // still null, and the undo could not find from the path where the references went.
            undo.conn_count = n;
            undo.conn_nhdb = r.nhdb;
        }
    }
    if (r.nhdb != nullptr) {
        if ((rc = ip_static_nhdb_path_add(nh_tdb, r.nhdb, path, r.idb)) != 0) {
            path_insert_undo(tdb, nh_tdb, route, fb_route, path, undo);
            return fail(R_BP_NHDB, rc);
        }
        // Set only after the next hop has accepted the path. Setting it earlier would make the
        // undo release a link that was never made. The same order is kept for the interface and
        // the other records below.
        path->nhdb = r.nhdb;
        // A host route with BFD, whose prefix is compared with the address of its own next hop,
        // marks the next hop's session as having a static route. The delete makes the same test
        // before it resets that mark.
        if (r.idb != nullptr && a->bfd_enable != 0 && a->prefix_len == IP_STATIC_HOST_LEN &&
            ip_static_nhdb_addr_cmp(a->prefix, r.nhdb)) {
            ip_static_nhdb_bfd_set_with_static(r.nhdb);
            path->status |= IP_STATIC_PATH_BFD_HOST_ROUTE;
        }
    }
    if (r.idb != nullptr) {
        if ((rc = ip_static_ifdb_path_add(nh_tdb, r.idb, path)) != 0) {
            path_insert_undo(tdb, nh_tdb, route, fb_route, path, undo);
            return fail(R_BP_IDB, rc);
        }
        path->idb = r.idb;
        // The interface is counted only for a path that has a next hop as well. The status bit
        // notes on the path that it holds such a count.
        if (r.nhdb != nullptr) {
            ip_static_ifdb_idb_ref_count_incr(r.idb);
            path->status |= IP_STATIC_PATH_IF_COUNTED;
        }
    }
    if (r.tedb != nullptr) {
        if ((rc = ip_static_path_deps.tedb_path_add(r.tedb, path)) != 0) {
            path_insert_undo(tdb, nh_tdb, route, fb_route, path, undo);
            return fail(R_BP_TEDB, rc);
        }
        // The extra block exists here because a set tedb was one of the conditions for making it
        // above. The same holds for ptv_db and otdb; a new record kept in the block must be added
        // to that condition too.
        path->extra->tedb = r.tedb;
        // A path through an explicit path needs a local label on its route. The label belongs to
        // the route, so a further such path does not ask for another. A failed request is traced
        // and the insert goes on without a label.
        if (route->local_label == IP_STATIC_NO_LABEL)
            if (ekkono lrc = ip_static_path_deps.label_alloc(tdb, route))
                ip_static_trace(IP_STATIC_TRC_TOPO_TABLE, R_BP_PTV_DB, lrc);
    }
    if (r.ptv_db != nullptr) {
        if ((rc = ip_static_ptv_db_path_add(r.ptv_db, path)) != 0) {
            path_insert_undo(tdb, nh_tdb, route, fb_route, path, undo);
            return fail(R_BP_PTV_DB, rc);
        }
        path->extra->ptv_db = r.ptv_db;
    }
    if (r.otdb != nullptr) {
        if ((rc = ip_static_otdb_path_add(r.otdb, path)) != 0) {
            path_insert_undo(tdb, nh_tdb, route, fb_route, path, undo);
            return fail(R_BP_OTDB, rc);
        }
        path->extra->otdb = r.otdb;
    }

    // The index names what the path goes through, so it is made once the
    // path holds its records.
    ocni_lr_telemetry_index_key_generate(path, a->index);

    // The fallback copy's record is had before the path joins its route,
    // so that a failure to get it is undone like the ones above.
    ip_static_path_td *copy = nullptr;
    // A copy is needed only if the lookup found none in the fallback topology. Here
    // path_insert_undo can still take everything back, since neither route holds the path yet.
    if (xvrf && fb_copy == nullptr && (rc = ip_static_topology_path_alloc(&copy)) != 0) {
        path_insert_undo(tdb, nh_tdb, route, fb_route, path, undo);
        return fail(R_FB_COPY, rc);
    }
    // The path joins its route; from here on a failure leaves it there.
    ip_static_topology_path_enqueue(route, path);
    ip_static_topology_path_print(path, "Added");
    // The copy is made by plain assignment after the path has all its records, so it points at the
    // same records and the same extra block. It takes no references of its own, which is why the
    // delete frees it with ip_static_topology_path_copy_free and not like the path.
    if (copy != nullptr) {
        *copy = *path;
        // The path is already in its route's list when it is copied. Without this, a link taken
        // over with it could lead from the fallback list into the route's own list.
        copy->next = nullptr;
        // The copy sits in the fallback route's list but names the route of the source table.
        // ip_static_path_tdb therefore gives the source table, and the fallback lookup uses that
        // to tell apart copies which share one fallback route.
        copy->route = route;
        // Configuration items name the path, not its copy, so the copy must not keep any of these
        // bits.
        copy->named_by = 0;
        ip_static_topology_path_enqueue(fb_route, copy);
        if ((rc = colocation_take(tdb, nh_tdb)) != 0)
            return rc;
    }
    // Offered last, when the path is in its route and has its links and its fallback copy. On
    // failure the path stays in the topology and the caller gets the error.
    if ((rc = ip_static_path_sink->new_path(tdb, path)) != 0)
        return fail(R_NEW_PATH, rc);
    return 0;
}

// --- Path delete ------------------------------------------------------------------------------

static ekkono ip_static_topology_path_delete(const ip_static_topology_event_args_td *a, ip_static_tdb_td *tdb,
                                             ip_static_tdb_td *nh_tdb, ip_static_route_td *route,
                                             ip_static_route_td *fb_route, ip_static_path_td *path,
                                             ip_static_path_td *fb_copy, uint32_t reg)
{
    // Removes a path, or for a connected path first just the one address. The RIB is told before
    // anything is taken apart; then the next hop's references go, the path and its copy leave
    // their routes, and routes and tables left empty are removed. The caller has looked up all the
    // arguments: fb_route is null for a path that is not cross-VRF, and fb_copy may be null even
    // when fb_route is not.
    ip_static_topology_route_evt_hist_add(route, IP_STATIC_TOPO_EVT_DELETE);
    TOPO_DEBUG("TOPO, %s: Dest = %s/%u tag = %u ", "ip_static_topology_path_delete",
               ip_static_topology_addr_str(&route->prefix), route->prefix_len, path->path_tag);
    bool carried = true;
    if (protocol() == IP_STATIC_PROTO_CONNECTED) {
        // Read before the entry is deleted: did this address carry the path's tag? With addresses
        // A tag 10 and B tag 5 the path has 10. Deleting B gives carried false, and the RIB keeps
        // what it has. Deleting A gives carried true, and the path is withdrawn and offered again
        // with 5.
        ip_static_if_address_td *entry = ip_static_topology_find_if_address(path, a->prefix);
        carried = entry != nullptr && entry->tag >= path->path_tag;
        (void)ip_static_topology_delete_if_address(path, a->prefix, a->prefix_len);
    }
    ekkono rc = 0;
    // Looked at after the address has been taken off. A path without address entries, as a static
    // one, gives false and is deleted whole.
    bool remains = ip_static_path_extra(path).if_addrs != nullptr;
    // The RIB is left alone in one case: other addresses remain and the removed one did not carry
    // the tag.
    if (!remains || carried) {
        if ((rc = ip_static_path_sink->old_path(tdb, path)) != 0)
            return rc;
    }
    if (remains) {
        if (!carried)
            return 0;
        TOPO_DEBUG("TOPO, %s: Dest = %s/%u, Need to update path tag (Old:%u) in RIB", "ip_static_topology_path_delete",
                   ip_static_topology_addr_str(&route->prefix), route->prefix_len, path->path_tag);
        ip_static_path_rib_offer_afresh(path);
        if ((rc = ip_static_path_sink->new_path(tdb, path)) != 0)
            return fail(R_NEW_PATH, rc);
        return 0;
    }
    if (path->idb != nullptr) {
        // Undoes the host-route mark made at insert, under the same conditions, and only if the
        // next hop still has it set.
        if (path->nhdb != nullptr && ip_static_topology_path_is_bfd_enable(path) &&
            route->prefix_len == IP_STATIC_HOST_LEN && ip_static_nhdb_addr_cmp(&route->prefix, path->nhdb) &&
            ip_static_nhdb_bfd_test_with_static(path->nhdb)) {
            path->status &= ~IP_STATIC_PATH_BFD_HOST_ROUTE;
            if ((rc = ip_static_nhdb_bfd_reset_with_static(nh_tdb, path->nhdb)) != 0) {
                TOPO_DEBUG("TOPO, %s: resetting bfd session failed for route=%s/%d", "ip_static_topology_path_delete",
                           ip_static_topology_addr_str(&route->prefix), route->prefix_len);
                return rc;
            }
        }
        if (path->nhdb != nullptr) {
            // Takes off the connected references added at insert, counted afresh from the
            // interface's addresses. This must come before the path is freed, because it works
            // from the path's interface and next hop.
            int32_t n = ip_static_path_deps.covers_nexthop_count(nh_tdb, ip_static_topology_if_name_from_path(path),
                                                                 ip_static_nhdb_get_addr(path->nhdb));
            if (n > 0) {
                int32_t old = ip_static_nhdb_get_conn_ref_count(path->nhdb);
                NHDB_DEBUG("NHDB, %s: Tbl:0x%x; next_hop:%s is covered by %d ips", "ip_static_topology_path_delete",
                           nh_tdb->tableid, ip_static_nhdb_name_from_nhdb(path->nhdb), n);
                ip_static_trace(IP_STATIC_TRC_NHDB_NEXT_HOP_COVERED_IP_ADDRESSES, nh_tdb->tableid,
                                ip_static_nhdb_get_addr(path->nhdb), n);
                ip_static_trace(IP_STATIC_TRC_NHDB_DELETE_COUNT, IP_STATIC_NH_COUNT_DOWN, old, n,
                                IP_STATIC_NH_COUNT_AT_PATH_DELETE);
                ip_static_nhdb_adjust_conn_ref_count(path->nhdb, n, false);
                // Other paths may still hold connected references on the next hop, so it becomes
                // unresolved for that source only at 0.
                if (ip_static_nhdb_get_conn_ref_count(path->nhdb) == 0)
                    ip_static_nhdb_set_unresolved(path->nhdb, IP_STATIC_NHDB_SRC_CONN);
            }
        }
    }
    ip_static_topology_path_print(path, "Deleted");
    (void)ip_static_topology_path_unqueue(route, path);
    // A cross-VRF path: its count on the route, its copy in the fallback route and its co-location
    // reference go together, as they came together in the insert.
    if (fb_route != nullptr) {
        if (route->waker > 0)
            route->waker--;
        // The copy is freed only if it was really taken out of the fallback route's list.
        if (fb_copy != nullptr && ip_static_topology_path_unqueue(fb_route, fb_copy))
            ip_static_topology_path_copy_free(fb_copy);
        if (tdb->colocation_list.head != nullptr)
            colocation_release(tdb, nh_tdb);
    }
    TOPO_DEBUG("TOPO, %s: Dest %s/%u: #paths: %u #fallback_paths: %u", "ip_static_topology_path_delete",
               ip_static_topology_addr_str(&route->prefix), route->prefix_len, route->paths.count,
               fb_route != nullptr ? fb_route->paths.count : 0);
    // A delete of it that the RIB has not answered outlives the path.
    ip_static_path_sink->path_gone(path);
    // The next-hop table is passed for a cross-VRF path because its interface and next hop were
    // created there and not in its own table.
    ip_static_topology_path_free(tdb, fb_route != nullptr ? nh_tdb : tdb, path, reg);

    // The last path takes the route with it. The label is given back first, while the route can
    // still be read. If that fails, the code is remembered for the return value and the removal
    // goes on.
    if (route->paths.count == 0) {
        if (route->local_label != IP_STATIC_NO_LABEL) {
            TOPO_DEBUG("TOPO, %s: Trying to free local label 0x%x", "ip_static_topology_path_delete",
                       route->local_label);
            ekkono lrc = ip_static_path_deps.label_free(route->local_label);
            if (lrc != 0) {
                ip_static_trace(IP_STATIC_TRC_TOPO_FAILED_FREE_LOCAL_LABEL, route->local_label, lrc);
                TOPO_DEBUG("TOPO, %s: Failed to free local label 0x%x", "ip_static_topology_path_delete",
                           route->local_label);
                rc = lrc;
            }
        }
        route_remove(tdb, tdb->topology, route, true);
        TOPO_DEBUG("TOPO, %s: Deleted last path. Now Number of routes in topology = %d",
                   "ip_static_topology_path_delete", tdb->topology->total_routes);
    }
    // Copies from other source tables may still be in the fallback route; it goes with the last of
    // them.
    if (fb_route != nullptr && fb_route->paths.count == 0)
        route_remove(nh_tdb, nh_tdb->fallback_topology, fb_route, false);
    // Tables of the other protocols are not taken down here, even when they are empty.
    if (protocol() != IP_STATIC_PROTO_STATIC)
        return rc;

    // A static table goes with the last route of both its topologies.
    ip_static_tdb_td *other = nh_tdb != tdb ? nh_tdb : nullptr;
    // This answer means that the table is still in use, which is no failure of the delete. Any
    // other error from taking a table down is returned.
    const ekkono still = IP_STATIC_ERR(IP_STATIC_ERR_ROW_ROUTES_IN_TABLE);
    if (!ip_static_tdb_has_routes(tdb)) {
        ekkono trc = ip_static_tdb_down(tdb->vrf_name, tdb->table_name, tdb->tableid, tdb->afi, tdb->safi, 0);
        if (trc != 0 && trc != still)
            return trc;
    }
    if (other != nullptr && !ip_static_tdb_has_routes(other)) {
        ekkono trc = ip_static_tdb_down(other->vrf_name, other->table_name, other->tableid, other->afi, other->safi, 0);
        if (trc != 0 && trc != still)
            return trc;
    }
    return rc;
}

// --- The event ------------------------------------------------------------------------------

// Releases what a failed create found or made and no path uses.
static void create_roll_back(const ip_static_topology_event_args_td *a, records_td &r)
{
    // Records are found again by their keys: a path freed during the
    // insert's own undo may already have taken one with it.
    if (r.nh_tdb != nullptr && is_set(a->if_name)) {
        // The record found by name is compared with the one the event got, and r.idb itself is not
        // read through, as it may be gone. An interface that another path uses has a path list and
        // stays.
        ip_static_idb_td *idb = nullptr;
        if (ip_static_ifdb_lookup_by_name(r.nh_tdb, a->if_name, &idb) == 0 && idb == r.idb && idb->paths == nullptr)
            (void)ip_static_ifdb_idb_delete(r.nh_tdb, idb, a->register_);
    }
    // Unlike interface and next hop, this record is not tested for use here. The decision is left
    // to its delete call and the result is ignored, because a rollback has nothing more to try.
    // The same goes for the tracked object, the tables and the SR policy.
    if (r.tedb != nullptr)
        (void)ip_static_tedb_delete(r.tedb);
    // The next hop is looked up in its table, so this has to come before the tables are released.
    if (r.nh_tdb != nullptr && r.nh_tdb->nhdb != nullptr && a->nexthop != nullptr) {
        ip_static_nhdb_node_td *nhdb = nullptr;
        if (ip_static_nhdb_lookup(r.nh_tdb->nhdb, a->nexthop, &nhdb) == 0 && nhdb == r.nhdb &&
            ip_static_nhdb_path_count(nhdb) == 0)
            ip_static_nhdb_delete(r.nh_tdb, nhdb);
    }
    if (r.otdb != nullptr)
        (void)ip_static_otdb_delete(r.otdb);
    if (r.tdb != nullptr)
        (void)ip_static_tdb_delete(r.tdb);
    // Without a next-hop VRF both pointers are the same table, which must not be released twice.
    if (r.nh_tdb != nullptr && r.nh_tdb != r.tdb)
        (void)ip_static_tdb_delete(r.nh_tdb);
    if (r.ptv_db != nullptr)
        (void)ip_static_ptv_db_delete(r.ptv_db);
}

// Common end of the creation steps: logs and traces which step failed, rolls back what the earlier
// ones got, and returns the step's code unchanged.
static ekkono create_failed(const ip_static_topology_event_args_td *a, records_td &r, const step_td &step, ekkono rc)
{
    TOPO_DEBUG("%s: Failed to create %s. Err: %s", "ip_static_topology_event", step.word, ekko_strerror(rc));
    ip_static_trace(IP_STATIC_TRC_TOPO_FAILED_CREATE_ERROR, step.number, rc);
    create_roll_back(a, r);
    return rc;
}

// Gets the records in order of dependence: the tables first, because interface and next hop are
// created inside the next-hop table, then the records the arguments name, and last the path that
// links them. A failing step ends the event through create_failed, and a failing insert rolls back
// in the same way.
static ekkono topology_create(const ip_static_topology_event_args_td *a)
{
    records_td r;
    ekkono rc = ip_static_tdb_create(a->vrf_name, a->vrfid, a->table_name, a->tableid, a->afi, a->safi, &r.tdb);
    if (rc != 0) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_CREATE_TDB, 1);
        return create_failed(a, r, STEP_TDB, rc);
    }
    // Without a next-hop VRF the path's own table serves as next-hop table, so the steps below
    // need no special case.
    r.nh_tdb = r.tdb;
    if (cross(a)) {
        ip_static_tdb_tableid_td id = 0;
        ip_static_tdb_vrfid_td vrfid = 0;
        // A next-hop VRF whose ids are not known is no error: the table is created with ids of 0.
        if (ip_static_tdb_tableid_lookup(a->nh_vrf_name, a->nh_table_name, &id, &vrfid, a->afi, a->safi) != 0)
            id = vrfid = 0;
        // Cleared so that it no longer names the path's own table while the other one is being
        // created.
        r.nh_tdb = nullptr;
        rc = ip_static_tdb_create(a->nh_vrf_name, vrfid, a->nh_table_name, id, a->afi, a->safi, &r.nh_tdb);
        if (rc != 0) {
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_CREATE_TDB, 1);
            return create_failed(a, r, STEP_NH_TDB, rc);
        }
    }
    // The event's arguments are read-only, so the primary flag is added to a copy. The flags are
    // part of a path's key: topology_delete must build them in the same way or it will not find
    // the path.
    ip_static_path_flags_td flags = a->path_flags;
    if (is_set(a->if_name)) {
        if ((rc = ip_static_ifdb_idb_create(r.nh_tdb, a->if_name, a->register_, 0, &r.idb)) != 0)
            return create_failed(a, r, STEP_IDB, rc);
        if (a->primary != 0) {
            flags |= IP_STATIC_PATH_FLAG_PRIMARY;
            (void)ip_static_ifdb_set_primary_addr(r.idb, a->prefix, a->prefix_len, a->tag);
        }
    }
    if (is_set(a->explicit_path_name) &&
        (rc = ip_static_path_deps.tedb_create(a->explicit_path_name, &r.tedb)) != 0)
        return create_failed(a, r, STEP_TEDB, rc);
    if (is_set(a->sr_policy_name) && (rc = ip_static_path_deps.ptv_db_create(a->sr_policy_name, &r.ptv_db)) != 0)
        return create_failed(a, r, STEP_PTV_DB, rc);
    if (a->nexthop != nullptr &&
        (rc = ip_static_nhdb_create(r.nh_tdb, a->nexthop, &r.nhdb, a->bfd_enable, a->bfd_interval, a->bfd_multiplier,
                                    a->bfd_multihop, a->bfd_src)) != 0)
        return create_failed(a, r, STEP_NHDB, rc);
    if (a->track != 0 && is_set(a->object_name) &&
        (rc = ip_static_path_deps.otdb_create(a->object_name, &r.otdb)) != 0)
        return create_failed(a, r, STEP_OTDB, rc);

    rc = ip_static_topology_path_insert(a, r, flags);
    if (rc == 0)
        return 0;
    TOPO_DEBUG("%s: Failed to insert path. Err: %s", "ip_static_topology_event", ekko_strerror(rc));
    ip_static_trace(IP_STATIC_TRC_TOPO_TABLE, R_INSERT, rc);
    // "Nothing to do" too leaves nothing behind that the event made: the
    // refused all-zero prefix of an interface address has no path.
    create_roll_back(a, r);
    return rc;
}

// Also used when the path is there but its fallback route is not, so the caller gets the same code
// for both.
static ekkono no_route(const char *what)
{
    TOPO_DEBUG("%s: %s", "ip_static_topology_event", what);
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_ROUTE, 1);
    return fail(R_DEL_ROUTE, IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_MATCHING_ROUTE));
}

// Serves a plain delete and, with create set as well, the compare of a modify. Records are looked
// up and not created, the path is found by its key, and its other values are compared with the
// arguments. A modify without a difference keeps the path and returns "path exists". Otherwise the
// path is removed and 0 returned; the new values are not inserted in this call.
static ekkono topology_delete(const ip_static_topology_event_args_td *a)
{
    bool modify = a->create != 0;
    ip_static_tdb_td *tdb = nullptr;
    ekkono rc = ip_static_tdb_lookup(a->vrf_name, a->table_name, a->tableid, a->afi, a->safi, &tdb);
    if (rc != 0) {
        TOPO_DEBUG("TOPO, %s: Failed to find tdb to delete", "ip_static_topology_event");
        return fail(R_DEL_TDB, rc);
    }
    ip_static_tdb_td *nh_tdb = tdb;
    if (cross(a)) {
        ip_static_tdb_tableid_td id = 0;
        ip_static_tdb_vrfid_td vrfid = 0;
        if (ip_static_tdb_tableid_lookup(a->nh_vrf_name, a->nh_table_name, &id, &vrfid, a->afi, a->safi) != 0)
            id = 0;
        if ((rc = ip_static_tdb_lookup(a->nh_vrf_name, a->nh_table_name, id, a->afi, a->safi, &nh_tdb)) != 0) {
            TOPO_DEBUG("TOPO, %s: Failed to find fallback table", "ip_static_topology_event");
            return rc;
        }
    }
    ip_static_idb_td *idb = nullptr;
    // Searched in the next-hop table, because that is where the create puts the interface of a
    // path.
    if (is_set(a->if_name)) {
        if ((rc = ip_static_ifdb_lookup_by_name(nh_tdb, a->if_name, &idb)) != 0)
            return fail(R_DEL_IDB, rc);
        if (a->primary != 0)
            ip_static_ifdb_reset_primary_addr(idb);
    }
    ip_static_tedb_td *tedb = nullptr;
    if (is_set(a->explicit_path_name) && (rc = ip_static_path_deps.tedb_lookup(a->explicit_path_name, &tedb)) != 0)
        return fail(R_DEL_TEDB, rc);
    ip_static_ptv_db_td *ptv_db = nullptr;
    if (is_set(a->sr_policy_name) && (rc = ip_static_ptv_db_lookup(a->sr_policy_name, &ptv_db)) != 0)
        return fail(R_DEL_PTV_DB, rc);
    bool changed = false;
    ip_static_nhdb_node_td *nhdb = nullptr;
    if (a->nexthop != nullptr) {
        rc = ip_static_nhdb_lookup_exact(nh_tdb->nhdb, a->nexthop, &nhdb, a->bfd_enable, a->bfd_interval,
                                         a->bfd_multiplier, a->bfd_multihop, a->bfd_src);
        // A node can come back together with an error. A plain delete gives up only when there is
        // no node, and otherwise goes on with the one it got. For a modify, any error here counts
        // as a change, so the path will be replaced.
        if (rc != 0) {
            if (!modify && nhdb == nullptr)
                return fail(R_DEL_NHDB, rc);
            changed = true;
        }
    }
    ip_static_path_flags_td flags = a->path_flags | (a->primary != 0 ? IP_STATIC_PATH_FLAG_PRIMARY : 0u);
    ip_static_route_td *route = nullptr;
    ip_static_path_td *path = nullptr;
    (void)ip_static_topology_lookup(tdb, tdb->topology, a->prefix, a->prefix_len, &route, nhdb, idb, tedb, ptv_db,
                                    flags, nh_tdb, &path);
    if (route == nullptr || path == nullptr)
        return no_route("Cannot find static route");
    // An item of another form names the path still: the deletion of this
    // one leaves it, with its fallback copy, as it is.
    uint32_t others = path->named_by & ~a->named_by;
    // Reported whether or not the path goes, so that after a modify the caller still knows which
    // other forms named the path.
    if (a->named_by_others != nullptr)
        *a->named_by_others = others;
    if (!modify && a->named_by != 0 && others != 0) {
        TOPO_DEBUG("TOPO, %s: Dest = %s/%u: named by forms 0x%x still, not deleted", "ip_static_topology_event",
                   ip_static_topology_addr_str(a->prefix), a->prefix_len, others);
        path->named_by = (uint8_t)others;
        return 0;
    }
    const ip_static_path_extra_td &x = ip_static_path_extra(path);
    ip_static_route_td *fb_route = nullptr;
    ip_static_path_td *fb_copy = nullptr;
    // Decided by the path itself and not by the arguments, since a next-hop VRF given in the event
    // may be the path's own table.
    if (x.nh_tdb != nullptr) {
        // The copy carries the path's own explicit path and SR policy.
        (void)ip_static_topology_lookup(tdb, nh_tdb->fallback_topology, a->prefix, a->prefix_len, &fb_route, nhdb,
                                        idb, x.tedb, x.ptv_db, flags, nh_tdb, &fb_copy);
        if (fb_route == nullptr)
            return no_route("Cannot find fallback route in nh");
    }

    const char *who = "ip_static_topology_event";
    // Logs each difference and notes it in changed. A modify acts on the result; for a plain
    // delete these differences are just logged, as the path has already been found by its key.
    auto differs = [&](const char *field, uint32_t have, uint32_t want) {
        if (have == want)
            return;
        TOPO_DEBUG("%s: path->%s = %u, %s = %u", who, field, have, field, want);
        changed = true;
    };
    differs("distance", path->distance, a->distance);
    differs("tag", path->path_tag, a->tag);
    differs("vrf_label", x.vrf_label, a->vrf_label);
    // What the RIB gets with the path: a change of it alone is a change too.
    differs("rib_path_arg", x.rib_path_arg, a->rib_path_arg);
    differs("metric", path->metric, a->metric);
    differs("algorithm", path->algorithm, a->algorithm);
    differs("prefer_rib_over_ldp", x.prefer_rib_over_ldp, a->prefer_rib_over_ldp != 0);
    // Of the flags only the permanent bit is compared here. The lookup above was already given the
    // flags as part of the key.
    if ((path->path_flags & IP_STATIC_PATH_FLAG_PERMANENT) != (a->path_flags & IP_STATIC_PATH_FLAG_PERMANENT)) {
        TOPO_DEBUG("%s: path->path_flags = 0x%x, path_flags = 0x%x ", who, path->path_flags, a->path_flags);
        changed = true;
    }
    // The tracked object is not part of the key given to the lookup, so it is checked here. A
    // plain delete that names another object than the path's is refused, while for a modify it is
    // a change.
    if (x.otdb != nullptr) {
        ip_static_otdb_td *otdb = nullptr;
        rc = ip_static_otdb_lookup(a->object_name, &otdb);
        if (otdb != x.otdb) {
            TOPO_DEBUG("%s: path->otdb = 0x%lx, otdb = 0x%lx ", who, (unsigned long)(uintptr_t)x.otdb,
                       (unsigned long)(uintptr_t)otdb);
            if (!modify) {
                ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_PATH, 1);
                return fail(26, IP_STATIC_ERR(IP_STATIC_ERR_ROW_UNUSED_38));
            }
            changed = true;
        }
    } else if (is_set(a->object_name)) {
        changed = true;
    }
    // BFD being switched on or off is compared apart from the fields above. If nothing differs the
    // path stays in the RIB undisturbed, and the item's form is added to those that name it.
    if (modify && !changed && ip_static_topology_path_match_bfd_enable(path, a->bfd_enable)) {
        TOPO_DEBUG("%s: No action are needed; found a matching path", who);
        path->named_by |= a->named_by & IP_STATIC_NAMED_BY_ALL;
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_PATH_EXISTS, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_PATH_EXISTS);
    }
    // Must come before the delete, which frees the path.
    if (a->index != nullptr)
        (void)ocni_lr_path_index(path, a->index);
    rc = ip_static_topology_path_delete(a, tdb, nh_tdb, route, fb_route, path, fb_copy, a->register_);
    if (rc != 0)
        return fail(R_DEL_PATH, rc);
    return 0;
}

// Entry point for creates, deletes and modifies. With neither flag set there is nothing to do and
// the result is 0. With both set, delete_ decides and topology_delete does the compare of a
// modify. A null or invalid prefix is refused before any table is touched.
ekkono ip_static_topology_event(const ip_static_topology_event_args_td *args)
{
    if (args == nullptr || (args->create == 0 && args->delete_ == 0))
        return 0;
    ip_static_trace_event event;
    if (args->prefix == nullptr || !ip_static_topology_prefix_len_ok(args->prefix_len, "ip_static_topology_event"))
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_LENGTH);
    if (args->delete_ != 0)
        return topology_delete(args);
    return topology_create(args);
}

// --- Local labels --------------------------------------------------------------------------------

void ip_static_topology_update_local_label(uint32_t tableid, const ip_static_addr_td *prefix, uint32_t prefix_len,
                                           uint32_t label)
{
    // Takes over a label meant for a route. Without a route the label is given back, as nobody
    // would hold it. "No label" frees the route's present one and asks for another, the label the
    // route has already changes nothing, and any other label is stored and passed to the RIB.
    const char *who = "ip_static_topology_update_local_label";
    ip_static_tdb_td *tdb = nullptr;
    ip_static_route_td *route = nullptr;
    // Kept apart from the missing route, so that the message about a failed release can say which
    // lookup came to nothing.
    bool no_table = ip_static_tdb_lookup_table(tableid, &tdb) != 0 || tdb == nullptr;
    if (no_table) {
        TOPO_DEBUG("TOPO, %s: Failed to find tdb for updating local label 0x%x Tbl id 0x%x Prefix/Len %s/%d", who,
                   label, tableid, ip_static_topology_addr_str(prefix), prefix_len);
    } else if ((route = ip_static_topology_route_search(tdb->topology, prefix, prefix_len, true)) == nullptr) {
        TOPO_DEBUG("TOPO, %s: Failed to find prefix/len: %s/%d for updating local label 0x%x", who,
                   ip_static_topology_addr_str(prefix), prefix_len, label);
    }
    if (route == nullptr) {
        ekkono rc = ip_static_path_deps.label_free(label);
        if (rc != 0) {
            ip_static_trace(IP_STATIC_TRC_TOPO_FAILED_FREE_LOCAL_LABEL, label, rc);
            if (no_table)
                TOPO_DEBUG("TOPO, %s: TDB lookup Failed: Failed to free local label 0x%x", who, label);
            else
                TOPO_DEBUG("TOPO, %s: Route Lookup failed:Failed to free local label 0x%x", who, label);
        }
        return;
    }
    if (label == IP_STATIC_NO_LABEL) {
        TOPO_DEBUG("TOPO, %s: Received local lable: MPLS_LABEL_NO_LABEL. Free old local label: %d  . Send fresh alloc",
                   who, route->local_label);
        if (route->local_label != 0x100000u && route->local_label != IP_STATIC_NO_LABEL) {
            ekkono rc = ip_static_path_deps.label_free(route->local_label);
            if (rc != 0) {
                ip_static_trace(IP_STATIC_TRC_TOPO_FAILED_FREE_LOCAL_LABEL, route->local_label, rc);
                TOPO_DEBUG("TOPO, %s: Route Lookup failed:Failed to free local label 0x%x", who, route->local_label);
            }
        }
        // The freed label is no longer the route's: until the answer comes
        // the route has none.
        route->local_label = IP_STATIC_NO_LABEL;
        if (ekkono rc = ip_static_path_deps.label_alloc(tdb, route))
            ip_static_trace(IP_STATIC_TRC_TOPO_TABLE, R_BP_PTV_DB, rc);
        return;
    }
    if (label == route->local_label) {
        IP_STATIC_DEBUG(IP_STATIC_DBG_MPLS_LBLM, "TOPO, Local label 0x%x for route %p %s/%u same as before. Not updating RIB",
                        label, (void *)route, ip_static_topology_addr_str(&route->prefix), route->prefix_len);
        return;
    }
    IP_STATIC_DEBUG(IP_STATIC_DBG_MPLS_LBLM, "TOPO, Updated local label for route %p %s/%u with label 0x%x",
                    (void *)route, ip_static_topology_addr_str(&route->prefix), route->prefix_len, label);
    // Stored first, because the sink is given the route and not the label. If the RIB update fails
    // the route keeps the new label, and the failure is just logged.
    route->local_label = label;
    ekkono rc = ip_static_path_sink->route_local_label(route->tdb, route);
    if (rc != 0)
        IP_STATIC_DEBUG(IP_STATIC_DBG_RIB_ROUTES, "TOPO, %s: Failed to Update RIB with local label error %s", who,
                        ekko_strerror(rc));
}

// --- Loop detection -----------------------------------------------------------------------------

namespace {

struct loop_ctx_td {
    // Stays the same through the whole recursion. A loop is found when some chain of fallback VRFs
    // leads back to this name.
    const char *vrf;  // the VRF whose fallback route is checked
    const char *table;
    uint32_t afi;
    uint32_t safi;
    // (fallback VRF, prefix, length) already checked in this run: a chain
    // that meets one again adds nothing, so each is followed once.
    std::set<std::string> visited;
    // The fallback paths of the batch under verification; none in apply.
    const ip_static_loop_batch_td *batch;
};

// The starting route: down the first chain of ever more specific routes
// under the checked prefix, the last one with fallback copies. The check
// climbs from there through the covering routes.
struct start_walk_td {
    // Length of the last route accepted into the chain. It starts at the checked prefix's own
    // length, so only longer prefixes qualify.
    uint32_t threshold;
    ip_static_route_td *candidate;
};

int start_walk(rt_entry_t *entry, void *arg)
{
    auto *w = static_cast<start_walk_td *>(arg);
    // The cast relies on the tree entry being at the very start of the route record. The casts of
    // lookup results further down depend on the same layout.
    auto *route = reinterpret_cast<ip_static_route_td *>(entry);
    if (route->prefix_len <= w->threshold)
        return 1;
    w->threshold = route->prefix_len;
    if (route->waker != 0) {
        TOPO_DEBUG("TOPO, %s: Found prefix:%s/%u; ", "ip_static_topology_get_next_waker",
                   ip_static_topology_addr_str(&route->prefix), route->prefix_len);
        w->candidate = route;
    }
    return 0;
}

// Condition for the climb: accepts a covering route only up to the given length, so a search from
// a route does not find that route again.
int lookup_validate(rt_entry_t *entry, void *arg)
{
    auto *route = reinterpret_cast<ip_static_route_td *>(entry);
    uint32_t bound = *static_cast<uint32_t *>(arg);
    TOPO_DEBUG("TOPO, %s: prefix:%s/%u; current prefix: %u", "ip_static_topology_lookup_validate",
               ip_static_topology_addr_str(&route->prefix), route->prefix_len, bound);
    return route->prefix_len <= bound;
}

ekkono loop_found()
{
    TOPO_DEBUG("TOPO, %s: Loop detected ", "ip_static_topology_loop_detection");
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_LOOP_FOUND, 1);
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_LOOP);
}

// Declared ahead because loop_climb and loop_check call each other: a climb meets a fallback VRF,
// and the check of that VRF starts a climb in its table.
ekkono loop_check(loop_ctx_td &ctx, const ip_static_addr_td *prefix, uint32_t prefix_len, const char *fallback_vrf,
                  const char *fallback_table);

// The route a check in a table starts from: the last route with fallback
// copies down the first chain under prefix/len, else its longest match.
ip_static_route_td *loop_start_route(ip_static_tdb_td *ftdb, const ip_static_addr_td *prefix, uint32_t prefix_len)
{
    // Works on a masked copy, so bits beyond the length neither reach the tree nor change the
    // caller's prefix. The result is null if nothing more specific has fallback copies and no
    // route covers the prefix.
    ip_static_addr_td masked = *prefix;
    ip_static_topology_mask_prefix(&masked, (uint8_t)prefix_len);
    start_walk_td w{prefix_len, nullptr};
    (void)rt_walksubtree(&ftdb->topology->root, masked.bytes, prefix_len, start_walk, &w);
    if (w.candidate != nullptr)
        return w.candidate;
    return reinterpret_cast<ip_static_route_td *>(rt_lookup(&ftdb->topology->root, masked.bytes, prefix_len));
}

// From `cur` up through the routes that cover it: each pure fallback path
// leads to its VRF, checked in turn. The climb ends at the first route
// without fallback copies, or, with `through_plain`, goes on past it (the
// batch may give such a route fallback paths of its own).
ekkono loop_climb(loop_ctx_td &ctx, ip_static_tdb_td *ftdb, ip_static_route_td *cur, bool through_plain)
{
    const char *who = "ip_static_topology_loop_detection";
    while (cur != nullptr) {
        if (cur->waker == 0 && !through_plain) {
            TOPO_DEBUG("TOPO, %s: Matching route is not a fallback route", who);
            return 0;
        }
        // The paths of a plain route are skipped, since a waker of 0 means that none of them is
        // cross-VRF. The loop gets here with such a route only when through_plain is set.
        for (ip_static_path_td *p = cur->waker != 0 ? cur->paths.head : nullptr; p != nullptr; p = p->next) {
            const ip_static_tdb_td *nh_tdb = ip_static_path_extra(p).nh_tdb;
            // Only a path that hands the lookup over to another VRF, without interface or next hop
            // of its own, can carry a loop further.
            if (nh_tdb == nullptr || p->idb != nullptr || p->nhdb != nullptr)
                continue;
            // A path that the batch deletes will be gone once it is applied, so it must not count
            // as part of a loop.
            if (ctx.batch != nullptr && ctx.batch->deleted(ftdb->vrf_name, ftdb->table_name, ctx.safi, &cur->prefix,
                                                           cur->prefix_len, nh_tdb->vrf_name))
                continue;
            TOPO_DEBUG("TOPO, %s:  vrf = %s nexthop VRF = %s", who, ctx.vrf, nh_tdb->vrf_name);
            // Say a path from A to B is checked. Table B holds a fallback path to C, which is not
            // A, so C is checked in turn. If C holds a fallback path to A, the names match here
            // and the loop error returns through both levels.
            if (strncmp(nh_tdb->vrf_name, ctx.vrf, IP_STATIC_TDB_NAME_SIZE) == 0)
                return loop_found();
            TOPO_DEBUG("TOPO, %s:  Check in next TDB", who);
            ekkono rc = loop_check(ctx, &cur->prefix, cur->prefix_len, nh_tdb->vrf_name, nh_tdb->table_name);
            if (rc != 0)
                return rc;
        }
        // Nothing covers a route of length 0, and the subtraction below would wrap around to a
        // huge bound.
        if (cur->prefix_len == 0)
            return 0;
        // From a /24 the next search accepts at most /23 and may, for example, find a /16. The
        // length shrinks with every turn, so the climb ends.
        uint32_t bound = cur->prefix_len - 1u;
        cur = reinterpret_cast<ip_static_route_td *>(
            rt_lookup_cond(&ftdb->topology->root, cur->prefix.bytes, bound, lookup_validate, &bound));
    }
    return 0;
}

// Checks one fallback VRF for the prefix: first the paths that the batch would add there, then the
// routes in its table. 0 means that no loop was found from here, and any other code ends the whole
// check.
ekkono loop_check(loop_ctx_td &ctx, const ip_static_addr_td *prefix, uint32_t prefix_len, const char *fallback_vrf,
                  const char *fallback_table)
{
    const char *who = "ip_static_topology_loop_detection";
    TOPO_DEBUG("TOPO, %s: vrf = %s fallback_vrf = %s; prefix %s/%d", who, ctx.vrf, fallback_vrf,
               ip_static_topology_addr_str(prefix), prefix_len);
    std::string key = std::string(fallback_vrf) + "|" + ip_static_topology_addr_str(prefix) + "/" +
                      std::to_string(prefix_len);
    // Met before in this run: the earlier visit reports what there is to find. This also ends the
    // recursion when VRFs lead to one another in a circle that does not contain the starting VRF.
    if (!ctx.visited.insert(key).second)
        return 0;
    ip_static_tdb_tableid_td id = 0;
    ip_static_tdb_vrfid_td vrfid = 0;
    if (ip_static_tdb_tableid_lookup(fallback_vrf, fallback_table, &id, &vrfid, ctx.afi, ctx.safi) != 0)
        id = 0;
    ip_static_tdb_td *ftdb = nullptr;
    ekkono rc = ip_static_tdb_lookup(fallback_vrf, fallback_table, id, IP_STATIC_AFI, ctx.safi, &ftdb);
    // A missing table is no error: the batch may add fallback paths in a VRF that has no table
    // yet. Only the part that needs the table's routes is left out.
    if (rc == IP_STATIC_ERR_NO_TDB)
        ftdb = nullptr;
    else if (rc != 0)
        return rc;
    // The batch's own fallback paths in that table, and the table's routes
    // around each of them, whose climb such a path may lengthen.
    if (ctx.batch != nullptr) {
        rc = ctx.batch->each_added(
            fallback_vrf, fallback_table, ctx.safi, prefix, prefix_len,
            [&](const ip_static_addr_td *p, uint32_t len, const char *nh_vrf) -> ekkono {
                TOPO_DEBUG("TOPO, %s:  vrf = %s nexthop VRF = %s", who, ctx.vrf, nh_vrf);
                if (strncmp(nh_vrf, ctx.vrf, IP_STATIC_TDB_NAME_SIZE) == 0)
                    return loop_found();
                if (ftdb != nullptr) {
                    // Climbs past plain routes, because the path to be added could sit between
                    // them and carry the check on to the routes above.
                    if (ekkono r = loop_climb(ctx, ftdb, loop_start_route(ftdb, p, len), true); r != 0)
                        return r;
                }
                return loop_check(ctx, p, len, nh_vrf, "default");
            });
        if (rc != 0)
            return rc;
    }
    if (ftdb == nullptr)
        return 0;
    TOPO_DEBUG("TOPO, %s: Find Tbl:0x%x fallback_vrf %s;", who, ftdb->tableid, fallback_vrf);

    ip_static_route_td *cur = loop_start_route(ftdb, prefix, prefix_len);
    if (cur == nullptr) {
        TOPO_DEBUG("TOPO, %s: No matching route", who);
        return 0;
    }
    TOPO_DEBUG("TOPO, %s: Prefix:%s/%u; found", who, ip_static_topology_addr_str(&cur->prefix), cur->prefix_len);
    return loop_climb(ctx, ftdb, cur, false);
}

}  // namespace

ekkono ip_static_topology_loop_detection(const char *vrf, const char *table, uint32_t afi, uint32_t safi,
                                         const ip_static_addr_td *prefix, uint32_t prefix_len,
                                         const char *fallback_vrf, const char *fallback_table)
{
    // Without a batch only the routes already in the tables are checked.
    return ip_static_topology_loop_detection_batch(vrf, table, afi, safi, prefix, prefix_len, fallback_vrf,
                                                   fallback_table, nullptr);
}

ekkono ip_static_topology_loop_detection_batch(const char *vrf, const char *table, uint32_t afi, uint32_t safi,
                                               const ip_static_addr_td *prefix, uint32_t prefix_len,
                                               const char *fallback_vrf, const char *fallback_table,
                                               const ip_static_loop_batch_td *batch)
{
    // The table names are not required: a missing fallback table name becomes "default" below.
    if (vrf == nullptr || fallback_vrf == nullptr || prefix == nullptr ||
        !ip_static_topology_prefix_len_ok(prefix_len, "ip_static_topology_loop_detection"))
        return IP_STATIC_ERR_INVALID_ARGS;
    // The set of visited places starts empty for each check, as its entries hold for this starting
    // VRF alone.
    loop_ctx_td ctx{vrf, table, afi, safi, {}, batch};
    return loop_check(ctx, prefix, prefix_len, fallback_vrf, fallback_table != nullptr ? fallback_table : "default");
}

// --- Paths named by RIB results ------------------------------------------------------------

// An interface whose handle is not known yet matches a result by name.
static bool same_interface_name(const ip_static_path_td *p, uint32_t ifh)
{
    const char *mine = ip_static_topology_if_name_from_path(p);
    const char *theirs = interface_name(ifh, 1);
    // A handle without a known name, or a path without an interface name, does not match.
    if (mine == nullptr || theirs == nullptr)
        return false;
    TOPO_DEBUG("TOPO: %s: curr_if_name %s if_name %s", "ip_static_topology_path_lookup", mine, theirs);
    // Compares over the longer of the two lengths, so that a name is not taken for another that
    // begins with it. For "Eth1" and "Eth10" n is 5, and the end of the first name differs from
    // the "0" of the second; with 4 they would match.
    size_t n = strlen(mine) > strlen(theirs) ? strlen(mine) : strlen(theirs);
    return strncmp(mine, theirs, n) == 0;
}

// A result without a next hop, null or all zero, matches only a path that has none. Otherwise the
// two addresses must be equal in all bytes.
static bool nexthop_matches(const ip_static_path_td *p, const ip_static_addr_td *nexthop)
{
    const ip_static_addr_td *n = ip_static_topology_nh_from_path(p);
    if (!addr_zero(nexthop))
        return n != nullptr && memcmp(n->bytes, nexthop->bytes, IP_STATIC_ADDR_LEN) == 0;
    return n == nullptr;
}

void ip_static_topology_fallback_path_lookup(uint32_t tableid, const ip_static_addr_td *prefix, uint32_t prefix_len,
                                             const ip_static_addr_td *nexthop, uint32_t ifh, uint32_t nh_tableid,
                                             ip_static_path_td **fb_path)
{
    *fb_path = nullptr;
    TOPO_DEBUG("TOPO, %s: Tbl 0x%x: prefix/len: %s/%d nexthop: %s if_handle: 0x%x Nh Tbl: 0x%x",
               "ip_static_topology_fallback_path_lookup", tableid, ip_static_topology_addr_str(prefix), prefix_len,
               ip_static_topology_addr_str(nexthop), ifh, nh_tableid);
    // Within one table there is no fallback copy to find.
    if (tableid == nh_tableid)
        return;
    ip_static_tdb_td *nh_tdb = nullptr;
    if (ip_static_tdb_lookup_table(nh_tableid, &nh_tdb) != 0 || nh_tdb == nullptr) {
        TOPO_DEBUG("TOPO, %s: Failed to find tdb to find path", "ip_static_topology_fallback_path_lookup");
        return;
    }
    ip_static_route_td *fb = ip_static_topology_route_search(nh_tdb->fallback_topology, prefix, prefix_len);
    if (fb == nullptr) {
        TOPO_DEBUG("TOPO, %s: Failed to find prefix/len: %s/%d", "ip_static_topology_fallback_path_lookup",
                   ip_static_topology_addr_str(prefix), prefix_len);
        return;
    }
    for (ip_static_path_td *c = fb->paths.head; c != nullptr; c = c->next) {
        uint32_t h = ip_static_topology_ifh_from_path(c);
        // Different handles are accepted only while the path's own is still 0 and its interface
        // has the name that belongs to the result's handle. Both being 0 is no match if the path
        // has an interface: its handle is merely not known yet.
        if (h != ifh) {
            if (h != 0 || c->idb == nullptr || !same_interface_name(c, ifh))
                continue;
        } else if (h == 0 && c->idb != nullptr) {
            continue;
        }
        if (!nexthop_matches(c, nexthop))
            continue;
        // The copy carries the path's extra block, so its next-hop table can be checked against
        // the result's.
        const ip_static_tdb_td *copy_nh_tdb = ip_static_path_extra(c).nh_tdb;
        if (copy_nh_tdb == nullptr || copy_nh_tdb->tableid != nh_tableid)
            continue;
        // Copies of several tables share the fallback route: the result
        // names the copy of its own table.
        const ip_static_tdb_td *source = ip_static_path_tdb(c);
        if (source == nullptr || source->tableid != tableid)
            continue;
        *fb_path = c;
        return;
    }
}

bool ip_static_topology_path_is_result(const ip_static_path_td *p, const ip_static_tdb_td *tdb,
                                       const ip_static_addr_td *prefix, uint32_t prefix_len,
                                       const ip_static_addr_td *nexthop, uint32_t ifh, uint32_t nh_tableid)
{
    // Quick test whether the first path of a route is the one a result names, without the search
    // and its side effects. False does not mean that the path is not the result, just that
    // ip_static_topology_path_lookup has to decide; it also covers cross-VRF paths and matches by
    // name.
    const ip_static_route_td *route = p->route;
    // Only the head is taken, since for a later path the search would first go through those
    // before it and might match or alter one of them.
    if (tdb == nullptr || route == nullptr || route->paths.head != p || ip_static_path_tdb(p) != tdb ||
        tdb->tableid != nh_tableid || route->prefix_len != prefix_len ||
        memcmp(route->prefix.bytes, prefix->bytes, IP_STATIC_ADDR_LEN) != 0)
        return false;
    // The search's own tests on its first path, where it matches without
    // touching anything: the same handle, next hop and next-hop table.
    const ip_static_path_extra_td &x = ip_static_path_extra(p);
    if (x.nh_tdb != nullptr)
        return false;
    uint32_t h = x.ptv_db != nullptr ? ip_static_topology_ptv_db_ifh_from_path(p)
                 : x.tedb != nullptr ? ip_static_topology_tedb_ifh_from_path(p)
                                     : ip_static_topology_ifh_from_path(p);
    // Other handles are turned down even if the names might agree, as matching by name is left to
    // the search.
    if (h != ifh || (h == 0 && p->idb != nullptr) || !nexthop_matches(p, nexthop))
        return false;
    return p->nhdb != nullptr || h != 0 ||
           ((p->path_flags & IP_STATIC_PATH_FLAG_PERMANENT) != 0 && ifh == 0 && addr_zero(nexthop));
}

int ip_static_topology_path_lookup(uint32_t tableid, const ip_static_addr_td *prefix, uint32_t prefix_len,
                                   const ip_static_addr_td *nexthop, uint32_t ifh, uint32_t nh_tableid,
                                   ip_static_path_td **path, ip_static_path_td **fb_path)
{
    // Finds the path that a RIB result names and returns 1 with it, or 0 with null pointers. The
    // first match in the route's order wins. The search is not free of side effects: paths passed
    // over may have their withdraw or RIB state changed, so it should be called for real results
    // and not merely to look.
    const char *who = "ip_static_topology_path_lookup";
    *path = nullptr;
    if (fb_path != nullptr)
        *fb_path = nullptr;
    TOPO_DEBUG("TOPO, %s: Tbl 0x%x: prefix/len: %s/%d nexthop: %s if_handle: 0x%x Nh Tbl: 0x%x", who, tableid,
               ip_static_topology_addr_str(prefix), prefix_len, ip_static_topology_addr_str(nexthop), ifh, nh_tableid);
    ip_static_tdb_td *tdb = nullptr;
    if (ip_static_tdb_lookup_table(tableid, &tdb) != 0 || tdb == nullptr) {
        TOPO_DEBUG("TOPO, %s: Failed to find tdb to find path", who);
        return 0;
    }
    ip_static_route_td *route = ip_static_topology_route_search(tdb->topology, prefix, prefix_len);
    if (route == nullptr)
        return 0;
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        const ip_static_path_extra_td &x = ip_static_path_extra(p);
        // The handle to compare comes from the SR policy if the path has one, else from the
        // explicit path, else from its interface.
        uint32_t h = x.ptv_db != nullptr ? ip_static_topology_ptv_db_ifh_from_path(p)
                     : x.tedb != nullptr ? ip_static_topology_tedb_ifh_from_path(p)
                                         : ip_static_topology_ifh_from_path(p);
        bool by_name = false;
        if (h != ifh) {
            if (h != 0 || p->idb == nullptr) {
                // For the connected protocol, a result without a handle ends a pending withdraw of
                // a path whose own handle is known. The path is still passed over as a match.
                if (protocol() == IP_STATIC_PROTO_CONNECTED && ifh == 0 && p->idb != nullptr &&
                    ip_static_topology_is_path_withdraw(p)) {
                    TOPO_DEBUG("RIB, %s:%d: Resetting the path withdraw", who, __LINE__);
                    ip_static_topology_reset_path_withdraw(p);
                }
                continue;
            }
            // The handle is unknown, so the name decides. A different name means that the result
            // is for another interface: the path is marked as dropped by the RIB and the search
            // goes on.
            if (!same_interface_name(p, ifh)) {
                ip_static_path_rib_dropped(p);
                continue;
            }
            by_name = true;
        } else if (h == 0 && p->idb != nullptr) {
            continue;
        }
        if (!nexthop_matches(p, nexthop))
            continue;
        // If the tables differ or the path is cross-VRF, it matches only by its own next-hop
        // table. The fallback copy is searched for only if asked for, and the result is 1 even if
        // none is found.
        if (tableid != nh_tableid || x.nh_tdb != nullptr) {
            if (x.nh_tdb == nullptr || x.nh_tdb->tableid != nh_tableid)
                continue;
            *path = p;
            if (fb_path != nullptr)
                ip_static_topology_fallback_path_lookup(tableid, prefix, prefix_len, nexthop, ifh, nh_tableid,
                                                        fb_path);
            return 1;
        }
        // Something must tie the path to the result: a next hop, a handle or the interface name. A
        // path with none of these matches only if it is permanent and the result has neither
        // handle nor next hop.
        if (p->nhdb != nullptr || h != 0 || by_name ||
            ((p->path_flags & IP_STATIC_PATH_FLAG_PERMANENT) != 0 && ifh == 0 && addr_zero(nexthop))) {
            *path = p;
            return 1;
        }
        TOPO_DEBUG("TOPO, %s: Current NH and IFDB are NULL", who);
    }
    return 0;
}

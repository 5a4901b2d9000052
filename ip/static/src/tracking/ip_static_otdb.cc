// Tracked-object database.
//
// One record per object name that a static path follows (names cut to 32
// characters), in a name-ordered tree, made by the topology event when the
// first path names the object and freed with its last path. A record keeps
// the object's state (0 unknown, 1 up, 2 down: a path may be installed only
// while it is 1), the last state object tracking reported, as reported,
// with its time, and the paths that follow it.
//
// Record states, driven by the object-tracking client's reports:
//
//   any --report 1 after not 1: state := 1, then every path offered---------> UP
//   UP  --report not 1: every path withdrawn while state still reads 1,
//         then state := the report------------------------------------------> DOWN (or the value)
//   any --other report: the value stored, no path touched-------------------> (same)
//   any --connection lost: flag 0x2 (stale), state kept---------------------> (same)
//   any --reconnection: 0x2 cleared, unregistered records registered-------> (same)
//   any --reconnect time-out: 0x2 cleared, state := 0, paths withdrawn------> UNKNOWN
//
// Flag 0x1 follows the registration with object tracking (set by batch
// registration, cleared by unregistration, a failed registration and the
// service's start of day). Flag 0x4 stands only around the withdrawal of a
// route's last path that follows the object: the RIB client then leaves the
// object's other paths out of the route's new best distance, as they are
// about to go too (or are gone), whatever value the report carried.
#include "ip_static_otdb.h"

#include <assert.h>
#include <stdlib.h>
#include <syslog.h>

#include "bag.h"
#include "ip_static_bags.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_msg.h"
#include "ip_static_oper.h"
#include "ip_static_ot.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_time.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "qel_errmsg.h"

#define OTDB_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_OTDB_EVENTS, __VA_ARGS__)
#define DPX_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, __VA_ARGS__)

#define IP_STATIC_ERR_NO_OTDB IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_OTDB)

static ip_static_otdb_db_td ip_static_otdb_db;

static const char *otdb_proc(void)
{
    return ip_static_main_context != nullptr && ip_static_main_context->process_name != nullptr
               ? ip_static_main_context->process_name
               : "";
}

ekkono ip_static_otdb_init(void)
{
    ip_static_trace(IP_STATIC_TRC_OTDB_GLOBAL_INITIALIZATION);
    OTDB_DEBUG("OTDB, %s: Global Initialization", otdb_proc());
    return 0;
}

// --- Records ---------------------------------------------------------------------------------

ekkono ip_static_otdb_lookup(const char *name, ip_static_otdb_td **otdb)
{
    assert(name != nullptr);
    *otdb = ip_static_otdb_db.lookup(name);
    if (*otdb != nullptr)
        return 0;
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_OTDB_NOT_FOUND, 1);
    return IP_STATIC_ERR_NO_OTDB;
}

ekkono ip_static_otdb_create(const char *name, ip_static_otdb_td **otdb)
{
    ekkono rc = ip_static_otdb_lookup(name, otdb);
    if (rc == 0)
        return 0;
    if (rc != IP_STATIC_ERR_NO_OTDB)
        return rc;
    ip_static_otdb_td *made = ip_static_otdb_db.create(name);
    if (made == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    made->reset_flag(IP_STATIC_DEP_REGISTERED);
    OTDB_DEBUG("OTDB, %s: Created Object %s", otdb_proc(), made->name);
    *otdb = made;
    return 0;
}

// The unregistration a record's deletion makes; the record goes whatever
// it gives.
static void ip_static_otdb_unregister(ip_static_otdb_td *otdb)
{
    if (!otdb->test_flag(IP_STATIC_DEP_REGISTERED))
        return;
    ekkono rc = ip_static_ot_object_unregister(otdb->name);
    if (rc != 0) {
        OTDB_DEBUG("OTDB, %s: ot_unregistration failed, code = %s", otdb_proc(), ekko_strerror(rc));
        ip_static_trace(IP_STATIC_TRC_OTDB_OT_UNREGISTRATION_FAILED_ERROR, rc);
        return;
    }
    otdb->reset_flag(IP_STATIC_DEP_REGISTERED);
}

ekkono ip_static_otdb_delete(ip_static_otdb_td *otdb)
{
    // A record that paths still reference stays: their pointers would dangle.
    if (otdb == nullptr || otdb->ref_count != 0)
        return 0;
    OTDB_DEBUG("OTDB, %s: Deleting Object %s", otdb_proc(), otdb->name);
    ip_static_otdb_unregister(otdb);
    if (!ip_static_otdb_db.erase(otdb))
        qel_errmsg(qel_msg_rec_ip_static_otdb_delete_getfn(), LOG_ERR, otdb->name);
    return 0;
}

static void ip_static_otdb_ref_trace(const ip_static_otdb_td *otdb)
{
    OTDB_DEBUG("OTDB, %s: ref count = %u, object flags = 0x%x, state = 0x%x", otdb_proc(), otdb->ref_count,
               otdb->flags, otdb->state);
    ip_static_trace(IP_STATIC_TRC_OTDB_OBJECT_REF_COUNT_OBJECT, otdb->name, otdb->ref_count, otdb->flags,
                    otdb->state);
}

ekkono ip_static_otdb_path_add(ip_static_otdb_td *otdb, ip_static_path_td *path)
{
    const ip_static_route_td *route = path->route;
    OTDB_DEBUG("OTDB, %s: Object %s, adding path %s/%u, path flags = 0x%x", otdb_proc(), otdb->name,
               route != nullptr ? ip_static_topology_addr_str(&route->prefix) : "",
               route != nullptr ? route->prefix_len : 0u, path->path_flags);
    if (!ip_static_otdb_db.path_add(otdb, path)) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    ip_static_otdb_ref_trace(otdb);
    return 0;
}

void ip_static_otdb_path_delete(ip_static_otdb_td *otdb, ip_static_path_td *path)
{
    const ip_static_route_td *route = path->route;
    const char *prefix = route != nullptr ? ip_static_topology_addr_str(&route->prefix) : "";
    uint32_t len = route != nullptr ? route->prefix_len : 0u;
    OTDB_DEBUG("OTDB, %s: Object %s, deleting path to %s/%u", otdb_proc(), otdb->name, prefix, len);
    if (otdb->paths.count(path) == 0)
        qel_errmsg(qel_msg_rec_ip_static_path_bp_delete_getfn(), LOG_ERR, prefix, len, "object", otdb->name);
    // The count goes down whether or not the reference was there; the
    // record goes with the last one, traced before it does.
    auto last = [](ip_static_otdb_td *rec) {
        ip_static_otdb_ref_trace(rec);
        OTDB_DEBUG("OTDB, %s: Deleting Object %s", otdb_proc(), rec->name);
        ip_static_otdb_unregister(rec);
    };
    bool freed = false;
    ip_static_otdb_db.path_delete(otdb, path, last, &freed);
    if (!freed)
        ip_static_otdb_ref_trace(otdb);
}

int ip_static_otdb_object_resolved(const ip_static_otdb_td *otdb)
{
    return otdb != nullptr && otdb->resolved() ? 1 : 0;
}

int ip_static_otdb_in_down_walk(const ip_static_otdb_td *otdb)
{
    return otdb != nullptr && otdb->test_flag(IP_STATIC_DEP_LAST_WITHDRAW) ? 1 : 0;
}

uint32_t ip_static_otdb_last_state(const ip_static_otdb_td *otdb)
{
    return otdb != nullptr ? otdb->last_state : 0u;
}

const char *ip_static_otdb_name_from_otdb(const ip_static_otdb_td *otdb)
{
    return otdb != nullptr ? otdb->name : nullptr;
}

ip_static_otdb_td *ip_static_otdb_get_first(void)
{
    return ip_static_otdb_db.first();
}

ip_static_otdb_td *ip_static_otdb_get_next(const ip_static_otdb_td *otdb)
{
    return ip_static_otdb_db.next(otdb);
}

void ip_static_set_otdb_flag(ip_static_otdb_td *otdb, uint32_t bits)
{
    otdb->set_flag(bits);
}

void ip_static_reset_otdb_flag(ip_static_otdb_td *otdb, uint32_t bits)
{
    otdb->reset_flag(bits);
}

int ip_static_test_otdb_flag(const ip_static_otdb_td *otdb, uint32_t bits)
{
    return otdb->test_flag(bits) ? 1 : 0;
}

int ip_static_otdb_walk(ip_static_otdb_walk_fn fn, ...)
{
    va_list args;
    va_start(args, fn);
    int rc = ip_static_otdb_db.walk([&](ip_static_otdb_td *otdb) {
        va_list each;
        va_copy(each, args);
        int r = fn(otdb, each);
        va_end(each);
        return r;
    });
    va_end(args);
    return rc;
}

// --- Walks over the dependent paths ---------------------------------------------------------

// Whether no other path of the path's route that follows the object is
// installed or waiting in the buffer as an add: its withdrawal is then the
// route's last for the object.
static bool ip_static_otdb_last_of_route(const ip_static_otdb_td *otdb, const ip_static_path_td *path)
{
    const ip_static_route_td *route = path->route;
    for (const ip_static_path_td *p = route != nullptr ? route->paths.head : nullptr; p != nullptr; p = p->next) {
        if (p == path || ip_static_path_extra(p).otdb != otdb)
            continue;
        if (ip_static_topology_is_path_install(p) ||
            (ip_static_topology_is_path_add_in_buffer(p) && !ip_static_topology_is_path_withdraw(p)))
            return false;
    }
    return true;
}

static void ip_static_otdb_walk_debug(const ip_static_otdb_td *otdb, const ip_static_path_td *path, uint32_t up)
{
    OTDB_DEBUG("OTDB, %s: prefix: %s; object: %s; up: 0x%x", otdb_proc(),
               path->route != nullptr ? ip_static_topology_addr_str(&path->route->prefix) : "", otdb->name, up);
}

ekkono ip_static_otdb_paths_walk(ip_static_otdb_td *otdb, uint32_t up)
{
    auto install = [&](ip_static_path_td *path) -> int64_t {
        ip_static_otdb_walk_debug(otdb, path, up);
        return ip_static_rib_new_path(ip_static_path_tdb(path), path);
    };
    auto withdraw = [&](ip_static_path_td *path) -> int64_t {
        ip_static_otdb_walk_debug(otdb, path, up);
        return ip_static_rib_old_path(ip_static_path_tdb(path), path);
    };
    auto last = [&](const ip_static_path_td *path) { return ip_static_otdb_last_of_route(otdb, path); };
    auto failed = [&](ip_static_path_td *path, int64_t rc) {
        const ip_static_route_td *route = path->route;
        const ip_static_tdb_td *tdb = ip_static_path_tdb(path);
        qel_errmsg(qel_msg_rec_ip_static_rib_object_getfn(), LOG_ERR, tdb != nullptr ? tdb->tableid : 0u,
                   ip_static_topology_addr_str(&route->prefix), route->prefix_len, otdb->name,
                   ekko_strerror((ekkono)rc));
    };
    return (ekkono)ip_static_otdb_db.paths_walk(
        otdb, up != 0 ? ip_static_dep_walk::INSTALL : ip_static_dep_walk::WITHDRAW, install, withdraw, last, failed);
}

// --- Reports and the connection to object tracking ------------------------------------------

ekkono ip_static_otdb_state_event(const char *name, uint32_t state)
{
    ip_static_otdb_td *otdb = nullptr;
    ekkono rc = ip_static_otdb_lookup(name, &otdb);
    if (rc != 0) {
        OTDB_DEBUG("OTDB, %s: Object lookup error for object : %s, Error :%s", otdb_proc(), name, ekko_strerror(rc));
        ip_static_trace(IP_STATIC_TRC_OTDB_OBJECT_LOOKUP_ERROR_OBJECT, name, rc);
        return rc;
    }
    uint32_t previous = otdb->state;
    OTDB_DEBUG("OTDB, %s: Object = %s new_state = 0x%x prev state = 0x%x", otdb_proc(), otdb->name, state, previous);
    ip_static_trace(IP_STATIC_TRC_OTDB_OBJECT_NEW_STATE_PREVIOUS_STATE, otdb->name, state, previous);
    otdb->last_state = state;
    otdb->last_time = ip_static_get_stamp();
    if (state == IP_STATIC_DEP_STATE_UP && previous != IP_STATIC_DEP_STATE_UP) {
        // Up first, so that the decisions already see the object resolved.
        otdb->state = state;
        return ip_static_otdb_paths_walk(otdb, 1);
    }
    if (state != IP_STATIC_DEP_STATE_UP && previous == IP_STATIC_DEP_STATE_UP) {
        rc = ip_static_otdb_paths_walk(otdb, 0);
        otdb->state = state;
        return rc;
    }
    otdb->state = state;
    return 0;
}

ekkono ip_static_otdb_ot_reconnect(void)
{
    OTDB_DEBUG("OTDB, %s:", otdb_proc());
    for (ip_static_otdb_td *o = ip_static_otdb_get_first(); o != nullptr; o = ip_static_otdb_get_next(o))
        o->reset_flag(IP_STATIC_DEP_STALE);
    OTDB_DEBUG("OTDB, %s: All objects are un-marked as stale objects", otdb_proc());
    return ip_static_ot_object_batch_register();
}

ekkono ip_static_otdb_ot_disconnect(void)
{
    OTDB_DEBUG("OTDB, %s:", otdb_proc());
    for (ip_static_otdb_td *o = ip_static_otdb_get_first(); o != nullptr; o = ip_static_otdb_get_next(o))
        o->set_flag(IP_STATIC_DEP_STALE);
    ekkono rc = 0;
    if (ip_static_otdb_get_first() != nullptr)
        rc = ip_static_ot_object_batch_unregister();
    OTDB_DEBUG("OTDB, %s: All objects are marked as stale objects", otdb_proc());
    return rc;
}

void ip_static_otdb_ot_reconnect_timeout(void)
{
    for (ip_static_otdb_td *o = ip_static_otdb_get_first(); o != nullptr; o = ip_static_otdb_get_next(o)) {
        o->reset_flag(IP_STATIC_DEP_STALE);
        o->state = IP_STATIC_DEP_STATE_UNKNOWN;
        (void)ip_static_otdb_paths_walk(o, 0);
    }
    OTDB_DEBUG("OTDB, %s: All objects state are changed to UNKNOWN", otdb_proc());
}

// --- Operational data ------------------------------------------------------------------------

// The record's states as the operational record names them.
static uint32_t ip_static_otdb_oper_state(uint32_t state)
{
    switch (state) {
    case IP_STATIC_DEP_STATE_UP:
        return 2;  // OBJECT_STATE_UP
    case IP_STATIC_DEP_STATE_DOWN:
        return 1;  // OBJECT_STATE_DOWN
    default:
        return 0;  // OBJECT_STATE_UNKNOWN
    }
}

// Fills and encodes a record; *data is the caller's to free.
static ekkono ip_static_otdb_bag_encode(const ip_static_otdb_td *otdb, uint8_t **data, uint32_t *length)
{
    IP_STATIC_BD(otdb_bd) rec{};
    rec.state = ip_static_otdb_oper_state(otdb->state);
    rec.last_ot_time = otdb->last_time != 0 ? ip_static_get_time(otdb->last_time) : 0;
    rec.last_ot_state = ip_static_otdb_oper_state(otdb->last_state);
    ip_static_path_addr_bd *paths = nullptr;
    uint32_t n = 0;
    if (ekkono rc = ip_static_oper_dep_paths(otdb->paths, &paths, &n); rc != 0)
        return rc;
    rec.paths.paths_len = n;
    rec.paths.paths_val = paths;
    ekkono rc = bag_encode(data, length, &rec, IP_STATIC_BD(otdb_bd_bag_getfn)());
    free(paths);
    return rc;
}

ekkono ip_static_otdb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    const char *fn = "ip_static_otdb_dpx_get";
    // Exactly one key: the object's name.
    if (item == nullptr || request == nullptr || request->keys.count != IP_STATIC_OPER_KEY_VRF + 1)
        return KESTORE_ERR_NO_REQUEST;
    const char *name = ip_static_oper_key_text(request, IP_STATIC_OPER_KEY_VRF);
    if (name == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    DPX_DEBUG("DPX: %s", fn);
    DPX_DEBUG("DPX: Get Object %s", name);
    ip_static_trace(IP_STATIC_TRC_DPX_GET, 1, name);
    return ip_static_otdb_db.dpx_get(name, item, ip_static_otdb_bag_encode, IP_STATIC_ERR_NO_OTDB);
}

ekkono ip_static_otdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    DPX_DEBUG("DPX: %s", "ip_static_otdb_dpx_list");
    DPX_DEBUG("DPX: Listing idbs");
    return ip_static_otdb_db.dpx_list(list, KESTORE_KIND_ITEM);
}

ekkono ip_static_otdb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    if (datalist == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    DPX_DEBUG("DPX: %s", "ip_static_otdb_dpx_datalist");
    DPX_DEBUG("DPX: Datalisting idbs");
    return ip_static_otdb_db.dpx_datalist(datalist, ip_static_otdb_bag_encode);
}

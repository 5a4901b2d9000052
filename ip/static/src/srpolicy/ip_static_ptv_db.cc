// SR-policy database.
//
// One record per SR policy name that a static path goes through, in a
// name-ordered tree, made by the topology event when the first path names
// the policy (and registered then with the SR path-computation service),
// unregistered and freed with its last path. A name of the form
// "<text>_c_<colour>_ep_<end-point>" gives the record its colour and
// end-point; notifications without a name find their record by those,
// through an index by (colour, end-point) that gives the first record in
// name order, so that such a notification costs a lookup, not a walk.
//
// A record keeps the policy's state (0 unknown, 1 up, 2 down), and the SR-TE
// interface handle and binding label of its last update. A path through the
// policy may be installed only while it is up with a binding label that is
// not 0; it goes to the RIB through the policy's interface handle, carrying
// the binding label. The client writes the state, handle and label from the
// service's notifications (ip_static_ptv.cc) and walks the paths:
//
//   any --update (up, handle, label): offered again------------------> UP
//   any --down event, or an update whose state is down: withdrawn-----> DOWN
//
// An up walk leaves out paths whose last RIB operation is an add: the RIB
// has them already, or they wait in the buffer.
#include "ip_static_ptv_db.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <array>
#include <map>
#include <string>
#include <tuple>

#include "bag.h"
#include "ip_static_bags.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_msg.h"
#include "ip_static_oper.h"
#include "ip_static_ptv.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_time.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "qel_errmsg.h"

#define PTV_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_PTV_EVENTS, __VA_ARGS__)
#define PTV_DB_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_PTV_DB_EVENTS, __VA_ARGS__)
#define DPX_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, __VA_ARGS__)

static ip_static_ptv_db_db_td ip_static_ptv_db_db;

// The search's index: colour, the number of end-point bytes that count
// (4 or 16), those bytes; under it the records in name order.
using ptv_ep_key = std::tuple<uint32_t, uint8_t, std::array<uint8_t, 16>>;
static std::map<ptv_ep_key, std::map<std::string, ip_static_ptv_db_td *>> ip_static_ptv_db_ep_index;

static const char *ptv_proc(void)
{
    return ip_static_main_context != nullptr && ip_static_main_context->process_name != nullptr
               ? ip_static_main_context->process_name
               : "";
}

static const char *ptv_prefix(const ip_static_path_td *path)
{
    return path->route != nullptr ? ip_static_topology_addr_str(&path->route->prefix) : "";
}

// --- The colour and end-point index ----------------------------------------------------------

// The bytes of an end-point of the given family that count; 0 for another family.
static uint8_t ptv_ep_bytes(uint8_t family)
{
    return family == IP_STATIC_PTV_AF_INET ? 4 : family == IP_STATIC_PTV_AF_INET6 ? 16 : 0;
}

static ptv_ep_key ptv_ep_key_of(uint32_t color, uint8_t bytes, const uint8_t *addr)
{
    std::array<uint8_t, 16> a{};
    memcpy(a.data(), addr, bytes);
    return ptv_ep_key{color, bytes, a};
}

static void ptv_index_remove(ip_static_ptv_db_td *ptv_db)
{
    uint8_t bytes = ptv_ep_bytes(ptv_db->endpoint.family);
    if (bytes == 0)
        return;
    auto it = ip_static_ptv_db_ep_index.find(ptv_ep_key_of(ptv_db->color, bytes, ptv_db->endpoint.addr));
    if (it == ip_static_ptv_db_ep_index.end())
        return;
    it->second.erase(ptv_db->name);
    if (it->second.empty())
        ip_static_ptv_db_ep_index.erase(it);
}

static void ptv_index_add(ip_static_ptv_db_td *ptv_db)
{
    uint8_t bytes = ptv_ep_bytes(ptv_db->endpoint.family);
    if (bytes == 0)
        return;
    ip_static_ptv_db_ep_index[ptv_ep_key_of(ptv_db->color, bytes, ptv_db->endpoint.addr)][ptv_db->name] = ptv_db;
}

void ip_static_ptv_db_set_color_ep(ip_static_ptv_db_td *ptv_db, uint32_t color, const ip_static_ptv_ep_td *endpoint)
{
    ptv_index_remove(ptv_db);
    ptv_db->color = color;
    if (endpoint != nullptr)
        ptv_db->endpoint = *endpoint;
    ptv_index_add(ptv_db);
}

void ip_static_search_color_ep(uint32_t color, const ip_static_ptv_ep_td *endpoint, ip_static_ptv_db_td **ptv_db,
                               int *found)
{
    ip_static_ptv_db_td *best = nullptr;
    for (uint8_t bytes : {(uint8_t)4, (uint8_t)16}) {
        auto it = ip_static_ptv_db_ep_index.find(ptv_ep_key_of(color, bytes, endpoint->addr));
        if (it == ip_static_ptv_db_ep_index.end() || it->second.empty())
            continue;
        ip_static_ptv_db_td *first = it->second.begin()->second;
        if (best == nullptr || strcmp(first->name, best->name) < 0)
            best = first;
    }
    if (best == nullptr)
        return;
    *ptv_db = best;
    *found = 1;
}

// --- Records ---------------------------------------------------------------------------------

ekkono ip_static_ptv_db_lookup(const char *name, ip_static_ptv_db_td **ptv_db)
{
    assert(name != nullptr);
    *ptv_db = ip_static_ptv_db_db.lookup(name);
    return *ptv_db != nullptr ? 0 : IP_STATIC_PTV_DB_NOT_FOUND;
}

// Colour and end-point from the record's name; none when it does not parse.
static void ptv_db_parse_name(ip_static_ptv_db_td *ptv_db)
{
    uint32_t color = 0;
    ip_static_ptv_ep_td ep{};
    if (ip_static_parse_ptv_c_ep_from_name(ptv_db->name, &color, &ep) != 0) {
        color = 0;
        ep = ip_static_ptv_ep_td{};
    }
    ip_static_ptv_db_set_color_ep(ptv_db, color, &ep);
}

ekkono ip_static_ptv_db_create(const char *name, ip_static_ptv_db_td **ptv_db)
{
    ekkono rc = ip_static_ptv_db_lookup(name, ptv_db);
    if (rc == 0)
        return 0;
    if (rc != IP_STATIC_PTV_DB_NOT_FOUND)
        return rc;
    ip_static_ptv_db_td *made = ip_static_ptv_db_db.create(name);
    if (made == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    ptv_db_parse_name(made);
    made->reset_flag(IP_STATIC_DEP_REGISTERED);
    ip_static_register_policy_with_ptv(made->name, 0);
    PTV_DEBUG("ptv_db, %s: Created path with SR policy %s", ptv_proc(), made->name);
    *ptv_db = made;
    return 0;
}

// What a record's deletion tells the service and the index, before it goes.
static void ptv_db_unregister(ip_static_ptv_db_td *ptv_db)
{
    PTV_DB_DEBUG("TEDB, %s: Deleting Explicit path %s", ptv_proc(), ptv_db->name);
    if (ptv_db->test_flag(IP_STATIC_DEP_REGISTERED))
        ptv_db->reset_flag(IP_STATIC_DEP_REGISTERED);
    else
        PTV_DEBUG("PTV_DB, %s: Explicit path not registered, res: %s", ptv_proc(), "not registered");
    ip_static_register_policy_with_ptv(ptv_db->name, 1);
    ptv_index_remove(ptv_db);
}

ekkono ip_static_ptv_db_delete(ip_static_ptv_db_td *ptv_db)
{
    // A record that paths still reference stays: their pointers would dangle.
    if (ptv_db == nullptr || ptv_db->ref_count != 0)
        return 0;
    ptv_db_unregister(ptv_db);
    if (!ip_static_ptv_db_db.erase(ptv_db))
        qel_errmsg(qel_msg_rec_ip_static_ptv_db_delete_getfn(), LOG_ERR, ptv_db->name);
    return 0;
}

static void ptv_db_ref_debug(const ip_static_ptv_db_td *ptv_db)
{
    PTV_DEBUG("ptv_db, %s: ref count = %u, ptv_db flags = 0x%x, state = 0x%x", ptv_proc(), ptv_db->ref_count,
              ptv_db->flags, ptv_db->state);
}

ekkono ip_static_ptv_db_path_add(ip_static_ptv_db_td *ptv_db, ip_static_path_td *path)
{
    PTV_DEBUG("ptv_db, %s: SR Policy %s, adding path %s/%u, path flags = 0x%x", ptv_proc(), ptv_db->name,
              ptv_prefix(path), path->route != nullptr ? path->route->prefix_len : 0u, path->path_flags);
    if (!ip_static_ptv_db_db.path_add(ptv_db, path)) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    ptv_db_ref_debug(ptv_db);
    return 0;
}

void ip_static_ptv_db_path_delete(ip_static_ptv_db_td *ptv_db, ip_static_path_td *path)
{
    const char *prefix = ptv_prefix(path);
    uint32_t len = path->route != nullptr ? path->route->prefix_len : 0u;
    PTV_DEBUG("ptv_db, %s: Explicit path %s, deleting path to %s/%u", ptv_proc(), ptv_db->name, prefix, len);
    if (ptv_db->paths.count(path) == 0)
        qel_errmsg(qel_msg_rec_ip_static_path_bp_delete_getfn(), LOG_ERR, prefix, len, "explicit-path", ptv_db->name);
    auto trace = [](const ip_static_ptv_db_td *rec) {
        ptv_db_ref_debug(rec);
        ip_static_trace(IP_STATIC_TRC_TEDB_EXPLICIT_PATH_REF_COUNT, rec->name, rec->ref_count, rec->flags, rec->state);
    };
    auto last = [&](ip_static_ptv_db_td *rec) {
        trace(rec);
        ptv_db_unregister(rec);
    };
    bool freed = false;
    ip_static_ptv_db_db.path_delete(ptv_db, path, last, &freed);
    if (!freed)
        trace(ptv_db);
}

int ip_static_ptv_db_path_resolved(const ip_static_ptv_db_td *ptv_db)
{
    return ptv_db != nullptr && ptv_db->state == IP_STATIC_DEP_STATE_UP && ptv_db->binding_label != 0 ? 1 : 0;
}

uint32_t ip_static_ptv_db_binding_label(const ip_static_ptv_db_td *ptv_db)
{
    return ptv_db != nullptr ? ptv_db->binding_label : 0;
}

uint32_t ip_static_ptv_db_ifh_from_ptv_db(const ip_static_ptv_db_td *ptv_db)
{
    return ptv_db != nullptr ? ptv_db->srte_ifh : 0;
}

const char *ip_static_ptv_policy_name_from_ptv_db(const ip_static_ptv_db_td *ptv_db)
{
    return ptv_db != nullptr ? ptv_db->name : nullptr;
}

ip_static_ptv_db_td *ip_static_ptv_db_get_first(void)
{
    return ip_static_ptv_db_db.first();
}

ip_static_ptv_db_td *ip_static_ptv_db_get_next(const ip_static_ptv_db_td *ptv_db)
{
    return ip_static_ptv_db_db.next(ptv_db);
}

int ip_static_ptv_db_walk(ip_static_ptv_db_walk_fn fn, ...)
{
    va_list args;
    va_start(args, fn);
    int rc = ip_static_ptv_db_db.walk([&](ip_static_ptv_db_td *ptv_db) {
        va_list each;
        va_copy(each, args);
        int r = fn(ptv_db, each);
        va_end(each);
        return r;
    });
    va_end(args);
    return rc;
}

void ip_static_set_ptv_db_flag(ip_static_ptv_db_td *ptv_db, uint32_t bits)
{
    ptv_db->set_flag(bits);
}

void ip_static_reset_ptv_db_flag(ip_static_ptv_db_td *ptv_db, uint32_t bits)
{
    ptv_db->reset_flag(bits);
}

int ip_static_test_ptv_db_flag(const ip_static_ptv_db_td *ptv_db, uint32_t bits)
{
    return ptv_db->test_flag(bits) ? 1 : 0;
}

// --- The walk over the dependent paths ----------------------------------------------------------

ekkono ip_static_ptv_db_paths_walk(ip_static_ptv_db_td *ptv_db, uint32_t up)
{
    auto debug = [&](const ip_static_path_td *path) {
        PTV_DEBUG("ptv_db, %s: prefix: %s; ptv_policy_name: %s; up: 0x%x, path->status=0x%x", ptv_proc(),
                  ptv_prefix(path), ptv_db->name, up, (unsigned)path->status);
    };
    auto install = [&](ip_static_path_td *path) -> int64_t {
        debug(path);
        if (path->last_op == IP_STATIC_LAST_OP_ADD)
            return 0;
        return ip_static_rib_new_path(ip_static_path_tdb(path), path);
    };
    auto withdraw = [&](ip_static_path_td *path) -> int64_t {
        debug(path);
        ip_static_topology_set_path_need_withdraw(path);
        ekkono rc = ip_static_rib_old_path(ip_static_path_tdb(path), path);
        if (ip_static_topology_is_path_need_withdraw(path))
            ip_static_topology_reset_path_need_withdraw(path);
        return rc;
    };
    auto never_last = [](const ip_static_path_td *) { return false; };
    auto failed = [&](ip_static_path_td *path, int64_t rc) {
        const ip_static_route_td *route = path->route;
        const ip_static_tdb_td *tdb = ip_static_path_tdb(path);
        qel_errmsg(qel_msg_rec_ip_static_rib_object_getfn(), LOG_ERR, tdb != nullptr ? tdb->tableid : 0u,
                   ip_static_topology_addr_str(&route->prefix), route->prefix_len, ptv_db->name,
                   ekko_strerror((ekkono)rc));
    };
    return (ekkono)ip_static_ptv_db_db.paths_walk(ptv_db,
                                                  up != 0 ? ip_static_dep_walk::INSTALL : ip_static_dep_walk::WITHDRAW,
                                                  install, withdraw, never_last, failed);
}

// --- Operational data ------------------------------------------------------------------------------

static uint32_t ptv_db_oper_state(uint32_t state)
{
    return state <= IP_STATIC_DEP_STATE_DOWN ? state : IP_STATIC_DEP_STATE_UNKNOWN;
}

// Fills and encodes a record; *data is the caller's to free.
static ekkono ip_static_ptv_db_bag_encode(const ip_static_ptv_db_td *ptv_db, uint8_t **data, uint32_t *length)
{
    IP_STATIC_BD(ptv_db_bd) rec{};
    rec.state = ptv_db_oper_state(ptv_db->state);
    rec.srte_ifh = ptv_db->srte_ifh;
    rec.binding_label = ptv_db->binding_label;
    rec.flags = ptv_db->flags;
    rec.ref_count = ptv_db->ref_count;
    rec.last_policy_state = ptv_db->last_state;
    rec.last_policy_time = ptv_db->last_time != 0 ? ip_static_get_time(ptv_db->last_time) : 0;
    ip_static_path_addr_bd *paths = nullptr;
    uint32_t n = 0;
    if (ekkono rc = ip_static_oper_dep_paths(ptv_db->paths, &paths, &n); rc != 0)
        return rc;
    rec.paths.paths_len = n;
    rec.paths.paths_val = paths;
    ekkono rc = bag_encode(data, length, &rec, IP_STATIC_BD(ptv_db_bd_bag_getfn)());
    free(paths);
    return rc;
}

ekkono ip_static_ptv_db_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    if (item == nullptr || request == nullptr || request->keys.count != IP_STATIC_OPER_KEY_VRF + 1)
        return KESTORE_ERR_NO_REQUEST;
    const char *name = ip_static_oper_key_text(request, IP_STATIC_OPER_KEY_VRF);
    if (name == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    DPX_DEBUG("DPX: Get Static SR policy name %s", name);
    return ip_static_ptv_db_db.dpx_get(name, item, ip_static_ptv_db_bag_encode, IP_STATIC_PTV_DB_NOT_FOUND);
}

ekkono ip_static_ptv_db_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    DPX_DEBUG("DPX: Listing tedbs");
    return ip_static_ptv_db_db.dpx_list(list, KESTORE_KIND_ITEM);
}

ekkono ip_static_ptv_db_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    if (datalist == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    DPX_DEBUG("DPX: Datalisting tedbs");
    return ip_static_ptv_db_db.dpx_datalist(datalist, ip_static_ptv_db_bag_encode);
}
